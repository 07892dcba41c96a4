#include "profile.h"

#include "setup/field_checks.h"
#include "setup/setup_state.h"

#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QRegularExpression>
#include <algorithm>
#include <limits>
#include <vector>

namespace profiles {

namespace {

struct Range {
    const char *field;
    int64_t low;
    int64_t high;
};

// Numbers the editor's checks bound; 0 switches Modbus and BACnet off.
constexpr Range kValueRanges[] = {
    {"modbus", 0, 255},       {"bacnetId", 0, 4194303},        {"bacnetPort", 1, 65535},
    {"brokerPort", 0, 65535}, {"brokerFreqSec", 0, INT32_MAX}, {"modbusParity", 0, 2},
    {"mqttFormat", 1, 2},     {"preferredConnection", 0, 2},   {"modbusRate", 1, 10000000},
};
constexpr Range kModbusRange{"modbus", 1, 255};
constexpr Range kBacnetRange{"bacnetId", 1, 4194303};

QString rangeText(int64_t low, int64_t high)
{
    return QStringLiteral("%1-%2").arg(low).arg(high);
}

Problem wrongType(const QString &member, const char *expected)
{
    return {Problem::Kind::WrongType, member, QString::fromLatin1(expected)};
}

std::optional<Range> valueRange(const QString &field)
{
    for (const Range &r : kValueRanges) {
        if (field == QLatin1String(r.field))
            return r;
    }
    return std::nullopt;
}

QVariant toVariant(const Json &v)
{
    if (v.is_string())
        return json::toQString(v.get<std::string>());
    if (v.is_boolean())
        return v.get<bool>();
    if (json::isInt64(v))
        return QVariant::fromValue<qint64>(v.get<int64_t>());
    if (v.is_null())
        return QVariant::fromValue(nullptr);
    return {}; // reals, arrays and objects are no field's value
}

Json toJsonValue(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::QString:
        return json::toStd(v.toString());
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::Nullptr:
        return nullptr;
    default:
        return v.toLongLong();
    }
}

const char *kindName(const SetupState::Member &m)
{
    if (std::holds_alternative<QString SetupState::*>(m))
        return "text";
    if (std::holds_alternative<bool SetupState::*>(m))
        return "boolean";
    if (std::holds_alternative<int64_t SetupState::*>(m))
        return "integer";
    return "integer or null";
}

std::optional<Problem> readValues(const Json &object, const QStringList &fields, const QString &prefix,
                                  QVariantMap &out)
{
    SetupState scratch; // checks each value's kind the way the editor takes it
    for (const QString &field : fields) {
        const auto it = object.find(json::toStd(field));
        if (it == object.end())
            continue;
        const QString member = prefix + field;
        const QVariant v = toVariant(*it);
        if (!v.isValid() || !scratch.setValue(field, v))
            return wrongType(member, kindName(*SetupState::member(field)));
        if (const auto r = valueRange(field)) {
            const int64_t n = v.toLongLong();
            if (!v.isNull() && (n < r->low || n > r->high))
                return Problem{Problem::Kind::OutOfRange, member, rangeText(r->low, r->high)};
        }
        out.insert(field, v);
    }
    return std::nullopt;
}

std::optional<Problem> readInt(const Json &object, const char *key, const QString &path, int64_t low, int64_t high,
                               int64_t &out)
{
    const auto it = object.find(key);
    if (it == object.end())
        return Problem{Problem::Kind::Missing, path + QLatin1String(key), {}};
    if (!json::isInt64(*it))
        return wrongType(path + QLatin1String(key), "integer");
    const int64_t n = it->get<int64_t>();
    if (n < low || n > high)
        return Problem{Problem::Kind::OutOfRange, path + QLatin1String(key), rangeText(low, high)};
    out = n;
    return std::nullopt;
}

// A sequence of the numbering: none when absent or null, a problem when not an object.
struct SequenceMember {
    const Json *object = nullptr;
    QString path; // "numbering.<key>."
    std::optional<Problem> problem;
};

SequenceMember sequenceMember(const Json &numbering, const char *key)
{
    SequenceMember m;
    const auto it = numbering.find(key);
    if (it == numbering.end() || it->is_null())
        return m;
    m.path = QStringLiteral("numbering.%1.").arg(QLatin1String(key));
    if (!it->is_object())
        m.problem = wrongType(m.path.chopped(1), "object");
    else
        m.object = &*it;
    return m;
}

std::optional<Problem> readSequence(const Json &numbering, const char *key, const Range &range,
                                    std::optional<Sequence> &out)
{
    const SequenceMember member = sequenceMember(numbering, key);
    if (!member.object)
        return member.problem;
    const Json *it = member.object;
    const QString &path = member.path;
    Sequence s;
    if (auto p = readInt(*it, "start", path, range.low, range.high, s.start))
        return p;
    if (auto p = readInt(*it, "step", path, 1, range.high, s.step))
        return p;
    out = s;
    return std::nullopt;
}

std::optional<QHostAddress> ipv4(const QString &text)
{
    if (!setup::validIp(text))
        return std::nullopt;
    QHostAddress a(text);
    if (a.protocol() != QAbstractSocket::IPv4Protocol)
        return std::nullopt;
    return a;
}

std::optional<Problem> readAddressSequence(const Json &numbering, const char *key, std::optional<AddressSequence> &out)
{
    const SequenceMember member = sequenceMember(numbering, key);
    if (!member.object)
        return member.problem;
    const Json *it = member.object;
    const QString &path = member.path;
    AddressSequence s;
    const auto start = it->find("start");
    if (start == it->end())
        return Problem{Problem::Kind::Missing, path + QLatin1String("start"), {}};
    if (!start->is_string())
        return wrongType(path + QLatin1String("start"), "text");
    s.start = json::toQString(start->get<std::string>());
    if (!ipv4(s.start))
        return Problem{Problem::Kind::OutOfRange, path + QLatin1String("start"), QStringLiteral("IPv4")};
    if (auto p = readInt(*it, "step", path, 1, 65535, s.step))
        return p;
    out = s;
    return std::nullopt;
}

std::optional<Problem> readNumbering(const Json &object, Numbering &out)
{
    const auto it = object.find("numbering");
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_object())
        return wrongType(QStringLiteral("numbering"), "object");
    const Json &n = *it;
    if (n.contains("next")) {
        if (auto p = readInt(n, "next", QStringLiteral("numbering."), 1, kLastNumber, out.next))
            return p;
    }
    if (const auto exhausted = n.find("exhausted"); exhausted != n.end() && !exhausted->is_null()) {
        if (!exhausted->is_boolean())
            return wrongType(QStringLiteral("numbering.exhausted"), "boolean");
        out.exhausted = exhausted->get<bool>();
    }
    if (const auto name = n.find("deviceName"); name != n.end() && !name->is_null()) {
        if (!name->is_string())
            return wrongType(QStringLiteral("numbering.deviceName"), "text");
        out.deviceName = json::toQString(name->get<std::string>());
    }
    if (auto p = readSequence(n, "modbus", kModbusRange, out.modbus))
        return p;
    if (auto p = readSequence(n, "bacnetId", kBacnetRange, out.bacnetId))
        return p;
    if (auto p = readAddressSequence(n, "wifiIp", out.wifiIp))
        return p;
    return readAddressSequence(n, "ethernetIp", out.ethernetIp);
}

