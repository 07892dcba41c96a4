/*
 * Moves the editor's settings between three forms: the monitor's Dconfig, the plain fields of
 * SetupState, and QVariants reached by field name. load copies a configuration into the fields and
 * also keeps the second broker and BACnet sections as they came; toDconfig builds a new Dconfig
 * from the fields and goes back to those two copies for what could not be read. A load therefore
 * has to come before toDconfig if such members are to survive the save. value and setValue both
 * find their field through the table in member, and LinkMonitor::write uses the whole path: load,
 * setValue for each given value, toDconfig.
 */
#include "setup_state.h"

#include <QHash>

// Either argument may be absent: without a record the names stay as they are, and without a
// configuration the method ends after the names. Nothing is reset first, so whatever the input
// lacks keeps the value the object already had.
void SetupState::load(const std::optional<db::Device> &record, const std::optional<Dconfig> &dconfig)
{
    if (record) {
        project = record->project;
        deviceName = record->name;
    }
    if (!dconfig)
        return;
    const Dconfig &c = *dconfig;
    standby = c.dstandby;
    preferredConnection = c.preferred_connection;
    autoRebootPrimaryMqtt = c.dauto_reboot_primary_mqtt;
    brokerUri = c.dbroker_uri;
    brokerPort = c.dbroker_port;
    brokerFreqSec = c.dbroker_freq_sec;
    tlsEnable = c.dmqtt2nd.tls_enable;
    tlsServerCertificate = c.dmqtt2nd.tls_server_certificate;
    mqttUsername = c.dmqtt2nd.username;
    mqttPassword = c.dmqtt2nd.password;
    mqttFormat = c.dmqtt2nd.format;
    topicData = c.dmqtt2nd.topic_data;
    topicInfo = c.dmqtt2nd.topic_info;
    modbus = c.dmodbus;
    modbusRate = c.dmodbus_rate;
    modbusParity = c.dmodbus_parity;
    aqiStd = c.daqi_std;
    pm25AqiEnabled = c.dpm25_aqi_enabled;
    tvocAqiEnabled = c.dtvoc_aqi_enabled;
    coAqiEnabled = c.dco_aqi_enabled;
    co2AqiEnabled = c.dco2_aqi_enabled;
    hchoAqiEnabled = c.dhcho_aqi_enabled;

    if (c.dwifi) {
        const DconfigWifi &wifi = *c.dwifi;
        // The editor handles one network; any further ones are dropped on save.
        if (wifi.networks && !wifi.networks->empty()) {
            const DconfigWifiNetwork &first = wifi.networks->front();
            ssid = first.ssid;
            security = first.security;
            if (wifi.passwords) {
                // Passwords are stored under the network's SSID, not beside the network itself.
                // When no key matches, password keeps its former value.
                for (const auto &[key, entry] : *wifi.passwords) {
                    if (key == first.ssid) {
                        password = entry.plaintext;
                        break;
                    }
                }
            }
        }
        // There is no DHCP flag in the configuration: the presence of a static address is what
        // switches wifiDhcp off. It is read even when no network is listed.
        if (wifi.staticIp) {
            wifiDhcp = false;
            wifiIp = wifi.staticIp->ip;
            wifiSubmask = wifi.staticIp->submask;
            wifiGateway = wifi.staticIp->gateway;
        }
    }
    if (c.dethernet && c.dethernet->staticIp) {
        ethernetDhcp = false;
        ethernetIp = c.dethernet->staticIp->ip;
        ethernetSubmask = c.dethernet->staticIp->submask;
        ethernetGateway = c.dethernet->staticIp->gateway;
        ethernetDns = c.dethernet->staticIp->dns;
    }
    bacnetId = c.bacnet.dbacnet_id;
    bacnetPort = c.bacnet.dbacnet_port;
    // Copied whole, with the kept member, because the separate fields above cannot hold what was
    // not understood. toDconfig compares against these copies.
    loadedMqtt = c.dmqtt2nd;
    loadedBacnet = c.bacnet;
}

namespace {

// The loaded section's kept member, with the fields the user changed put in: the members
// that could not be read stay as the monitor sent them. A kept member that is no object at
// all has nothing to keep once a field is changed.
template <typename Section> void keepIfUnchanged(Section &sent, const Section &loaded)
{
    // The section was read in full, so the fields alone describe it.
    if (!loaded.kept)
        return;
    // The comparison is made without the kept member, since the section to send was just built
    // from the fields. Equal means the user changed nothing here, and the original then goes along
    // untouched.
    Section read = loaded;
    read.kept.reset();
    if (sent == read) {
        sent.kept = loaded.kept;
        return;
    }
    if (!loaded.kept->is_object())
        return;
    // Start from what the monitor sent and overwrite only the keys whose value differs between the
    // loaded and the new section. If the user changes just the user name, that one key is
    // replaced, and a member that could not be read stays in place with its original content.
    Json merged = *loaded.kept;
    const Json now = sent.toJson();
    const Json before = read.toJson();
    for (auto it = now.begin(); it != now.end(); ++it) {
        if (!before.contains(it.key()) || before[it.key()] != it.value())
            merged[it.key()] = it.value();
    }
    sent.kept = std::move(merged);
}

} // namespace

