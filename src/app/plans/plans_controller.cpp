/*
 * Backs the plans screen: it lists stored plans, imports plan files, edits and skips rows, claims
 * them in a shared site and writes the as-built file. Work on the store goes through background(),
 * which runs a job on the store's worker and brings its result back through a queued call. Results
 * of load() and of import checks carry a number, and one overtaken by a newer request is dropped.
 * An import goes from importPath() to checked() and waits there, perhaps checked again for another
 * profile, until acceptImport() or cancelImport(). m_plan is the screen's own copy, so a change to
 * it is followed by rebuildRows().
 */
#include "plans/plans_controller.h"

#include "db/store_directory.h"
#include "history/site_share.h"
#include "plans/as_built.h"
#include "plans/plan_store.h"
#include "session/app_context.h"
#include "session/app_controller.h"
#include "session/profile_services.h"
#include "util/save_file.h"
#include "util/stdout_line.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QQmlComponent>
#include <QRegularExpression>

using profile_services::text;

namespace {

// Unset means the real downloads folder. An empty string that is set counts as a directory that
// could not be found, so the failure path can be tested as well.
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

// On the store's worker only.
plans::PlanStore planStore()
{
    // init goes ahead of each PlanStore, so no job relies on an earlier one having run.
    BoxStore &store = AppContext::instance().store();
    plans::PlanStore::init(store);
    return plans::PlanStore(store);
}

// The settings a plan's rows are checked against: its profile's static addressing.
plans::Network networkOf(uint32_t profileId)
{
    // A profile that is gone and one whose read throws end alike: the caller gets a default
    // Network and the check goes on with that. The exception is only printed.
    try {
        if (const auto entry = profile_services::profileStore().get(profileId))
            return plans::Network::ofProfile(entry->profile.values);
    } catch (const std::exception &e) {
        printLine(QString::fromUtf8(e.what()));
    }
    return {};
}

// The profiles a plan can be attached to, in the store's order.
QVariantList writableProfiles()
{
    QVariantList out;
    for (const auto &e : profile_services::profileStore().list()) {
        // Damaged and read-only profiles are left out. The first one that stays is also the one
        // importPath() falls back to.
        if (!e.damage && !e.profile.readOnly())
            out.append(QVariantMap{{"id", e.id}, {"name", e.profile.name}});
    }
    return out;
}

// Made on the window's thread: the record is opened there the first time, its index read by
// a job of the worker that then comes before any check handed to the worker after it.
plans::RecordClashes recordClashes()
{
    // The function returned holds the log by reference, so the log must outlive every job that
    // carries it. Imports call it on the worker, editRow() calls it directly.
    commissioning::Log &log = AppContext::instance().commissioning();
    return [&log](const QString &udid, const QString &project, const commissioning::SiteValues &values) {
        return log.clashes(udid, {}, project, values);
    };
}

QString statusText(plans::Status status)
{
    // There is no default case, so a compiler can warn when a new status has no text here.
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
    // The project comes first and is put in even when empty; the other parts appear only when
    // present. The search in rebuildRows() runs over this text too, so "modbus 12" finds a row
    // shown as "Modbus 12" and also one shown as "Modbus 120".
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

// Counts the rows whose status is any of those given. With 6 rows written, 2 pending, 1 failed and
// 1 skipped, load() gets 6 for "written" and 3 for "left"; the skipped row is in neither.
qint64 countOf(const plans::Plan &plan, std::initializer_list<plans::Status> statuses)
{
    return std::count_if(plan.rows.begin(), plan.rows.end(), [&](const plans::Row &r) {
        return std::find(statuses.begin(), statuses.end(), r.status) != statuses.end();
    });
}

// Shows the row's own number, r.row, which is not its position in plan.rows.
QString labelOf(const plans::Row &r)
{
    return text("/lib/pages/plans/row_label", {{"row", QString::number(r.row)}, {"name", r.name}});
}

} // namespace

// What the worker read for the screen: the plans, the profiles and the plan shown.
struct PlansController::Listing {
    QVariantList plans;
    QVariantList profiles;
    // Empty when no stored plan could be read.
    std::optional<plans::Plan> plan;
    // Stays at its default when there is no plan to show.
    plans::Network network;
};

// A plan file read and checked against a profile.
struct PlansController::Checked {
    // When this is set, import is not. The table may still be there, as the problem can come from
    // the reading or from the check after it.
    std::optional<plans::FileProblem> problem;
    // Shared and const, so that checking against another profile uses the same parsed table again
    // without a copy or another read of the file.
    std::shared_ptr<const plans::CsvTable> table;
    // The profile the check really used, which differs from the one asked for when none was
    // chosen.
    uint32_t profileId = 0;
    std::optional<plans::Import> import;
};

// Runs work on the store's worker, then done on the thread of the application object. Work must
// return a value, as the result is kept in an optional; jobs with nothing to tell return true. If
// work throws a std::exception, done is not called and the user sees the general store error.
template <typename Work, typename Done> void PlansController::background(Work work, Done done)
{
    // Counts the jobs under way, so busyChanged goes out only when the first starts and the last
    // ends. Two overlapping jobs take the count 1, 2, 1, 0 and give two signals, not four.
    if (++m_jobs == 1)
        Q_EMIT busyChanged();
    AppContext::instance().store().worker().post([work = std::move(work), done = std::move(done),
                                                  self = QPointer(this)]() mutable {
        using Result = std::invoke_result_t<Work &>;
        // Shared between the worker's part and the queued part. It stays empty when work throws,
        // which is how the queued part tells failure from success.
        auto result = std::make_shared<std::optional<Result>>();
        QString error;
        try {
            result->emplace(work());
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        // Sent to the application object because the controller may be destroyed while the work
        // runs. The guarded pointer is looked at only inside the queued call.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, done = std::move(done), result, error]() mutable {
                if (!self)
                    return;
                // Counted down before done runs and on failure too. When done starts another job,
                // as putRow() does through refresh(), the count goes 1, 0, 1 and busy is signalled
                // again.
                if (--self->m_jobs == 0)
                    Q_EMIT self->busyChanged();
                if (!*result) {
                    printLine(error);
                    self->say(false, text("/lib/pages/plans/error/store"));
                    return;
                }
                done(*self, std::move(**result));
            },
            Qt::QueuedConnection);
    });
}

