#include "plans/plans_controller.h"

#include "db/store_directory.h"
#include "plans/as_built.h"
#include "plans/plan_store.h"
#include "session/app_context.h"
#include "session/app_controller.h"
#include "session/profile_services.h"
#include "util/save_file.h"
#include "util/stdout_line.h"

#include <QDir>
#include <QFileInfo>
#include <QQmlComponent>
#include <QRegularExpression>

using profile_services::text;

namespace {

std::optional<QString> g_exportDirectoryForTests;

QString exportDirectory()
{
    return g_exportDirectoryForTests ? *g_exportDirectoryForTests : downloadsDirectory();
}

// The modules of Qt's own file window (see the Profiles screen, which opens the same one).
constexpr char kFileDialogProbe[] = "import QtQml\n"
                                    "import QtQuick.Dialogs\n"
                                    "import QtQuick.Dialogs.quickimpl\n"
                                    "import Qt.labs.folderlistmodel\n"
                                    "QtObject {}\n";

plans::PlanStore planStore()
{
    BoxStore &store = AppContext::instance().store();
    plans::PlanStore::init(store);
    return plans::PlanStore(store);
}

QString statusText(plans::Status status)
{
    switch (status) {
    case plans::Status::Pending:
        return text("/lib/pages/plans/status/pending");
    case plans::Status::Written:
        return text("/lib/pages/plans/status/written");
    case plans::Status::Failed:
        return text("/lib/pages/plans/status/failed");
    case plans::Status::Skipped:
        return text("/lib/pages/plans/status/skipped");
    }
    return {};
}

// "Modbus 12 · BACnet 1204 · Wi-Fi 10.0.0.24 · MAC A1B2C3D4E5F6"
QString valuesText(const plans::Row &r, const plans::Network &network)
{
    QStringList parts{projectOf(r, network)};
    if (r.modbus)
        parts << QStringLiteral("Modbus %1").arg(*r.modbus);
    if (r.bacnetId)
        parts << QStringLiteral("BACnet %1").arg(*r.bacnetId);
    if (!r.wifiIp.isEmpty())
        parts << QStringLiteral("Wi-Fi %1").arg(r.wifiIp);
    if (!r.ethernetIp.isEmpty())
        parts << QStringLiteral("Ethernet %1").arg(r.ethernetIp);
    if (!r.mac.isEmpty())
        parts << QStringLiteral("MAC %1").arg(r.mac);
    if (!r.serial.isEmpty())
        parts << QStringLiteral("SN %1").arg(r.serial);
    return parts.join(QStringLiteral(" · "));
}

qint64 countOf(const plans::Plan &plan, std::initializer_list<plans::Status> statuses)
{
    return std::count_if(plan.rows.begin(), plan.rows.end(), [&](const plans::Row &r) {
        return std::find(statuses.begin(), statuses.end(), r.status) != statuses.end();
    });
}

QString labelOf(const plans::Row &r)
{
    return text("/lib/pages/plans/row_label", {{"row", QString::number(r.row)}, {"name", r.name}});
}

} // namespace

PlansController::PlansController(QObject *parent) : QObject(parent)
{
    refresh();
}

void PlansController::say(bool ok, const QString &text)
{
    AppController::instance()->ksnackbar(text);
    Q_EMIT message(ok, text);
}

void PlansController::setExportDirectoryForTests(std::optional<QString> directory)
{
    g_exportDirectoryForTests = std::move(directory);
}

QUrl PlansController::importFolder() const
{
    const QString directory = exportDirectory();
    return directory.isEmpty() ? QUrl() : QUrl::fromLocalFile(directory);
}

