#include "history_controller.h"

#include "app_context.h"
#include "app_controller.h"
#include "db/store_directory.h"
#include "util/stdout_line.h"

#include <QDesktopServices>
#include <QDir>
#include <QSaveFile>
#include <QUrl>
#include <algorithm>

namespace {

std::optional<QString> g_downloadsForTests;

QString downloads()
{
    return g_downloadsForTests ? *g_downloadsForTests : downloadsDirectory();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // Written aside and moved into place, so a failed export never leaves half a file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size())
        return false;
    return file.commit();
}

} // namespace

HistoryRows::HistoryRows(HistoryController &controller) : m_controller(controller) {}

int HistoryRows::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_controller.count();
}

QVariant HistoryRows::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_controller.count())
        return {};
    const db::Device &d = m_controller.devices()[size_t(index.row())];
    switch (role) {
    case Project:
        return d.project;
    case Name:
        return d.name;
    case Update:
        return history::tableTime(d.updatedAt);
    case Udid:
        return d.udid;
    case Model:
        return d.model;
    case Sn:
        return d.sn;
    case Wifi:
        return d.wifiMac.value_or(QString());
    case Ethernet:
        return d.ethernetMac.value_or(QString());
    case Selected:
        return m_controller.isDeviceSelected(d.udid);
    default:
        return {};
    }
}

QHash<int, QByteArray> HistoryRows::roleNames() const
{
    return {{Project, "project"}, {Name, "name"},          {Update, "update"},
            {Udid, "udid"},       {Model, "monitorModel"}, {Sn, "sn"},
            {Wifi, "wifi"},       {Ethernet, "ethernet"},  {Selected, "selected"}};
}

HistoryController::HistoryController(QObject *parent) : QObject(parent) {}

void HistoryController::setDownloadsDirectoryForTests(std::optional<QString> directory)
{
    g_downloadsForTests = std::move(directory);
}

void HistoryController::fecth()
{
    std::vector<db::Device> devices;
    try {
        devices = db::listDevices(AppContext::instance().store());
    } catch (const std::exception &e) {
        printLine(QString::fromUtf8(e.what())); // the progress indicator stays
        return;
    }
    std::stable_sort(devices.begin(), devices.end(),
                     [](const db::Device &a, const db::Device &b) { return a.updatedAt > b.updatedAt; });
    m_rows.beginResetModel();
    m_devices = std::move(devices);
    m_selection.clear();
    m_rows.endResetModel();
    Q_EMIT listChanged();
    Q_EMIT selectionChanged();
}

void HistoryController::selectionEdited()
{
    if (count() > 0)
        Q_EMIT m_rows.dataChanged(m_rows.index(0), m_rows.index(count() - 1), {HistoryRows::Selected});
    Q_EMIT selectionChanged();
}

void HistoryController::selectedDevice(const QString &udid, const QString &name)
{
    m_selection.select(udid, name);
    selectionEdited();
}

void HistoryController::unselectedDevice(const QString &udid)
{
    m_selection.unselect(udid);
    selectionEdited();
}

void HistoryController::selectedAllDevice()
{
    if (!m_devices)
        return;
    for (const db::Device &d : *m_devices)
        m_selection.select(d.udid, d.name);
    selectionEdited();
}

void HistoryController::unselectedAllDevice()
{
    if (!m_devices)
        return;
    m_selection.clear();
    selectionEdited();
}

void HistoryController::setRowSelected(int row, bool selected)
{
    if (row < 0 || row >= count())
        return;
    const db::Device &d = (*m_devices)[size_t(row)];
    if (selected)
        selectedDevice(d.udid, d.name);
    else
        unselectedDevice(d.udid);
}

void HistoryController::deleteSelected()
{
    BoxStore &store = AppContext::instance().store();
    try {
        for (const auto &[udid, name] : m_selection.entries())
            db::deleteDevice(store, udid);
    } catch (const std::exception &e) {
        // The rest stays selected and the list as it was.
        printLine(QString::fromUtf8(e.what()));
        return;
    }
    fecth();
}

std::optional<std::vector<QStringList>> HistoryController::generateLines() const
{
    std::vector<QString> udids;
    udids.reserve(m_selection.size());
    for (const auto &[udid, name] : m_selection.entries())
        udids.push_back(udid);
    std::vector<db::Device> selected;
    selected.reserve(udids.size());
    for (auto &device : db::getDevices(AppContext::instance().store(), udids)) {
        if (!device)
            return std::nullopt;
        selected.push_back(std::move(*device));
    }
    return history::exportRows(selected);
}

void HistoryController::exportCsv()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QString directory = downloads();
    AppController *app = AppController::instance();
    if (directory.isEmpty()) {
        app->ksnackbar(AppContext::translated("/lib/pages/history/error/access_export_directory"));
        return;
    }
    const QString path = QDir::toNativeSeparators(QDir(directory).filePath(history::exportFileName(now)));
    std::optional<std::vector<QStringList>> lines;
    try {
        lines = generateLines();
    } catch (const std::exception &e) {
        printLine(QString::fromUtf8(e.what()));
        return;
    }
    if (!lines)
        return; // a selected record is gone: nothing written, nothing said
    if (!writeFile(path, history::csvText(*lines).toUtf8())) {
        app->ksnackbar(QStringLiteral("Cannot save '") + path + u'\'');
        return;
    }
    app->ksnackbar(QStringLiteral("Export file created and saved under '") + path + u'\'');
}

void HistoryController::linkToDashboard()
{
    const Deployment &deployment = AppContext::instance().deployment();
    if (deployment.dashboardBaseUrl.isEmpty()) {
        printLine(deployment.dashboardProblem);
        AppController::instance()->ksnackbar(AppContext::translated("/lib/pages/history/error/no_dashboard"));
        return;
    }
    const QUrl url(history::dashboardLink(deployment.dashboardBaseUrl, m_selection), QUrl::StrictMode);
    if (!url.isValid() || !QDesktopServices::openUrl(url))
        printLine(QStringLiteral("cannot launch url"));
}
