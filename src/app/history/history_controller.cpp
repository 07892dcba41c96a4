/*
 * Keeps the history table and its selection on the user-interface thread and sends the slow work
 * to the store's worker. A job begins with startJob, which makes a Job that both threads hold: the
 * worker adds to its `done` count and reads its `cancelled` flag, while a timer here turns the
 * count into progress. Results travel back through deliver, which queues them to the
 * user-interface thread, where endJob must run before another job can start. The selection is kept
 * as row numbers of the present table, so a new table comes with an emptied selection. HistoryRows
 * stores nothing of its own and answers the view from the controller.
 */
#include "history/history_controller.h"

#include "session/app_context.h"
#include "session/app_controller.h"
#include "db/store_directory.h"
#include "history/report.h"
#include "history/site_share.h"
#include "session/profile_services.h"
#include "util/stdout_line.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QLocale>
#include <QPointer>
#include <QUrl>
#include <algorithm>

namespace {

std::optional<QString> g_downloadsForTests;

QString downloads()
{
    return g_downloadsForTests ? *g_downloadsForTests : downloadsDirectory();
}

// Hands `fn` to the user-interface thread, where it runs if the controller still exists.
template <typename F> void deliver(const QPointer<HistoryController> &controller, F fn)
{
    // The call is queued on the application object and not on the controller, which may be gone by
    // then. The pointer is tested inside the queued call, on the thread the controller lives on,
    // so it cannot be destroyed between the test and `fn`.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [controller, fn = std::move(fn)]() mutable {
            if (controller)
                fn(*controller);
        },
        Qt::QueuedConnection);
}

// Numbers written as the screen's language writes them ("3,000", "3 000").
QLocale screenLocale()
{
    // The translator may have no locale; numbers are then written as in en_US.
    const auto &locale = AppContext::instance().translator().locale();
    return QLocale(locale ? locale->identifier() : QStringLiteral("en_US"));
}

// Ends the controller's job that failed with `error`, printing it.
void failed(const QPointer<HistoryController> &controller, const std::exception &error)
{
    // The text is copied out of the exception now, because the exception is gone by the time the
    // queued call runs.
    deliver(controller, [message = QString::fromUtf8(error.what())](HistoryController &c) {
        printLine(message);
        c.endJob();
    });
}

} // namespace

// Only the reference may be kept here: the model is a member of the controller, whose own
// construction is still under way.
HistoryRows::HistoryRows(HistoryController &controller) : m_controller(controller) {}

int HistoryRows::rowCount(const QModelIndex &parent) const
{
    // A valid parent is one of the rows, and rows of a flat list have no children.
    return parent.isValid() ? 0 : m_controller.count();
}

QVariant HistoryRows::data(const QModelIndex &index, int role) const
{
    // This check also covers the time before the first load: count() is then 0, so table(), which
    // dereferences the pointer, is not reached.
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
        // The stored time is in milliseconds since the epoch, taken as UTC. A record without a
        // known time gives an empty text, and the TimeKnown role lets the view tell that case
        // apart.
        return table.timeKnown(row) ? history::tableTime(QDateTime::fromMSecsSinceEpoch(table.updatedMs(row), Qt::UTC))
                                    : QString();
    case TimeKnown:
        return table.timeKnown(row);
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
    case Selected:
        return m_controller.isRowSelected(index.row());
    case Recorded:
        return AppContext::instance().commissioning().has(table.text(row, F::Udid));
    default:
        return {};
    }
}

QHash<int, QByteArray> HistoryRows::roleNames() const
{
    // These are the names the QML delegates use. The Model role goes out as "monitorModel", clear
    // of `model`, which inside a delegate already names the object that carries the roles.
    return {{Project, "project"},   {Name, "name"},          {Update, "update"},
            {Udid, "udid"},         {Model, "monitorModel"}, {Sn, "sn"},
            {Wifi, "wifi"},         {Ethernet, "ethernet"},  {Selected, "selected"},
            {Recorded, "recorded"}, {TimeKnown, "timeKnown"}};
}

HistoryController::HistoryController(QObject *parent) : QObject(parent)
{
    // Progress is sampled ten times a second instead of being signalled for each record, so a fast
    // job does not flood the event loop.
    m_progressTimer.setInterval(100);
    connect(&m_progressTimer, &QTimer::timeout, this, [this] {
        // A load starts with a total of 0, since its length is not known beforehand; progress
        // stays at 0 and the division is skipped. Otherwise 30 done of 120 gives 0.25, and 130
        // done of 120 is held at 1.
        if (!m_job || m_job->total == 0)
            return;
        // A report in a shared site may hold more rows than were selected.
        m_progress = std::min(1.0, double(m_job->done.load(std::memory_order_relaxed)) / double(m_job->total));
        Q_EMIT progressChanged();
    });
}

