// The editor filled from elsewhere: a recorded configuration or a profile. Settings this
// monitor's firmware or model does not take keep its own values; nothing is written before
// Configure Device.

#include "configure/setup_controller.h"
#include "history/export.h"
#include "profiles/apply.h"
#include "session/app_context.h"
#include "session/app_controller.h"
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
    AppController::instance()->ksnackbar(
        text(fill.passwords ? "/lib/pages/history/record/reapplied_passwords" : "/lib/pages/history/record/reapplied",
             {{"name", fill.name}}));
}

void SetupController::fillFromProfile(uint32_t profileId, bool again)
{
    if (m_filling)
        return;
    setNotice(std::nullopt);
    setFilling(true);
    [](QPointer<SetupController> self, uint32_t id, bool again) -> QCoro::Task<> {
        QString message;
        try {
            const auto entry = profileStore().get(id);
            if (!entry) {
                message = text("/lib/pages/profiles/error/store");
            } else if (entry->profile.readOnly()) {
                message = text("/lib/pages/profiles/read_only");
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
                    const QVariantMap passwords = co_await readPasswords(id, entry->keptPasswords);
                    if (!self)
                        co_return; // the monitor went while the secret store answered
                    const ::Device &device = self->device();
                    profiles::applyValues(self->state(), std::get<QVariantMap>(values), device);
                    profiles::applyValues(self->state(), passwords, device);
                    self->setAppliedProfile(AppliedProfile{id, n});
                    self->setProfileNote(passwords.size() < entry->keptPasswords.size()
                                             ? text("/lib/pages/profiles/passwords_unavailable")
                                             : QString());
                    self->reshowForm();
                    message = text("/lib/pages/setup/profile/applied", {{"name", name}, {"n", QString::number(n)}});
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