PlansController::PlansController(QObject *parent) : QObject(parent)
{
    // The team's work read again from the site folder shows in the rows at once.
    site::Share &share = AppContext::instance().siteShare();
    // Claims and writes by the team alter the texts and the status a row is filtered by, so the
    // list is built anew and not just repainted.
    connect(&share, &site::Share::changed, this, [this] {
        rebuildRows();
        Q_EMIT changed();
    });
    connect(&share, &site::Share::folderChanged, this, &PlansController::changed);
    // No plan is held yet, so this asks for id 0 and shows the first plan in the store's list.
    refresh();
}

// Tells the user through the snackbar and also emits the same text, so that listeners get the
// outcome with its ok flag.
void PlansController::say(bool ok, const QString &text)
{
    AppController::instance()->ksnackbar(text);
    Q_EMIT message(ok, text);
}

// Passing nullopt brings the downloads folder back.
void PlansController::setExportDirectoryForTests(std::optional<QString> directory)
{
    g_exportDirectoryForTests = std::move(directory);
}

// Import starts in the folder exports go to, the one set for tests included. An empty URL means no
// folder is known.
QUrl PlansController::importFolder() const
{
    const QString directory = exportDirectory();
    return directory.isEmpty() ? QUrl() : QUrl::fromLocalFile(directory);
}

void PlansController::refresh()
{
    // Keeps the plan now shown, if it is still stored.
    load(m_plan ? m_plan->id : 0);
}

