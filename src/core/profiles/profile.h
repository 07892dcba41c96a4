#pragma once

#include "util/json.h"

#include <QString>
#include <QVariantMap>
#include <cstdint>
#include <optional>
#include <variant>

// A profile: a named set of editor values that many monitors share, with the values that
// differ per monitor given as numbered sequences. Stored and exported as one JSON object:
//
//   {"schemaVersion": 1, "name": "Level 2",
//    "values": {"ssid": "site", "modbusRate": 9600, ...},          editor field names
//    "numbering": {"next": 1,                                      the next monitor's number n
//                  "deviceName": "Level 2 - {n:03}",               {n} or {n:0W}, zero-padded
//                  "modbus": {"start": 10, "step": 1},             start + (n - 1) * step
//                  "bacnetId": {"start": 1000, "step": 1},
//                  "wifiIp": {"start": "10.0.0.20", "step": 1},    within the values' submask
//                  "ethernetIp": {"start": "10.0.1.20", "step": 1}},
//    "passwords": {"password": "...", "mqttPassword": "..."}}      exports only, when asked
//
// Members this version does not know are kept as they came, at every level, and written
// back on export. A file of a later schema version is kept whole and is read-only.
namespace profiles {

inline constexpr int64_t kSchemaVersion = 1;
// The numbers a profile counts monitors with: from 1 to the last one a reader takes.
inline constexpr int64_t kLastNumber = INT32_MAX;
// Members this version does not know, counted with every value inside them, that one
// profile may carry: enough for a later version's additions, and no reason to hold the
// window up with a file of a hundred thousand.
inline constexpr int kMaxUnknownValues = 256;
// The longest profile name, in characters.
inline constexpr int kMaxNameLength = 100;

struct Sequence {
    int64_t start = 1;
    int64_t step = 1;
    bool operator==(const Sequence &) const = default;
};

struct AddressSequence {
    QString start; // an IPv4 address
    int64_t step = 1;
    bool operator==(const AddressSequence &) const = default;
};

struct Numbering {
    int64_t next = 1;
    // Monitor number kLastNumber has been written: there is no next number until the
    // numbering is set again.
    bool exhausted = false;
    QString deviceName; // "" when the name is not numbered
    std::optional<Sequence> modbus;
    std::optional<Sequence> bacnetId;
    std::optional<AddressSequence> wifiIp;
    std::optional<AddressSequence> ethernetIp;
    bool operator==(const Numbering &) const = default;
};

// Why an import was refused or a numbered value could not be made. `member` names the
// member (dotted path) or the field; `range` the allowed values, for the message.
// A file beyond the reader's bounds is TooLarge, TooDeep or TooManyValues, with the bound
// in `range`.
struct Problem {
    enum class Kind {
        NotJson,
        WrongType,
        Missing,
        OutOfRange,
        NotInSubnet,
        TooManyUnknown, // `range`: the bound
        BadName,        // control or direction characters, nothing visible, or too long
        Exhausted,      // the numbering has given its last number
        TooLarge,
        TooDeep,
        TooManyValues,
    };
    Kind kind;
    QString member;
    QString range;
    bool operator==(const Problem &) const = default;
};

struct Profile {
    QString name;
    QVariantMap values; // field name to value, of the kinds SetupState::setValue takes
    Numbering numbering;
    QVariantMap passwords; // only while importing or exporting; never stored
    int64_t schemaVersion = kSchemaVersion;
    Json raw = Json::object(); // the object as read, for the members not known here

    bool readOnly() const { return schemaVersion > kSchemaVersion; }
    // The object to store or export; passwords only when asked.
    Json toJson(bool withPasswords = false) const;
    // Reads a stored or imported object. A later schema version is kept whole after only
    // its name and version are read.
    static std::variant<Profile, Problem> fromJson(const Json &object);
    // Reads a profile's text, within json::kFileLimits.
    static std::variant<Profile, Problem> fromText(const QByteArray &text);
};

// Why `name` cannot name a profile: empty, longer than kMaxNameLength, holding a control
// character or a direction override, embedding or isolate, or no visible character at all.
// None when it can.
std::optional<Problem> nameProblem(const QString &name);
// The top-level "name" of a profile's text, even one that does not read as a profile (its
// first kMaxNameLength characters); "" when there is none.
QString nameInText(const QByteArray &text);

// Reads the profile file at `path` as an import does: no more of it than the limits allow,
// then fromText. A file that cannot be opened gives nullopt.
std::optional<std::variant<Profile, Problem>> readProfileFile(const QString &path);

// The editor fields a profile holds: every field but the monitor's own name (numbered
// instead) and the passwords (kept in the system's secret store).
const QStringList &profileFields();
const QStringList &passwordFields();

// The fields the profile sets for monitor number `numbering.next`: its values with the
// numbered ones put in. A numbered value outside its range stops with the problem.
std::variant<QVariantMap, Problem> valuesForNext(const Profile &profile);

// "{n}" and "{n:0W}" (W from 1 to 9) in `pattern` replaced by n.
QString numberedName(const QString &pattern, int64_t n);

} // namespace profiles
