#include "configure/after_write.h"

#include "db/devices.h"
#include "history/commissioning.h"
#include "profiles/profile_store.h"
#include "session/app_context.h"
#include "session/app_controller.h"
#include "util/stdout_line.h"

#include <QDateTime>

namespace {

void advanceProfile(AppContext &context, const std::optional<AppliedProfile> &applied)
{
    if (!applied)
        return;
    try {
        ProfileStore(context.store()).recordWrite(applied->id, applied->number);
    } catch (const std::exception &e) {
        printLine(QString::fromUtf8(e.what()));
    }
}

void recordCommissioning(AppContext &context, const WrittenMonitor &w)
{
    try {
        QString profile;
        if (w.profile) {
            if (const auto entry = ProfileStore(context.store()).get(w.profile->id))
                profile = entry->profile.name;
        }
        context.commissioning().record(commissioning::recordOf(w.device, w.project, w.name, profile, w.replaces,
                                                               w.sent.toJsonCleaned(w.device.dmodel, w.device.dfwv),
                                                               QDateTime::currentDateTime()));
    } catch (const std::exception &e) {
        printLine(QStringLiteral("The write was not recorded: ") + QString::fromUtf8(e.what()));
    }
}

// The demo keeps its own session, and offers nothing: its profiles are not the real ones.
void updateOffer(AppContext &context, const WrittenMonitor &w)
{
    FieldSession &session = context.fieldSession();
    if (w.profile && !AppController::instance()->demo())
        session.setLastProfileWrite(ProfileWrite{w.profile->id, w.device.dudid});
    else
        session.setLastProfileWrite(std::nullopt);
}

} // namespace

void afterWrite(AppContext &context, const WrittenMonitor &written)
{
    db::saveDevice(context.store(), written.project, written.name, written.device);
    advanceProfile(context, written.profile);
    recordCommissioning(context, written);
    updateOffer(context, written);
}
