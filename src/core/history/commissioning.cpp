/*
 * Builds a record from the configuration sent to a monitor, stores it as numbered fields in a box
 * and reads it back. recordOf() strips the passwords and extracts the site values before anything
 * reaches save(). RecordAdapter writes and reads the field format; readIndex() has a second,
 * faster decoder of the same bytes and falls back to the adapter when that one declines. A change
 * to the fields or their types therefore has to be made in the enum, the adapter and the fast
 * decoder together.
 */
#include "commissioning.h"

#include "db/box_codec.h"
#include "util/failure.h"
#include "util/stdout_line.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace commissioning {

namespace {

// Being noreturn, it lets the field readers below end on a call to it without a return value.
[[noreturn]] void fail(const QString &message)
{
    throw Failure(Failure::Kind::Record, message);
}

const Json *objectMember(const Json &object, const char *key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    // The pointer leads into `object` itself, so it holds only while that lives and is not
    // changed.
    return it != object.end() && it->is_object() ? &*it : nullptr;
}

QString textMember(const Json *object, const char *key)
{
    // Null is accepted so that the result of objectMember() can be passed on unchecked.
    if (!object)
        return {};
    const auto it = object->find(key);
    return it != object->end() && it->is_string() ? json::toQString(it->get<std::string>()) : QString();
}

QString staticAddress(const Json &sent, const char *section)
{
    // Follows section, "static", "ip"; a level that is missing or of another type gives an empty
    // text.
    const Json *s = objectMember(sent, section);
    return textMember(s ? objectMember(*s, "static") : nullptr, "ip");
}

// The fields of a stored record, by number. New fields take new numbers; a number is never
// used for another meaning.
enum FieldNumber {
    WrittenAt,
    Udid,
    Model,
    Sn,
    Firmware,
    WifiMac,
    EthernetMac,
    Project,
    Name,
    ProfileName,
    Replaces,
    Config,
    WifiPasswordSet,
    MqttPasswordSet,
    Modbus,
    BacnetId,
    WifiIp,
    EthernetIp,
    Uplink,
    PlanId,
    PlanRow,
    // Not a field but their count, 21: it sizes the arrays below and is the count byte of a
    // written record.
    kFields
};

BoxValue textOrNull(const std::optional<QString> &s)
{
    return s ? BoxValue(*s) : BoxValue(nullptr);
}

QString text(const std::optional<BoxValue> &v, int field, bool required)
{
    // An absent field and a stored null mean the same. A value of another type fails even when the
    // field is not required.
    if (!v || std::holds_alternative<std::nullptr_t>(*v)) {
        if (required)
            fail(QStringLiteral("Stored commissioning field %1 is missing").arg(field));
        return {};
    }
    if (const auto *s = std::get_if<QString>(&*v))
        return *s;
    fail(QStringLiteral("Stored commissioning field %1 is not a text").arg(field));
}

std::optional<QString> optionalText(const std::optional<BoxValue> &v, int field)
{
    if (!v || std::holds_alternative<std::nullptr_t>(*v))
        return std::nullopt;
    // Null is already ruled out, so `required` cannot fail here; only a wrong type can.
    return text(v, field, true);
}

std::optional<int64_t> integer(const std::optional<BoxValue> &v, int field)
{
    if (!v || std::holds_alternative<std::nullptr_t>(*v))
        return std::nullopt;
    if (const auto *i = std::get_if<int64_t>(&*v))
        return *i;
    // Both number types are taken, since the format stores integers as doubles too; a fraction is
    // cut off, so 12.9 gives 12.
    if (const auto *d = std::get_if<double>(&*v))
        return int64_t(*d);
    fail(QStringLiteral("Stored commissioning field %1 is not a number").arg(field));
}

bool flag(const std::optional<BoxValue> &v)
{
    // More lenient than the other readers: an absent, null or non-boolean value counts as false.
    const auto *b = v ? std::get_if<bool>(&*v) : nullptr;
    return b && *b;
}

Record fromValue(const BoxValue &value)
{
    // The type number is compared before the cast, so a record of another type gives a clear
    // message rather than a bad cast.
    const auto *record = std::get_if<BoxRecord>(&value);
    if (!record || record->typeId != RecordAdapter::kTypeId)
        fail(QStringLiteral("Stored commissioning entry is not a commissioning record"));
    return std::any_cast<Record>(record->value);
}

} // namespace