void PlansController::load(uint32_t id)
{
    // Each load takes the next number, and its result counts only while that number is the latest.
    // If loads 4 and 5 are both under way, the listing of 4 is thrown away when it arrives, so a
    // slow answer can't replace a newer choice.
    const uint64_t loading = ++m_loading;
    background(
        [id] {
            Listing out;
            plans::PlanStore store = planStore();
            // The id of the plan kept so far, 0 for none. With plans 9, 7 and 4 in the list and 4
            // asked for, 9 is kept first and then replaced by 4; with 2 asked for, 9 stays.
            uint32_t shown = 0;
            for (const plans::Heading &h : store.list()) {
                // Each plan is read whole, as the counts need the status of its rows. One that is
                // listed but can't be got is left out.
                auto plan = store.get(h.id);
                if (!plan)
                    continue;
                out.plans.append(QVariantMap{{"id", h.id},
                                             {"name", h.name},
                                             {"profile", h.profileName},
                                             {"rows", h.rows},
                                             {"written", countOf(*plan, {plans::Status::Written})},
                                             {"left", countOf(*plan, {plans::Status::Pending, plans::Status::Failed})}});
                // The plan asked for; the newest when it is gone.
                if (h.id == id || shown == 0) {
                    shown = h.id;
                    // Moves the plan away, so the counts above have to be taken first.
                    out.plan = std::move(plan);
                }
            }
            out.profiles = writableProfiles();
            if (out.plan)
                out.network = networkOf(out.plan->profileId);
            return out;
        },
        [loading](PlansController &c, Listing listing) {
            if (loading == c.m_loading) // else a later load is on its way
                c.listed(std::move(listing));
        });
}

void PlansController::listed(Listing listing)
{
    // The plan's rows are freed on the worker: a long plan takes a while.
    AppContext::instance().store().worker().post([old = std::make_shared<std::optional<plans::Plan>>(std::move(m_plan))] {});
    // m_plan is in a moved-from state until it is assigned below, so nothing may read it before
    // that.
    m_plans = std::move(listing.plans);
    m_profiles = std::move(listing.profiles);
    m_plan = std::move(listing.plan);
    // Must be set before rebuildRows(), as the text filter searches values that are worded with
    // this network.
    m_network = listing.network;
    rebuildRows();
    Q_EMIT changed();
}

void PlansController::setPlanId(int id)
{
    // planId() changes only when a load has been taken over, so this compares with the plan on
    // screen, not with one still being loaded.
    if (id == planId())
        return;
    // A negative id becomes 0 and so leads to the first plan listed.
    load(uint32_t(std::max(id, 0)));
}

void PlansController::setFilter(const QString &filter)
{
    if (filter == m_filter)
        return;
    // Kept as typed; rebuildRows() trims it when searching.
    m_filter = filter;
    rebuildRows();
}

void PlansController::setStatusFilter(const QString &status)
{
    if (status == m_statusFilter)
        return;
    // Compared with plans::statusName(), so it has to be one of those names. Empty lets all rows
    // through.
    m_statusFilter = status;
    rebuildRows();
}

int PlanRows::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_shown.size());
}

QVariant PlanRows::data(const QModelIndex &index, int role) const
{
    // One role carries the whole row as a map. It is built on each call, so the model holds only
    // indexes and no copies that could grow stale.
    if (role != Qt::UserRole + 1 || !index.isValid() || size_t(index.row()) >= m_shown.size())
        return {};
    return m_controller.rowData(m_shown[size_t(index.row())]);
}

QHash<int, QByteArray> PlanRows::roleNames() const
{
    // The number must be the same as the one data() tests.
    return {{Qt::UserRole + 1, "rowData"}};
}

// Takes plan indexes in ascending order, without repeats; listRowOf() relies on it.
void PlanRows::reset(std::vector<uint32_t> shown)
{
    beginResetModel();
    m_shown = std::move(shown);
    endResetModel();
}

// Turns a position in the filtered list into an index in the plan, or nothing when out of range.
std::optional<uint32_t> PlanRows::planIndexAt(int listRow) const
{
    if (listRow < 0 || size_t(listRow) >= m_shown.size())
        return std::nullopt;
    return m_shown[size_t(listRow)];
}

std::optional<int> PlanRows::listRowOf(uint32_t index) const
{
    // A binary search, correct only because m_shown ascends. With 0, 3 and 7 shown, index 3 gives
    // list row 1, and index 4 gives nothing because the search lands on 7.
    const auto it = std::lower_bound(m_shown.begin(), m_shown.end(), index);
    if (it == m_shown.end() || *it != index)
        return std::nullopt;
    return int(it - m_shown.begin());
}

