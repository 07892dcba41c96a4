/*
 * Does the bookkeeping after a monitor has accepted its configuration: history entry, profile
 * counter, commissioning record, then the offer for the next monitor. The first three are handed
 * to KeptRecords as callables under one shared write name, and each can give back a failure text.
 * A failure does not stop the steps after it; afterWrite() returns the first text, or nothing when
 * all went well. The offer lives in the context's field session and is updated last.
 */
#include "configure/after_write.h"

#include "db/devices.h"
#include "history/commissioning.h"
#include "profiles/profile_store.h"
#include "session/app_context.h"
#include "session/app_controller.h"
#include "session/kept_records.h"
#include "util/stdout_line.h"

#include <QDateTime>

namespace {

std::optional<QString> advanceProfile(AppContext &context, const std::optional<AppliedProfile> &applied,
                                      const QString &write)
{
    // Without a profile, or with one whose number does not count, there is no counter to move and
    // that is no failure.
    if (!applied || !applied->counts)
        return std::nullopt;
    BoxStore &store = context.store();
    // The id and number are copied into the callable, while the store is held by reference and so
    // has to outlive it.
    return KeptRecords::instance()->add(
        store, KeptRecords::Kind::Counter, write,
        [&store, id = applied->id, n = applied->number] { ProfileStore(store).recordWrite(id, n); });
}

std::optional<QString> recordCommissioning(AppContext &context, const WrittenMonitor &w, const QDateTime &at,
                                           const QString &write)
{
    // Reading the profile and building the record happen before KeptRecords is involved, so an
    // exception there is caught here and returned as a failure text like that of the other steps.
    try {
        QString profile;
        if (w.profile) {
            // A profile that is no longer in the store leaves the name empty; the record is still
            // made.
            if (const auto entry = ProfileStore(context.store()).get(w.profile->id))
                profile = entry->profile.name;
        }
        const commissioning::Record record = commissioning::recordOf(
            w.device, w.project, w.name, profile, w.replaces, w.sent.toJsonCleaned(w.device.dmodel, w.device.dfwv), at);
        return KeptRecords::instance()->add(
            context.store(), KeptRecords::Kind::Record, write,
            [&log = context.commissioning(), record] { log.record(record, Durability::Synced); });
    } catch (const std::exception &e) {
        const QString failure = QString::fromUtf8(e.what());
        printLine(QStringLiteral("The write was not recorded: ") + failure);
        return failure;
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

std::optional<QString> afterWrite(AppContext &context, const WrittenMonitor &written)
{
    // A monitor write is on the disk before the tool says it is done. The records carry the time the monitor took its
    // configuration, even when the disk takes them later; they are kept under that write's name.
    const QDateTime at = QDateTime::currentDateTime();
    // One name ties the three records to the same write: the unit's id, a space, and the time to
    // the millisecond, so a second write to the same unit at another time gets a different name.
    const QString write = written.device.dudid + u' ' + at.toString(Qt::ISODateWithMs);
    BoxStore &store = context.store();
    std::optional<QString> failure =
        KeptRecords::instance()->add(store, KeptRecords::Kind::History, write, [&store, w = written, at] {
            db::saveDevice(store, w.project, w.name, w.device, at, Durability::Synced);
        });
    // A braced list evaluates its elements from left to right, so the counter is handled before
    // the record, and both have run before the loop looks at either result.
    for (auto more :
         {advanceProfile(context, written.profile, write), recordCommissioning(context, written, at, write)}) {
        // Only the earliest failure is kept: if both the history and the counter fail, the caller
        // gets the history's text.
        if (more && !failure)
            failure = more;
    }
    updateOffer(context, written);
    return failure;
}
