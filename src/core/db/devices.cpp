/*
 * Keeps one record per monitor in a box keyed by udid and reads the records back singly, in groups
 * or as one compact table. DeviceAdapter turns a Device into numbered fields and back; initDevice
 * registers it and opens the box, so it comes before the calls that save, read or delete. For long
 * histories readDeviceTable passes each encoded value to a DeviceTable, which packs the texts into
 * one shared buffer and keeps small rows that point into it. A value in the usual form is parsed
 * in place; another goes through BoxReader and the adapter, so both ways must agree on field
 * numbers and on which fields are required.
 */
#include "devices.h"

#include "util/failure.h"

#include <QTimeZone>
#include <algorithm>
#include <cstring>
#include <limits>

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

// The record type is checked before the cast, so a value of another kind ends as a record failure
// and not as a std::bad_any_cast.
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
    // The field count comes first, then each value behind its own number, so read() does not
    // depend on the order of the fields.
    out.writeByte(8);
    // The index here is the field number on disk. Changing the order would give records already
    // stored another meaning, and read() and kFieldOf follow the same numbering.
    const BoxValue fields[8] = {d.project, d.name, d.updatedAt.toLocalTime(), d.udid,
                                d.model,   d.sn,   textOrNull(d.wifiMac),     textOrNull(d.ethernetMac)};
    for (int i = 0; i < 8; ++i) {
        out.writeByte(uint8_t(i));
        out.writeValue(fields[i]);
    }
}

std::any DeviceAdapter::read(BoxReader &in) const
{
    // An unset entry is a field that was not in the record, which is told apart from one stored as
    // null.
    std::optional<BoxValue> fields[8];
    const int count = in.readByte();
    for (int i = 0; i < count; ++i) {
        const int number = in.readByte();
        BoxValue v = in.readValue();
        // A value with a number of 8 or more is dropped, but it has been read all the same: that
        // moves the reader on to the next field.
        if (number < 8)
            fields[number] = std::move(v);
    }
    // Fields 0 to 5 are required, and null counts as missing. Only the two hardware addresses, 6
    // and 7, may be absent or null; both cases become nullopt below.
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
    // The adapter goes in first, so that it is in place before a record of this box can be read or
    // written.
    store.registerAdapter(std::make_unique<DeviceAdapter>());
    store.openBox(QLatin1String(kDevicesBox));
}

void saveDevice(BoxStore &store, const QString &project, const QString &name, const ::Device &device,
                const QDateTime &at, Durability durability)
{
    Box &box = store.box(QLatin1String(kDevicesBox));
    // An invalid `at`, which is also the default argument, is replaced by the current time, so a
    // record saved here has a valid time.
    const Device record{project,      name,          at.isValid() ? at : QDateTime::currentDateTime(),
                        device.dudid, device.dmodel, device.dsn,
                        device.dmac,  device.dethmac};
    box.put(record.udid, BoxRecord{DeviceAdapter::kTypeId, record}, durability);
}

std::optional<Device> getDevice(BoxStore &store, const QString &udid)
{
    const auto value = store.box(QLatin1String(kDevicesBox)).get(udid);
    if (!value)
        return std::nullopt;
    return fromValue(*value);
}

// The result lines up with `udids`, with nullopt where there is no record. One stored value that
// is not a device record fails the whole call.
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
        // A key without a value is left out, where getDevices would keep a gap for it.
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

