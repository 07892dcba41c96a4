// The editor filled from elsewhere: a recorded configuration, a profile or a plan's row. Settings this
// monitor's firmware or model does not take keep its own values; nothing is written before
// Configure Device.

#include "configure/setup_controller.h"
#include "db/settings.h"
#include "history/export.h"
#include "plans/plan_store.h"
#include "profiles/apply.h"
#include "session/app_context.h"
#include "session/app_controller.h"
#include "session/field_labels.h"
#include "session/profile_services.h"
#include "util/stdout_line.h"

#include <QPointer>

using namespace profile_services;

namespace {

// The record of this monitor when its last write came from the profile named `profile`
// (names compare as the profile list compares them).
std::optional<commissioning::Record> writtenFrom(const QString &udid, const QString &profile)
{
    try {
        auto record = AppContext::instance().commissioning().latest(udid);
        if (record && record->profile.trimmed().compare(profile.trimmed(), Qt::CaseInsensitive) == 0)
            return record;
    } catch (const std::exception &e) {
        // A record that cannot be read never stops a monitor from being configured.
        printLine(QString::fromUtf8(e.what()));
    }
    return std::nullopt;
}

} // namespace

void SetupController::fillFromRecord(const RecordFill &fill)
{
    setNotice(std::nullopt);
    profiles::applyValues(m_state, fill.values, m_device);
    // Rewriting the same unit replaces nothing.
    m_replaces = fill.replaces == m_device.dudid ? QString() : fill.replaces;
    setAppliedPlan(std::nullopt);
    AppController::instance()->ksnackbar(
        text(fill.passwords ? "/lib/pages/history/record/reapplied_passwords" : "/lib/pages/history/record/reapplied",
             {{"name", fill.name}}));
}

namespace {

// Whether a profile gives each monitor its own number somewhere.
bool numbered(const profiles::Numbering &n)
{
    return !n.deviceName.isEmpty() || n.modbus || n.bacnetId || n.wifiIp || n.ethernetIp;
}

} // namespace

void SetupController::fillFromProfile(uint32_t profileId, bool again)
{
    if (m_filling)
        return;
    setNotice(std::nullopt);
    setFilling(true);
    [](QPointer<SetupController> self, uint32_t id, bool again) -> QCoro::Task<> {
        QString message;
        try {
            auto entry = profileStore().get(id);
            // In a shared site this computer numbers within its own block, so that two
            // computers working offline never give one number twice.
            std::optional<settings::NumberBlock> block;
            if (entry && AppContext::instance().siteShare().sharing() && numbered(entry->profile.numbering))
                block = settings::numberBlock(AppContext::instance().store());
            if (block && entry->profile.numbering.next < block->first)
                entry->profile.numbering.next = block->first;
            if (!entry) {
                message = text("/lib/pages/profiles/error/store");
            } else if (entry->profile.readOnly()) {
                message = text("/lib/pages/profiles/read_only");
            } else if (block && (entry->profile.numbering.next > block->last || entry->profile.numbering.exhausted)) {
                message = text("/lib/pages/plans/site/numbers_used",
                               {{"profile", entry->profile.name},
                                {"first", QString::number(block->first)},
                                {"last", QString::number(block->last)}});
            } else {
                const QString &name = entry->profile.name;
                const auto values = profiles::valuesForNext(entry->profile);
                const int64_t n = entry->profile.numbering.next;
                const auto *problem = std::get_if<profiles::Problem>(&values);
                // Nothing the record shows is given another number unless the user says so.
                const auto written = again ? std::nullopt : writtenFrom(self->device().dudid, name);
                if (written) {
                    Notice notice;
                    notice.profileId = id;
                    notice.keptName = written->name.isEmpty() ? written->udid : written->name;
                    try {
                        notice.kept = profiles::recordedValues(written->config, written->project, written->name);
                    } catch (const std::exception &e) {
                        printLine(QString::fromUtf8(e.what())); // then only writing it again is offered
                    }
                    const QList<QPair<QString, QString>> about = {{"profile", name},
                                                                  {"name", notice.keptName},
                                                                  {"date", history::tableTime(written->writtenAt)},
                                                                  {"n", QString::number(n)}};
                    if (problem) {
                        notice.text = text(
                            "/lib/pages/setup/profile/already_written_stop",
                            about + QList<QPair<QString, QString>>{{"problem", numberingProblemText(*problem, n)}});
                    } else {
                        notice.rewrite = n;
                        notice.text = text("/lib/pages/setup/profile/already_written", about);
                    }
                    self->setNotice(std::move(notice));
                } else if (problem) {
                    // The fill stops: the form keeps the monitor's values, and the notice
                    // stays until it is closed.
                    Notice notice;
                    notice.profileId = id;
                    notice.text = text("/lib/pages/setup/profile/not_applied",
                                       {{"profile", name}, {"problem", numberingProblemText(*problem, n)}});
                    self->setNotice(std::move(notice));
                } else {
                    const profiles::Read read = co_await readPasswords(id, entry->keptPasswords);
                    if (!self)
                        co_return; // the monitor went while the secret store answered
                    if (read.cancelled) {
                        // The user stopped waiting for the keyring: the form stays as it was.
                        message = text("/lib/pages/profiles/keyring/not_applied", {{"name", entry->profile.name}});
                    } else {
                        const ::Device &device = self->device();
                        profiles::applyValues(self->state(), std::get<QVariantMap>(values), device);
                        profiles::applyValues(self->state(), read.passwords, device);
                        self->setAppliedProfile(AppliedProfile{id, n});
                        self->setAppliedPlan(std::nullopt);
                        self->setProfileNote(read.passwords.size() < entry->keptPasswords.size()
                                                 ? text("/lib/pages/profiles/passwords_unavailable")
                                                 : QString());
                        self->reshowForm();
                        message = text("/lib/pages/setup/profile/applied",
                                       {{"name", entry->profile.name}, {"n", QString::number(n)}});
                    }
                }
            }
        } catch (const std::exception &e) {
            printLine(QString::fromUtf8(e.what()));
            message = text("/lib/pages/profiles/error/store");
        }
        if (self)
            self->setFilling(false);
        if (!message.isEmpty())
            AppController::instance()->ksnackbar(message);
    }(this, profileId, again);
}

