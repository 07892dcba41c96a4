#pragma once

#include "db/box.h"
#include "models/device.h"
#include "site_index.h"
#include "util/json.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

// The commissioning record: what this tool last wrote to each monitor, kept in its own box
// ("commissioning", keyed by udid) beside the history. An integrator hands it over as the
// site's list of names and addresses, checks new monitors against it and re-applies a
// broken unit's configuration to its replacement.
namespace commissioning {

inline constexpr const char *kBox = "commissioning";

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
    // The site plan and its row (as the plan's file numbers it) the form was filled from; 0
    // for none, and in every record written before plans.
    int64_t planId = 0;
    int64_t planRow = 0;

    bool operator==(const Record &) const = default;
};

// The record of a write that has just succeeded: `sent` is the configuration as it went to
// the monitor (passwords included; they are dropped here).
Record recordOf(const ::Device &device, const QString &project, const QString &name, const QString &profile,
                const QString &replaces, const Json &sent, const QDateTime &at);

// Serialiser of Record, record type 2 (type byte 34). Field numbers it does not know are
// skipped, so a later version may add some. One made `light` reads only what an index of
// many records needs: the configuration's text, the profile, the firmware, the model and the
// hardware addresses are left empty.
class RecordAdapter : public ::RecordAdapter
{
public:
    RecordAdapter() = default;
    explicit RecordAdapter(bool light) : m_light(light) {}
    static constexpr int kTypeId = 2;
    int typeId() const override { return kTypeId; }
    void write(BoxWriter &out, const std::any &value) const override;
    std::any read(BoxReader &in) const override;

private:
    bool m_light = false;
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

} // namespace commissioning