void PlansController::refresh()
{
    m_plans.clear();
    m_profiles.clear();
    try {
        plans::PlanStore store = planStore();
        for (const plans::Heading &h : store.list()) {
            const auto plan = store.get(h.id);
            if (!plan)
                continue;
            m_plans.append(QVariantMap{{"id", h.id},
                                       {"name", h.name},
                                       {"profile", h.profileName},
                                       {"rows", h.rows},
                                       {"written", countOf(*plan, {plans::Status::Written})},
                                       {"left", countOf(*plan, {plans::Status::Pending, plans::Status::Failed})}});
        }
        for (const auto &e : profile_services::profileStore().list()) {
            if (!e.damage && !e.profile.readOnly())
                m_profiles.append(QVariantMap{{"id", e.id}, {"name", e.profile.name}});
        }
    } catch (const std::exception &e) {
        printLine(QString::fromUtf8(e.what()));
        say(false, text("/lib/pages/plans/error/store"));
    }
    // The plan shown stays, read again; the first one when it is gone.
    const uint32_t shown = m_plan ? m_plan->id : 0;
    bool found = false;
    for (const QVariant &p : std::as_const(m_plans))
        found = found || p.toMap().value(QStringLiteral("id")).toUInt() == shown;
    load(found ? shown : (m_plans.isEmpty() ? 0 : m_plans.first().toMap().value(QStringLiteral("id")).toUInt()));
    Q_EMIT changed();
}

void PlansController::load(uint32_t id)
{
    m_plan.reset();
    if (id != 0) {
        try {
            m_plan = planStore().get(id);
        } catch (const std::exception &e) {
            printLine(QString::fromUtf8(e.what()));
            say(false, text("/lib/pages/plans/error/store"));
        }
    }
    Q_EMIT rowsChanged();
}

void PlansController::setPlanId(int id)
{
    if (id == planId())
        return;
    load(uint32_t(std::max(id, 0)));
    Q_EMIT changed();
}

void PlansController::setFilter(const QString &filter)
{
    if (filter == m_filter)
        return;
    m_filter = filter;
    Q_EMIT rowsChanged();
}

void PlansController::setStatusFilter(const QString &status)
{
    if (status == m_statusFilter)
        return;
    m_statusFilter = status;
    Q_EMIT rowsChanged();
}

QVariantList PlansController::rows() const
{
    QVariantList out;
    if (!m_plan)
        return out;
    const plans::Network network = networkOf(m_plan->profileId);
    const QString needle = m_filter.trimmed();
    for (size_t i = 0; i < m_plan->rows.size(); ++i) {
        const plans::Row &r = m_plan->rows[i];
        if (!m_statusFilter.isEmpty() && m_statusFilter != QLatin1String(plans::statusName(r.status)))
            continue;
        const QString values = valuesText(r, network);
        const QString extra = r.extra.join(QStringLiteral(" · "));
        const QString monitor = r.written ? r.written->udid + QStringLiteral(" · ") + r.written->sn : QString();
        if (!needle.isEmpty() && !labelOf(r).contains(needle, Qt::CaseInsensitive) &&
            !values.contains(needle, Qt::CaseInsensitive) && !extra.contains(needle, Qt::CaseInsensitive) &&
            !monitor.contains(needle, Qt::CaseInsensitive))
            continue;
        out.append(QVariantMap{{"index", int(i)},
                               {"row", r.row},
                               {"label", labelOf(r)},
                               {"values", values},
                               {"extra", extra},
                               {"status", QLatin1String(plans::statusName(r.status))},
                               {"statusText", statusText(r.status)},
                               {"failure", r.status == plans::Status::Failed ? r.failure : QString()},
                               {"monitor", monitor}});
    }
    return out;
}

QString PlansController::summary() const
{
    if (!m_plan)
        return {};
    return text("/lib/pages/plans/summary",
                {{"written", QString::number(countOf(*m_plan, {plans::Status::Written}))},
                 {"rows", QString::number(m_plan->rows.size())},
                 {"failed", QString::number(countOf(*m_plan, {plans::Status::Failed}))},
                 {"skipped", QString::number(countOf(*m_plan, {plans::Status::Skipped}))},
                 {"profile", m_plan->profileName}});
}

