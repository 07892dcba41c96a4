#pragma once

#include "db/box.h"
#include "models/device.h"
#include "util/json.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

// The commissioning record: what this tool last wrote to each monitor, kept in its own box
// ("commissioning", keyed by udid) beside the history. An integrator hands it over as the
// site's list of names and addresses, checks new monitors against it and re-applies a
// broken unit's configuration to its replacement.
namespace commissioning {

inline constexpr const char *kBox = "commissioning";

// The values that must be unique in a site, read from the configuration that was sent.
struct SiteValues {
    int64_t modbus = 0;              // 0: Modbus off
    std::optional<int64_t> bacnetId; // none when BACnet was not sent; 0 is no instance
    QString wifiIp;                  // static addresses only; "" under DHCP or without Wi-Fi
    QString ethernetIp;
    QString uplink; // "auto", "ethernet", "wifi", or "" when the monitor was not told
    bool operator==(const SiteValues &) const = default;
};

// What a configuration that was sent says about the site values; `hasEthernet` is whether
// the monitor has an Ethernet port (its section is sent either way).
SiteValues siteValues(const Json &sent, bool hasEthernet);

// The configuration as sent, without its passwords: the Wi-Fi passwords and the second
// broker's. `wifiPasswordSet` and `mqttPasswordSet` tell whether one was non-empty.
Json withoutPasswords(const Json &sent, bool *wifiPasswordSet, bool *mqttPasswordSet);

struct Record {
    QDateTime writtenAt;
    QString udid;
    QString model;
    QString sn;
    QString firmware;
    std::optional<QString> wifiMac;
    std::optional<QString> ethernetMac;
    QString project;
    QString name;
    QString profile;  // the profile the form was filled from; "" for none
    QString replaces; // the udid of the unit whose configuration was re-applied; "" for none
    QString config;   // the configuration sent, as compact JSON, without passwords
    bool wifiPasswordSet = false;
    bool mqttPasswordSet = false;
    SiteValues site;

    bool operator==(const Record &) const = default;
};

// The record of a write that has just succeeded: `sent` is the configuration as it went to
// the monitor (passwords included; they are dropped here).
Record recordOf(const ::Device &device, const QString &project, const QString &name, const QString &profile,
                const QString &replaces, const Json &sent, const QDateTime &at);

// Serialiser of Record, record type 2 (type byte 34). Field numbers it does not know are
// skipped, so a later version may add some.
class RecordAdapter : public ::RecordAdapter
{
public:
    static constexpr int kTypeId = 2;
    int typeId() const override { return kTypeId; }
    void write(BoxWriter &out, const std::any &value) const override;
    std::any read(BoxReader &in) const override;
};

// One value that another monitor of the record already has.
struct Clash {
    enum class Kind { Modbus, Bacnet, Ip };
    Kind kind;
    QString value;
    QString udid; // the monitor that has it
    QString name;
    QString project;
    bool operator==(const Clash &) const = default;
};

// The latest record of every monitor reduced to its site values, with a look-up from each
// value to the monitors that have it: a check costs a few hash look-ups, whatever the size.
class Index
{
public:
    // Adds or replaces the monitor's entry. A record that replaced another unit takes that
    // unit's values out of the check (the unit is gone), unless it is written again later.
    void put(const Record &record);
    void put(const QString &udid, const QString &name, const QString &project, const QString &replaces,
             const SiteValues &site);
    void clear();
    size_t size() const { return size_t(m_entries.size()); }
    bool contains(const QString &udid) const { return m_entries.contains(udid); }
    // The values of `values` that monitors other than `udid` and `ignored` already have:
    // Modbus address and BACnet instance within `project`, static addresses in any project.
    std::vector<Clash> clashes(const QString &udid, const QString &ignored, const QString &project,
                               const SiteValues &values) const;

private:
    struct Entry {
        QString name;
        QString project;
        SiteValues site;
        bool retired = false;
    };
    void unlink(const QString &udid, const Entry &e);
    void link(const QString &udid, const Entry &e);

    QHash<QString, Entry> m_entries;
    QMultiHash<QString, QString> m_modbus; // project + "\n" + address -> udid
    QMultiHash<QString, QString> m_bacnet; // project + "\n" + instance -> udid
    QMultiHash<QString, QString> m_ips;    // address -> udid
};

// Registers the record type and opens the box; throws Failure when it cannot be opened (a
// damaged tail is cut off on opening, as for every box).
void init(BoxStore &store);
void save(BoxStore &store, const Record &record, Durability durability = Durability::Buffered);
std::optional<Record> get(BoxStore &store, const QString &udid);
// Every readable record, in file order; call on the store's worker. A record that does not
// read is left out and printed, so that one bad record never hides the others. `cancelled`
// is looked at between records.
std::vector<Record> readAll(BoxStore &store, const std::function<bool()> &cancelled = {});
// The index of every readable record, read without the configurations' texts; on the
// store's worker.
Index readIndex(BoxStore &store, const std::function<bool()> &cancelled = {});

// The record of a running tool: the box and the index, opened and read on the store's worker
// as soon as it is made, so that neither the window nor a write waits for a long record.
// Nothing here ever stops a monitor from being configured: when the box cannot be opened the
// record is off, and that is printed.
class Log
{
public:
    explicit Log(BoxStore &store);
    Log(const Log &) = delete;
    Log &operator=(const Log &) = delete;

    // False until the index is read, and for good when the box could not be opened.
    bool ready() const;
    // Waits for the index (at most `waitMs`); false when the record is off.
    bool waitReady(int waitMs = 2000) const;
    // Writes the record and indexes it; throws Failure when it cannot be written (or, Synced,
    // put on the disk: it is then neither written nor indexed).
    void record(const Record &record, Durability durability = Durability::Buffered);
    bool has(const QString &udid) const;
    size_t size() const;
    std::vector<Clash> clashes(const QString &udid, const QString &ignored, const QString &project,
                               const SiteValues &values) const;
    BoxStore &store() { return m_store; }

private:
    enum class State { Loading, Ready, Off };
    BoxStore &m_store;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_loaded;
    State m_state = State::Loading;
    Index m_index;
};

} // namespace commissioning