QVariantMap PlansController::rowData(size_t i) const
{
    if (!m_plan || i >= m_plan->rows.size())
        return {};
    const plans::Row &r = m_plan->rows[i];
    // "index" is the position in the plan, which editRow() and setSkipped() take back; "row" is
    // the row's own number. A failure text is passed on only while the status is Failed, since an
    // old one may still be in the row.
    QVariantMap out{{"index", int(i)},
                    {"row", r.row},
                    {"label", labelOf(r)},
                    {"values", valuesText(r, m_network)},
                    {"extra", r.extra.join(QStringLiteral(" · "))},
                    {"status", QLatin1String(plans::statusName(r.status))},
                    {"statusText", statusText(r.status)},
                    {"failure", r.status == plans::Status::Failed ? r.failure : QString()},
                    {"monitor", r.written ? r.written->udid + QStringLiteral(" · ") + r.written->sn : QString()},
                    {"site", QString()}};
    // In a shared site, what the team did with the row: written on another computer, taken
    // by one, or assigned to a technician by the plan.
    const RowTeam team = teamOf(r);
    // A write on another computer wins over any status here except Written. The failure is cleared
    // with it, so a row that failed here and was written elsewhere doesn't show both.
    if (team.writtenElsewhere && r.status != plans::Status::Written) {
        const site::Entry &w = *team.writtenElsewhere;
        out[QStringLiteral("status")] = QLatin1String(plans::statusName(plans::Status::Written));
        out[QStringLiteral("statusText")] = text("/lib/pages/plans/site/written_on", {{"computer", w.computerName}});
        out[QStringLiteral("monitor")] = w.record->udid + QStringLiteral(" · ") + w.record->sn;
        out[QStringLiteral("failure")] = QString();
    }
    QStringList site;
    if (!team.technician.isEmpty())
        site << text("/lib/pages/plans/site/assigned", {{"technician", team.technician}});
    // An empty name stands for this computer, as teamOf() fills it in.
    for (const QString &computer : team.claimedBy)
        site << (computer.isEmpty() ? text("/lib/pages/plans/site/claimed_here")
                                    : text("/lib/pages/plans/site/claimed_by", {{"computer", computer}}));
    out[QStringLiteral("site")] = site.join(QStringLiteral(" · "));
    return out;
}

// Collects what the shared site knows of a row. Without a plan or without sharing the answer is
// empty, so callers need not ask about sharing first.
PlansController::RowTeam PlansController::teamOf(const plans::Row &r) const
{
    RowTeam team;
    if (!m_plan)
        return team;
    site::Share &share = AppContext::instance().siteShare();
    if (!share.sharing())
        return team;
    team.technician = site::technicianOf(*m_plan, r);
    // Looked up by the plan's shared file name and the row's own number, not by its position in
    // the plan.
    const site::RowSite *rs = share.snapshot()->row(plans::sharedPlanFileName(*m_plan), r.row);
    if (!rs)
        return team;
    // Only writes of other computers count here; those of this one are in the row's own status.
    if (rs->written && rs->written->computer != share.computer())
        team.writtenElsewhere = *rs->written;
    // Computers are told apart by their identity and shown by their name. This computer's own
    // claim becomes an empty string.
    for (const site::Entry *claim : rs->claims)
        team.claimedBy << (claim->computer == share.computer() ? QString() : claim->computerName);
    return team;
}

bool PlansController::sharing() const
{
    return AppContext::instance().siteShare().sharing();
}