Json sequenceJson(Json base, const Sequence &s)
{
    base["start"] = s.start;
    base["step"] = s.step;
    return base;
}

Json sequenceJson(Json base, const AddressSequence &s)
{
    base["start"] = json::toStd(s.start);
    base["step"] = s.step;
    return base;
}

template <typename S> void putSequence(Json &numbering, const char *key, const std::optional<S> &s)
{
    if (!s) {
        numbering.erase(key);
        return;
    }
    Json base = numbering.contains(key) && numbering[key].is_object() ? numbering[key] : Json::object();
    numbering[key] = sequenceJson(std::move(base), *s);
}

Json objectMember(const Json &raw, const char *key)
{
    const auto it = raw.find(key);
    return it != raw.end() && it->is_object() ? *it : Json::object();
}

// The value of sequence `s` for monitor n, or the problem when it leaves [low, high].
std::variant<int64_t, Problem> sequenceValue(const Sequence &s, int64_t n, const Range &range)
{
    const __int128 v = static_cast<__int128>(s.start) + static_cast<__int128>(n - 1) * s.step;
    if (v < range.low || v > range.high)
        return Problem{Problem::Kind::OutOfRange, QLatin1String(range.field), rangeText(range.low, range.high)};
    return static_cast<int64_t>(v);
}

