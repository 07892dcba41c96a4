#pragma once

#include "box.h"
#include "models/device.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

namespace db {

// A configured monitor as the history remembers it. Not the same record as the identity
// ::Device read from the monitor, from which it is filled.
struct Device {
    QString project;
    QString name;
    QDateTime updatedAt; // local time of the last save
    QString udid;
    QString model;
    QString sn;
    std::optional<QString> wifiMac;
    std::optional<QString> ethernetMac;

    bool operator==(const Device &) const = default;
};

// Serialiser of db::Device, record type 1 (type byte 33).
class DeviceAdapter : public RecordAdapter
{
public:
    static constexpr int kTypeId = 1;
    int typeId() const override { return kTypeId; }
    void write(BoxWriter &out, const std::any &value) const override;
    std::any read(BoxReader &in) const override;
    bool operator==(const DeviceAdapter &other) const { return typeId() == other.typeId(); }
};

inline constexpr const char *kDevicesBox = "devices";

// The history of configured monitors in the box "devices", keyed by udid.
void initDevice(BoxStore &store);
void saveDevice(BoxStore &store, const QString &project, const QString &name, const ::Device &device);
std::optional<Device> getDevice(BoxStore &store, const QString &udid);
// Several records at once, in the order asked; none where a udid has no record.
std::vector<std::optional<Device>> getDevices(BoxStore &store, const std::vector<QString> &udids);
std::vector<Device> listDevices(BoxStore &store); // in key (udid) order
void deleteDevice(BoxStore &store, const QString &udid);

} // namespace db
