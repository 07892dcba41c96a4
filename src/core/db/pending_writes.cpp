/*
 * Runs queued writes in the order they were added: add() puts a write at the back and retry()
 * works from the front until one throws, leaving that one and those behind it queued.
 */
#include "pending_writes.h"

#include <exception>

std::optional<QString> PendingWrites::add(const QString &what, Write write)
{
    m_items.push_back({what, std::move(write)});
    return retry();
}

std::optional<QString> PendingWrites::retry()
{
    while (!m_items.empty()) {
        try {
            m_items.front().write();
        } catch (const std::exception &e) {
            m_failure = QString::fromUtf8(e.what());
            return m_failure;
        }
        // Removed only after it has succeeded, so a write that threw runs again from its
        // beginning.
        m_items.pop_front();
    }
    m_failure.reset();
    return std::nullopt;
}

QStringList PendingWrites::kept() const
{
    QStringList out;
    for (const Item &item : m_items)
        out << item.what;
    return out;
}

QString PendingWrites::reasonOf(const QString &failure)
{
    // The last separator counts, since the text before it may hold others.
    const qsizetype at = failure.lastIndexOf(QLatin1String(": "));
    return at < 0 ? failure : failure.mid(at + 2);
}