// Claims for this computer the rows now listed, so the text and status filters decide what is
// taken.
void PlansController::takeRows()
{
    site::Share &share = AppContext::instance().siteShare();
    if (!m_plan || !share.sharing())
        return;
    const QString plan = plans::sharedPlanFileName(*m_plan);
    std::vector<site::Entry> claims;
    try {
        for (int listRow = 0; listRow < m_rows.rowCount(); ++listRow) {
            const auto index = m_rows.planIndexAt(listRow);
            if (!index)
                continue;
            const plans::Row &r = m_plan->rows[*index];
            // Failed rows can still be taken, like pending ones.
            if (r.status == plans::Status::Written || r.status == plans::Status::Skipped)
                continue;
            const RowTeam team = teamOf(r);
            // A row with no technician is open to anyone. Otherwise the technician must match this
            // computer's name, upper and lower case alike.
            const bool mine = team.technician.isEmpty() ||
                              team.technician.compare(share.computerName(), Qt::CaseInsensitive) == 0;
            // claimedBy includes this computer's own claims, so taking the same rows twice adds no
            // second claim.
            if (team.writtenElsewhere || !team.claimedBy.isEmpty() || !mine)
                continue;
            site::Entry claim;
            claim.kind = site::Entry::Kind::Claim;
            claim.at = QDateTime::currentDateTimeUtc();
            claim.plan = plan;
            claim.row = r.row;
            claims.push_back(std::move(claim));
        }
        // All claims go out in one call after the loop, so an exception while they are gathered
        // leaves none appended.
        share.append(claims);
    } catch (const std::exception &e) {
        printLine(QString::fromUtf8(e.what()));
        say(false, text("/lib/pages/plans/site/error/take", {{"reason", QString::fromUtf8(e.what())}}));
        return;
    }
    const int taken = int(claims.size());
    say(taken > 0, taken > 0 ? text("/lib/pages/plans/site/taken", {{"n", QString::number(taken)}})
                             : text("/lib/pages/plans/site/take_none"));
}

// Works out which rows pass both filters and hands their plan indexes to the model. It has to run
// after any change to m_plan, its network, a filter or the team's work.
void PlansController::rebuildRows()
{
    std::vector<uint32_t> shown;
    if (m_plan) {
        const QString needle = m_filter.trimmed();
        shown.reserve(m_plan->rows.size());
        for (size_t i = 0; i < m_plan->rows.size(); ++i) {
            const plans::Row &r = m_plan->rows[i];
            // Uses statusOf() so that a row written on another computer is found under written.
            // Being cheaper than the text search, it comes first.
            if (!m_statusFilter.isEmpty() && m_statusFilter != QLatin1String(plans::statusName(statusOf(r))))
                continue;
            if (!needle.isEmpty()) {
                // Built only when there is something to search for, as it words the whole row.
                // Searching the displayed texts means a row is found by what the user sees of it.
                const QVariantMap d = rowData(i);
                bool found = false;
                for (const char *field : {"label", "values", "extra", "monitor"})
                    found = found || d.value(QLatin1String(field)).toString().contains(needle, Qt::CaseInsensitive);
                if (!found)
                    continue;
            }
            // Walking the plan from the start keeps the indexes ascending, as
            // PlanRows::listRowOf() needs.
            shown.push_back(uint32_t(i));
        }
    }
    m_rows.reset(std::move(shown));
    Q_EMIT rowsChanged();
}

// A row written on another computer of a shared site counts as written here too.
plans::Status PlansController::statusOf(const plans::Row &r) const
{
    if (r.status != plans::Status::Written && teamOf(r).writtenElsewhere)
        return plans::Status::Written;
    return r.status;
}

QString PlansController::summary() const
{
    if (!m_plan)
        return {};
    qint64 written = 0, failed = 0, skipped = 0;
    for (const plans::Row &r : m_plan->rows) {
        // Each row is counted under one status: one that failed here but was written elsewhere
        // adds to written and not to failed. Pending rows are not counted apart; they are what is
        // left of the total.
        const plans::Status status = statusOf(r);
        written += status == plans::Status::Written;
        failed += status == plans::Status::Failed;
        skipped += status == plans::Status::Skipped;
    }
    return text("/lib/pages/plans/summary",
                {{"written", QString::number(written)},
                 {"rows", QString::number(m_plan->rows.size())},
                 {"failed", QString::number(failed)},
                 {"skipped", QString::number(skipped)},
                 {"profile", m_plan->profileName}});
}

