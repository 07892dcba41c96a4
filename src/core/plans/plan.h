#pragma once

#include "history/site_index.h"
#include "plan_csv.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

struct Device;

// A site plan: the building's list of monitors as the integrator planned it (which room gets
// which name, Modbus address, BACnet instance and static addresses), attached to a profile
// that gives every other setting. Each row is matched to the monitor installed there when
// the form is filled from the plan, and keeps what was written to it.
namespace plans {

// The columns a plan is read by, as its header names them (any case, in any order).
namespace column {
inline constexpr const char *kName = "name";
inline constexpr const char *kProject = "project";
inline constexpr const char *kModbus = "modbus_address";
inline constexpr const char *kBacnet = "bacnet_instance";
inline constexpr const char *kWifiIp = "wifi_ip";
inline constexpr const char *kEthernetIp = "ethernet_ip";
inline constexpr const char *kMac = "mac";
inline constexpr const char *kSerial = "serial";
} // namespace column

enum class Status { Pending, Written, Failed, Skipped };

// What went to the monitor of a written row, and which monitor it was.
struct Written {
    QDateTime at = {};
    QString udid = {};
    QString model = {};
    QString sn = {};
    QString firmware = {};
    QString wifiMac = {};
    QString ethernetMac = {};
    QString name = {};
    QString project = {};
    commissioning::SiteValues site = {};
    bool operator==(const Written &) const = default;
};

struct Row {
    int row = 0; // its row in the file (the header is row 1), by which the technician knows it
    QString name;
    QString project; // "" for the profile's
    std::optional<int64_t> modbus;
    std::optional<int64_t> bacnetId;
    QString wifiIp; // "" for the profile's setting
    QString ethernetIp;
    QString mac;    // 12 upper-case hex digits, or the 6 that end the access point's name; "" for none
    QString serial; // as the monitor reports it; "" for none
    QStringList extra; // the values of the plan's other columns, in their order
    Status status = Status::Pending;
    QString failure; // why the last write from this row failed
    std::optional<Written> written;
    bool operator==(const Row &) const = default;
};

struct Plan {
    uint32_t id = 0;
    QString name; // the file's name without its folder, unless renamed
    uint32_t profileId = 0;
    QString profileName; // as it was when the plan was attached, for a profile deleted since
    QDateTime importedAt;
    QStringList extraColumns; // the header's other columns, as written
    std::vector<Row> rows;    // in plan order
    bool operator==(const Plan &) const = default;
};

// "Row 14: Level 2 - Room 204".
QString rowLabel(const Row &row);
// "pending", "written", "failed", "skipped": the as-built's words.
const char *statusName(Status status);

// What the profile says about the network the rows' static addresses must lie in.
struct Network {
    QString project = QStringLiteral("default"); // the profile's, for rows without one
    QString wifiSubmask;
    QString wifiGateway;
    QString wifiIp; // the profile's own static address, which tells the subnet without a gateway
    QString ethernetSubmask;
    QString ethernetGateway;
    QString ethernetIp;
    static Network ofProfile(const QVariantMap &values);
};

// Why one field of a row is refused.
struct Refusal {
    enum class Reason {
        Required,      // no name
        BadName,       // a control character or a line break
        OutOfRange,    // `detail`: the range, "1-255"
        NotNumber,     // not a whole number
        InvalidIp,     // not an IPv4 address
        NoSubnet,      // the profile has no submask for this interface
        NotInSubnet,   // `detail`: the subnet, "10.0.0.0/24"
        HostAddress,   // the subnet's own address, its broadcast address or the gateway
        InvalidMac,    // neither 12 nor 6 hex digits
        TooManyFields, // `detail`: how many the header has
        InPlan,        // `detail`: the row number that has the value already
        InRecord,      // `detail`: the monitor of the record that has it (its name), `other`: its udid
    };
    int row = 0;
    QString column; // as the plan's header names it: "modbus_address"
    Reason reason;
    QString value;
    QString detail;
    QString other;
    bool operator==(const Refusal &) const = default;
};

// The values of the commissioning record that monitors other than `udid` already have.
using RecordClashes = std::function<std::vector<commissioning::Clash>(
    const QString &udid, const QString &project, const commissioning::SiteValues &values)>;

// What an import gives before it is accepted: the good rows, and every refused one.
struct Import {
    Plan plan; // the rows that passed every check
    std::vector<Refusal> refusals; // by row, then column
    int refusedRows = 0;
};

// Reads the rows of a table as a plan against the profile's network and the record. A row
// refused keeps none of its values from the rows after it: of two rows with the same value,
// the later one is refused. `recordClashes` may be empty (no record).
std::variant<Import, FileProblem> importPlan(const CsvTable &table, const Network &network,
                                             const RecordClashes &recordClashes);

// The checks of one row changed by hand, against the plan's other rows (skipped ones too:
// they may be taken up again) and the record, where the monitor written from the row is
// not a clash. `row` is a row as the editor gives it: texts that are read as an import
// reads them.
struct RowText {
    QString name, project, modbus, bacnetId, wifiIp, ethernetIp, mac, serial;
};
std::variant<Row, std::vector<Refusal>> editRow(const Plan &plan, size_t index, const RowText &text,
                                                const Network &network, const RecordClashes &recordClashes);
RowText textOf(const Row &row);

// The project a row's monitor is written to: its own, else the profile's.
QString projectOf(const Row &row, const Network &network);

// Which row a monitor gets when its form is filled from the plan.
struct Match {
    enum class Kind {
        Row,            // `index` is the row to fill from
        AlreadyWritten, // this monitor was written from row `index`: it gets no second row
        Skipped,        // the row that names this monitor is marked skipped
        Taken,          // the row that names this monitor was written to another monitor
        None,           // no row is left for it
    };
    Kind kind = Kind::None;
    size_t index = 0;
    bool byIdentity = false; // the row names this monitor by its MAC or serial
    bool operator==(const Match &) const = default;
};

// The row whose MAC (the whole address, Wi-Fi or Ethernet, or the six hex digits that end
// the access point's name) or serial is the monitor's; else the first row of the plan that
// is neither written nor skipped and names no monitor.
Match match(const Plan &plan, const ::Device &device);

// A MAC as a plan gives it, reduced to its hex digits in upper case: 12 for a whole address,
// 6 for an access point's suffix; none for anything else.
std::optional<QString> normalMac(const QString &text);

// The editor values of a row: the name, the project when it has one, and each number or
// address it sets (an address switches that interface's DHCP off).
QVariantMap rowValues(const Row &row);

} // namespace plans
