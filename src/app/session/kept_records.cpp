/*
 * Keeps refused writes in memory, with one set of four queues per store, and tries them again.
 * add() and retryAtExit() act on the store they are given, while count(), reason() and retry() use
 * the store of the current context, so the numbers on screen change when the demo starts or ends.
 * Each change ends in changed(), which makes QML read both properties again. The map is keyed by
 * the store's address.
 */
#include "session/kept_records.h"

#include "history/site_share.h"
#include "session/app_context.h"
#include "session/app_controller.h"
#include "session/profile_services.h"
#include "util/stdout_line.h"

#include <QCoreApplication>

PendingWrites &KeptRecords::Queues::of(Kind kind)
{
    // There is no default, so that a compiler can warn when a new Kind has no case. Record leaves
    // the switch to give the function a return at its end.
    switch (kind) {
    case Kind::History:
        return history;
    case Kind::Counter:
        return counter;
    case Kind::Shared:
        return shared;
    case Kind::Record:
        break;
    }
    return record;
}

std::optional<QString> KeptRecords::Queues::retry()
{
    // Each queue on its own: a box that cannot be written holds up no other.
    std::optional<QString> first;
    for (PendingWrites *q : {&history, &counter, &record, &shared}) {
        // The retry stands in the initializer, so it runs for every queue, even after one has
        // failed; only the first failure is reported.
        if (auto failure = q->retry(); failure && !first)
            first = failure;
    }
    return first;
}

std::optional<QString> KeptRecords::Queues::failure() const
{
    for (const PendingWrites *q : {&history, &counter, &record, &shared}) {
        if (q->failure())
            return q->failure();
    }
    return std::nullopt;
}

QStringList KeptRecords::Queues::kept() const
{
    QStringList out;
    // One monitor write can wait in several queues. If its history row and its counter were both
    // refused under the same name, it is listed once and counts as 1.
    for (const PendingWrites *q : {&history, &counter, &record, &shared}) {
        for (const QString &write : q->kept()) {
            if (!out.contains(write))
                out << write;
        }
    }
    return out;
}

KeptRecords::KeptRecords(QObject *parent) : QObject(parent) {}

KeptRecords *KeptRecords::instance()
{
    static KeptRecords *kept = [] {
        auto *k = new KeptRecords(QCoreApplication::instance());
        // The demo keeps its own store: what the prompt shows follows the store in use.
        QObject::connect(AppController::instance(), &AppController::demoChanged, k, &KeptRecords::changed);
        return k;
    }();
    return kept;
}

KeptRecords *KeptRecords::create(QQmlEngine *, QJSEngine *)
{
    QJSEngine::setObjectOwnership(instance(), QJSEngine::CppOwnership);
    return instance();
}

std::optional<QString> KeptRecords::add(BoxStore &store, Kind kind, const QString &write, PendingWrites::Write fn)
{
    auto failure = m_queues[&store].of(kind).add(write, std::move(fn));
    if (failure)
        printLine(QStringLiteral("Not recorded yet: ") + *failure);
    // Only a refused shared entry needs to hear of the folder. UniqueConnection keeps repeated
    // refusals from adding connections, each of which would run the retry again.
    if (failure && kind == Kind::Shared)
        connect(&AppContext::instance().siteShare(), &site::Share::folderChanged, this, &KeptRecords::siteFolderBack,
                Qt::UniqueConnection);
    Q_EMIT changed();
    return failure;
}

const KeptRecords::Queues *KeptRecords::running() const
{
    // Uses find(), as operator[] would add empty queues just for asking.
    const auto it = m_queues.find(&AppContext::instance().store());
    return it == m_queues.end() ? nullptr : &it->second;
}

int KeptRecords::count() const
{
    const Queues *q = running();
    return q ? int(q->kept().size()) : 0;
}

QString KeptRecords::reason() const
{
    const Queues *q = running();
    const auto failure = q ? q->failure() : std::nullopt;
    return failure ? PendingWrites::reasonOf(*failure) : QString();
}

void KeptRecords::siteFolderBack()
{
    // Without the count, every folder change would show the "written" message with nothing
    // waiting.
    if (AppContext::instance().siteShare().sharing() && count() > 0)
        retry();
}

void KeptRecords::retry()
{
    auto it = m_queues.find(&AppContext::instance().store());
    // A store without queues counts as a success.
    const auto failure = it == m_queues.end() ? std::nullopt : it->second.retry();
    Q_EMIT changed();
    using profile_services::text;
    if (failure) {
        printLine(QStringLiteral("Not recorded yet: ") + *failure);
        AppController::instance()->ksnackbar(
            text("/lib/main/unrecorded/still", {{"reason", PendingWrites::reasonOf(*failure)}}));
    } else {
        AppController::instance()->ksnackbar(text("/lib/main/unrecorded/written"));
    }
}

void KeptRecords::retryAtExit(BoxStore &store)
{
    const auto it = m_queues.find(&store);
    if (it == m_queues.end())
        return;
    if (const auto failure = it->second.retry()) {
        for (const QString &write : it->second.kept())
            printLine(QStringLiteral("Not recorded: ") + write + QStringLiteral(" (") + *failure + u')');
    }
    // The entry goes even if writes remain, so a later store at the same address does not inherit
    // them.
    m_queues.erase(it);
    Q_EMIT changed();
}
