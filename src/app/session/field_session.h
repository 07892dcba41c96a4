#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <cstdint>
#include <optional>
#include <variant>

// The profile a form was filled from, and the monitor number it was filled for.
struct AppliedProfile {
    uint32_t id = 0;
    int64_t number = 1;
    // False for a monitor that keeps the values it was written with from this profile: it
    // uses no number, and its write leaves the counter as it is.
    bool counts = true;
};

// The next editor is filled from a profile, numbered for that monitor when it is applied.
struct ProfileFill {
    uint32_t profileId = 0;
};

// The next editor is filled from a monitor's recorded configuration, to replace that unit.
struct RecordFill {
    QVariantMap values;     // editor values
    QString replaces;       // the recorded unit's udid
    QString name;           // its device name, for the message
    bool passwords = false; // the record had passwords set, which it does not keep
};

// The next editor is filled from a site plan: the row that matches its monitor, over the
// plan's profile.
struct PlanFill {
    uint32_t planId = 0;
};

// The plan row a form was filled from.
struct AppliedPlan {
    uint32_t planId = 0;
    uint32_t profileId = 0; // the plan's
    size_t index = 0; // in the plan's rows
    int row = 0;      // as the plan's file numbers it
    QString label;    // "Row 14: Level 2 - Room 204"
};

using EditorFill = std::variant<ProfileFill, RecordFill, PlanFill>;

// The last monitor written from a profile: the prompt offers to go on with the next one.
struct ProfileWrite {
    uint32_t profileId = 0;
    QString udid; // the monitor written, which the wait for the next one passes over
    uint32_t planId = 0; // the write came from this plan's row: the next monitor gets its own row
};

// Where the technician is in a site's work, across screens: what the connected monitor's
// editor is to be filled from, and the last write made from a profile. Each application
// context owns one; the demo's context has its own, so nothing done in the demo (a write,
// a re-apply) reaches the real session, and the offer made before the demo is there again
// when it ends.
class FieldSession : public QObject
{
    Q_OBJECT

public:
    // A fill for the editor of one connection (AppController::connection()); it replaces
    // any earlier one. A live editor of that connection takes it at once, else the editor
    // takes it when it loads.
    void offerFill(EditorFill fill, int connection);
    // The fill waiting for the editor of `connection`, once. One left for an earlier
    // connection is dropped (it was for another monitor); one for a later connection stays.
    std::optional<EditorFill> takeFill(int connection);
    bool hasFill(int connection) const { return m_fill && m_fill->connection == connection; }

    const std::optional<ProfileWrite> &lastProfileWrite() const { return m_lastProfileWrite; }
    void setLastProfileWrite(std::optional<ProfileWrite> write) { m_lastProfileWrite = std::move(write); }

Q_SIGNALS:
    void fillOffered();

private:
    struct Pending {
        EditorFill fill;
        int connection = 0;
    };
    std::optional<Pending> m_fill;
    std::optional<ProfileWrite> m_lastProfileWrite;
};