bool SetupState::kept(const QString &section) const
{
    if (section == QLatin1String("dmqtt2nd"))
        return loadedMqtt.kept.has_value();
    if (section == QLatin1String("bacnet"))
        return loadedBacnet.kept.has_value();
    return false;
}

// The reverse of load. DHCP is again expressed by leaving the static address out, so addresses
// typed before DHCP was switched on stay in the fields but are not sent.
Dconfig SetupState::toDconfig() const
{
    Dconfig c; // dname and dbroker_ssl keep their defaults: neither is edited here
    c.dstandby = standby;
    c.preferred_connection = preferredConnection;
    c.dauto_reboot_primary_mqtt = autoRebootPrimaryMqtt;
    c.dbroker_uri = brokerUri;
    c.dbroker_port = brokerPort;
    c.dbroker_freq_sec = brokerFreqSec;
    c.dmqtt2nd.tls_enable = tlsEnable;
    c.dmqtt2nd.tls_server_certificate = tlsServerCertificate;
    c.dmqtt2nd.username = mqttUsername;
    c.dmqtt2nd.password = mqttPassword;
    c.dmqtt2nd.format = mqttFormat;
    c.dmqtt2nd.topic_data = topicData;
    c.dmqtt2nd.topic_info = topicInfo;
    c.dmodbus = modbus;
    c.dmodbus_parity = modbusParity;
    c.dmodbus_rate = modbusRate;
    c.daqi_std = aqiStd;
    c.dpm25_aqi_enabled = pm25AqiEnabled;
    c.dtvoc_aqi_enabled = tvocAqiEnabled;
    c.dco2_aqi_enabled = co2AqiEnabled;
    c.dco_aqi_enabled = coAqiEnabled;
    c.dhcho_aqi_enabled = hchoAqiEnabled;
    c.bacnet.dbacnet_id = bacnetId;
    c.bacnet.dbacnet_port = bacnetPort;
    // Has to follow the assignments to both sections: a field filled in later would be missing
    // from the comparison and from the merged member.
    keepIfUnchanged(c.dmqtt2nd, loadedMqtt);
    keepIfUnchanged(c.bacnet, loadedBacnet);

    DconfigWifi wifi;
    // The list is created even when it stays empty, so an empty SSID sends a list with no networks
    // instead of no list at all. Password and static address depend on the SSID too and are left
    // out with it.
    wifi.networks.emplace();
    if (!ssid.isEmpty()) {
        wifi.networks->push_back(DconfigWifiNetwork{ssid, security, false});
        // The key must be the same SSID as the network's, since load looks the password up by it.
        // An open network gets no password entry.
        if (security != QLatin1String("none"))
            wifi.passwords = DconfigWifiPasswords{{ssid, DconfigWifiPassword{password}}};
        if (!wifiDhcp)
            wifi.staticIp = DconfigWifiStatic{wifiIp, wifiSubmask, wifiGateway};
    }
    c.dwifi = std::move(wifi);

    DconfigEthernet ethernet;
    if (!ethernetDhcp)
        ethernet.staticIp = DconfigEthernetStatic{ethernetIp, ethernetSubmask, ethernetGateway, ethernetDns};
    c.dethernet = ethernet;
    return c;
}