void SetupController::setNotice(std::optional<Notice> notice)
{
    if (!notice && !m_notice)
        return;
    m_notice = std::move(notice);
    Q_EMIT fillNoticeChanged();
}

void SetupController::keepRecorded()
{
    if (!m_notice || !m_notice->kept || m_filling)
        return;
    const Notice notice = *std::exchange(m_notice, std::nullopt);
    Q_EMIT fillNoticeChanged();
    profiles::applyValues(m_state, *notice.kept, m_device);
    // Written again as it was, the monitor stays in the record as the profile's: it keeps
    // its number, and the counter stays.
    setAppliedProfile(AppliedProfile{notice.profileId, 0, false});
    reshowForm();
    AppController::instance()->ksnackbar(text("/lib/pages/setup/profile/kept", {{"name", notice.keptName}}));
}

void SetupController::writeAgain()
{
    if (!m_notice || m_notice->rewrite == 0 || m_filling)
        return;
    const uint32_t id = m_notice->profileId;
    fillFromProfile(id, true); // closes the notice
}

void SetupController::dismissNotice()
{
    setNotice(std::nullopt);
}

void SetupController::setAppliedPlan(std::optional<AppliedPlan> applied)
{
    m_appliedPlan = std::move(applied);
    Q_EMIT planRowChanged();
}

void SetupController::fillFromPlan(int planId)
{
    if (m_filling || planId <= 0)
        return;
    setFilling(true);
    [](QPointer<SetupController> self, uint32_t id) -> QCoro::Task<> {
        QString message;
        try {
            BoxStore &store = AppContext::instance().store();
            plans::PlanStore::init(store);
            auto plan = plans::PlanStore(store).get(id);
            // In a shared site, the rows the team holds are not this computer's to take.
            if (site::Share &share = AppContext::instance().siteShare(); plan && share.sharing())
                site::keepOwnRows(*plan, *share.snapshot(), share.computer(), share.computerName());
            const plans::Match m = plan ? plans::match(*plan, self->device()) : plans::Match{};
            const plans::Row *row = plan && m.index < plan->rows.size() ? &plan->rows[m.index] : nullptr;
            const QString label =
                row ? text("/lib/pages/plans/row_label", {{"row", QString::number(row->row)}, {"name", row->name}})
                    : QString();
            if (!plan) {
                message = text("/lib/pages/plans/error/gone");
            } else if (m.kind == plans::Match::Kind::AlreadyWritten) {
                message = text("/lib/pages/plans/fill/already_written", {{"row", label}});
            } else if (m.kind == plans::Match::Kind::Skipped) {
                message = text("/lib/pages/plans/fill/skipped", {{"row", label}});
            } else if (m.kind == plans::Match::Kind::Taken) {
                message = text("/lib/pages/plans/fill/taken", {{"row", label}});
            } else if (m.kind == plans::Match::Kind::None) {
                message = text("/lib/pages/plans/fill/none", {{"plan", plan->name}});
            } else {
                // The profile gives every setting the row does not; its numbering is the
                // plan's business now.
                QVariantMap values;
                QVariantMap passwords;
                bool profileGone = true;
                bool keyringCancelled = false;
                if (const auto entry = profileStore().get(plan->profileId); entry && !entry->profile.readOnly()) {
                    profileGone = false;
                    values = entry->profile.values;
                    const profiles::Read read = co_await readPasswords(plan->profileId, entry->keptPasswords);
                    if (!self)
                        co_return;
                    keyringCancelled = read.cancelled;
                    passwords = read.passwords;
                    if (keyringCancelled)
                        message = text("/lib/pages/profiles/keyring/not_applied", {{"name", entry->profile.name}});
                    else
                        self->setProfileNote(passwords.size() < entry->keptPasswords.size()
                                                 ? text("/lib/pages/profiles/passwords_unavailable")
                                                 : QString());
                }
                // When the user stopped waiting for the keyring, the form stays as it was.
                if (!keyringCancelled) {
                    const plans::Row &r = plan->rows[m.index];
                    const QVariantMap rowValues = plans::rowValues(r);
                    for (auto it = rowValues.cbegin(); it != rowValues.cend(); ++it)
                        values.insert(it.key(), it.value());
                    const ::Device &device = self->device();
                    profiles::applyValues(self->state(), values, device);
                    profiles::applyValues(self->state(), passwords, device);
                    self->m_appliedProfile.reset(); // a plan's write moves no profile's counter
                    self->setAppliedPlan(AppliedPlan{id, plan->profileId, m.index, r.row, label});
                    self->reshowForm();
                    message = text(profileGone ? "/lib/pages/plans/fill/applied_without_profile"
                                               : "/lib/pages/plans/fill/applied",
                                   {{"row", label}, {"plan", plan->name}});
                }
            }
        } catch (const std::exception &e) {
            printLine(QString::fromUtf8(e.what()));
            message = text("/lib/pages/plans/error/store");
        }
        if (self)
            self->setFilling(false);
        if (!message.isEmpty())
            AppController::instance()->ksnackbar(message);
    }(this, uint32_t(planId));
}
