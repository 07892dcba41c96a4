/*
 * Works out, for one monitor, which setup fields can be changed, which given values fit, and what
 * a planned change amounts to. kRules is the shared table: it ties a form field to the
 * configuration member that carries it, the feature it needs and whether it needs Ethernet, and
 * its order is that of formFields and of the review. applyValues fills a SetupState as far as
 * editableOn allows, and reviewChanges compares two such states. recordedValues goes the other
 * way, from a sent configuration back to field values.
 */
#include "apply.h"

#include "support/device_support.h"
#include "util/failure.h"
#include "util/json.h"

namespace profiles {

namespace {

// Several fields may share one jsonKey, as the seven under dwifi do; the presence of that member
// then decides for all of them together.
struct FieldRule {
    const char *field;
    const char *jsonKey;                    // the configuration member that carries it; null: never sent
    std::optional<DCONFIG_FEATURE> feature; // what the editor needs to let the user change it
    bool ethernetOnly;
};

// In the form's order.
constexpr FieldRule kRules[] = {
    {"project", nullptr, std::nullopt, false},
    {"deviceName", nullptr, std::nullopt, false},
    {"preferredConnection", "preferred_connection", DCONFIG_FEATURE::PREFERRED_CONNECTION, true},
    {"ssid", "dwifi", std::nullopt, false},
    {"security", "dwifi", std::nullopt, false},
    {"password", "dwifi", std::nullopt, false},
    {"wifiDhcp", "dwifi", std::nullopt, false},
    {"wifiIp", "dwifi", std::nullopt, false},
    {"wifiSubmask", "dwifi", std::nullopt, false},
    {"wifiGateway", "dwifi", std::nullopt, false},
    {"ethernetDhcp", "dethernet", std::nullopt, true},
    {"ethernetIp", "dethernet", std::nullopt, true},
    {"ethernetSubmask", "dethernet", std::nullopt, true},
    {"ethernetGateway", "dethernet", std::nullopt, true},
    {"ethernetDns", "dethernet", std::nullopt, true},
    {"brokerUri", "dbroker_uri", std::nullopt, false},
    {"brokerPort", "dbroker_port", std::nullopt, false},
    {"brokerFreqSec", "dbroker_freq_sec", std::nullopt, false},
    {"mqttFormat", "dmqtt2nd", DCONFIG_FEATURE::MQTT_CUSTOM_FORMAT, false},
    {"topicData", "dmqtt2nd", DCONFIG_FEATURE::MQTT_CUSTOM_FORMAT, false},
    {"topicInfo", "dmqtt2nd", DCONFIG_FEATURE::MQTT_CUSTOM_FORMAT, false},
    {"mqttUsername", "dmqtt2nd", DCONFIG_FEATURE::MQTT_CREDENTIALS, false},
    {"mqttPassword", "dmqtt2nd", DCONFIG_FEATURE::MQTT_CREDENTIALS, false},
    {"tlsEnable", "dmqtt2nd", DCONFIG_FEATURE::MQTT_CREDENTIALS, false},
    {"tlsServerCertificate", "dmqtt2nd", DCONFIG_FEATURE::MQTT_CREDENTIALS, false},
    {"modbus", "dmodbus", std::nullopt, false},
    {"modbusRate", "dmodbus_rate", std::nullopt, false},
    {"modbusParity", "dmodbus_parity", std::nullopt, false},
    {"aqiStd", "daqi_std", std::nullopt, false},
    {"pm25AqiEnabled", "dpm25_aqi_enabled", std::nullopt, false},
    {"tvocAqiEnabled", "dtvoc_aqi_enabled", std::nullopt, false},
    {"coAqiEnabled", "dco_aqi_enabled", std::nullopt, false},
    {"co2AqiEnabled", "dco2_aqi_enabled", std::nullopt, false},
    {"hchoAqiEnabled", "dhcho_aqi_enabled", std::nullopt, false},
    {"bacnetId", "bacnet", DCONFIG_FEATURE::BACNET, false},
    {"bacnetPort", "bacnet", DCONFIG_FEATURE::BACNET, false},
    {"autoRebootPrimaryMqtt", "dauto_reboot_primary_mqtt", DCONFIG_FEATURE::AUTO_REBOOT_MQTT, false},
    {"standby", "dstandby", std::nullopt, false},
};

// Null means the table has no such field, which editableOn turns into a refusal.
const FieldRule *ruleOf(const QString &field)
{
    for (const FieldRule &r : kRules) {
        if (field == QLatin1String(r.field))
            return &r;
    }
    return nullptr;
}

// Whether a field is in use in a state: settings under a switch count only while the
// switch lets them matter.
bool inUse(const QString &field, const SetupState &s)
{
    // An empty ssid puts security, password and the fixed Wi-Fi addresses out of use together.
    if (field == QLatin1String("security"))
        return !s.ssid.isEmpty();
    if (field == QLatin1String("password"))
        return !s.ssid.isEmpty() && s.security != QLatin1String("none");
    if (field == QLatin1String("wifiIp") || field == QLatin1String("wifiSubmask") ||
        field == QLatin1String("wifiGateway"))
        return !s.ssid.isEmpty() && !s.wifiDhcp;
    // The prefix takes in the address, submask, gateway and DNS fields. The switch itself is
    // exempt, since it matters in both positions.
    if (field.startsWith(QLatin1String("ethernet")) && field != QLatin1String("ethernetDhcp"))
        return !s.ethernetDhcp;
    if (field == QLatin1String("tlsServerCertificate"))
        return s.tlsEnable;
    return true;
}

// A monitor without a preferred uplink picks one itself, which is what "Auto" asks for: the
// form shows both as "Auto", and a review row "Auto → Auto" would only puzzle.
bool sameSetting(const QString &field, const QVariant &a, const QVariant &b)
{
    if (field == QLatin1String("preferredConnection")) {
        const auto uplink = [](const QVariant &v) { return v.isNull() ? qint64(0) : v.toLongLong(); };
        return uplink(a) == uplink(b);
    }
    return a == b;
}

} // namespace

// An unknown field is refused, an Ethernet field needs dethmac to be set, and a field with a
// feature needs a model and firmware that have it. A rule without a feature passes on every model.
bool editableOn(const QString &field, const ::Device &device)
{
    const FieldRule *rule = ruleOf(field);
    if (!rule)
        return false;
    if (rule->ethernetOnly && !device.dethmac)
        return false;
    return !rule->feature || hasDconfigFeatureCheck(*rule->feature, device.dmodel, device.dfwv);
}

// Returns the names that could not be applied, in the map's key order and not the form's. The
// values that fit stay set in state even when others are left, so a caller that wants all or
// nothing must work on a copy.
QStringList applyValues(SetupState &state, const QVariantMap &values, const ::Device &device)
{
    QStringList left;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (!editableOn(it.key(), device) || !state.setValue(it.key(), it.value()))
            left.append(it.key());
    }
    return left;
}

