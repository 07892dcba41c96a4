// The editor filled from elsewhere: a recorded configuration or a profile. Settings this
// monitor's firmware or model does not take keep its own values; nothing is written before
// Configure Device.

#include "configure/setup_controller.h"
#include "profiles/apply.h"
#include "session/app_controller.h"
#include "session/field_labels.h"
#include "session/profile_services.h"
#include "util/stdout_line.h"

#include <QPointer>

using namespace profile_services;

void SetupController::fillFromRecord(const RecordFill &fill)
{
    profiles::applyValues(m_state, fill.values, m_device);
    // Rewriting the same unit replaces nothing.
    m_replaces = fill.replaces == m_device.dudid ? QString() : fill.replaces;
    AppController::instance()->ksnackbar(
        text(fill.passwords ? "/lib/pages/history/record/reapplied_passwords" : "/lib/pages/history/record/reapplied",
             {{"name", fill.name}}));
}

void SetupController::fillFromProfile(uint32_t profileId)
{
    if (m_filling)
        return;
    setFilling(true);
    [](QPointer<SetupController> self, uint32_t id) -> QCoro::Task<> {
        QString message;
        try {
            const auto entry = profileStore().get(id);
            if (!entry) {
                message = text("/lib/pages/profiles/error/store");
            } else if (entry->profile.readOnly()) {
                message = text("/lib/pages/profiles/read_only");
            } else {
                const auto values = profiles::valuesForNext(entry->profile);
                const int64_t n = entry->profile.numbering.next;
                if (const auto *problem = std::get_if<profiles::Problem>(&values)) {
                    profiles::Problem shown = *problem;
                    shown.member = editorFieldLabel(problem->member); // named as on the form
                    message = problemText(shown, n);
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
    }(this, profileId);
}