plans::Network PlansController::networkOf(uint32_t profileId) const
{
    try {
        if (const auto entry = profile_services::profileStore().get(profileId))
            return plans::Network::ofProfile(entry->profile.values);
    } catch (const std::exception &e) {
        printLine(QString::fromUtf8(e.what()));
    }
    return {};
}

plans::RecordClashes PlansController::recordClashes() const
{
    return [](const QString &udid, const QString &project, const commissioning::SiteValues &values) {
        return AppContext::instance().commissioning().clashes(udid, {}, project, values);
    };
}

QString PlansController::refusalText(const plans::Refusal &r)
{
    using Reason = plans::Refusal::Reason;
    const char *key = "";
    switch (r.reason) {
    case Reason::Required:
        key = "/lib/pages/plans/reason/required";
        break;
    case Reason::BadName:
        key = "/lib/pages/plans/reason/bad_text";
        break;
    case Reason::OutOfRange:
        key = "/lib/pages/plans/reason/out_of_range";
        break;
    case Reason::NotNumber:
        key = "/lib/pages/plans/reason/not_number";
        break;
    case Reason::InvalidIp:
        key = "/lib/pages/plans/reason/invalid_ip";
        break;
    case Reason::NoSubnet:
        key = "/lib/pages/plans/reason/no_subnet";
        break;
    case Reason::NotInSubnet:
        key = "/lib/pages/plans/reason/not_in_subnet";
        break;
    case Reason::HostAddress:
        key = "/lib/pages/plans/reason/host_address";
        break;
    case Reason::InvalidMac:
        key = "/lib/pages/plans/reason/invalid_mac";
        break;
    case Reason::TooManyFields:
        key = "/lib/pages/plans/reason/too_many_fields";
        break;
    case Reason::InPlan:
        key = "/lib/pages/plans/reason/in_plan";
        break;
    case Reason::InRecord:
        key = "/lib/pages/plans/reason/in_record";
        break;
    }
    const QString reason = text(key, {{"value", r.value}, {"detail", r.detail}, {"udid", r.other}});
    return r.column.isEmpty() ? text("/lib/pages/plans/refusal_row", {{"row", QString::number(r.row)}, {"reason", reason}})
                              : text("/lib/pages/plans/refusal",
                                     {{"row", QString::number(r.row)}, {"column", r.column}, {"reason", reason}});
}

QString PlansController::fileProblemText(const plans::FileProblem &p, const QString &file)
{
    using Kind = plans::FileProblem::Kind;
    const char *key = "";
    switch (p.kind) {
    case Kind::CannotOpen:
        key = "/lib/pages/plans/file/cannot_open";
        break;
    case Kind::TooLarge:
        key = "/lib/pages/plans/file/too_large";
        break;
    case Kind::TooManyRows:
        key = "/lib/pages/plans/file/too_many_rows";
        break;
    case Kind::NotText:
        key = "/lib/pages/plans/file/not_text";
        break;
    case Kind::NotUtf8:
        key = "/lib/pages/plans/file/not_utf8";
        break;
    case Kind::Empty:
        key = "/lib/pages/plans/file/empty";
        break;
    case Kind::OpenQuote:
        key = "/lib/pages/plans/file/open_quote";
        break;
    case Kind::NoNameColumn:
        key = "/lib/pages/plans/file/no_name";
        break;
    case Kind::DuplicateColumn:
        key = "/lib/pages/plans/file/duplicate_column";
        break;
    }
    return text(key, {{"file", file},
                      {"row", QString::number(p.row)},
                      {"column", p.detail},
                      {"reason", p.reason},
                      {"megabytes", QString::number(plans::kMaxFileBytes / (1024 * 1024))},
                      {"rows", QString::number(plans::kMaxRows)}});
}

void PlansController::importFile(const QUrl &file, int profileId)
{
    importPath(file.isLocalFile() ? file.toLocalFile() : file.toString(), profileId);
}

