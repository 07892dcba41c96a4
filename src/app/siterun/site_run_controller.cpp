/*
 * Takes a site run from its definition, a plan or a numbered profile, through a review to a
 * running engine. prepare fills the review asynchronously and ends in the review phase, with a
 * problem key when the run is refused. start builds the run's parts and hands control to the
 * engine, whose onChanged callback drives the progress signal, the notices and the final phase.
 * Once those parts exist, further preparations are ignored. The definition is stored at the start
 * and cleared at the end, unless the run was stopped for closing, so that it can be taken up
 * later.
 */
#include "siterun/site_run_controller.h"

#include "db/settings.h"
#include "history/site_share.h"
#include "plans/as_built.h"
#include "plans/plan_store.h"
#include "session/after_write.h"
#include "session/app_context.h"
#include "session/app_controller.h"
#include "session/field_labels.h"
#include "session/profile_services.h"
#include "session/site_run_services.h"
#include "siterun/desktop_notice.h"
#include "siterun/hand_joiner.h"
#include "siterun/link_monitor.h"
#include "siterun/numbered_assignments.h"
#include "siterun/plan_assignments.h"
#include "siterun/run_record.h"
#include "siterun/system_clock.h"
#include "util/failure.h"
#include "util/stdout_line.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

using namespace std::chrono;

namespace {

// The numbers a profile's review lists; the run goes on past them.
constexpr int kNumbersShown = 10;

// One numbered value is enough, for instance modbus alone with an empty device name. With none,
// each monitor would get the same values, and prepare refuses the profile.
bool numbered(const profiles::Numbering &n)
{
    return !n.deviceName.isEmpty() || n.modbus || n.bacnetId || n.wifiIp || n.ethernetIp;
}

// step() returns these words, so code that compares them depends on their spelling. There is no
// default case; a value outside the enumeration gives an empty text.
QString stepName(siterun::Step step)
{
    switch (step) {
    case siterun::Step::Idle:
        return QStringLiteral("idle");
    case siterun::Step::Scanning:
        return QStringLiteral("scanning");
    case siterun::Step::Joining:
        return QStringLiteral("joining");
    case siterun::Step::Addressing:
        return QStringLiteral("addressing");
    case siterun::Step::Connecting:
        return QStringLiteral("connecting");
    case siterun::Step::Confirming:
        return QStringLiteral("confirming");
    case siterun::Step::Writing:
        return QStringLiteral("writing");
    case siterun::Step::Waiting:
        return QStringLiteral("waiting");
    case siterun::Step::Paused:
        return QStringLiteral("paused");
    case siterun::Step::Restoring:
        return QStringLiteral("restoring");
    case siterun::Step::Ended:
        return QStringLiteral("ended");
    }
    return {};
}

QString outcomeName(siterun::Outcome outcome)
{
    switch (outcome) {
    case siterun::Outcome::Written:
        return QStringLiteral("written");
    case siterun::Outcome::Failed:
        return QStringLiteral("failed");
    case siterun::Outcome::Skipped:
        return QStringLiteral("skipped");
    }
    return {};
}

// The values of one monitor as the review lists them: "Label: value · Label: value".
QString valuesText(const QVariantMap &values)
{
    // A QVariantMap iterates in key order, so the parts follow the sorted field names, not the
    // order of the form. An empty map gives an empty text.
    const Translator &words = AppContext::instance().translator();
    QStringList parts;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        parts << words.translateWith(QStringLiteral("/lib/pages/siterun/review/value"),
                                     {{QStringLiteral("label"), editorFieldLabel(it.key())},
                                      {QStringLiteral("value"), editorValueText(it.key(), it.value())}});
    return parts.join(QStringLiteral("  ·  "));
}

// Also given to the plan's assignments in start, so that a failed row is kept with a sentence in
// the language in use at that moment.
QString problemSentence(const siterun::Problem &problem)
{
    return AppContext::instance().translator().translateWith(problem.key, {{QStringLiteral("fwv"), problem.firmware}});
}

// The rows of a shared site's plan that this run claims for this computer: those it takes
// (pending or failed) that the plan assigns to nobody and that this computer has not
// claimed yet. A row assigned to this computer's name needs no claim.
std::vector<int64_t> rowsToClaim(const plans::Plan &plan, const site::Snapshot &team, const QString &computer)
{
    std::vector<int64_t> out;
    // The claims made in start carry this same file name as their plan; with another key, this
    // computer's earlier claims would not be found and would be made again.
    const QString key = plans::sharedPlanFileName(plan);
    for (const plans::Row &r : plan.rows) {
        // Written and skipped rows drop out here. In a shared site that includes the rows
        // keepOwnRows has set aside for others, so the plan must have been through it first.
        if (r.status != plans::Status::Pending && r.status != plans::Status::Failed)
            continue;
        if (!site::technicianOf(plan, r).isEmpty())
            continue;
        // A row the team's files do not mention gives null and counts as unclaimed.
        const site::RowSite *row = team.row(key, r.row);
        const bool claimed = row && std::any_of(row->claims.begin(), row->claims.end(),
                                                [&](const site::Entry *c) { return c->computer == computer; });
        if (!claimed)
            out.push_back(r.row);
    }
    return out;
}

// The shared site read, waited for a while: before its first read the union is empty, and
// while its folder cannot be reached nothing of the team is known; either way the run would
// take rows the team holds.
bool teamKnown(const site::Share &share)
{
    return share.sharing() && share.hasRead();
}

QCoro::Task<> firstRead(const site::Share &share)
{
    QTimer pause;
    pause.setSingleShot(true);
    // At most 100 waits of 50 ms, about five seconds, and none when the team is known already. The
    // loop ends in either case, so the caller has to ask teamKnown again. The event loop runs
    // during each wait, so the caller's own state may have changed too.
    for (int i = 0; i < 100 && !teamKnown(share); ++i) {
        pause.start(50);
        co_await qCoro(pause).waitForTimeout();
    }
}

} // namespace

