/*
 * Loads, selects, deletes and exports the history list, keeping slow store work off the
 * user-interface thread. An action calls startJob, posts a lambda to the store's worker, and the
 * outcome returns through deliver to end the job and update the screen. While m_job is set, fecth,
 * deleteSelected and writeSelection return at once, so one controller runs one job at a time. The
 * two threads share the Job: its cancelled flag goes to the worker, its done count comes back. The
 * table and the selection are changed on the user-interface thread only, and HistoryRows reads
 * both through the controller.
 */
#include "history_controller.h"

#include "app_context.h"
#include "app_controller.h"
#include "db/store_directory.h"
#include "history/report.h"
#include "profile_services.h"
#include "util/stdout_line.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QPointer>
#include <QUrl>
#include <algorithm>

namespace {

// Optional because an empty path is a case of its own: writeSelection reports it instead of
// exporting, while an unset value means the real lookup.
std::optional<QString> g_downloadsForTests;

QString downloads()
{
    return g_downloadsForTests ? *g_downloadsForTests : downloadsDirectory();
}

// Hands `fn` to the user-interface thread, where it runs if the controller still exists.
template <typename F> void deliver(const QPointer<HistoryController> &controller, F fn)
{
    // The application object is the target, so the worker never dereferences the controller. The
    // QPointer is tested inside the queued call, on the thread where the controller is used, so it
    // cannot vanish between test and use.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [controller, fn = std::move(fn)]() mutable {
            if (controller)
                fn(*controller);
        },
        Qt::QueuedConnection);
}

// Ends the controller's job that failed with `error`, printing it.
void failed(const QPointer<HistoryController> &controller, const std::exception &error)
{
    // The text is copied out now, because the exception is gone by the time the queued call runs.
    deliver(controller, [message = QString::fromUtf8(error.what())](HistoryController &c) {
        printLine(message);
        c.endJob();
    });
}

// Time given to selecting rows per turn of the event loop when the whole list is selected.
constexpr qint64 kSelectSliceMs = 8;

} // namespace

HistoryRows::HistoryRows(HistoryController &controller) : m_controller(controller) {}

int HistoryRows::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is itself a row, and rows have no children.
    return parent.isValid() ? 0 : m_controller.count();
}

QVariant HistoryRows::data(const QModelIndex &index, int role) const
{
    // Tested before the table is fetched, since a view may still ask for a row beyond the present
    // count.
    if (!index.isValid() || index.row() >= m_controller.count())
        return {};
    const db::DeviceTable &table = m_controller.table();
    const size_t row = size_t(index.row());
    using F = db::DeviceTable;
    switch (role) {
    case Project:
        return table.text(row, F::Project);
    case Name:
        return table.text(row, F::Name);
    case Update:
        return history::tableTime(QDateTime::fromMSecsSinceEpoch(table.updatedMs(row), Qt::UTC));
    case Udid:
        return table.text(row, F::Udid);
    case Model:
        return table.text(row, F::Model);
    case Sn:
        return table.text(row, F::Sn);
    case Wifi:
        return table.text(row, F::WifiMac);
    case Ethernet:
        return table.text(row, F::EthernetMac);
    // Looked up in the selection at each read, not stored with the row, so the view notices a
    // change only when selectionEdited announces this role.
    case Selected:
        return m_controller.isDeviceSelected(table.text(row, F::Udid));
    case Recorded:
        return AppContext::instance().commissioning().has(table.text(row, F::Udid));
    default:
        return {};
    }
}

QHash<int, QByteArray> HistoryRows::roleNames() const
{
    // These are the names QML delegates bind to. The monitor's model is "monitorModel" because
    // "model" already means the row's data object inside a delegate.
    return {
        {Project, "project"}, {Name, "name"}, {Update, "update"},     {Udid, "udid"},         {Model, "monitorModel"},
        {Sn, "sn"},           {Wifi, "wifi"}, {Ethernet, "ethernet"}, {Selected, "selected"}, {Recorded, "recorded"}};
}

HistoryController::HistoryController(QObject *parent) : QObject(parent)
{
    // Progress is polled ten times a second, so the worker only bumps a counter and sends no event
    // per record.
    m_progressTimer.setInterval(100);
    connect(&m_progressTimer, &QTimer::timeout, this, [this] {
        // A read of the list starts with total 0, for which there is no fraction to show and the
        // division would be 0/0.
        if (!m_job || m_job->total == 0)
            return;
        // With 30 of 120 records done this gives 0.25. Relaxed order is enough, as the count
        // guards no other data; results travel in the queued call.
        m_progress = double(m_job->done.load(std::memory_order_relaxed)) / double(m_job->total);
        Q_EMIT progressChanged();
    });
}