QString PlansController::refusalText(const plans::Refusal &r)
{
    using Reason = plans::Refusal::Reason;
    // The cases only pick a key; the values are filled in once below, the same set for every
    // reason.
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
    // An empty column means the refusal is about the row as a whole, so the wording without a
    // column is used.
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
    // The size limit is divided in whole numbers, so a limit of 2.5 MiB would be shown as 2.
    return text(key, {{"file", file},
                      {"row", QString::number(p.row)},
                      {"column", p.detail},
                      {"reason", p.reason},
                      {"megabytes", QString::number(plans::kMaxFileBytes / (1024 * 1024))},
                      {"rows", QString::number(plans::kMaxRows)}});
}

void PlansController::importFile(const QUrl &file, int profileId)
{
    // toLocalFile() is empty for a URL that is not a local file, so the URL's text is passed on
    // instead.
    importPath(file.isLocalFile() ? file.toLocalFile() : file.toString(), profileId);
}

void PlansController::importPath(const QString &path, int profileId)
{
    // Must come before the number is taken below: it raises m_checking itself, and a number taken
    // earlier would make this file's own result look outdated.
    cancelImport();
    const QString name = QFileInfo(path).fileName();
    const uint64_t checking = ++m_checking;
    // recordClashes() is called here while the capture is made, not inside the job, because the
    // record has to be opened on this thread.
    background(
        [path, profileId, clashes = recordClashes()] {
            Checked out;
            auto table = plans::readCsvFile(path);
            if (auto *problem = std::get_if<plans::FileProblem>(&table)) {
                out.problem = std::move(*problem);
                return out;
            }
            out.table = std::make_shared<const plans::CsvTable>(std::move(std::get<plans::CsvTable>(table)));
            // The first profile when none is chosen.
            uint32_t id = uint32_t(std::max(profileId, 0));
            // With no writable profile the id stays 0 and the check still runs, with whatever
            // networkOf(0) gives.
            if (id == 0) {
                const QVariantList profiles = writableProfiles();
                if (!profiles.isEmpty())
                    id = profiles.first().toMap().value(QStringLiteral("id")).toUInt();
            }
            out.profileId = id;
            // A file that could be read can still be refused as a whole here. Faults of single
            // rows come back inside the import instead, as refusals.
            auto result = plans::importPlan(*out.table, networkOf(id), clashes);
            if (auto *problem = std::get_if<plans::FileProblem>(&result))
                out.problem = std::move(*problem);
            else
                out.import = std::move(std::get<plans::Import>(result));
            return out;
        },
        [checking, name](PlansController &c, Checked out) {
            if (checking == c.m_checking) // else cancelled, or another file chosen since
                c.checked(name, std::move(out));
        });
}

// Checks the table already read against another profile. The present report stays on screen until
// the new one arrives.
void PlansController::checkImport(int profileId)
{
    if (!m_table)
        return;
    const uint64_t checking = ++m_checking;
    // The job shares ownership of the table, so cancelImport() may drop m_table meanwhile without
    // freeing it under the worker.
    background(
        [table = m_table, profileId = uint32_t(std::max(profileId, 0)), clashes = recordClashes()] {
            Checked out;
            out.table = table;
            out.profileId = profileId;
            auto result = plans::importPlan(*table, networkOf(profileId), clashes);
            if (auto *problem = std::get_if<plans::FileProblem>(&result))
                out.problem = std::move(*problem);
            else
                out.import = std::move(std::get<plans::Import>(result));
            return out;
        },
        [checking, name = m_importName](PlansController &c, Checked out) {
            if (checking == c.m_checking)
                c.checked(name, std::move(out));
        });
}