// The address of sequence `s` for monitor n: inside the subnet of `submask`, and neither
// the subnet's own address nor its broadcast address.
std::variant<QString, Problem> addressValue(const AddressSequence &s, int64_t n, const QString &field,
                                            const QString &submask)
{
    const auto start = ipv4(s.start);
    const auto mask = ipv4(submask);
    const Problem outside{Problem::Kind::NotInSubnet, field, submask};
    if (!start || !mask)
        return outside;
    const uint32_t m = mask->toIPv4Address();
    const uint64_t base = start->toIPv4Address();
    const __int128 v = static_cast<__int128>(base) + static_cast<__int128>(n - 1) * s.step;
    if (v < 0 || v > UINT32_MAX)
        return outside;
    const auto address = static_cast<uint32_t>(v);
    if ((address & m) != (static_cast<uint32_t>(base) & m))
        return outside;
    const uint32_t host = address & ~m;
    if (~m > 1 && (host == 0 || host == ~m))
        return outside;
    return QHostAddress(address).toString();
}

// The values in `value`, itself included, counted up to `limit`.
int64_t valuesIn(const Json &value, int64_t limit)
{
    int64_t count = 0;
    std::vector<const Json *> pending{&value};
    while (!pending.empty() && count < limit) {
        const Json *v = pending.back();
        pending.pop_back();
        ++count;
        if (v->is_structured()) {
            for (const Json &inner : *v)
                pending.push_back(&inner);
        }
    }
    return count;
}

bool known(const std::initializer_list<const char *> &names, const std::string &key)
{
    return std::any_of(names.begin(), names.end(), [&](const char *name) { return key == name; });
}

// The members of `object` that `isKnown` does not take, counted with the values inside them,
// added to `count` up to `limit`; the known members that hold objects of known members are
// looked into with `inner`.
template <typename Known, typename Inner>
void countUnknown(const Json &object, const Known &isKnown, const Inner &inner, int64_t limit, int64_t &count)
{
    if (!object.is_object())
        return;
    for (auto it = object.begin(); it != object.end() && count < limit; ++it) {
        if (!isKnown(it.key()))
            count += valuesIn(it.value(), limit - count);
        else
            inner(it.key(), it.value());
    }
}

// The values a profile object holds that this version does not know, up to `limit`.
int64_t unknownValues(const Json &object, int64_t limit)
{
    int64_t count = 0;
    const auto none = [](const std::string &, const Json &) {};
    const auto field = [](const QStringList &fields) {
        return [&fields](const std::string &key) { return fields.contains(QString::fromStdString(key)); };
    };
    const auto sequence = [&](const std::string &, const Json &v) {
        countUnknown(
            v,
            [](const std::string &key) {
                return known({"start", "step"}, key);
            },
            none, limit, count);
    };
    const auto numbering = [&](const Json &v) {
        countUnknown(
            v,
            [](const std::string &key) {
                return known({"next", "exhausted", "deviceName", "modbus", "bacnetId", "wifiIp", "ethernetIp"}, key);
            },
            sequence, limit, count);
    };
    const bool later = object.contains("schemaVersion") && json::isInt64(object["schemaVersion"]) &&
                       object["schemaVersion"].get<int64_t>() > kSchemaVersion;
    countUnknown(
        object,
        [&](const std::string &key) {
            return later ? known({"schemaVersion", "name"}, key)
                         : known({"schemaVersion", "name", "values", "numbering", "passwords"}, key);
        },
        [&](const std::string &key, const Json &v) {
            if (key == "values")
                countUnknown(v, field(profileFields()), none, limit, count);
            else if (key == "passwords")
                countUnknown(v, field(passwordFields()), none, limit, count);
            else if (key == "numbering")
                numbering(v);
        },
        limit, count);
    return count;
}

