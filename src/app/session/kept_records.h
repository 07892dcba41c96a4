#pragma once

#include "db/box.h"
#include "db/pending_writes.h"

#include <QObject>
#include <QQmlEngine>
#include <map>
#include <optional>

// The records of writes that a monitor took but the disk did not (its history row, its
// commissioning record, the profile's counter, its entry in a shared site folder): kept in memory for the store they belong
// to, written again on the next write, on Try again and as the tool closes. The prompt
// shows how many writes wait, and why.
class KeptRecords : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(QString reason READ reason NOTIFY changed)

public:
    enum class Kind { History, Counter, Record, Shared };

    static KeptRecords *instance();
    static KeptRecords *create(QQmlEngine *, QJSEngine *);

    // Writes `write` to `store` after the writes of its kind kept before it; keeps it when
    // the disk refuses. `write` names the monitor's write it belongs to. Returns the failure
    // that stopped it, or none.
    std::optional<QString> add(BoxStore &store, Kind kind, const QString &write, PendingWrites::Write fn);

    // The writes of the running store that wait, and why the last attempt failed.
    int count() const;
    QString reason() const;

    // Tries the running store's kept writes again and says how it went.
    Q_INVOKABLE void retry();
    // As the tool closes: one more try for `store`; what still cannot be written is printed,
    // so that it is at least named somewhere.
    void retryAtExit(BoxStore &store);

Q_SIGNALS:
    void changed();

private:
    // The site folder is shared again (it could not be reached): what it refused goes there.
    void siteFolderBack();
    // Only through instance(): the screens and the writes must share the one.
    explicit KeptRecords(QObject *parent);
    struct Queues {
        PendingWrites history, counter, record, shared;
        PendingWrites &of(Kind kind);
        std::optional<QString> retry();
        std::optional<QString> failure() const;
        QStringList kept() const;
    };
    const Queues *running() const;
    std::map<const BoxStore *, Queues> m_queues;
};