HistoryController::~HistoryController()
{
    // The worker's lambda owns the Job too, so the flag can still be read after the controller is
    // gone.
    if (m_job)
        m_job->cancelled = true; // the worker drops the job's result
}

void HistoryController::setDownloadsDirectoryForTests(std::optional<QString> directory)
{
    g_downloadsForTests = std::move(directory);
}

// Callers check m_job first: replacing a running job would leave its worker with no one able to
// cancel it. The returned pointer is for the worker's lambda to hold.
std::shared_ptr<HistoryController::Job> HistoryController::startJob(size_t total)
{
    m_job = std::make_shared<Job>();
    m_job->total = total;
    m_progress = 0;
    m_progressTimer.start();
    Q_EMIT progressChanged();
    Q_EMIT jobChanged();
    return m_job;
}

void HistoryController::endJob()
{
    // Cleared before the signal, so that a slot on jobChanged already sees the controller idle.
    m_job.reset();
    m_progressTimer.stop();
    Q_EMIT jobChanged();
}

void HistoryController::cancel()
{
    if (m_job)
        m_job->cancelled = true;
}

void HistoryController::fecth()
{
    if (m_job)
        return;
    BoxStore &store = AppContext::instance().store();
    // The number of records is not known before the read, hence 0.
    auto job = startJob(0);
    store.worker().post([&store, job, self = QPointer(this)] {
        auto cancelled = [&] { return job->cancelled.load() || store.worker().stopping(); };
        try {
            auto table = std::make_shared<db::DeviceTable>(db::readDeviceTable(store, cancelled));
            // The read was given the same test, so a table that comes back after a cancel is not
            // to be shown.
            if (cancelled())
                return;
            table->sortNewestFirst(); // on a precomputed integer key
            deliver(self, [table](HistoryController &c) { c.loaded(std::move(table)); });
        } catch (const std::exception &e) {
            deliver(self, [message = QString::fromUtf8(e.what())](HistoryController &c) {
                printLine(message); // the progress indicator stays
                c.endJob();
            });
        }
    });
}

void HistoryController::loaded(std::shared_ptr<const db::DeviceTable> table)
{
    endJob();
    // A long list and selection take a while to free: the worker frees them.
    auto oldTable = std::move(m_table);
    auto oldSelection = std::make_shared<HistorySelection>(std::move(m_selection));
    // A moved-from selection has no promised content, so a fresh one is assigned. This happens
    // before the model reset, so the rows are read again unticked.
    m_selection = HistorySelection();
    m_rows.beginResetModel();
    // The table may change only between the begin and end calls; otherwise the view would work
    // with a row count that no longer holds.
    m_table = std::move(table);
    m_rows.endResetModel();
    // Moved into the job, so that the last references go there and not here.
    AppContext::instance().store().worker().post(
        [oldTable = std::move(oldTable), oldSelection = std::move(oldSelection)] {});
    Q_EMIT listChanged();
    Q_EMIT selectionChanged();
}

void HistoryController::selectionEdited()
{
    // Callers give a udid, not a row, so the whole range is announced, for 3 rows 0 to 2. An empty
    // list has no last index.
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
    // The flag keeps a second call from starting another chain of slices while one is under way.
    if (!m_table || m_selectingAll)
        return;
    selectAllFrom(0);
}

// A long list is selected a slice of a few milliseconds at a time, so that the window keeps
// drawing; the screen is redrawn once, at the end.
void HistoryController::selectAllFrom(size_t row)
{
    m_selectingAll = true;
    m_selection.reserve(m_table->size());
    QElapsedTimer slice;
    slice.start();
    size_t r = row;
    while (r < m_table->size()) {
        m_selection.select(m_table->text(r, db::DeviceTable::Udid), m_table->text(r, db::DeviceTable::Name));
        // The clock is read once per 256 rows, as reading it for each would cost more than it
        // tells. If 8 ms have passed at r = 256, rows 0 to 255 are done and the next slice starts
        // at 256.
        if (++r % 256 == 0 && slice.elapsed() >= kSelectSliceMs)
            break;
    }
    if (r < m_table->size()) {
        // The lambda holds the old table alive, so a new table cannot reuse its address and pass
        // for it in the comparison.
        QTimer::singleShot(0, this, [this, r, table = m_table] {
            if (table == m_table) // not reloaded meanwhile
                selectAllFrom(r);
            else
                m_selectingAll = false;
        });
        return;
    }
    m_selectingAll = false;
    selectionEdited();
}