SiteValues siteValues(const Json &sent, bool hasEthernet)
{
    SiteValues v;
    if (const auto it = sent.find("dmodbus"); it != sent.end() && it->is_number_integer())
        v.modbus = it->get<int64_t>();
    if (const Json *bacnet = objectMember(sent, "bacnet")) {
        const auto id = bacnet->find("dbacnet_id");
        // Two cases stay apart: without a "bacnet" section the id is none, while a section without
        // an integer id gives 0.
        v.bacnetId = id != bacnet->end() && id->is_number_integer() ? id->get<int64_t>() : 0;
    }
    v.wifiIp = staticAddress(sent, "dwifi");
    if (hasEthernet)
        v.ethernetIp = staticAddress(sent, "dethernet");
    const auto preferred = sent.find("preferred_connection");
    if (preferred != sent.end() && preferred->is_number_integer()) {
        static const char *names[] = {"auto", "ethernet", "wifi"};
        const int64_t n = preferred->get<int64_t>();
        // 0, 1 and 2 become "auto", "ethernet" and "wifi"; another number is kept as its digits,
        // so 7 gives "7".
        v.uplink = n >= 0 && n <= 2 ? QLatin1String(names[n]) : QString::number(n);
    } else if (!hasEthernet) {
        v.uplink = QStringLiteral("wifi"); // its only way out
    }
    return v;
}

Json withoutPasswords(const Json &sent, bool *wifiPasswordSet, bool *mqttPasswordSet)
{
    // Works on a copy, so `sent` keeps its passwords.
    Json out = sent;
    bool wifi = false;
    bool mqtt = false;
    if (auto w = out.find("dwifi"); w != out.end() && w->is_object()) {
        if (auto p = w->find("passwords"); p != w->end()) {
            if (p->is_object()) {
                for (const auto &[ssid, entry] : p->items()) {
                    // Only an object whose "plaintext" is exactly "" counts as no password. An
                    // entry of any other shape counts as one, so the flag errs towards "set".
                    if (!entry.is_object() || !entry.contains("plaintext") || entry["plaintext"] != "")
                        wifi = true;
                }
            } else if (!p->is_null()) {
                wifi = true;
            }
            // Erased whatever its shape, so that nothing unexpected under this key reaches the
            // record.
            w->erase(p);
        }
    }
    if (auto m = out.find("dmqtt2nd"); m != out.end() && m->is_object()) {
        if (auto p = m->find("password"); p != m->end()) {
            // Looked at before the erase, which invalidates `p`.
            mqtt = !(p->is_null() || *p == "");
            m->erase(p);
        }
    }
    if (wifiPasswordSet)
        *wifiPasswordSet = wifi;
    if (mqttPasswordSet)
        *mqttPasswordSet = mqtt;
    return out;
}

Record recordOf(const ::Device &device, const QString &project, const QString &name, const QString &profile,
                const QString &replaces, const Json &sent, const QDateTime &at)
{
    Record r;
    r.writtenAt = at;
    r.udid = device.dudid;
    r.model = device.dmodel;
    r.sn = device.dsn;
    r.firmware = device.dfwv;
    // An empty address is stored as none; the Ethernet address is already optional in the device.
    r.wifiMac = device.dmac.isEmpty() ? std::nullopt : std::optional(device.dmac);
    r.ethernetMac = device.dethmac;
    r.project = project;
    r.name = name;
    r.profile = profile;
    // A monitor given its own configuration again replaces nothing.
    r.replaces = replaces == device.dudid ? QString() : replaces;
    // The same call fills both password flags. planId and planRow are not set here and keep their
    // 0.
    r.config = json::toQString(json::compact(withoutPasswords(sent, &r.wifiPasswordSet, &r.mqttPasswordSet)));
    // Having an Ethernet address is what counts as having the port.
    r.site = siteValues(sent, device.dethmac.has_value());
    return r;
}

void RecordAdapter::write(BoxWriter &out, const std::any &value) const
{
    const Record &r = std::any_cast<const Record &>(value);
    const auto number = [](std::optional<int64_t> n) { return n ? BoxValue(*n) : BoxValue(nullptr); };
    // The position in this array is the field number written below, so the order must match
    // FieldNumber exactly; a swapped pair would be stored under each other's meaning.
    const BoxValue fields[kFields] = {r.writtenAt.toLocalTime(),
                                      r.udid,
                                      r.model,
                                      r.sn,
                                      r.firmware,
                                      textOrNull(r.wifiMac),
                                      textOrNull(r.ethernetMac),
                                      r.project,
                                      r.name,
                                      r.profile,
                                      r.replaces,
                                      r.config,
                                      r.wifiPasswordSet,
                                      r.mqttPasswordSet,
                                      int64_t(r.site.modbus),
                                      number(r.site.bacnetId),
                                      r.site.wifiIp,
                                      r.site.ethernetIp,
                                      r.site.uplink,
                                      r.planId,
                                      r.planRow};
    // Layout: one byte for the count, then for each field a number byte and the value. Both being
    // single bytes, there can be at most 255 fields.
    out.writeByte(kFields);
    for (int i = 0; i < kFields; ++i) {
        out.writeByte(uint8_t(i));
        out.writeValue(fields[i]);
    }
}