namespace db {

namespace {

// Little-endian, put together byte by byte, so `p` needs no alignment and the machine's byte order
// does not matter: 01 02 00 00 gives 1 + 2 * 256 = 513. The caller makes sure that four bytes are
// there.
uint32_t readU32(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return uint32_t(u[0]) | uint32_t(u[1]) << 8 | uint32_t(u[2]) << 16 | uint32_t(u[3]) << 24;
}

double readF64(const char *p)
{
    uint64_t bits = 0;
    // Starts from the last byte, the most significant one. The bits are then copied into the
    // double, as a pointer cast would break the aliasing rules.
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | uint8_t(p[i]);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

void writeU32(std::string &out, uint32_t v)
{
    const char bytes[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    out.append(bytes, 4);
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool validUtf8(const unsigned char *s, size_t n)
{
    size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t extra;
        uint32_t cp;
        // C0 and C1 could only start overlong forms and 80 to BF are continuation bytes, so none
        // of them may lead a character. This also spares two-byte forms a range check later: the
        // smallest, C2 80, is already U+0080.
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // The bytes left include the lead byte, so `extra` of them is one too few: a three-byte
        // form with 2 bytes left gives 2 <= 2 and is refused before anything past the end is read.
        if (n - i <= extra)
            return false;
        for (size_t k = 1; k <= extra; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E2 82 AC starts with 2, becomes 0x82 and ends
            // as 0x20AC.
            cp = cp << 6 | (s[i + k] & 0x3F);
        }
        // The lead byte alone does not rule these out: E0 80 80 decodes to 0, an overlong form,
        // and ED A0 80 to the surrogate 0xD800.
        if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += extra + 1;
    }
    return true;
}

// Stands in the place of a length for a null text, so that null and the empty text (length 0) stay
// distinct.
constexpr uint32_t kNullText = ~uint32_t(0);

// The table's text fields by stored field number (2 is the time).
constexpr int kFieldOf[8] = {DeviceTable::Project, DeviceTable::Name,       -1,
                             DeviceTable::Udid,    DeviceTable::Model,      DeviceTable::Sn,
                             DeviceTable::WifiMac, DeviceTable::EthernetMac};

} // namespace

// readDeviceTable reserves by the size of the file, which can be more than the rows and texts
// need. heldBytes() counts capacity, so the surplus would show there too.
void DeviceTable::shrink()
{
    m_rows.shrink_to_fit();
    m_texts.shrink_to_fit();
}

void DeviceTable::reserve(size_t rows, size_t textBytes)
{
    m_rows.reserve(rows);
    m_texts.reserve(textBytes);
}

// The record as this tool writes it, read without building QStrings; anything unusual
// (another value type, bad UTF-8, a missing field) goes the full way, which also gives
// the same failures as getDevice.
bool DeviceTable::appendFast(const char *value, qsizetype size)
{
    const char *p = value;
    const char *end = value + size;
    if (size < 2 || uint8_t(p[0]) != 33)
        return false;
    const int count = uint8_t(p[1]);
    p += 2;
    // These views point into `value`. The table itself is not touched until every check has
    // passed, so a false return leaves it as it was and append() can decode the same value again.
    std::string_view texts[kTextFields];
    bool present[kTextFields] = {};
    bool textNull[kTextFields] = {};
    std::optional<std::pair<double, bool>> time;
    for (int i = 0; i < count; ++i) {
        if (end - p < 2)
            return false;
        const int number = uint8_t(p[0]);
        const int type = uint8_t(p[1]);
        p += 2;
        // The time maps to -1 and an unknown number to -2; both fail the `field >= 0` tests, so
        // neither is used as an index.
        const int field = number < 8 ? kFieldOf[number] : -2;
        switch (type) {
        case 0: // null
            if (field >= 0) {
                present[field] = true;
                textNull[field] = true;
            } else if (number == 2) {
                // A null time is left to the full way, which reports it as a missing field.
                return false;
            }
            break;
        case 4: { // text
            if (end - p < 4)
                return false;
            const uint32_t n = readU32(p);
            p += 4;
            // The length is compared with the bytes left first, so that the UTF-8 check cannot run
            // past the end of the value.
            if (uint64_t(end - p) < n || !validUtf8(reinterpret_cast<const unsigned char *>(p), n))
                return false;
            if (number == 2)
                return false;
            if (field >= 0) {
                texts[field] = std::string_view(p, n);
                present[field] = true;
                textNull[field] = false;
            }
            p += n;
            break;
        }
        case 16:
        case 18: { // date-time, local or flagged
            // Eight bytes of milliseconds as a double; type 18 has one more byte, and a value
            // other than 0 there marks the time as UTC.
            const qsizetype n = type == 18 ? 9 : 8;
            if (end - p < n)
                return false;
            if (number == 2)
                time = std::pair(readF64(p), type == 18 && p[8] != 0);
            else if (number < 8)
                return false;
            p += n;
            break;
        }
        default:
            return false;
        }
    }
    if (!time)
        return false;
    // The same required fields as in DeviceAdapter::read. A missing hardware address is no
    // obstacle and is stored as null.
    for (int f : {Project, Name, Udid, Model, Sn}) {
        if (!present[f] || textNull[f])
            return false;
    }
    // A damaged time (its frame's checksum intact) costs the row its time, not the list.
    const bool timeKnown = time->first >= -9.2233720368547758e18 && time->first < 9.2233720368547758e18;
    // The bounds are -2^63 and 2^63, the upper one excluded because it no longer fits an int64_t.
    // A NaN fails both comparisons. Without this test the cast would be undefined for such values.
    // The position is taken before the texts are appended, so it marks the start of this row's
    // block.
    Row row{timeKnown ? int64_t(time->first) : std::numeric_limits<qint64>::min(), m_texts.size(), time->second,
            !timeKnown};
    // A row's block is seven lengths, 28 bytes, followed by the texts in the same order without
    // separators. textAt() finds a text by adding up the lengths before it.
    for (int f = 0; f < kTextFields; ++f)
        writeU32(m_texts, present[f] && !textNull[f] ? uint32_t(texts[f].size()) : kNullText);
    for (int f = 0; f < kTextFields; ++f)
        m_texts.append(texts[f]);
    m_rows.push_back(row);
    return true;
}

// Writes the same block layout as appendFast, from a decoded record. The UTF-8 forms are kept in
// `texts` because the lengths have to be written before the bytes.
void DeviceTable::appendDevice(const Device &d)
{
    Row row{d.updatedAt.toMSecsSinceEpoch(), m_texts.size(), d.updatedAt.timeSpec() == Qt::UTC, false};
    QByteArray texts[kTextFields];
    const std::optional<QString> fields[kTextFields] = {d.project, d.name,    d.udid,       d.model,
                                                        d.sn,      d.wifiMac, d.ethernetMac};
    for (int f = 0; f < kTextFields; ++f) {
        if (fields[f])
            texts[f] = fields[f]->toUtf8();
        writeU32(m_texts, fields[f] ? uint32_t(texts[f].size()) : kNullText);
    }
    for (int f = 0; f < kTextFields; ++f)
        m_texts.append(texts[f].constData(), size_t(texts[f].size()));
    m_rows.push_back(row);
}

void DeviceTable::append(const char *value, qsizetype size, const AdapterLookup &adapters)
{
    if (appendFast(value, size))
        return;
    BoxReader reader(value, size, adapters);
    appendDevice(fromValue(reader.readValue()));
}

// The view points into the table's buffer: append(), reserve() and shrink() may move that buffer
// and leave the view dangling. Sorting does not touch it.
std::string_view DeviceTable::utf8(size_t row, Field field) const
{
    return textAt(m_rows[row].pos, field);
}

// Takes a position instead of a row number because the comparison in sortNewestFirst has only Row
// values at hand, while their places in m_rows are changing.
std::string_view DeviceTable::textAt(uint64_t pos, Field field) const
{
    const char *start = m_texts.data() + pos;
    // The texts begin after the 28 bytes of lengths. With a Project of 5 bytes and a Name of 3,
    // Udid starts at 28 + 5 + 3 = 36. A null text takes up no bytes, so its marker must not be
    // added as a length.
    size_t skip = kTextFields * 4;
    for (int f = 0; f < field; ++f) {
        const uint32_t n = readU32(start + f * 4);
        skip += n == kNullText ? 0 : n;
    }
    const uint32_t n = readU32(start + field * 4);
    return n == kNullText ? std::string_view() : std::string_view(start + skip, n);
}

bool DeviceTable::isNull(size_t row, Field field) const
{
    return readU32(rowStart(row) + field * 4) == kNullText;
}

QString DeviceTable::text(size_t row, Field field) const
{
    const std::string_view bytes = utf8(row, field);
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

Device DeviceTable::device(size_t row) const
{
    // Looked up once per process, so a change of the system's time zone while the program runs is
    // not seen here.
    static const QTimeZone local = QTimeZone::systemTimeZone();
    auto optional = [&](Field f) { return isNull(row, f) ? std::nullopt : std::optional(text(row, f)); };
    const Row &r = m_rows[row];
    return {text(row, Project),
            text(row, Name),
            r.timeUnknown ? QDateTime()
            : r.utc       ? QDateTime::fromMSecsSinceEpoch(r.updatedMs, Qt::UTC)
                          : QDateTime::fromMSecsSinceEpoch(r.updatedMs, local),
            text(row, Udid),
            text(row, Model),
            text(row, Sn),
            optional(WifiMac),
            optional(EthernetMac)};
}

void DeviceTable::sortNewestFirst()
{
    // Only the rows move; the texts stay where they are, as each row carries its position.
    // Comparing udids gives rows of equal time a fixed order, among them those whose time is
    // unknown, which all share the smallest value.
    std::sort(m_rows.begin(), m_rows.end(), [this](const Row &a, const Row &b) {
        if (a.updatedMs != b.updatedMs)
            return a.updatedMs > b.updatedMs;
        return textAt(a.pos, Udid) < textAt(b.pos, Udid);
    });
}

DeviceTable readDeviceTable(BoxStore &store, const std::function<bool()> &cancelled)
{
    Box &box = store.box(QLatin1String(kDevicesBox));
    DeviceTable table;
    // Serves as a generous estimate of the text bytes, so that the buffer need not be moved again
    // and again while it grows.
    const qint64 fileSize = box.writePosition();
    table.reserve(box.size(), size_t(fileSize));
    const AdapterLookup adapters = store.adapterLookup();
    box.readAllValues([&](size_t position, const char *value, qsizetype size) {
        // Asked at positions that are multiples of 4096, which keeps the cost per record low.
        // Returning false ends the pass, and the rows added so far are still returned.
        if (cancelled && position % 4096 == 0 && cancelled())
            return false;
        table.append(value, size, adapters);
        return true;
    });
    table.shrink();
    return table;
}

} // namespace db