void HistoryController::unselectedAllDevice()
{
    if (!m_table)
        return;
    m_selection.clear();
    selectionEdited();
}

void HistoryController::setRowSelected(int row, bool selected)
{
    // Also keeps m_table from being dereferenced before a list is loaded, when the count is 0.
    if (row < 0 || row >= count())
        return;
    const QString udid = m_table->text(size_t(row), db::DeviceTable::Udid);
    if (selected)
        selectedDevice(udid, m_table->text(size_t(row), db::DeviceTable::Name));
    else
        unselectedDevice(udid);
}

void HistoryController::deleteSelected()
{
    if (m_job || m_selection.empty())
        return;
    // A copy, so the worker never touches m_selection, which the user can go on editing.
    std::vector<QString> udids = m_selection.udids();
    BoxStore &store = AppContext::instance().store();
    auto job = startJob(udids.size());
    // One job for the whole batch: the compaction that the deletions call for runs once,
    // after it, and the list is read again once.
    store.worker().post([&store, job, udids = std::move(udids), self = QPointer(this)] {
        try {
            for (const QString &udid : udids) {
                // Cancelling leaves the loop but still reaches the delivery below: of 5 records
                // cancelled after 2, those 2 are gone and the list must be read again to show it.
                if (job->cancelled || store.worker().stopping())
                    break;
                db::deleteDevice(store, udid);
                job->done.fetch_add(1, std::memory_order_relaxed);
            }
            deliver(self, [](HistoryController &c) {
                // The order matters: fecth returns at once while m_job is set.
                c.endJob();
                c.fecth();
            });
        } catch (const std::exception &e) {
            failed(self, e); // the rest stays selected and the list as it was
        }
    });
}

void HistoryController::exportCsv()
{
    writeSelection(history::exportFileName(QDateTime::currentDateTime()), history::writeExport, false);
}

void HistoryController::exportReport()
{
    writeSelection(history::reportFileName(QDateTime::currentDateTime()), history::writeReport, true);
}

void HistoryController::writeSelection(const QString &fileName, Writer write, bool report)
{
    if (m_job || m_selection.empty())
        return;
    const QString directory = downloads();
    AppController *app = AppController::instance();
    // Settled before startJob, so this return leaves no job to end.
    if (directory.isEmpty()) {
        app->ksnackbar(AppContext::translated("/lib/pages/history/error/access_export_directory"));
        return;
    }
    const QString path = QDir::toNativeSeparators(QDir(directory).filePath(fileName));
    std::vector<QString> udids = m_selection.udids();
    BoxStore &store = AppContext::instance().store();
    auto job = startJob(udids.size());
    store.worker().post(
        [&store, job, udids = std::move(udids), path, write = std::move(write), report, self = QPointer(this)] {
            auto cancelled = [&] { return job->cancelled.load() || store.worker().stopping(); };
            try {
                const auto outcome = write(store, udids, path, cancelled, &job->done);
                // Sent for each outcome, cancelled included, because endJob must run before
                // another job can start.
                deliver(self, [outcome, path, report](HistoryController &c) {
                    c.endJob();
                    AppController *app = AppController::instance();
                    using profile_services::text;
                    if (outcome == history::ExportOutcome::Written)
                        app->ksnackbar(report ? text("/lib/pages/history/report/saved", {{"path", path}})
                                              : QStringLiteral("Export file created and saved under '") + path + u'\'');
                    else if (outcome == history::ExportOutcome::CannotSave)
                        app->ksnackbar(report ? text("/lib/pages/history/report/cannot_save", {{"path", path}})
                                              : QStringLiteral("Cannot save '") + path + u'\'');
                    // A record gone meanwhile: nothing written, nothing said; cancelled: as asked.
                });
            } catch (const std::exception &e) {
                failed(self, e);
            }
        });
}

void HistoryController::linkToDashboard()
{
    const Deployment &deployment = AppContext::instance().deployment();
    if (deployment.dashboardBaseUrl.isEmpty()) {
        printLine(deployment.dashboardProblem);
        AppController::instance()->ksnackbar(AppContext::translated("/lib/pages/history/error/no_dashboard"));
        return;
    }
    // Strict parsing rejects a malformed link instead of repairing it, and an invalid one is not
    // passed to the desktop.
    const QUrl url(history::dashboardLink(deployment.dashboardBaseUrl, m_selection), QUrl::StrictMode);
    if (!url.isValid() || !QDesktopServices::openUrl(url))
        printLine(QStringLiteral("cannot launch url"));
}