// Counts the values of a JSON text without building it, up to a limit, and keeps its
// top-level "name": a text of a hundred thousand members is told too large in a moment,
// where building it would take seconds.
class TextScan : public nlohmann::json_sax<Json>
{
public:
    explicit TextScan(int64_t limit) : m_limit(limit) {}
    bool null() override { return value(); }
    bool boolean(bool) override { return value(); }
    bool number_integer(number_integer_t) override { return value(); }
    bool number_unsigned(number_unsigned_t) override { return value(); }
    bool number_float(number_float_t, const string_t &) override { return value(); }
    bool string(string_t &text) override
    {
        if (m_depth == 1 && m_nameNext)
            m_name = text;
        return value();
    }
    bool binary(binary_t &) override { return value(); }
    bool start_object(std::size_t) override { return open(); }
    bool key(string_t &key) override
    {
        m_nameNext = m_depth == 1 && key == "name";
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override { return false; }

    bool tooMany() const { return m_count > m_limit; }
    const std::string &name() const { return m_name; }

private:
    bool value()
    {
        m_nameNext = false;
        return ++m_count <= m_limit;
    }
    bool open()
    {
        ++m_depth;
        return value();
    }
    bool close()
    {
        --m_depth;
        return true;
    }
    int64_t m_limit;
    int64_t m_count = 0;
    int m_depth = 0;
    bool m_nameNext = false;
    std::string m_name;
};

// More values than the members this version knows can hold (some sixty), with the bound on
// the unknown ones: a text beyond it holds too many unknown members, whatever they are.
constexpr int64_t kMaxValues = kMaxUnknownValues + 128;

bool directionControl(char32_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

QString nameInText(const QByteArray &text)
{
    TextScan scan(std::numeric_limits<int64_t>::max());
    Json::sax_parse(text.constData(), text.constData() + text.size(), &scan);
    return json::toQString(scan.name()).trimmed().left(kMaxNameLength);
}

std::optional<Problem> nameProblem(const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return Problem{Problem::Kind::Missing, QStringLiteral("name"), {}};
    const QList<uint> characters = trimmed.toUcs4();
    const Problem bad{Problem::Kind::BadName, QStringLiteral("name"), QString::number(kMaxNameLength)};
    if (characters.size() > kMaxNameLength)
        return bad;
    bool visible = false;
    for (const uint c : characters) {
        const auto category = QChar::category(c);
        if (category == QChar::Other_Control || directionControl(c))
            return bad;
        if (category != QChar::Other_Format && category != QChar::Separator_Space &&
            category != QChar::Separator_Line && category != QChar::Separator_Paragraph)
            visible = true;
    }
    return visible ? std::nullopt : std::optional(bad);
}

static QStringList latin1List(std::initializer_list<const char *> names)
{
    QStringList out;
    for (const char *name : names)
        out.append(QLatin1String(name));
    return out;
}

const QStringList &profileFields()
{
    static const QStringList fields = latin1List({
        "project",
        "ssid",
        "security",
        "wifiDhcp",
        "wifiIp",
        "wifiSubmask",
        "wifiGateway",
        "ethernetDhcp",
        "ethernetIp",
        "ethernetSubmask",
        "ethernetGateway",
        "ethernetDns",
        "preferredConnection",
        "brokerUri",
        "brokerPort",
        "brokerFreqSec",
        "mqttFormat",
        "topicData",
        "topicInfo",
        "mqttUsername",
        "tlsEnable",
        "tlsServerCertificate",
        "modbus",
        "modbusRate",
        "modbusParity",
        "aqiStd",
        "pm25AqiEnabled",
        "tvocAqiEnabled",
        "coAqiEnabled",
        "co2AqiEnabled",
        "hchoAqiEnabled",
        "bacnetId",
        "bacnetPort",
        "autoRebootPrimaryMqtt",
        "standby",
    });
    return fields;
}

const QStringList &passwordFields()
{
    static const QStringList fields = latin1List({"password", "mqttPassword"});
    return fields;
}

Json Profile::toJson(bool withPasswords) const
{
    Json j = raw.is_object() ? raw : Json::object();
    if (readOnly()) {
        // Written back exactly as it came: this version cannot tell what its members mean.
        j["name"] = json::toStd(name);
        if (!withPasswords)
            j.erase("passwords");
        return j;
    }
    j["schemaVersion"] = kSchemaVersion;
    j["name"] = json::toStd(name);
    Json values = objectMember(raw, "values");
    for (const QString &field : profileFields()) {
        const std::string key = json::toStd(field);
        if (values.contains(key) && !this->values.contains(field))
            values.erase(key);
    }
    for (auto it = this->values.cbegin(); it != this->values.cend(); ++it)
        values[json::toStd(it.key())] = toJsonValue(it.value());
    j["values"] = std::move(values);
    Json n = objectMember(raw, "numbering");
    n["next"] = numbering.next;
    if (numbering.exhausted)
        n["exhausted"] = true;
    else
        n.erase("exhausted");
    if (numbering.deviceName.isEmpty())
        n.erase("deviceName");
    else
        n["deviceName"] = json::toStd(numbering.deviceName);
    putSequence(n, "modbus", numbering.modbus);
    putSequence(n, "bacnetId", numbering.bacnetId);
    putSequence(n, "wifiIp", numbering.wifiIp);
    putSequence(n, "ethernetIp", numbering.ethernetIp);
    j["numbering"] = std::move(n);
    j.erase("passwords");
    if (withPasswords && !passwords.isEmpty()) {
        Json p = Json::object();
        for (auto it = passwords.cbegin(); it != passwords.cend(); ++it)
            p[json::toStd(it.key())] = json::toStd(it.value().toString());
        j["passwords"] = std::move(p);
    }
    return j;
}

std::variant<Profile, Problem> Profile::fromJson(const Json &object)
{
    if (!object.is_object())
        return wrongType(QStringLiteral("(file)"), "object");
    Profile p;
    p.raw = object;
    const auto version = object.find("schemaVersion");
    if (version == object.end())
        return Problem{Problem::Kind::Missing, QStringLiteral("schemaVersion"), {}};
    if (!json::isInt64(*version))
        return wrongType(QStringLiteral("schemaVersion"), "integer");
    p.schemaVersion = version->get<int64_t>();
    if (p.schemaVersion < 1)
        return Problem{Problem::Kind::OutOfRange, QStringLiteral("schemaVersion"), QStringLiteral(">= 1")};
    const auto name = object.find("name");
    if (name == object.end())
        return Problem{Problem::Kind::Missing, QStringLiteral("name"), {}};
    if (!name->is_string())
        return wrongType(QStringLiteral("name"), "text");
    p.name = json::toQString(name->get<std::string>()).trimmed();
    if (auto problem = nameProblem(p.name))
        return *problem;
    if (unknownValues(object, kMaxUnknownValues + 1) > kMaxUnknownValues)
        return Problem{Problem::Kind::TooManyUnknown, QStringLiteral("(file)"), QString::number(kMaxUnknownValues)};
    if (p.readOnly())
        return p;
    if (const auto values = object.find("values"); values != object.end()) {
        if (!values->is_object())
            return wrongType(QStringLiteral("values"), "object");
        if (auto problem = readValues(*values, profileFields(), QStringLiteral("values."), p.values))
            return *problem;
    }
    if (auto problem = readNumbering(object, p.numbering))
        return *problem;
    if (const auto secrets = object.find("passwords"); secrets != object.end() && !secrets->is_null()) {
        if (!secrets->is_object())
            return wrongType(QStringLiteral("passwords"), "object");
        if (auto problem = readValues(*secrets, passwordFields(), QStringLiteral("passwords."), p.passwords))
            return *problem;
    }
    p.raw.erase("passwords"); // kept apart, so nothing can write them by accident
    return p;
}

std::variant<Profile, Problem> Profile::fromText(const QByteArray &text)
{
    const json::ReadLimits &limits = json::kFileLimits;
    json::ParseProblem problem;
    const Json object = json::parseOutside(std::string_view(text.constData(), size_t(text.size())), problem, limits);
    const QString bound = QString::number(json::limitOf(problem, limits));
    switch (problem) {
    case json::ParseProblem::None:
        break;
    case json::ParseProblem::NotJson:
    case json::ParseProblem::NumberTooLarge:
        return Problem{Problem::Kind::NotJson, {}, {}};
    case json::ParseProblem::TooLarge:
        return Problem{Problem::Kind::TooLarge, {}, bound};
    case json::ParseProblem::TooDeep:
        return Problem{Problem::Kind::TooDeep, {}, bound};
    case json::ParseProblem::TooManyValues:
    case json::ParseProblem::TooManyMembers:
        // One message for both (a file of more members in one object holds more values too):
        // a profile holds a few dozen values.
        return Problem{Problem::Kind::TooManyValues, {}, bound};
    }
    // Within the reader's bounds, a file still holds no more values than the known members and
    // the unknown ones kept may: counted over the text, whatever the unknown ones are.
    TextScan scan(kMaxValues);
    Json::sax_parse(text.constData(), text.constData() + text.size(), &scan);
    if (scan.tooMany())
        return Problem{Problem::Kind::TooManyUnknown, QStringLiteral("(file)"), QString::number(kMaxUnknownValues)};
    return fromJson(object);
}

std::optional<std::variant<Profile, Problem>> readProfileFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return Profile::fromText(file.read(qint64(json::readBound(json::kFileLimits))));
}

QString numberedName(const QString &pattern, int64_t n)
{
    static const QRegularExpression placeholder(QStringLiteral(R"(\{n(?::0([1-9]))?\})"));
    QString out;
    qsizetype from = 0;
    for (auto it = placeholder.globalMatch(pattern); it.hasNext();) {
        const auto match = it.next();
        out += pattern.mid(from, match.capturedStart() - from);
        const int width = match.captured(1).isEmpty() ? 0 : match.captured(1).toInt();
        out += QStringLiteral("%1").arg(n, width, 10, QLatin1Char('0'));
        from = match.capturedEnd();
    }
    out += pattern.mid(from);
    return out;
}

std::variant<QVariantMap, Problem> valuesForNext(const Profile &profile)
{
    QVariantMap values = profile.values;
    const Numbering &numbering = profile.numbering;
    const int64_t n = numbering.next;
    if (numbering.exhausted)
        return Problem{Problem::Kind::Exhausted, QStringLiteral("numbering.next"), rangeText(1, kLastNumber)};
    if (!numbering.deviceName.isEmpty())
        values.insert(QStringLiteral("deviceName"), numberedName(numbering.deviceName, n));
    const auto putNumber = [&](const std::optional<Sequence> &s, const Range &range) -> std::optional<Problem> {
        if (!s)
            return std::nullopt;
        const auto v = sequenceValue(*s, n, range);
        if (const auto *problem = std::get_if<Problem>(&v))
            return *problem;
        values.insert(QLatin1String(range.field), QVariant::fromValue<qint64>(std::get<int64_t>(v)));
        return std::nullopt;
    };
    const auto putAddress = [&](const std::optional<AddressSequence> &s, const char *field, const char *mask,
                                const char *dhcp) -> std::optional<Problem> {
        if (!s)
            return std::nullopt;
        const auto v = addressValue(*s, n, QLatin1String(field), values.value(QLatin1String(mask)).toString());
        if (const auto *problem = std::get_if<Problem>(&v))
            return *problem;
        values.insert(QLatin1String(field), std::get<QString>(v));
        values.insert(QLatin1String(dhcp), false);
        return std::nullopt;
    };
    if (auto p = putNumber(numbering.modbus, kModbusRange))
        return *p;
    if (auto p = putNumber(numbering.bacnetId, kBacnetRange))
        return *p;
    if (auto p = putAddress(numbering.wifiIp, "wifiIp", "wifiSubmask", "wifiDhcp"))
        return *p;
    if (auto p = putAddress(numbering.ethernetIp, "ethernetIp", "ethernetSubmask", "ethernetDhcp"))
        return *p;
    return values;
}

} // namespace profiles
