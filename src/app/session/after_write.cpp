#include "session/after_write.h"

#include "db/devices.h"
#include "history/commissioning.h"
#include "plans/as_built.h"
#include "plans/plan_store.h"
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
    if (!applied || !applied->counts)
        return std::nullopt;
    BoxStore &store = context.store();
    return KeptRecords::instance()->add(
        store, KeptRecords::Kind::Counter, write,
        [&store, id = applied->id, n = applied->number] { ProfileStore(store).recordWrite(id, n); });
}

// In a site shared with a team, the write goes to this computer's file of the site folder
// too, with the plan row it came from, so that every technician's check sees it.
std::optional<QString> recordShared(AppContext &context, const WrittenMonitor &w, const commissioning::Record &record,
                                    const QString &write)
{
    if (AppController::instance()->demo())
        return std::nullopt;
    site::Share &share = context.siteShare();
    // A folder shared before but out of reach now gets the write once it is back.
    if (!share.sharing() && share.problem().isEmpty())
        return std::nullopt;
    try {
        site::Entry entry;
        entry.kind = site::Entry::Kind::Write;
        entry.at = record.writtenAt;
        entry.record = record;
        if (w.plan) {
            BoxStore &store = context.store();
            plans::PlanStore::init(store);
            if (const auto plan = plans::PlanStore(store).get(w.plan->planId)) {
                entry.plan = plans::sharedPlanFileName(*plan);
                entry.row = w.plan->row;
            }
        }
        // A folder that refuses it (a share gone, a full disk) gets it again later, as the
        // records do.
        return KeptRecords::instance()->add(context.store(), KeptRecords::Kind::Shared, write,
                                            [&share, entry] { share.append(entry); });
    } catch (const std::exception &e) {
        const QString failure = QString::fromUtf8(e.what());
        printLine(QStringLiteral("The write was not recorded in the site folder: ") + failure);
        return failure;
    }
}

std::optional<QString> recordCommissioning(AppContext &context, const WrittenMonitor &w, const QDateTime &at,
                                           const QString &write)
{
    try {
        QString profile;
        if (w.profile) {
            if (const auto entry = ProfileStore(context.store()).get(w.profile->id))
                profile = entry->profile.name;
        }
        commissioning::Record record = commissioning::recordOf(
            w.device, w.project, w.name, profile, w.replaces, w.sent.toJsonCleaned(w.device.dmodel, w.device.dfwv), at);
        if (w.plan) {
            record.planId = w.plan->planId;
            record.planRow = w.plan->row;
        }
        std::optional<QString> failure = KeptRecords::instance()->add(
            context.store(), KeptRecords::Kind::Record, write,
            [&log = context.commissioning(), record] { log.record(record, Durability::Synced); });
        if (const auto shared = recordShared(context, w, record, write); shared && !failure)
            failure = shared;
        return failure;
    } catch (const std::exception &e) {
        const QString failure = QString::fromUtf8(e.what());
        printLine(QStringLiteral("The write was not recorded: ") + failure);
        return failure;
    }
}

// The plan row the form was filled from, now written: what was sent and to which monitor.
// The row is found again by its number, should the plan have been edited meanwhile.
std::optional<QString> recordPlanRow(AppContext &context, const WrittenMonitor &w, const QDateTime &at)
{
    if (!w.plan)
        return std::nullopt;
    try {
        BoxStore &store = context.store();
        plans::PlanStore::init(store);
        plans::PlanStore plans(store);
        const auto plan = plans.get(w.plan->planId);
        if (!plan || w.plan->index >= plan->rows.size() || plan->rows[w.plan->index].row != w.plan->row)
            return std::nullopt; // the plan was deleted meanwhile: nothing to mark
        plans::Row row = plan->rows[w.plan->index];
        const ::Device &d = w.device;
        const Json sent = w.sent.toJsonCleaned(d.dmodel, d.dfwv);
        row.status = plans::Status::Written;
        row.failure.clear();
        row.written = plans::Written{at,
                                     d.dudid,
                                     d.dmodel,
                                     d.dsn,
                                     d.dfwv,
                                     d.dmac,
                                     d.dethmac.value_or(QString()),
                                     w.name,
                                     w.project,
                                     commissioning::siteValues(sent, d.dethmac.has_value())};
        plans.putRow(w.plan->planId, w.plan->index, row, Durability::Synced);
        return std::nullopt;
    } catch (const std::exception &e) {
        const QString failure = QString::fromUtf8(e.what());
        printLine(QStringLiteral("The plan row was not marked written: ") + failure);
        return failure;
    }
}

// The demo keeps its own session, and offers nothing: its profiles are not the real ones.
void updateOffer(AppContext &context, const WrittenMonitor &w)
{
    FieldSession &session = context.fieldSession();
    if (w.plan && !AppController::instance()->demo())
        session.setLastProfileWrite(ProfileWrite{w.plan->profileId, w.device.dudid, w.plan->planId});
    else if (w.profile && !AppController::instance()->demo())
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
    const QString write = written.device.dudid + u' ' + at.toString(Qt::ISODateWithMs);
    BoxStore &store = context.store();
    std::optional<QString> failure =
        KeptRecords::instance()->add(store, KeptRecords::Kind::History, write, [&store, w = written, at] {
            db::saveDevice(store, w.project, w.name, w.device, at, Durability::Synced);
        });
    for (auto more : {advanceProfile(context, written.profile, write), recordCommissioning(context, written, at, write),
                      recordPlanRow(context, written, at)}) {
        if (more && !failure)
            failure = more;
    }
    updateOffer(context, written);
    return failure;
}

void planWriteFailed(AppContext &context, const AppliedPlan &applied, const QString &reason)
{
    try {
        BoxStore &store = context.store();
        plans::PlanStore::init(store);
        plans::PlanStore plans(store);
        const auto plan = plans.get(applied.planId);
        if (!plan || applied.index >= plan->rows.size() || plan->rows[applied.index].row != applied.row)
            return;
        plans::Row row = plan->rows[applied.index];
        if (row.status == plans::Status::Written)
            return; // an earlier write from the row stands
        row.status = plans::Status::Failed;
        row.failure = reason;
        plans.putRow(applied.planId, applied.index, row);
    } catch (const std::exception &e) {
        printLine(QStringLiteral("The plan row was not marked failed: ") + QString::fromUtf8(e.what()));
    }
}