void PlansController::importPath(const QString &path, int profileId)
{
    cancelImport();
    const QString name = QFileInfo(path).fileName();
    auto table = plans::readCsvFile(path);
    if (const auto *problem = std::get_if<plans::FileProblem>(&table)) {
        Q_EMIT fileRefused(fileProblemText(*problem, name));
        return;
    }
    m_table = std::move(std::get<plans::CsvTable>(table));
    m_importName = name;
    if (profileId <= 0 && !m_profiles.isEmpty())
        profileId = m_profiles.first().toMap().value(QStringLiteral("id")).toInt();
    checkImport(profileId);
}

void PlansController::checkImport(int profileId)
{
    if (!m_table)
        return;
    m_importProfileId = uint32_t(std::max(profileId, 0));
    auto result = plans::importPlan(*m_table, networkOf(m_importProfileId), recordClashes());
    if (const auto *problem = std::get_if<plans::FileProblem>(&result)) {
        const QString sentence = fileProblemText(*problem, m_importName);
        cancelImport();
        Q_EMIT fileRefused(sentence);
        return;
    }
    m_import = std::move(std::get<plans::Import>(result));
    Q_EMIT reportChanged();
}

QStringList PlansController::refusals() const
{
    QStringList out;
    if (!m_import)
        return out;
    for (const plans::Refusal &r : m_import->refusals)
        out << refusalText(r);
    return out;
}

void PlansController::acceptImport()
{
    if (!m_import)
        return;
    if (m_import->plan.rows.empty()) {
        cancelImport();
        say(false, text("/lib/pages/plans/error/no_good_rows"));
        return;
    }
    QString profileName;
    for (const QVariant &p : std::as_const(m_profiles)) {
        const QVariantMap m = p.toMap();
        if (m.value(QStringLiteral("id")).toUInt() == m_importProfileId)
            profileName = m.value(QStringLiteral("name")).toString();
    }
    plans::Plan plan = std::move(m_import->plan);
    plan.name = m_importName;
    plan.profileId = m_importProfileId;
    plan.profileName = profileName;
    plan.importedAt = QDateTime::currentDateTime();
    const int count = int(plan.rows.size());
    cancelImport();
    try {
        const uint32_t id = planStore().add(plan);
        load(id);
        refresh();
        say(true, text("/lib/pages/plans/imported", {{"plan", plan.name}, {"n", QString::number(count)}}));
    } catch (const std::exception &e) {
        printLine(QString::fromUtf8(e.what()));
        say(false, text("/lib/pages/plans/error/store"));
    }
}

void PlansController::cancelImport()
{
    const bool was = m_table.has_value();
    m_table.reset();
    m_import.reset();
    m_importName.clear();
    m_importProfileId = 0;
    if (was)
        Q_EMIT reportChanged();
}

QVariantMap PlansController::rowFields(int index) const
{
    if (!m_plan || index < 0 || size_t(index) >= m_plan->rows.size())
        return {};
    const plans::RowText t = plans::textOf(m_plan->rows[size_t(index)]);
    return {{"name", t.name},         {"project", t.project}, {"modbus", t.modbus}, {"bacnetId", t.bacnetId},
            {"wifiIp", t.wifiIp},     {"ethernetIp", t.ethernetIp}, {"mac", t.mac}, {"serial", t.serial},
            {"label", labelOf(m_plan->rows[size_t(index)])}};
}