QStringList formFields()
{
    QStringList out;
    for (const FieldRule &rule : kRules)
        out.append(QLatin1String(rule.field));
    return out;
}

// Loads the configuration into a SetupState so that the values have the same shape as in the form,
// then hands back those whose member was sent. With only dwifi in the JSON the result is six Wi-Fi
// fields plus project and deviceName; the password is left out.
QVariantMap recordedValues(const QString &sentJson, const QString &project, const QString &name)
{
    json::ParseProblem problem = json::ParseProblem::None;
    const Json sent = json::parseOutside(json::toStd(sentJson), problem);
    if (problem != json::ParseProblem::None || !sent.is_object())
        throw Failure(Failure::Kind::Record, QStringLiteral("The recorded configuration is not a JSON object"));
    SetupState state;
    db::Device names;
    names.project = project;
    names.name = name;
    state.load(names, Dconfig::fromJson(sent));
    QVariantMap values;
    for (const FieldRule &rule : kRules) {
        const QString field = QLatin1String(rule.field);
        if (field == QLatin1String("password") || field == QLatin1String("mqttPassword"))
            continue;
        // Without this test a member that was not sent would show whatever state holds for it, as
        // if that had been recorded.
        if (!rule.jsonKey || sent.contains(rule.jsonKey))
            values.insert(field, state.value(field));
    }
    return values;
}

std::vector<ReviewRow> reviewChanges(const SetupState &current, const SetupState &next, const ::Device &device)
{
    // What the firmware receives: the members the cleaned configuration keeps.
    const Json sent = next.toDconfig().toJsonCleaned(device.dmodel, device.dfwv);
    std::vector<ReviewRow> rows;
    for (const FieldRule &rule : kRules) {
        const QString field = QLatin1String(rule.field);
        if (rule.ethernetOnly && !device.dethmac)
            continue; // the monitor has no such section
        // Either state is enough. With an ssid set and DHCP going from on to off, wifiIp is in use
        // only in next, and its row must still appear; with DHCP on in both, a differing leftover
        // address is not listed.
        if (!inUse(field, current) && !inUse(field, next))
            continue;
        // What this firmware is not sent stays as the monitor has it: no change to confirm.
        if (rule.jsonKey && !sent.contains(rule.jsonKey))
            continue;
        const QVariant before = current.value(field);
        const QVariant after = next.value(field);
        if (sameSetting(field, before, after))
            continue;
        ReviewRow row{field, before, after, false, ReviewRow::Reach::Sent};
        row.secret = field == QLatin1String("password") || field == QLatin1String("mqttPassword");
        // The values are cleared only after the comparison above, so the review can say that a
        // password changes without carrying the old or the new one.
        if (row.secret) {
            row.current = QVariant();
            row.next = QVariant();
        }
        // project and deviceName have no configuration member: they skip the test against sent and
        // are marked as reaching the history only.
        if (!rule.jsonKey)
            row.reach = ReviewRow::Reach::HistoryOnly;
        rows.push_back(std::move(row));
    }
    return rows;
}

} // namespace profiles