void PlansController::checked(const QString &name, Checked out)
{
    if (out.problem) {
        // Drops the kept table and report too, so nothing of the refused file can be accepted. It
        // clears m_importName, but name is the job's own copy and is still good for the message.
        cancelImport();
        Q_EMIT fileRefused(fileProblemText(*out.problem, name));
        return;
    }
    // The report of a long file is freed on the worker.
    AppContext::instance().store().worker().post(
        [old = std::make_shared<std::optional<plans::Import>>(std::move(m_import))] {});
    // Table, name, profile and report are replaced together, since acceptImport() combines them
    // into one plan.
    m_table = std::move(out.table);
    m_importName = name;
    m_importProfileId = out.profileId;
    m_import = std::move(out.import);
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

// Stores the rows that passed the check; the refused ones are left behind with the report.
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
    // The name is stored with the plan. It stays empty when the profile is not in the list last
    // loaded.
    for (const QVariant &p : std::as_const(m_profiles)) {
        const QVariantMap m = p.toMap();
        if (m.value(QStringLiteral("id")).toUInt() == m_importProfileId)
            profileName = m.value(QStringLiteral("name")).toString();
    }
    // The plan is moved out and its name and profile are set before cancelImport(), which clears
    // the fields they come from.
    auto plan = std::make_shared<plans::Plan>(std::move(m_import->plan));
    plan->name = plans::planNameOfFile(m_importName);
    plan->profileId = m_importProfileId;
    plan->profileName = profileName;
    plan->importedAt = QDateTime::currentDateTime();
    // Name and count are copied now for the message, as the job empties the rows before it is
    // shown.
    const QString name = plan->name;
    const int count = int(plan->rows.size());
    cancelImport();
    background(
        [plan] {
            const uint32_t id = planStore().add(*plan);
            plan->rows.clear(); // freed here rather than on the window's thread
            return id;
        },
        [name, count](PlansController &c, uint32_t id) {
            // Shows the new plan by the id the store gave it.
            c.load(id);
            c.say(true, text("/lib/pages/plans/imported", {{"plan", name}, {"n", QString::number(count)}}));
        });
}

void PlansController::cancelImport()
{
    // The signal is sent only if a table was held, so starting a first import doesn't announce a
    // change.
    const bool was = m_table != nullptr;
    ++m_checking; // a check on its way is dropped
    m_table.reset();
    // Hands the report over to be freed on the worker. Posted directly and not through
    // background(), so it doesn't count as busy.
    AppContext::instance().store().worker().post(
        [old = std::make_shared<std::optional<plans::Import>>(std::move(m_import))] {});
    // An optional that was moved from still holds a value, so without this reset m_import would go
    // on looking like a report.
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
    // The keys are the ones editRow() reads back, apart from "label", which is for display only.
    return {{"name", t.name},         {"project", t.project}, {"modbus", t.modbus}, {"bacnetId", t.bacnetId},
            {"wifiIp", t.wifiIp},     {"ethernetIp", t.ethernetIp}, {"mac", t.mac}, {"serial", t.serial},
            {"label", labelOf(m_plan->rows[size_t(index)])}};
}

// Returns the reasons for refusal, one text each; an empty list means the edit was taken. On
// refusal neither m_plan nor the store is touched.
QStringList PlansController::editRow(int index, const QVariantMap &f)
{
    if (!m_plan || index < 0 || size_t(index) >= m_plan->rows.size())
        return {text("/lib/pages/plans/error/gone")};
    const auto get = [&](const char *key) { return f.value(QLatin1String(key)).toString(); };
    // Filled by position, so the order must follow the members of RowText. A key missing from the
    // map gives an empty text.
    const plans::RowText t{get("name"),   get("project"),    get("modbus"), get("bacnetId"),
                           get("wifiIp"), get("ethernetIp"), get("mac"),    get("serial")};
    // Runs on the calling thread, unlike the check of an import, so that the refusals can be
    // returned straight away.
    auto result = plans::editRow(*m_plan, size_t(index), t, m_network, recordClashes());
    if (const auto *refused = std::get_if<std::vector<plans::Refusal>>(&result)) {
        QStringList out;
        for (const plans::Refusal &r : *refused)
            out << refusalText(r);
        return out;
    }
    m_plan->rows[size_t(index)] = std::get<plans::Row>(result);
    rebuildRows();
    // Indexes point into the plan and not into the filtered list, so this one still holds after
    // rebuildRows(), even if the edit took the row out of view.
    putRow(size_t(index), text("/lib/pages/plans/row_saved", {{"row", labelOf(m_plan->rows[size_t(index)])}}));
    return {};
}