QStringList PlansController::editRow(int index, const QVariantMap &f)
{
    if (!m_plan || index < 0 || size_t(index) >= m_plan->rows.size())
        return {text("/lib/pages/plans/error/gone")};
    const auto get = [&](const char *key) { return f.value(QLatin1String(key)).toString(); };
    const plans::RowText t{get("name"),   get("project"),    get("modbus"), get("bacnetId"),
                           get("wifiIp"), get("ethernetIp"), get("mac"),    get("serial")};
    auto result = plans::editRow(*m_plan, size_t(index), t, networkOf(m_plan->profileId), recordClashes());
    if (const auto *refused = std::get_if<std::vector<plans::Refusal>>(&result)) {
        QStringList out;
        for (const plans::Refusal &r : *refused)
            out << refusalText(r);
        return out;
    }
    try {
        planStore().putRow(m_plan->id, size_t(index), std::get<plans::Row>(result));
    } catch (const std::exception &e) {
        printLine(QString::fromUtf8(e.what()));
        return {text("/lib/pages/plans/error/store")};
    }
    m_plan->rows[size_t(index)] = std::get<plans::Row>(result);
    Q_EMIT rowsChanged();
    say(true, text("/lib/pages/plans/row_saved", {{"row", labelOf(m_plan->rows[size_t(index)])}}));
    return {};
}

void PlansController::setSkipped(int index, bool skipped)
{
    if (!m_plan || index < 0 || size_t(index) >= m_plan->rows.size())
        return;
    plans::Row row = m_plan->rows[size_t(index)];
    if (row.status == plans::Status::Written)
        return; // what was written stays in the as-built
    row.status = skipped ? plans::Status::Skipped : plans::Status::Pending;
    try {
        planStore().putRow(m_plan->id, size_t(index), row);
        m_plan->rows[size_t(index)] = row;
    } catch (const std::exception &e) {
        printLine(QString::fromUtf8(e.what()));
        say(false, text("/lib/pages/plans/error/store"));
    }
    Q_EMIT rowsChanged();
}

void PlansController::deletePlan()
{
    if (!m_plan)
        return;
    const QString name = m_plan->name;
    try {
        planStore().remove(m_plan->id);
        m_plan.reset();
        refresh();
        say(true, text("/lib/pages/plans/deleted", {{"plan", name}}));
    } catch (const std::exception &e) {
        printLine(QString::fromUtf8(e.what()));
        say(false, text("/lib/pages/plans/error/store"));
    }
}

void PlansController::exportAsBuilt()
{
    if (!m_plan)
        return;
    const QString directory = exportDirectory();
    if (directory.isEmpty()) {
        say(false, text("/lib/pages/plans/error/write_file"));
        return;
    }
    exportAsBuiltTo(QDir(directory).filePath(plans::asBuiltFileName(*m_plan, QDateTime::currentDateTime())));
}

void PlansController::exportAsBuiltTo(const QString &path)
{
    if (!m_plan)
        return;
    // Read again: a write from another screen may have marked rows since.
    load(m_plan->id);
    if (!m_plan)
        return;
    const QString reason = saveWhole(path, plans::asBuiltCsv(*m_plan, networkOf(m_plan->profileId)));
    if (!reason.isEmpty()) {
        printLine(QStringLiteral("Cannot write %1: %2").arg(path, reason));
        say(false, text("/lib/pages/plans/error/write_file"));
        return;
    }
    say(true, text("/lib/pages/plans/exported", {{"path", QDir::toNativeSeparators(path)}}));
}

QString PlansController::fileDialogProblem() const
{
    QQmlEngine *engine = qmlEngine(this);
    if (!engine)
        return {};
    QQmlComponent probe(engine);
    probe.setData(QByteArray(kFileDialogProbe), QUrl(QStringLiteral("brv-plan-file-dialog-probe.qml")));
    if (!probe.isError())
        return {};
    static const QRegularExpression missing(QStringLiteral("module \"([^\"]+)\" is not installed"));
    QString module = QStringLiteral("QtQuick.Dialogs");
    for (const QQmlError &e : probe.errors()) {
        const auto match = missing.match(e.description());
        if (match.hasMatch()) {
            module = match.captured(1);
            break;
        }
    }
    return text("/lib/pages/profiles/error/file_dialog", {{QStringLiteral("module"), module}});
}
