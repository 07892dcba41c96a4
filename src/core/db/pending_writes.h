#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>

// Writes to the local store that something already done calls for (a monitor took its
// configuration: its history row must follow), which the disk refused: a full disk, a stick
// pulled out. They are kept in memory, in their order, and tried again until the disk takes
// them. A later write waits behind the ones kept, so an older value never overwrites a newer
// one; one queue per box, so that a box that cannot be written holds up no other.
class PendingWrites
{
public:
    using Write = std::function<void()>; // throws when the disk refuses

    // Runs `write` once the ones kept before it are written; keeps it when it, or one
    // before it, fails. `what` names it in messages. Returns the failure that stopped the
    // queue, or none when everything is written.
    std::optional<QString> add(const QString &what, Write write);
    // Tries the kept writes again, oldest first, up to the first that fails.
    std::optional<QString> retry();

    bool empty() const { return m_items.empty(); }
    size_t size() const { return m_items.size(); }
    QStringList kept() const; // what each kept write is, oldest first
    // The failure of the last attempt (the whole text), while writes are kept.
    const std::optional<QString> &failure() const { return m_failure; }

    // The reason of a store failure, without the file it names: "No space left on device"
    // from "Cannot write to /data/devices.box: No space left on device".
    static QString reasonOf(const QString &failure);

private:
    struct Item {
        QString what;
        Write write;
    };
    std::deque<Item> m_items;
    std::optional<QString> m_failure;
};