void PlansController::setSkipped(int index, bool skipped)
{
    if (!m_plan || index < 0 || size_t(index) >= m_plan->rows.size())
        return;
    plans::Row row = m_plan->rows[size_t(index)];
    if (row.status == plans::Status::Written)
        return; // what was written stays in the as-built
    // Taking a skip back always gives Pending; whether the row had failed before it was skipped is
    // not remembered.
    row.status = skipped ? plans::Status::Skipped : plans::Status::Pending;
    m_plan->rows[size_t(index)] = row;
    rebuildRows();
    // An empty text means no message is shown for this change.
    putRow(size_t(index), {});
}

void PlansController::putRow(size_t index, const QString &saved)
{
    // Shown at once; when the store refuses it, the plan is read again as stored.
    background(
        [id = m_plan->id, index, row = m_plan->rows[index]] {
            planStore().putRow(id, index, row);
            return true;
        },
        [saved](PlansController &c, bool) {
            // Reached only when the store took the row.
            if (!saved.isEmpty())
                c.say(true, saved);
            c.refresh();
        });
}

void PlansController::deletePlan()
{
    if (!m_plan)
        return;
    // The name is copied for the message, since m_plan may be another plan by the time it is
    // shown.
    background(
        [id = m_plan->id] {
            planStore().remove(id);
            return true;
        },
        [name = m_plan->name](PlansController &c, bool) {
            // Asks for no plan in particular, so the first of those left is shown.
            c.load(0);
            c.say(true, text("/lib/pages/plans/deleted", {{"plan", name}}));
        });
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
    // In a shared site, the rows written on the team's other computers are in it too.
    site::Share &share = AppContext::instance().siteShare();
    // The snapshot is taken here and shared with the job, which then works from one fixed state of
    // the team's work.
    std::shared_ptr<const site::Snapshot> team = share.sharing() ? share.snapshot() : nullptr;
    background(
        [id = m_plan->id, path, team, folder = share.folder(), computer = share.computer()] {
            // Read again: a write from another screen may have marked rows since.
            auto plan = planStore().get(id);
            // The job answers with a reason in words, and an empty one means success. This case is
            // returned rather than thrown, so it is reported as a file that could not be written
            // and not as a store error.
            if (!plan)
                return QStringLiteral("the plan is no longer stored");
            if (team) {
                // The team's files read whole: the union leaves out the model and the addresses.
                const auto whole = site::teamWrites(folder, computer);
                // Changes only the copy read for this export; the team's rows go into the file and
                // are not put into the store.
                site::withTeamWrites(*plan, *team, computer, &whole);
            }
            return saveWhole(path, plans::asBuiltCsv(*plan, networkOf(plan->profileId)));
        },
        [path](PlansController &c, const QString &reason) {
            // The exact reason goes to standard output and the user sees a general message.
            if (!reason.isEmpty()) {
                printLine(QStringLiteral("Cannot write %1: %2").arg(path, reason));
                c.say(false, text("/lib/pages/plans/error/write_file"));
                return;
            }
            c.say(true, text("/lib/pages/plans/exported", {{"path", QDir::toNativeSeparators(path)}}));
            // The job read the plan afresh, so the screen is brought up to the same state.
            c.refresh();
        });
}

// Finds out whether the file window can be opened before it is tried. Empty means no problem was
// found, or that this object has no QML engine to ask.
QString PlansController::fileDialogProblem() const
{
    QQmlEngine *engine = qmlEngine(this);
    if (!engine)
        return {};
    QQmlComponent probe(engine);
    // Compiling the imports is enough to show a missing module; no object is created. The URL only
    // gives the source a name.
    probe.setData(QByteArray(kFileDialogProbe), QUrl(QStringLiteral("brv-plan-file-dialog-probe.qml")));
    if (!probe.isError())
        return {};
    // Picks the name out of Qt's message: from module "QtQuick.Dialogs" is not installed it
    // captures QtQuick.Dialogs.
    static const QRegularExpression missing(QStringLiteral("module \"([^\"]+)\" is not installed"));
    // Named when no error matches the pattern, so that the message always has a module in it.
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