std::any RecordAdapter::read(BoxReader &in) const
{
    std::optional<BoxValue> f[kFields];
    const int count = in.readByte();
    for (int i = 0; i < count; ++i) {
        const int number = in.readByte();
        if (m_light && (number == Config || number == ProfileName || number == Firmware || number == Model ||
                        number == WifiMac || number == EthernetMac)) {
            // The value must still be passed over, or the next number byte would be read from the
            // middle of it.
            in.skipValue();
            continue;
        }
        // Read before the number is judged, so an unknown field is consumed and then dropped. If a
        // number occurs twice, the later value wins.
        BoxValue v = in.readValue();
        if (number < kFields)
            f[number] = std::move(v);
    }
    Record r;
    const auto *at = f[WrittenAt] ? std::get_if<QDateTime>(&*f[WrittenAt]) : nullptr;
    if (!at)
        fail(QStringLiteral("Stored commissioning field 0 is not a date-time"));
    r.writtenAt = *at;
    r.udid = text(f[Udid], Udid, true);
    // Required only in a full read, since a light one has just skipped it.
    r.model = text(f[Model], Model, !m_light);
    r.sn = text(f[Sn], Sn, true);
    r.firmware = text(f[Firmware], Firmware, false);
    r.wifiMac = optionalText(f[WifiMac], WifiMac);
    r.ethernetMac = optionalText(f[EthernetMac], EthernetMac);
    r.project = text(f[Project], Project, false);
    r.name = text(f[Name], Name, false);
    r.profile = text(f[ProfileName], ProfileName, false);
    r.replaces = text(f[Replaces], Replaces, false);
    r.config = text(f[Config], Config, false);
    r.wifiPasswordSet = flag(f[WifiPasswordSet]);
    r.mqttPasswordSet = flag(f[MqttPasswordSet]);
    // A missing Modbus value becomes 0, while a missing BACnet id stays none, as siteValues()
    // tells the two apart.
    r.site.modbus = integer(f[Modbus], Modbus).value_or(0);
    r.site.bacnetId = integer(f[BacnetId], BacnetId);
    r.site.wifiIp = text(f[WifiIp], WifiIp, false);
    r.site.ethernetIp = text(f[EthernetIp], EthernetIp, false);
    r.site.uplink = text(f[Uplink], Uplink, false);
    r.planId = integer(f[PlanId], PlanId).value_or(0);
    r.planRow = integer(f[PlanRow], PlanRow).value_or(0);
    return r;
}

void init(BoxStore &store)
{
    store.registerAdapter(std::make_unique<RecordAdapter>());
    store.openBox(QLatin1String(kBox));
}

void save(BoxStore &store, const Record &record, Durability durability)
{
    // The udid is the key, so a monitor has one current record, the last one saved.
    store.box(QLatin1String(kBox)).put(record.udid, BoxRecord{RecordAdapter::kTypeId, record}, durability);
}

std::optional<Record> get(BoxStore &store, const QString &udid)
{
    const auto value = store.box(QLatin1String(kBox)).get(udid);
    if (!value)
        return std::nullopt;
    return fromValue(*value);
}

std::vector<Record> readAll(BoxStore &store, const std::function<bool()> &cancelled)
{
    Box &box = store.box(QLatin1String(kBox));
    const AdapterLookup adapters = store.adapterLookup();
    std::vector<Record> out;
    out.reserve(box.size());
    box.readAllValues([&](size_t position, const char *value, qsizetype size) {
        // Asked at positions 0, 1024, 2048 and so on, to keep the call cheap. Stopping returns
        // what was read so far, not an empty list.
        if (cancelled && position % 1024 == 0 && cancelled())
            return false;
        try {
            BoxReader reader(value, size, adapters);
            out.push_back(fromValue(reader.readValue()));
        } catch (const std::exception &e) {
            printLine(QStringLiteral("Commissioning record %1 does not read: %2")
                          .arg(position)
                          .arg(QString::fromUtf8(e.what())));
        }
        return true;
    });
    return out;
}