HistoryController::~HistoryController()
{
    // The worker's closure holds its own reference to the Job, so the flag can still be read after
    // this object is gone.
    if (m_job)
        m_job->cancelled = true; // the worker drops the job's result
}

void HistoryController::setDownloadsDirectoryForTests(std::optional<QString> directory)
{
    g_downloadsForTests = std::move(directory);
}

// Callers must first check that m_job is null, as fecth, deleteSelected and writeSelection do.
// Replacing a running job's pointer would put its flag out of reach of cancel() and the
// destructor.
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
    // Clearing the pointer is what lets the next job start. The last progress value stays as it is
    // until startJob sets it back to 0.
    m_job.reset();
    m_progressTimer.stop();
    Q_EMIT jobChanged();
}

void HistoryController::cancel()
{
    // This raises a flag and does not wait. The deletion loop reads it between two records, so
    // records already deleted stay deleted; an export's writer gets it through its `cancelled`
    // function.
    if (m_job)
        m_job->cancelled = true;
}

void HistoryController::fecth()
{
    if (m_job)
        return;
    BoxStore &store = AppContext::instance().store();
    auto job = startJob(0);
    // The store is captured by reference, so it has to outlive the jobs posted to its worker. The
    // controller travels as a QPointer, because the screen can close while the job waits or runs.
    store.worker().post([&store, job, self = QPointer(this)] {
        auto cancelled = [&] { return job->cancelled.load() || store.worker().stopping(); };
        try {
            auto table = std::make_shared<db::DeviceTable>(db::readDeviceTable(store, cancelled));
            if (cancelled())
                return;
            // Sorting comes before the table is handed over as const. From then on a row number
            // names the same record for as long as the table lives, which the selection and the
            // later jobs rely on.
            table->sortNewestFirst(); // on a precomputed integer key
            deliver(self, [table](HistoryController &c) { c.loaded(std::move(table)); });
        } catch (const std::exception &e) {
            // The job is ended before the failure is announced, so the screen is no longer busy
            // when it learns of the error.
            deliver(self, [message = QString::fromUtf8(e.what())](HistoryController &c) {
                printLine(message);
                c.endJob();
                c.loadFailed(message);
            });
        }
    });
}

void HistoryController::loadFailed(const QString &reason)
{
    // The table and selection of an earlier load are left in place. listChanged is sent all the
    // same, as it is also the signal for loadError.
    m_loadError = profile_services::text("/lib/pages/history/error/read", {{"reason", reason}});
    AppController::instance()->ksnackbar(m_loadError);
    Q_EMIT listChanged();
}

void HistoryController::loaded(std::shared_ptr<const db::DeviceTable> table)
{
    // Ending the job first means that whatever reacts to the signals below finds the controller
    // idle and may start a new job.
    endJob();
    m_loadError.clear();
    // A long list takes a while to free: the worker frees it.
    auto oldTable = std::move(m_table);
    // Table and selection change together between begin and end of the reset, because data() reads
    // both; the view then asks for its rows anew.
    m_rows.beginResetModel();
    m_table = std::move(table);
    // Old row numbers would point at other records in the new table, so the selection starts
    // empty, sized for the new rows.
    m_selection.reset(m_table->size());
    m_rows.endResetModel();
    // Moved into the job, so that the last reference goes there and not here.
    AppContext::instance().store().worker().post([oldTable = std::move(oldTable)] {});
    Q_EMIT listChanged();
    Q_EMIT selectionChanged();
}

void HistoryController::selectionEdited()
{
    // The whole range is reported, limited to the Selected role, so one path serves a single tick
    // as well as select all. An empty list is left out because its last row would be -1.
    if (count() > 0)
        Q_EMIT m_rows.dataChanged(m_rows.index(0), m_rows.index(count() - 1), {HistoryRows::Selected});
    Q_EMIT selectionChanged();
}

std::optional<size_t> HistoryController::rowOf(const QString &udid) const
{
    // The search is linear and returns the first match. The udid is converted to UTF-8 once and
    // compared with the table's bytes, which spares a QString for each row. `key` only points into
    // `wanted`, which must live as long as the loop.
    if (!m_table)
        return std::nullopt;
    const QByteArray wanted = udid.toUtf8();
    const std::string_view key(wanted.constData(), size_t(wanted.size()));
    for (size_t row = 0; row < m_table->size(); ++row) {
        if (m_table->utf8(row, db::DeviceTable::Udid) == key)
            return row;
    }
    return std::nullopt;
}

