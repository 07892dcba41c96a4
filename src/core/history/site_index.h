#pragma once

#include <QHash>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

// The site index: which monitor of the commissioning record holds which of the values that
// must be unique in a site.
namespace commissioning {

struct Record;

// The values that must be unique in a site, read from the configuration that was sent.
struct SiteValues {
    int64_t modbus = 0;              // 0: Modbus off
    std::optional<int64_t> bacnetId; // none when BACnet was not sent; 0 is no instance
    QString wifiIp;                  // static addresses only; "" under DHCP or without Wi-Fi
    QString ethernetIp;
    QString uplink; // "auto", "ethernet", "wifi", or "" when the monitor was not told
    bool operator==(const SiteValues &) const = default;
};

// One value that another monitor of the record already has.
struct Clash {
    enum class Kind { Modbus, Bacnet, Ip };
    Kind kind;
    QString value;
    QString udid; // the monitor that has it
    QString name;
    QString project;
    QString computer = {}; // in a shared site, the computer whose record it is; "" for this one's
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
    // Room for `monitors` entries, for an index built in one go.
    void reserve(size_t monitors);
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

} // namespace commissioning
