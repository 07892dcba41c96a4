#pragma once

#include "box.h"
#include "models/device.h"

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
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

// Many stored records held compactly, for long histories: each record's texts as UTF-8 in
// one shared buffer and its time as an integer, about the size of the record on disk.
// Fields are decoded when asked for.
class DeviceTable
{
public:
    enum Field { Project, Name, Udid, Model, Sn, WifiMac, EthernetMac, kTextFields };

    size_t size() const { return m_rows.size(); }
    bool empty() const { return m_rows.empty(); }
    // Milliseconds since 1970 UTC of `updatedAt`; the earliest there is when timeKnown() is
    // false, so that such rows come last.
    qint64 updatedMs(size_t row) const { return m_rows[row].updatedMs; }
    // False when the stored time is no instant (not a number, infinite, or beyond the range
    // of a date-time): the rest of the record reads as usual.
    bool timeKnown(size_t row) const { return !m_rows[row].timeUnknown; }
    std::string_view utf8(size_t row, Field field) const; // null reads as empty
    bool isNull(size_t row, Field field) const;
    QString text(size_t row, Field field) const;
    // `updatedAt` is an invalid date-time when the time is not known.
    Device device(size_t row) const;

    // Adds the record whose encoded value (type byte and data) is given; fails as reading
    // it with getDevice would.
    void append(const char *value, qsizetype size, const AdapterLookup &adapters);
    // Newest first; records of the same time by udid.
    void sortNewestFirst();
    // Bytes held, for the memory budget.
    size_t heldBytes() const { return m_rows.capacity() * sizeof(Row) + m_texts.capacity(); }
    void reserve(size_t rows, size_t textBytes);
    void shrink();

private:
    struct Row {
        qint64 updatedMs;
        uint64_t pos : 62; // into m_texts: kTextFields lengths (uint32, ~0 for null), then the bytes
        uint64_t utc : 1;
        uint64_t timeUnknown : 1;
    };
    bool appendFast(const char *value, qsizetype size);
    void appendDevice(const Device &d);
    const char *rowStart(size_t row) const { return m_texts.data() + m_rows[row].pos; }
    std::string_view textAt(uint64_t pos, Field field) const;

    std::vector<Row> m_rows;
    std::string m_texts;
};

// Reads the records of the history off the caller's thread: call on the store's worker.
// `cancelled` is looked at between records; the table is then incomplete.
DeviceTable readDeviceTable(BoxStore &store, const std::function<bool()> &cancelled = {});

// The history of configured monitors in the box "devices", keyed by udid.
void initDevice(BoxStore &store);
// `at` is when the monitor took its configuration; none is now. `durability` Synced for the
// record of a monitor write, which returns only once it is on the disk.
void saveDevice(BoxStore &store, const QString &project, const QString &name, const ::Device &device,
                const QDateTime &at = {}, Durability durability = Durability::Buffered);
std::optional<Device> getDevice(BoxStore &store, const QString &udid);
// Several records at once, in the order asked; none where a udid has no record.
std::vector<std::optional<Device>> getDevices(BoxStore &store, const std::vector<QString> &udids);
std::vector<Device> listDevices(BoxStore &store); // in key (udid) order
void deleteDevice(BoxStore &store, const QString &udid);

} // namespace db