// The run's parts, made when it starts; the engine last, so that it goes first.
struct SiteRunController::Running {
    siterun::SystemClock clock;
    std::unique_ptr<HandJoiner> joiner;
    std::unique_ptr<siterun::LinkMonitor> monitor;
    std::unique_ptr<siterun::Assignments> assignments;
    std::unique_ptr<RunRecord> record;
    std::unique_ptr<siterun::Engine> engine;
    // SIZE_MAX equals no real count, so the first wait is told even when there are no results yet.
    size_t noticedWait = SIZE_MAX; // the results counted when the last wait was told
    size_t seenResults = 0;
};

// prepare fills in profileId for a plan's run as well, so both ids may be set here. Only the
// plan's is written, because parse rejects a text that has both.
QString SiteRunController::Definition::text() const
{
    QJsonObject o;
    if (planId != 0)
        o.insert(QStringLiteral("plan"), qint64(planId));
    else
        o.insert(QStringLiteral("profile"), qint64(profileId));
    o.insert(QStringLiteral("confirmEach"), confirmEach);
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

std::optional<SiteRunController::Definition> SiteRunController::Definition::parse(const QString &text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    Definition d;
    d.planId = uint32_t(o.value(QStringLiteral("plan")).toInteger());
    d.profileId = uint32_t(o.value(QStringLiteral("profile")).toInteger());
    d.confirmEach = o.value(QStringLiteral("confirmEach")).toBool();
    // A missing id reads as 0, and exactly one must be set. With neither the test is true == true,
    // with both false == false, and either way the text is rejected.
    if ((d.planId == 0) == (d.profileId == 0))
        return std::nullopt;
    return d;
}

SiteRunController::SiteRunController(QObject *parent) : QObject(parent) {}

SiteRunController::~SiteRunController() = default;

// Null until start has built the run.
const siterun::Engine *SiteRunController::engine() const
{
    return m_run ? m_run->engine.get() : nullptr;
}

void SiteRunController::setPhase(const QString &phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    Q_EMIT phaseChanged();
}

void SiteRunController::setConfirmEach(bool on)
{
    // Fixed once the run exists, because start has copied the choice into the engine's options.
    if (m_definition.confirmEach == on || m_run)
        return;
    m_definition.confirmEach = on;
    Q_EMIT reviewChanged();
}

// Ends in the review phase, as a successful preparation does; the problem key is what then keeps
// start from running. It is set before the signals, so that listeners read the new problem.
void SiteRunController::refuse(const QString &problem, const QString &detail)
{
    m_problem = problem;
    m_problemDetail = detail;
    Q_EMIT reviewChanged();
    setPhase(QStringLiteral("review"));
}

void SiteRunController::preparePlan(int planId)
{
    Definition d;
    d.planId = uint32_t(planId);
    prepare(d);
}

void SiteRunController::prepareProfile(int profileId)
{
    Definition d;
    d.profileId = uint32_t(profileId);
    prepare(d);
}

void SiteRunController::prepareSaved()
{
    std::optional<Definition> d;
    try {
        if (const auto text = settings::getSiteRun(AppContext::instance().store()))
            d = Definition::parse(*text);
    } catch (const std::exception &e) {
        printLine(QString::fromUtf8(e.what()));
    }
    // Settings that cannot be read, no saved text and a text that parse rejects all arrive here
    // with no definition and get the same refusal.
    if (!d) {
        refuse(QStringLiteral("/lib/pages/siterun/problem/nothing_saved"));
        return;
    }
    m_resumed = true;
    prepare(*d);
}

// Gives the name of the kept run and whether it is a plan's, or an empty map when there is none.
// This is more than a getter: a definition that does not parse, or whose plan or profile has gone,
// is cleared from the store. When a read throws, the clearing is passed over and the definition
// stays.
QVariantMap SiteRunController::savedRun()
{
    try {
        BoxStore &store = AppContext::instance().store();
        const auto text = settings::getSiteRun(store);
        if (!text)
            return {};
        const auto d = Definition::parse(*text);
        if (d && d->planId != 0) {
            plans::PlanStore::init(store);
            if (const auto plan = plans::PlanStore(store).get(d->planId))
                return {{QStringLiteral("plan"), true}, {QStringLiteral("name"), plan->name}};
        } else if (d) {
            if (const auto entry = profile_services::profileStore().get(d->profileId))
                return {{QStringLiteral("plan"), false}, {QStringLiteral("name"), entry->profile.name}};
        }
        // Its plan or profile has gone since: there is nothing to take up.
        settings::clearSiteRun(store);
    } catch (const std::exception &e) {
        printLine(QString::fromUtf8(e.what()));
    }
    return {};
}

void SiteRunController::discardSaved()
{
    forgetSaved();
}

void SiteRunController::forgetSaved()
{
    // A failure to clear is only printed. The definition then remains stored, and savedRun can
    // find it again.
    try {
        settings::clearSiteRun(AppContext::instance().store());
    } catch (const std::exception &e) {
        printLine(QString::fromUtf8(e.what()));
    }
}

void SiteRunController::prepare(Definition definition)
{
    if (m_run)
        return;
    // An earlier choice outlives a new preparation: on before and off in the new definition gives
    // on. preparePlan and prepareProfile pass it as off, so replacing it outright would lose what
    // the user set.
    const bool confirmEach = m_definition.confirmEach || definition.confirmEach;
    m_definition = definition;
    m_definition.confirmEach = confirmEach;
    // The former review is emptied before the signal goes out, so that nothing of another plan or
    // profile shows while this one is being read.
    m_title.clear();
    m_common.clear();
    m_monitors.clear();
    m_moreMonitors = false;
    m_problem.clear();
    m_problemDetail.clear();
    m_withoutProfile = false;
    m_passwordsMissing = false;
    m_plan.reset();
    m_profile.reset();
    m_values.clear();
    m_shared = false;
    m_teamLeft = 0;
    m_teamClaims = 0;
    m_held.clear();
    Q_EMIT reviewChanged();
    setPhase(QStringLiteral("preparing"));
    // Everything comes in as a parameter, since parameters are copied into the coroutine's frame
    // while captures would go with the lambda object at the first suspension. The QPointer turns
    // null when the controller is destroyed, and the number tells whether a newer preparation has
    // replaced this one.
    [](QPointer<SiteRunController> self, uint64_t preparing, Definition d) -> QCoro::Task<> {
        // Up to the first co_await the body runs inside the call to prepare, so self needs no
        // check until then.
        std::optional<plans::Plan> plan;
        std::optional<ProfileStore::Entry> entry;
        try {
            BoxStore &store = AppContext::instance().store();
            if (d.planId != 0) {
                plans::PlanStore::init(store);
                plan = plans::PlanStore(store).get(d.planId);
                if (!plan) {
                    self->refuse(QStringLiteral("/lib/pages/siterun/problem/plan_gone"));
                    co_return;
                }
                d.profileId = plan->profileId;
            }
            entry = profile_services::profileStore().get(d.profileId);
        } catch (const std::exception &e) {
            printLine(QString::fromUtf8(e.what()));
            self->refuse(QStringLiteral("/lib/pages/siterun/problem/unreadable"), QString::fromUtf8(e.what()));
            co_return;
        }
        // A profile that is missing or read-only stops a run over its numbers. A plan's run goes
        // on without its values, and m_withoutProfile says so in the review.
        const bool usable = entry && !entry->profile.readOnly();
        if (!plan) {
            if (!usable) {
                self->refuse(QStringLiteral("/lib/pages/siterun/problem/profile_gone"));
                co_return;
            }
            const profiles::Numbering &n = entry->profile.numbering;
            if (!numbered(n)) {
                self->refuse(QStringLiteral("/lib/pages/siterun/problem/not_numbered"));
                co_return;
            }
            if (n.exhausted) {
                self->refuse(QStringLiteral("/lib/pages/siterun/problem/exhausted"));
                co_return;
            }
            // A trial with the next number: a value that cannot be made is refused here, in the
            // review, and not at the first monitor.
            const auto first = profiles::valuesForNext(entry->profile);
            if (const auto *p = std::get_if<profiles::Problem>(&first)) {
                self->refuse(QStringLiteral("/lib/main/run/failure/numbering"), numberingProblemText(*p, n.next));
                co_return;
            }
        }
        QVariantMap values;
        bool missing = false;
        if (usable) {
            values = entry->profile.values;
            const profiles::Read read = co_await profile_services::readPasswords(d.profileId, entry->keptPasswords);
            // During the wait the controller may have been destroyed or asked to prepare something
            // else. The members then belong to the newer preparation, so this one leaves without
            // touching them, not even to refuse.
            if (!self || self->m_preparing != preparing)
                co_return;
            // A cancelled read refuses the run; passwords that are merely absent let it go on,
            // with a flag in the review.
            if (read.cancelled) {
                self->refuse(QStringLiteral("/lib/pages/siterun/problem/keyring"));
                co_return;
            }
            // With two passwords kept and one read, 1 < 2 sets the flag.
            missing = read.passwords.size() < entry->keptPasswords.size();
            // The passwords go into the local values only. The list shown in the review is built
            // from the profile's own values further down.
            for (auto it = read.passwords.cbegin(); it != read.passwords.cend(); ++it)
                values.insert(it.key(), it.value());
        }
        // A shared site: the run takes the rows that are this computer's, as the team's files
        // say now (a resumed run looks again). A row another computer wrote counts as
        // written; one it took, or that the plan assigns to another technician, is set aside.
        if (site::Share &share = AppContext::instance().siteShare();
            plan && (share.sharing() || !share.wanted().isEmpty())) {
            co_await firstRead(share);
            // A second wait has passed, so the same check is due again before self is used.
            if (!self || self->m_preparing != preparing)
                co_return;
            if (!teamKnown(share)) {
                self->refuse(QStringLiteral("/lib/pages/siterun/problem/site_unread"));
                co_return;
            }
            const auto team = share.snapshot();
            // The holders are asked for before keepOwnRows changes the statuses: a row it has set
            // aside would no longer pass the pending or failed test, and its holder would be lost.
            // Entry i belongs to row i of the plan, and an empty text means that nobody else holds
            // it.
            std::vector<QString> held(plan->rows.size());
            for (size_t i = 0; i < plan->rows.size(); ++i) {
                const plans::Row &r = plan->rows[i];
                if (r.status == plans::Status::Pending || r.status == plans::Status::Failed)
                    held[i] = site::heldBy(*plan, r, *team, share.computer(), share.computerName());
            }
            site::keepOwnRows(*plan, *team, share.computer(), share.computerName());
            int left = 0;
            // Only held rows that ended up skipped count as left to the team. One that another
            // computer has written is marked written, so it is done and not left.
            for (size_t i = 0; i < plan->rows.size(); ++i)
                left += !held[i].isEmpty() && plan->rows[i].status == plans::Status::Skipped;
            self->m_shared = true;
            self->m_teamLeft = left;
            // Counted after keepOwnRows, so that rows left to others are not announced as claims.
            self->m_teamClaims = int(rowsToClaim(*plan, *team, share.computer()).size());
            self->m_held = std::move(held);
        }
        // Nothing suspends from here to the end, so the review is filled and shown in one go, with
        // no further check of self.
        self->m_definition.profileId = d.profileId;
        self->m_values = values;
        self->m_passwordsMissing = missing;
        self->m_withoutProfile = plan && !usable;
        // The settings every monitor gets, as the form names them; passwords are not shown.
        const QStringList &passwords = profiles::passwordFields();
        for (const QString &field : profiles::profileFields()) {
            if (!entry || !entry->profile.values.contains(field) || passwords.contains(field))
                continue;
            self->m_common.append(QVariantMap{{QStringLiteral("field"), field},
                                              {QStringLiteral("label"), editorFieldLabel(field)},
                                              {QStringLiteral("value"),
                                               editorValueText(field, entry->profile.values.value(field))}});
        }
        if (plan) {
            self->m_title = plan->name;
            for (const plans::Row &r : plan->rows) {
                if (r.status != plans::Status::Pending && r.status != plans::Status::Failed)
                    continue;
                self->m_monitors.append(QVariantMap{{QStringLiteral("row"), r.row},
                                                    {QStringLiteral("name"), r.name},
                                                    {QStringLiteral("failed"), r.status == plans::Status::Failed},
                                                    {QStringLiteral("values"), valuesText(plans::rowValues(r))}});
            }
            // The review is still shown with its title and common settings, but the problem keeps
            // start from running a plan with nothing left to write.
            if (self->m_monitors.isEmpty())
                self->m_problem = QStringLiteral("/lib/pages/siterun/problem/plan_done");
        } else {
            self->m_title = entry->profile.name;
            // Counting ahead happens on a copy, so the stored profile's counter does not move.
            // With 7 as the next number and no value failing, the list shows 7 to 16.
            profiles::Profile next = entry->profile;
            for (int i = 0; i < kNumbersShown; ++i) {
                const auto given = profiles::valuesForNext(next);
                const auto *v = std::get_if<QVariantMap>(&given);
                if (!v)
                    break;
                // Only what differs from one monitor to the next.
                QVariantMap own;
                for (auto it = v->cbegin(); it != v->cend(); ++it) {
                    // A value equal to the profile's own is common to all monitors and is listed
                    // with the common settings instead.
                    if (entry->profile.values.value(it.key()) != it.value())
                        own.insert(it.key(), it.value());
                }
                self->m_monitors.append(QVariantMap{{QStringLiteral("number"), qint64(next.numbering.next)},
                                                    {QStringLiteral("values"), valuesText(own)}});
                // Leaves before the increment, so that the number never passes the last one
                // allowed.
                if (next.numbering.next >= profiles::kLastNumber)
                    break;
                ++next.numbering.next;
            }
            self->m_moreMonitors = self->m_monitors.size() == kNumbersShown;
        }
        self->m_plan = std::move(plan);
        // Exactly one of m_plan and m_profile is set after a preparation that was not refused.
        // start, pending and the labels tell the two kinds of run apart by m_plan. The entry
        // exists here, since a run without a plan was refused without one.
        if (!self->m_plan)
            self->m_profile = entry->profile;
        Q_EMIT self->reviewChanged();
        self->setPhase(QStringLiteral("review"));
    }(this, ++m_preparing, definition);
}

void SiteRunController::start()
{
    // Needs a finished review without a problem, and runs only once: m_run stays set after the
    // engine has ended, because the results are read from it.
    if (m_phase != QLatin1String("review") || !m_problem.isEmpty() || m_run || (!m_plan && !m_profile))
        return;
    AppContext &context = AppContext::instance();
    // In a shared site, the rows this run takes unassigned are claimed in this computer's file
    // before the first monitor is joined, all in one append: when it fails, none is claimed
    // and the run does not start.
    if (m_plan && m_shared) {
        site::Share &share = context.siteShare();
        const QString plan = plans::sharedPlanFileName(*m_plan);
        std::vector<site::Entry> claims;
        // The rows are worked out again from the present snapshot, so one this computer has
        // claimed since the review is not claimed twice.
        for (const int64_t row : rowsToClaim(*m_plan, *share.snapshot(), share.computer())) {
            site::Entry claim;
            claim.kind = site::Entry::Kind::Claim;
            claim.at = QDateTime::currentDateTimeUtc();
            claim.plan = plan;
            claim.row = row;
            claims.push_back(std::move(claim));
        }
        try {
            // A resumed run may hold all its claims already; nothing is appended then.
            if (!claims.empty())
                share.append(std::move(claims));
        } catch (const std::exception &e) {
            printLine(QStringLiteral("The site run's rows were not claimed: ") + QString::fromUtf8(e.what()));
            // A Failure's own reason is shown when it has one; for other exceptions, or an empty
            // reason, the text of what() is used.
            const auto *failure = dynamic_cast<const Failure *>(&e);
            refuse(QStringLiteral("/lib/pages/siterun/problem/claim"),
                   failure && !failure->reason().isEmpty() ? failure->reason() : QString::fromUtf8(e.what()));
            return;
        }
    }
    auto run = std::make_unique<Running>();
    RunSource source;
    source.planId = m_definition.planId;
    source.profileId = m_definition.profileId;
    if (m_plan) {
        const uint32_t planId = m_plan->id;
        const uint32_t profileId = m_plan->profileId;
        // A written row is marked by the record of its write; a failed one here, with its
        // sentence in the user's language, as Configure Device marks it.
        auto keep = [&context, planId, profileId](size_t index, const plans::Row &row) {
            if (row.status == plans::Status::Failed)
                planWriteFailed(context, AppliedPlan{planId, profileId, index, row.row, plans::rowLabel(row)},
                                row.failure);
        };
        auto assignments = std::make_unique<siterun::PlanAssignments>(*m_plan, keep, problemSentence);
        // The holders' list matches the plan's rows by index. Outside a shared site it is empty.
        assignments->setHeld(m_held);
        // The record's function keeps a plain pointer to the assignments. Moving their unique_ptr
        // into the run does not move the object, and the record, declared after them in Running,
        // is destroyed first.
        const siterun::PlanAssignments *plan = assignments.get();
        source.rowNumber = [plan](size_t index) {
            // An index past the plan's rows falls back to its place in the list: index 4 gives row
            // 5.
            return index < plan->plan().rows.size() ? plan->plan().rows[index].row : int(index) + 1;
        };
        run->assignments = std::move(assignments);
    } else {
        // The counter moves with the record of each write.
        run->assignments = std::make_unique<siterun::NumberedAssignments>(*m_profile, nullptr);
    }
    run->monitor = std::make_unique<siterun::LinkMonitor>(context.link(), m_values, site_run_services::pause());
    // The demo's monitor is in this process: it has no network to join.
    std::unique_ptr<siterun::Joiner> system;
    // In the demo, or with no factory installed, the pointer stays null and HandJoiner completes
    // the calls itself.
    if (!AppController::instance()->demo())
        system = site_run_services::makeJoiner(QHostAddress(context.link().endpoint().host));
    run->joiner = std::make_unique<HandJoiner>(std::move(system), context.link());
    const siterun::LinkMonitor *monitor = run->monitor.get();
    // The configuration is asked for at each record, so it is that of the monitor's latest write.
    // The pointer stays good because the monitor belongs to the same Running and outlives the
    // record.
    run->record = std::make_unique<RunRecord>(context, source, m_values, [monitor] { return monitor->lastSent(); });
    siterun::Options options;
    options.confirmEach = m_definition.confirmEach;
    run->engine = std::make_unique<siterun::Engine>(*run->joiner, *run->monitor, *run->assignments, *run->record,
                                                    run->clock, options);
    run->engine->onChanged = [this] { engineChanged(); };
    // m_run has to be set before the engine starts, because engineChanged reads the engine through
    // it.
    m_run = std::move(run);
    try {
        settings::setSiteRun(context.store(), m_definition.text());
    } catch (const std::exception &e) {
        // The run goes on; only its resumption after a restart is lost.
        printLine(QStringLiteral("The site run is not kept for a restart: ") + QString::fromUtf8(e.what()));
    }
    // The step and the phase are set before the engine starts. Set afterwards, they would
    // overwrite whatever it reported during that call, such as an early end.
    m_lastStep = siterun::Step::Idle;
    setPhase(QStringLiteral("running"));
    m_run->engine->start();
}

void SiteRunController::pause()
{
    if (m_run)
        m_run->engine->pause();
}

void SiteRunController::resume()
{
    if (m_run)
        m_run->engine->resume();
}

void SiteRunController::stop()
{
    if (m_run)
        m_run->engine->stop();
}

void SiteRunController::stopForClose()
{
    if (!m_run)
        return;
    // Set before the stop, because engineChanged reads the flag when the engine reports its end,
    // which may happen within that call. The stored definition is then kept for the next session.
    m_keepSaved = true;
    m_run->engine->stop();
}

void SiteRunController::retryFailed()
{
    if (m_run)
        m_run->engine->retryFailed();
}

void SiteRunController::writeCurrent()
{
    // Answers the confirming step with a yes; skipCurrent gives the no.
    if (m_run)
        m_run->engine->confirm();
}

void SiteRunController::skipCurrent()
{
    if (m_run)
        m_run->engine->decline();
}

void SiteRunController::notify(const char *titleKey, const QString &body)
{
    showDesktopNotice(AppContext::translated(titleKey), body);
}

// Called by the engine at each change. The progress signal goes out every time, while phases and
// notices follow only when the step differs from the last one seen.
void SiteRunController::engineChanged()
{
    const siterun::Engine &engine = *m_run->engine;
    const siterun::Step step = engine.step();
    // The last step is replaced before the signal is emitted, so a call that comes in while the
    // listeners run compares with the present step.
    const siterun::Step before = std::exchange(m_lastStep, step);
    const auto &results = engine.results();
    if (results.size() != m_run->seenResults) {
        m_run->seenResults = results.size();
        // A written monitor replaces the message, or clears it when all its records were kept. A
        // failed or skipped one leaves the earlier message standing.
        if (!results.empty() && results.back().outcome == siterun::Outcome::Written)
            m_recordProblem = m_run->record->lastFailure().value_or(QString());
    }
    Q_EMIT progressChanged();
    if (step == before)
        return;
    Translator &words = AppContext::instance().translator();
    // Stopped for closing: the definition stays stored and no notice is shown.
    if (step == siterun::Step::Ended && m_keepSaved) {
        setPhase(QStringLiteral("ended"));
    } else if (step == siterun::Step::Ended) {
        forgetSaved();
        notify("/lib/pages/siterun/notice/ended_title",
               words.translateWith(QStringLiteral("/lib/pages/siterun/notice/ended"),
                                   {{QStringLiteral("written"), QString::number(written())},
                                    {QStringLiteral("failed"), QString::number(failed())},
                                    {QStringLiteral("skipped"), QString::number(skipped())}}));
        setPhase(QStringLiteral("ended"));
    } else if (step == siterun::Step::Confirming) {
        notify("/lib/pages/siterun/notice/needs_title",
               words.translateWith(QStringLiteral("/lib/pages/siterun/notice/confirm"),
                                   {{QStringLiteral("name"), current()}, {QStringLiteral("label"), currentLabel()}}));
    } else if (step == siterun::Step::Waiting && m_run->noticedWait != engine.results().size()) {
        // Once per wait, not at each rescan of it.
        m_run->noticedWait = engine.results().size();
        notify("/lib/pages/siterun/notice/needs_title",
               words.translate(QLatin1String(byHand() ? "/lib/pages/siterun/join_next" : "/lib/main/run/waiting")));
    }
}

int SiteRunController::written() const
{
    return m_run ? m_run->engine->count(siterun::Outcome::Written) : 0;
}

int SiteRunController::pending() const
{
    // A run over a profile's numbers has no fixed count, which -1 says. A plan gives what the
    // engine has left, or before the run the monitors listed in the review.
    if (m_run && !m_plan)
        return -1;
    if (m_run)
        return int(m_run->engine->left());
    return m_plan ? int(m_monitors.size()) : -1;
}

int SiteRunController::failed() const
{
    return m_run ? m_run->engine->count(siterun::Outcome::Failed) : 0;
}

int SiteRunController::skipped() const
{
    return m_run ? m_run->engine->count(siterun::Outcome::Skipped) : 0;
}

QString SiteRunController::step() const
{
    return stepName(m_run ? m_run->engine->step() : siterun::Step::Idle);
}

bool SiteRunController::holding() const
{
    return m_run && m_run->engine->holding();
}

QString SiteRunController::current() const
{
    // Empty before the run and whenever the engine has no access point in hand.
    if (!m_run)
        return {};
    const auto ap = m_run->engine->currentAccessPoint();
    return ap ? ap->name : QString();
}

QString SiteRunController::currentLabel() const
{
    return m_run ? shownLabel(m_run->engine->currentLabel()) : QString();
}

// A plan row as the Plans screen names it, in the current language; a number as it is.
QString SiteRunController::shownLabel(const QString &label) const
{
    if (!m_plan)
        return label;
    for (const plans::Row &r : m_plan->rows) {
        // The engine's labels for a plan are rowLabel's texts, so the row is found again by
        // comparing them. The first match is taken, and a label that fits no row is returned
        // unchanged.
        if (plans::rowLabel(r) == label)
            return AppContext::instance().translator().translateWith(
                QStringLiteral("/lib/pages/plans/row_label"),
                {{QStringLiteral("row"), QString::number(r.row)}, {QStringLiteral("name"), r.name}});
    }
    return label;
}

int SiteRunController::perMonitorSeconds() const
{
    const auto each = m_run ? m_run->engine->perMonitor() : std::nullopt;
    // The half second makes the cut to whole seconds a rounding: 89.6 s becomes 90.1 s and then
    // 90, while 89.4 s gives 89. Without an estimate the result is -1.
    return each ? int(duration_cast<seconds>(*each + 500ms).count()) : -1;
}

int SiteRunController::remainingSeconds() const
{
    if (!m_run || !m_plan)
        return -1; // a profile's numbers have no end to estimate
    const auto rest = m_run->engine->remaining();
    return rest ? int(duration_cast<seconds>(*rest + 500ms).count()) : -1;
}

QVariantList SiteRunController::failures() const
{
    QVariantList out;
    if (!m_run)
        return out;
    // The problem goes out as its key and firmware, not as a sentence, which leaves the wording to
    // whoever shows it.
    for (const siterun::Result &r : m_run->engine->results()) {
        if (r.outcome == siterun::Outcome::Failed)
            out.append(QVariantMap{{QStringLiteral("name"), r.name},
                                   {QStringLiteral("label"), shownLabel(r.label)},
                                   {QStringLiteral("key"), r.problem.key},
                                   {QStringLiteral("fwv"), r.problem.firmware}});
    }
    return out;
}

QVariantList SiteRunController::results() const
{
    QVariantList out;
    if (!m_run)
        return out;
    const auto &all = m_run->engine->results();
    // Runs backwards, so that the latest result comes first; failures and held keep the engine's
    // order.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        out.append(QVariantMap{{QStringLiteral("name"), it->name},
                               {QStringLiteral("label"), shownLabel(it->label)},
                               {QStringLiteral("outcome"), outcomeName(it->outcome)},
                               {QStringLiteral("key"), it->problem.key},
                               {QStringLiteral("fwv"), it->problem.firmware},
                               {QStringLiteral("computer"), it->problem.computer},
                               {QStringLiteral("seconds"), qint64(duration_cast<seconds>(it->took + 500ms).count())}});
    return out;
}

QVariantList SiteRunController::held() const
{
    QVariantList out;
    if (!m_run)
        return out;
    for (const siterun::Result &r : m_run->engine->results()) {
        // A skipped result counts as held only when it carries a problem key. One without a key
        // still appears in results, but not here.
        if (r.outcome == siterun::Outcome::Skipped && !r.problem.key.isEmpty())
            out.append(QVariantMap{{QStringLiteral("name"), r.name},
                                   {QStringLiteral("label"), shownLabel(r.label)},
                                   {QStringLiteral("key"), r.problem.key},
                                   {QStringLiteral("computer"), r.problem.computer}});
    }
    return out;
}

bool SiteRunController::byHand() const
{
    // False before a run; during one it follows the last scan, so it can change if the Wi-Fi
    // service comes or goes.
    return m_run && m_run->joiner->byHand();
}

bool SiteRunController::stopped() const
{
    return m_run && m_run->engine->stopped();
}
