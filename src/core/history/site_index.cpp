/*
 * Tells which monitors already hold a Modbus address, a BACnet instance or a static IP address
 * that another one is to be given. put() keeps each monitor's values in m_entries and files its
 * udid under each value in the maps, where clashes() looks them up. Entries and maps must stay in
 * step: old values are unlinked before an entry is overwritten, and clashes() goes back to the
 * entry for the name and project of each udid it finds.
 */
#include "site_index.h"

#include "commissioning.h"

#include <algorithm>
#include <tuple>

namespace commissioning {

namespace {

// The look-up key of a numbered value within a project.
QString key(const QString &project, int64_t n)
{
    // The line break keeps the two parts apart: project "A1" with 2 gives "A1\n2", and "A" with 12
    // gives "A\n12", where plain joining would make both "A12".
    return project + u'\n' + QString::number(n);
}

} // namespace

// Rebuilds the keys from the entry, so it must be given the values that were linked. Removing a
// pair that is not there does nothing, which covers a retired entry and one address used on both
// interfaces.
void Index::unlink(const QString &udid, const Entry &e)
{
    if (e.site.modbus != 0)
        m_modbus.remove(key(e.project, e.site.modbus), udid);
    if (e.site.bacnetId.value_or(0) != 0)
        m_bacnet.remove(key(e.project, *e.site.bacnetId), udid);
    for (const QString &ip : {e.site.wifiIp, e.site.ethernetIp}) {
        if (!ip.isEmpty())
            m_ips.remove(ip, udid);
    }
}

void Index::link(const QString &udid, const Entry &e)
{
    if (e.retired)
        return;
    if (e.site.modbus != 0)
        m_modbus.insert(key(e.project, e.site.modbus), udid);
    if (e.site.bacnetId.value_or(0) != 0)
        m_bacnet.insert(key(e.project, *e.site.bacnetId), udid);
    if (!e.site.wifiIp.isEmpty())
        m_ips.insert(e.site.wifiIp, udid);
    // One address on both interfaces is filed once; filed twice, the monitor would be reported
    // twice for it.
    if (!e.site.ethernetIp.isEmpty() && e.site.ethernetIp != e.site.wifiIp)
        m_ips.insert(e.site.ethernetIp, udid);
}

void Index::put(const Record &record)
{
    put(record.udid, record.name, record.project, record.replaces, record.site);
}

void Index::put(const QString &udid, const QString &name, const QString &project, const QString &replaces,
                const SiteValues &site)
{
    // The old values go first, or the monitor would still be found under an address it has left.
    if (const auto old = m_entries.constFind(udid); old != m_entries.constEnd())
        unlink(udid, *old);
    Entry e{name, project, site, false};
    link(udid, e);
    m_entries.insert(udid, std::move(e));
    if (!replaces.isEmpty()) {
        if (auto replaced = m_entries.find(replaces); replaced != m_entries.end() && !replaced->retired) {
            unlink(replaces, *replaced);
            replaced->retired = true;
        }
    }
}

void Index::reserve(size_t monitors)
{
    m_entries.reserve(qsizetype(monitors));
    m_modbus.reserve(qsizetype(monitors));
    m_bacnet.reserve(qsizetype(monitors));
    m_ips.reserve(qsizetype(monitors));
}

void Index::clear()
{
    m_entries.clear();
    m_modbus.clear();
    m_bacnet.clear();
    m_ips.clear();
}

std::vector<Clash> Index::clashes(const QString &udid, const QString &ignored, const QString &project,
                                  const SiteValues &values) const
{
    std::vector<Clash> out;
    const auto collect = [&](const QMultiHash<QString, QString> &map, const QString &k, Clash::Kind kind,
                             const QString &shown) {
        // Entries with an equal key are adjacent in a QMultiHash, so the walk can stop at the
        // first other key.
        for (auto it = map.constFind(k); it != map.cend() && it.key() == k; ++it) {
            if (*it == udid || (!ignored.isEmpty() && *it == ignored))
                continue;
            const Entry &e = m_entries[*it];
            out.push_back({kind, shown, *it, e.name, e.project, QString()});
        }
    };
    if (values.modbus != 0)
        collect(m_modbus, key(project, values.modbus), Clash::Kind::Modbus, QString::number(values.modbus));
    if (values.bacnetId.value_or(0) != 0)
        collect(m_bacnet, key(project, *values.bacnetId), Clash::Kind::Bacnet, QString::number(*values.bacnetId));
    if (!values.wifiIp.isEmpty())
        collect(m_ips, values.wifiIp, Clash::Kind::Ip, values.wifiIp);
    if (!values.ethernetIp.isEmpty() && values.ethernetIp != values.wifiIp)
        collect(m_ips, values.ethernetIp, Clash::Kind::Ip, values.ethernetIp);
    // The same order whatever the hash's order: by kind, then by monitor.
    std::sort(out.begin(), out.end(), [](const Clash &a, const Clash &b) {
        // The udid comes last to settle ties between monitors of the same name.
        return std::tie(a.kind, a.value, a.name, a.udid) < std::tie(b.kind, b.value, b.name, b.udid);
    });
    return out;
}

} // namespace commissioning