std::optional<SetupState::Member> SetupState::member(const QString &name)
{
    // Built once, on the first call. A new setting needs its entry here, or value and setValue
    // treat its name as unknown. The two loaded sections are left out, so they cannot be reached
    // by name.
    static const QHash<QString, Member> members = {
        {QStringLiteral("project"), &SetupState::project},
        {QStringLiteral("deviceName"), &SetupState::deviceName},
        {QStringLiteral("ssid"), &SetupState::ssid},
        {QStringLiteral("security"), &SetupState::security},
        {QStringLiteral("password"), &SetupState::password},
        {QStringLiteral("wifiDhcp"), &SetupState::wifiDhcp},
        {QStringLiteral("wifiIp"), &SetupState::wifiIp},
        {QStringLiteral("wifiSubmask"), &SetupState::wifiSubmask},
        {QStringLiteral("wifiGateway"), &SetupState::wifiGateway},
        {QStringLiteral("ethernetDhcp"), &SetupState::ethernetDhcp},
        {QStringLiteral("ethernetIp"), &SetupState::ethernetIp},
        {QStringLiteral("ethernetSubmask"), &SetupState::ethernetSubmask},
        {QStringLiteral("ethernetGateway"), &SetupState::ethernetGateway},
        {QStringLiteral("ethernetDns"), &SetupState::ethernetDns},
        {QStringLiteral("autoRebootPrimaryMqtt"), &SetupState::autoRebootPrimaryMqtt},
        {QStringLiteral("brokerUri"), &SetupState::brokerUri},
        {QStringLiteral("brokerPort"), &SetupState::brokerPort},
        {QStringLiteral("brokerFreqSec"), &SetupState::brokerFreqSec},
        {QStringLiteral("tlsEnable"), &SetupState::tlsEnable},
        {QStringLiteral("tlsServerCertificate"), &SetupState::tlsServerCertificate},
        {QStringLiteral("mqttUsername"), &SetupState::mqttUsername},
        {QStringLiteral("mqttPassword"), &SetupState::mqttPassword},
        {QStringLiteral("mqttFormat"), &SetupState::mqttFormat},
        {QStringLiteral("topicData"), &SetupState::topicData},
        {QStringLiteral("topicInfo"), &SetupState::topicInfo},
        {QStringLiteral("modbus"), &SetupState::modbus},
        {QStringLiteral("modbusRate"), &SetupState::modbusRate},
        {QStringLiteral("modbusParity"), &SetupState::modbusParity},
        {QStringLiteral("aqiStd"), &SetupState::aqiStd},
        {QStringLiteral("pm25AqiEnabled"), &SetupState::pm25AqiEnabled},
        {QStringLiteral("tvocAqiEnabled"), &SetupState::tvocAqiEnabled},
        {QStringLiteral("co2AqiEnabled"), &SetupState::co2AqiEnabled},
        {QStringLiteral("coAqiEnabled"), &SetupState::coAqiEnabled},
        {QStringLiteral("hchoAqiEnabled"), &SetupState::hchoAqiEnabled},
        {QStringLiteral("standby"), &SetupState::standby},
        {QStringLiteral("preferredConnection"), &SetupState::preferredConnection},
        {QStringLiteral("bacnetId"), &SetupState::bacnetId},
        {QStringLiteral("bacnetPort"), &SetupState::bacnetPort},
    };
    const auto it = members.find(name);
    if (it == members.end())
        return std::nullopt;
    return *it;
}

QVariant SetupState::value(const QString &name) const
{
    const auto m = member(name);
    if (!m)
        return {};
    // The visitor is compiled once for each kind of member pointer, so the field's type picks the
    // branch. An absent optional gives a valid QVariant holding nullptr, which differs from the
    // invalid one returned for an unknown name and which setValue accepts back as "clear".
    return std::visit(
        [this](auto pointer) -> QVariant {
            const auto &field = this->*pointer;
            using T = std::decay_t<decltype(field)>;
            if constexpr (std::is_same_v<T, std::optional<int64_t>>)
                return field ? QVariant::fromValue<qint64>(*field) : QVariant::fromValue(nullptr);
            else if constexpr (std::is_same_v<T, int64_t>)
                return QVariant::fromValue<qint64>(field);
            else
                return QVariant::fromValue(field);
        },
        *m);
}

namespace {

// Accepts only the listed numeric types and converts nothing else: the text "5300" or a boolean
// gives no number.
std::optional<int64_t> wholeNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
        return value.toLongLong();
    case QMetaType::Double: {
        // Numbers from the screens arrive as doubles; only whole ones are field values.
        const double d = value.toDouble();
        // The range is checked before the cast, because casting a double outside int64_t's range
        // is undefined. The bounds lie just inside the limit of about 9.22e18, and the negated
        // form also turns NaN away, as every comparison with NaN is false.
        if (!(d >= -9.2e18 && d <= 9.2e18))
            return std::nullopt;
        // The cast cuts off the fraction: 60.0 becomes 60 and compares equal, 60.5 becomes 60 and
        // is refused.
        if (d != static_cast<double>(static_cast<int64_t>(d)))
            return std::nullopt;
        return static_cast<int64_t>(d);
    }
    default:
        return std::nullopt;
    }
}

} // namespace

// The value's kind must fit the field's; texts and booleans are not converted into each other.
// Ranges are not checked here, so any whole number is stored in a number field.
bool SetupState::setValue(const QString &name, const QVariant &value)
{
    const auto m = member(name);
    if (!m)
        return false;
    return std::visit(
        [this, &value](auto pointer) -> bool {
            auto &field = this->*pointer;
            using T = std::decay_t<decltype(field)>;
            if constexpr (std::is_same_v<T, QString>) {
                if (value.typeId() != QMetaType::QString)
                    return false;
                field = value.toString();
            } else if constexpr (std::is_same_v<T, bool>) {
                if (value.typeId() != QMetaType::Bool)
                    return false;
                field = value.toBool();
            } else {
                if constexpr (std::is_same_v<T, std::optional<int64_t>>) {
                    // Null is handled before wholeNumber, which would refuse a nullptr value. The
                    // plain number fields skip this branch, so for them nullptr is refused.
                    if (value.isNull() || value.typeId() == QMetaType::Nullptr) {
                        field = std::nullopt;
                        return true;
                    }
                }
                const auto number = wholeNumber(value);
                if (!number)
                    return false;
                field = *number;
            }
            return true;
        },
        *m);
}