namespace {

// What the index needs of one stored record, read straight from its bytes: the texts it
// needs are decoded, the rest (the configuration above all) skipped. False for anything
// this tool does not write, which then goes the full way.
bool readIndexEntry(const char *p, qsizetype size, Index &index)
{
    const char *end = p + size;
    // The first byte is 32 plus the record type, here 34; the second is the field count.
    if (size < 2 || uint8_t(p[0]) != 32 + RecordAdapter::kTypeId)
        return false;
    const int count = uint8_t(p[1]);
    p += 2;
    QString texts[kFields];
    std::optional<double> numbers[kFields];
    bool present[kFields] = {};
    for (int i = 0; i < count; ++i) {
        if (end - p < 2)
            return false;
        const int number = uint8_t(p[0]);
        const int type = uint8_t(p[1]);
        p += 2;
        const bool known = number < kFields;
        switch (type) {
        case 0: // null
            break;
        case 1: // integer, as a double
        case 2: {
            if (end - p < 8)
                return false;
            // The bytes are stored lowest first and put together from the last one down, whatever
            // the byte order of the machine. 00 00 00 00 00 00 F0 3F gives 0x3FF0000000000000,
            // which is 1.0.
            uint64_t bits = 0;
            for (int k = 7; k >= 0; --k)
                bits = bits << 8 | uint8_t(p[k]);
            double d;
            std::memcpy(&d, &bits, 8);
            if (known)
                numbers[number] = d;
            p += 8;
            break;
        }
        case 3: // boolean
            if (end - p < 1)
                return false;
            p += 1;
            break;
        case 4: { // text
            if (end - p < 4)
                return false;
            const auto *u = reinterpret_cast<const unsigned char *>(p);
            // The length in bytes, lowest byte first: 05 00 00 00 is 5. It is compared with what
            // remains before `p` moves past the text.
            const uint32_t n = uint32_t(u[0]) | uint32_t(u[1]) << 8 | uint32_t(u[2]) << 16 | uint32_t(u[3]) << 24;
            p += 4;
            if (uint64_t(end - p) < n)
                return false;
            if (known && number != Config)
                texts[number] = QString::fromUtf8(p, qsizetype(n));
            p += n;
            break;
        }
        case 16:
        case 18: // date-time
            if (end - p < (type == 18 ? 9 : 8))
                return false;
            p += type == 18 ? 9 : 8;
            break;
        // The length of an unknown type is not known here, so the fields after it cannot be found.
        default:
            return false;
        }
        if (known)
            present[number] = true;
    }
    // The fields that a full read requires; without one of them the entry is left to that read,
    // which reports it.
    for (int f : {WrittenAt, Udid, Model, Sn}) {
        if (!present[f])
            return false;
    }
    // A null or non-text udid leaves this empty, and the full read then refuses it by name.
    if (texts[Udid].isEmpty())
        return false;
    SiteValues site;
    const auto integer = [](const std::optional<double> &d) -> std::optional<int64_t> {
        // The limits are -2^63, which fits, and 2^63, which does not; converting a double outside
        // them is undefined. The negated test also turns away NaN, for which every comparison is
        // false.
        if (!d || !(*d >= -9.2233720368547758e18 && *d < 9.2233720368547758e18))
            return std::nullopt;
        return int64_t(*d);
    };
    site.modbus = integer(numbers[Modbus]).value_or(0);
    site.bacnetId = integer(numbers[BacnetId]);
    site.wifiIp = texts[WifiIp];
    site.ethernetIp = texts[EthernetIp];
    site.uplink = texts[Uplink];
    // The index is touched only here, after the last check, so a return of false leaves it
    // unchanged for the full read to fill.
    index.put(texts[Udid], texts[Name], texts[Project], texts[Replaces], site);
    return true;
}

} // namespace

Index readIndex(BoxStore &store, const std::function<bool()> &cancelled)
{
    Box &box = store.box(QLatin1String(kBox));
    const AdapterLookup adapters = store.adapterLookup();
    Index index;
    box.readAllValues([&](size_t position, const char *value, qsizetype size) {
        if (cancelled && position % 1024 == 0 && cancelled())
            return false;
        // Entries of the usual form end here; the others are decoded in full, configuration
        // included.
        if (readIndexEntry(value, size, index))
            return true;
        try {
            BoxReader reader(value, size, adapters);
            index.put(fromValue(reader.readValue()));
        } catch (const std::exception &e) {
            printLine(QStringLiteral("Commissioning record %1 does not read: %2")
                          .arg(position)
                          .arg(QString::fromUtf8(e.what())));
        }
        return true;
    });
    return index;
}

} // namespace commissioning