bool HistoryController::isDeviceSelected(const QString &udid) const
{
    const auto row = rowOf(udid);
    return row && m_selection.contains(*row);
}

void HistoryController::selectedDevice(const QString &udid, const QString &name)
{
    Q_UNUSED(name);
    // The test asks whether a row was found, not whether its number is non-zero, so row 0 counts.
    // An unknown udid changes nothing and sends no signal.
    if (const auto row = rowOf(udid))
        setRowSelected(int(*row), true);
}

void HistoryController::unselectedDevice(const QString &udid)
{
    if (const auto row = rowOf(udid))
        setRowSelected(int(*row), false);
}

void HistoryController::selectedAllDevice()
{
    if (!m_table)
        return;
    m_selection.selectAll();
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
    // Without a table count() is 0, so any row is refused. A negative number has to stop here, as
    // the cast to size_t would make it huge.
    if (row < 0 || row >= count())
        return;
    if (selected)
        m_selection.select(size_t(row));
    else
        m_selection.unselect(size_t(row));
    selectionEdited();
}

QStringList HistoryController::selectedUdids() const
{
    QStringList out;
    // m_table needs no check of its own: rows can be selected only once a table is loaded, so
    // without one this loop has nothing to visit.
    for (const uint32_t row : m_selection.rows())
        out << m_table->text(row, db::DeviceTable::Udid);
    return out;
}

void HistoryController::deleteSelected()
{
    if (m_job || m_selection.empty())
        return;
    std::vector<uint32_t> rows = m_selection.rows();
    BoxStore &store = AppContext::instance().store();
    // The size has to be taken before `rows` is moved into the closure below. That closure also
    // shares the table, which keeps the row numbers meaningful even if the screen closes.
    auto job = startJob(rows.size());
    // One job for the whole batch: the compaction that the deletions call for runs once,
    // after it, and the list is read again once.
    store.worker().post([&store, job, rows = std::move(rows), table = m_table, self = QPointer(this)] {
        // Counts the deletions that succeeded. If the 31st of 120 fails, the loop stops there and
        // the message says that 30 of 120 were removed.
        size_t removed = 0;
        QString reason; // why the deletions stopped before the end
        for (const uint32_t row : rows) {
            if (job->cancelled || store.worker().stopping())
                break;
            try {
                db::deleteDevice(store, table->text(row, db::DeviceTable::Udid));
            } catch (const Failure &f) {
                // The description goes to the printed output, while the shorter-lived `reason` is
                // kept for the message to the user.
                printLine(f.description());
                reason = f.reason();
                break;
            } catch (const std::exception &e) {
                reason = QString::fromUtf8(e.what());
                printLine(reason);
                break;
            }
            // Relaxed order is enough, since the count only feeds the progress display and no
            // other data depends on it.
            job->done.fetch_add(1, std::memory_order_relaxed);
            ++removed;
        }
        // Whatever happened, the list shows what the store now holds.
        deliver(self, [removed, total = rows.size(), reason](HistoryController &c) {
            c.endJob();
            // A cancelled batch leaves `reason` empty, as a complete one does, and shows no
            // message.
            if (!reason.isEmpty()) {
                const QLocale locale = screenLocale();
                AppController::instance()->ksnackbar(profile_services::text(
                    "/lib/pages/history/error/partial_clear", {{"removed", locale.toString(qulonglong(removed))},
                                                               {"total", locale.toString(qulonglong(total))},
                                                               {"reason", reason}}));
            }
            // This must follow endJob, because fecth returns at once while a job is set.
            c.fecth();
        });
    });
}

void HistoryController::exportCsv()
{
    // The lambda fits writeExport to the Writer signature. It ignores the last argument, as a
    // plain export has no rows from the team.
    writeSelection(history::exportFileName(QDateTime::currentDateTime()),
                   [](BoxStore &store, const std::vector<QString> &udids, const QString &path,
                      const std::function<bool()> &cancelled, std::atomic<size_t> *done, QString *why, size_t *) {
                       return history::writeExport(store, udids, path, cancelled, done, why);
                   },
                   false);
}

void HistoryController::exportReport()
{
    // Folder and computer are copied here, so the worker does not touch the Share object. An empty
    // folder stands for a site that is not shared, both in the writer and in the flag passed at
    // the end.
    const site::Share &share = AppContext::instance().siteShare();
    // The team's files are read on the worker, with the report.
    const QString folder = share.sharing() ? share.folder() : QString();
    writeSelection(history::reportFileName(QDateTime::currentDateTime()),
                   [folder, computer = share.computer()](BoxStore &store, const std::vector<QString> &udids,
                                                         const QString &path, const std::function<bool()> &cancelled,
                                                         std::atomic<size_t> *done, QString *why, size_t *fromTeam) {
                       if (folder.isEmpty())
                           return history::writeReport(store, udids, path, cancelled, done, why);
                       const history::TeamWrites team = site::teamWrites(folder, computer, cancelled);
                       // After a cancel writeReport is not called, so no report is begun from
                       // whatever teamWrites returned.
                       if (cancelled())
                           return history::ExportOutcome::Cancelled;
                       return history::writeReport(store, udids, path, cancelled, done, why, &team, fromTeam);
                   },
                   true, !folder.isEmpty());
}

