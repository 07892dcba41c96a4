/*
 * Holds at most one editor fill, tagged with its connection, until that connection's editor takes
 * it.
 */
#include "session/field_session.h"

void FieldSession::offerFill(EditorFill fill, int connection)
{
    m_fill = Pending{std::move(fill), connection};
    Q_EMIT fillOffered();
}

std::optional<EditorFill> FieldSession::takeFill(int connection)
{
    if (!m_fill || m_fill->connection > connection)
        return std::nullopt; // none, or one for a monitor not connected yet
    // Emptied before the check, so a fill for an earlier connection is dropped, too.
    const Pending pending = *std::exchange(m_fill, std::nullopt);
    if (pending.connection != connection)
        return std::nullopt;
    return pending.fill;
}
