#include "devices.h"

#include "util/failure.h"

namespace db {

namespace {

[[noreturn]] void fail(const QString &message)
{
    throw Failure(Failure::Kind::Record, message);
}

QString requiredText(const BoxValue &v, int field)
{
    if (const auto *s = std::get_if<QString>(&v))
        return *s;
    fail(QStringLiteral("Stored device field %1 is not a text").arg(field));
}

std::optional<QString> optionalText(const BoxValue &v, int field)
{
    if (std::holds_alternative<std::nullptr_t>(v))
        return std::nullopt;
    return requiredText(v, field);
}

BoxValue textOrNull(const std::optional<QString> &s)
{
    return s ? BoxValue(*s) : BoxValue(nullptr);
}

Device fromValue(const BoxValue &value)
{
    const auto *record = std::get_if<BoxRecord>(&value);
    if (!record || record->typeId != DeviceAdapter::kTypeId)
        fail(QStringLiteral("Stored history entry is not a device record"));
    return std::any_cast<Device>(record->value);
}

} // namespace

void DeviceAdapter::write(BoxWriter &out, const std::any &value) const
{
    const Device &d = std::any_cast<const Device &>(value);
    out.writeByte(8);
    const BoxValue fields[8] = {d.project, d.name, d.updatedAt.toLocalTime(), d.udid, d.model, d.sn,
                                textOrNull(d.wifiMac), textOrNull(d.ethernetMac)};
    for (int i = 0; i < 8; ++i) {
        out.writeByte(uint8_t(i));
        out.writeValue(fields[i]);
    }
}

std::any DeviceAdapter::read(BoxReader &in) const
{
    std::optional<BoxValue> fields[8];
    const int count = in.readByte();
    for (int i = 0; i < count; ++i) {
        const int number = in.readByte();
        BoxValue v = in.readValue();
        if (number < 8)
            fields[number] = std::move(v);
    }
    for (int i = 0; i < 6; ++i) {
        if (!fields[i] || std::holds_alternative<std::nullptr_t>(*fields[i]))
            fail(QStringLiteral("Stored device field %1 is missing").arg(i));
    }
    Device d;
    d.project = requiredText(*fields[0], 0);
    d.name = requiredText(*fields[1], 1);
    const auto *at = std::get_if<QDateTime>(&*fields[2]);
    if (!at)
        fail(QStringLiteral("Stored device field 2 is not a date-time"));
    d.updatedAt = *at;
    d.udid = requiredText(*fields[3], 3);
    d.model = requiredText(*fields[4], 4);
    d.sn = requiredText(*fields[5], 5);
    d.wifiMac = fields[6] ? optionalText(*fields[6], 6) : std::nullopt;
    d.ethernetMac = fields[7] ? optionalText(*fields[7], 7) : std::nullopt;
    return d;
}

void initDevice(BoxStore &store)
{
    store.registerAdapter(std::make_unique<DeviceAdapter>());
    store.openBox(QLatin1String(kDevicesBox));
}

void saveDevice(BoxStore &store, const QString &project, const QString &name, const ::Device &device)
{
    Box &box = store.box(QLatin1String(kDevicesBox));
    const Device record{project, name, QDateTime::currentDateTime(), device.dudid, device.dmodel, device.dsn,
                        device.dmac, device.dethmac};
    box.put(record.udid, BoxRecord{DeviceAdapter::kTypeId, record});
}

std::optional<Device> getDevice(BoxStore &store, const QString &udid)
{
    const auto value = store.box(QLatin1String(kDevicesBox)).get(udid);
    if (!value)
        return std::nullopt;
    return fromValue(*value);
}

std::vector<std::optional<Device>> getDevices(BoxStore &store, const std::vector<QString> &udids)
{
    // One pass over the file in offset order instead of a seek per record.
    const std::vector<BoxKey> keys(udids.begin(), udids.end());
    const auto values = store.box(QLatin1String(kDevicesBox)).getMany(keys);
    std::vector<std::optional<Device>> out;
    out.reserve(values.size());
    for (const auto &value : values)
        out.push_back(value ? std::optional(fromValue(*value)) : std::nullopt);
    return out;
}

std::vector<Device> listDevices(BoxStore &store)
{
    Box &box = store.box(QLatin1String(kDevicesBox));
    std::vector<Device> out;
    const auto values = box.getMany(box.keys());
    out.reserve(values.size());
    for (const auto &value : values) {
        if (value)
            out.push_back(fromValue(*value));
    }
    return out;
}

void deleteDevice(BoxStore &store, const QString &udid)
{
    store.box(QLatin1String(kDevicesBox)).remove(udid);
}

} // namespace db