void HistoryController::writeSelection(const QString &fileName, Writer write, bool report, bool shared)
{
    if (m_job || m_selection.empty())
        return;
    // The directory is settled before startJob, so turning the request down leaves no job behind
    // to end.
    const QString directory = downloads();
    AppController *app = AppController::instance();
    if (directory.isEmpty()) {
        app->ksnackbar(AppContext::translated("/lib/pages/history/error/access_export_directory"));
        return;
    }
    const QString path = QDir::toNativeSeparators(QDir(directory).filePath(fileName));
    std::vector<uint32_t> rows = m_selection.rows();
    BoxStore &store = AppContext::instance().store();
    auto job = startJob(rows.size());
    store.worker().post([&store, job, rows = std::move(rows), table = m_table, path, write = std::move(write), report,
                         shared, self = QPointer(this)] {
        // This refers to the closure's own `job` and `store`, so a writer may call it during its
        // run but must not keep it for later.
        auto cancelled = [&] { return job->cancelled.load() || store.worker().stopping(); };
        try {
            // The udids are looked up here, off the window's thread.
            std::vector<QString> udids;
            udids.reserve(rows.size());
            for (uint32_t row : rows)
                udids.push_back(table->text(row, db::DeviceTable::Udid));
            QString why; // the system's words when a write to the file failed
            size_t fromTeam = 0;
            const auto outcome = write(store, udids, path, cancelled, &job->done, &why, &fromTeam);
            deliver(self, [outcome, path, report, shared, fromTeam, why](HistoryController &c) {
                c.endJob();
                AppController *app = AppController::instance();
                using profile_services::text;
                // The order of the branches matters: the shared report comes first, because the
                // next branch takes any other Written outcome. CannotSave is then split by whether
                // the writer supplied the system's words in `why`.
                if (outcome == history::ExportOutcome::Written && report && shared)
                    app->ksnackbar(text("/lib/pages/history/report/saved_team",
                                        {{"path", path}, {"count", screenLocale().toString(qulonglong(fromTeam))}}));
                else if (outcome == history::ExportOutcome::Written)
                    app->ksnackbar(report ? text("/lib/pages/history/report/saved", {{"path", path}})
                                          : QStringLiteral("Export file created and saved under '") + path + u'\'');
                else if (outcome == history::ExportOutcome::CannotSave && why.isEmpty())
                    app->ksnackbar(
                        text(report ? "/lib/pages/history/report/cannot_save" : "/lib/pages/history/export/cannot_save",
                             {{"path", path}}));
                else if (outcome == history::ExportOutcome::CannotSave) // the folder took the file, the disk not its bytes
                    app->ksnackbar(
                        text(report ? "/lib/pages/history/report/write_failed" : "/lib/pages/history/export/write_failed",
                             {{"path", path}, {"reason", why}}));
                // A record gone meanwhile: nothing written, nothing said; cancelled: as asked.
            });
        } catch (const std::exception &e) {
            failed(self, e);
        }
    });
}

void HistoryController::linkToDashboard()
{
    // No job is needed here: the link is built and opened directly on the user-interface thread.
    // When no address is configured, the detailed problem is printed and the user sees a general
    // message.
    const Deployment &deployment = AppContext::instance().deployment();
    if (deployment.dashboardBaseUrl.isEmpty()) {
        printLine(deployment.dashboardProblem);
        AppController::instance()->ksnackbar(AppContext::translated("/lib/pages/history/error/no_dashboard"));
        return;
    }
    std::vector<std::pair<QString, QString>> devices;
    for (const uint32_t row : m_selection.rows())
        devices.emplace_back(m_table->text(row, db::DeviceTable::Udid), m_table->text(row, db::DeviceTable::Name));
    // Strict parsing leaves a malformed link invalid instead of repairing it, and an invalid link
    // is not passed to openUrl.
    const QUrl url(history::dashboardLink(deployment.dashboardBaseUrl, devices), QUrl::StrictMode);
    if (!url.isValid() || !QDesktopServices::openUrl(url))
        printLine(QStringLiteral("cannot launch url"));
}
