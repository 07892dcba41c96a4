/*
 * Converts a monitor's configuration between JSON and the Dconfig structs. Dconfig::fromJson()
 * hands each nested section to its own struct, and toJson() puts them together again in the same
 * way. Most absent members keep the default of the struct, through value_or() on the member
 * itself. The Wi-Fi and Ethernet sections are strict and let a Failure through, while BACnet and
 * the second MQTT broker fall back to their defaults as a whole. toJsonCleaned() then drops the
 * members that the given model and firmware do not support.
 */
#include "dconfig.h"

#include "support/device_support.h"

using namespace json;

namespace {

const QString kUnset = QStringLiteral("0.0.0.0");

// An object member that must be an object when present; nullptr when absent or null.
const Json *optObject(const Json &object, const char *key)
{
    const Json *v = member(object, key);
    if (v && !v->is_object())
        failWrongType(key, "an object", *v);
    return v;
}

void requireObject(const Json &value, const char *what)
{
    if (!value.is_object())
        failWrongType(what, "an object", value);
}

// Any of ip, submask or gateway at 0.0.0.0 means the monitor uses DHCP.
template <typename Static>
std::optional<Static> dropUnset(std::optional<Static> s)
{
    if (s && (s->ip == kUnset || s->submask == kUnset || s->gateway == kUnset))
        return std::nullopt;
    return s;
}

template <typename Record>
Json orNull(const std::optional<Record> &r)
{
    // An empty optional is written as an explicit null, so the member is still present in the
    // output.
    return r ? r->toJson() : Json(nullptr);
}

} // namespace

DconfigWifiStatic DconfigWifiStatic::fromJson(const Json &object)
{
    requireObject(object, "static");
    // The texts are filled in by position and all have the same type, so a swapped pair would
    // still compile.
    return {requireText(object, "ip"), requireText(object, "submask"), requireText(object, "gateway")};
}

Json DconfigWifiStatic::toJson() const
{
    Json j = Json::object();
    j["ip"] = toStd(ip);
    j["submask"] = toStd(submask);
    j["gateway"] = toStd(gateway);
    return j;
}

DconfigWifiPassword DconfigWifiPassword::fromJson(const Json &object)
{
    requireObject(object, "passwords");
    return {requireText(object, "plaintext")};
}

Json DconfigWifiPassword::toJson() const
{
    Json j = Json::object();
    j["plaintext"] = toStd(plaintext);
    return j;
}

DconfigWifiNetwork DconfigWifiNetwork::fromJson(const Json &object)
{
    requireObject(object, "networks");
    // Only hidden_ssid may be left out; the network then counts as visible.
    return {requireText(object, "ssid"), requireText(object, "security"),
            optBool(object, "hidden_ssid").value_or(false)};
}

Json DconfigWifiNetwork::toJson() const
{
    Json j = Json::object();
    j["ssid"] = toStd(ssid);
    j["security"] = toStd(security);
    j["hidden_ssid"] = hidden_ssid;
    return j;
}

// Reads the three parts independently of each other. A failure in any network, password or static
// address refuses the whole section, as nothing is caught here.
DconfigWifi DconfigWifi::fromJson(const Json &object)
{
    requireObject(object, "dwifi");
    DconfigWifi wifi;
    // An absent or null list leaves the member untouched, while an empty array is stored as an
    // empty list. toJson() keeps the two apart.
    if (const Json *networks = member(object, "networks")) {
        if (!networks->is_array())
            failWrongType("networks", "an array", *networks);
        std::vector<DconfigWifiNetwork> list;
        list.reserve(networks->size());
        for (const Json &n : *networks)
            list.push_back(DconfigWifiNetwork::fromJson(n));
        wifi.networks = std::move(list);
    }
    if (const Json *s = optObject(object, "static"))
        wifi.staticIp = DconfigWifiStatic::fromJson(*s);
    if (const Json *passwords = optObject(object, "passwords")) {
        DconfigWifiPasswords map;
        map.reserve(passwords->size());
        // Each key of the object is an SSID and its value the password object, kept as a list of
        // pairs in the order of the JSON iteration.
        for (auto it = passwords->begin(); it != passwords->end(); ++it)
            map.emplace_back(toQString(it.key()), DconfigWifiPassword::fromJson(it.value()));
        wifi.passwords = std::move(map);
    }
    wifi.staticIp = dropUnset(std::move(wifi.staticIp));
    return wifi;
}

// The parts differ when empty: networks and passwords are left out, but static is written as null.
Json DconfigWifi::toJson() const
{
    Json j = Json::object();
    if (networks) {
        Json list = Json::array();
        for (const auto &n : *networks)
            list.push_back(n.toJson());
        j["networks"] = std::move(list);
    }
    j["static"] = orNull(staticIp);
    if (passwords) {
        Json map = Json::object();
        // If an SSID is in the list twice, the later password replaces the earlier one, as a JSON
        // object holds one value per key.
        for (const auto &[ssid, password] : *passwords)
            map[toStd(ssid)] = password.toJson();
        j["passwords"] = std::move(map);
    }
    return j;
}

DconfigEthernetStatic DconfigEthernetStatic::fromJson(const Json &object)
{
    requireObject(object, "static");
    return {requireText(object, "ip"), requireText(object, "submask"), requireText(object, "gateway"),
            requireText(object, "dns")};
}

Json DconfigEthernetStatic::toJson() const
{
    Json j = Json::object();
    j["ip"] = toStd(ip);
    j["submask"] = toStd(submask);
    j["gateway"] = toStd(gateway);
    j["dns"] = toStd(dns);
    return j;
}

DconfigEthernet DconfigEthernet::fromJson(const Json &object)
{
    requireObject(object, "dethernet");
    DconfigEthernet eth;
    if (const Json *s = optObject(object, "static"))
        eth.staticIp = DconfigEthernetStatic::fromJson(*s);
    eth.staticIp = dropUnset(std::move(eth.staticIp));
    return eth;
}

Json DconfigEthernet::toJson() const
{
    Json j = Json::object();
    j["static"] = orNull(staticIp);
    return j;
}

// Never refuses the configuration for this section: null or anything else that is not an object
// gives the defaults.
DconfigdMqtt2nd DconfigdMqtt2nd::fromJson(const Json &value)
{
    if (!value.is_object())
        return {};
    try {
        DconfigdMqtt2nd r;
        // r starts with the struct's defaults, and each value_or() falls back to the member's own,
        // so the defaults are not repeated here.
        r.tls_enable = optBool(value, "tls_enable").value_or(r.tls_enable);
        r.tls_server_certificate = optText(value, "tls_server_certificate").value_or(r.tls_server_certificate);
        r.username = optText(value, "username").value_or(r.username);
        r.password = optText(value, "password").value_or(r.password);
        r.format = optInt(value, "format").value_or(r.format);
        r.topic_data = optText(value, "topic_data").value_or(r.topic_data);
        r.topic_info = optText(value, "topic_info").value_or(r.topic_info);
        return r;
    } catch (const Failure &) {
        // A new object is returned and not r, which may be half filled: if format fails, the
        // username already read is dropped with it.
        return {};
    }
}

Json DconfigdMqtt2nd::toJson() const
{
    Json j = Json::object();
    j["tls_enable"] = tls_enable;
    j["tls_server_certificate"] = toStd(tls_server_certificate);
    j["username"] = toStd(username);
    j["password"] = toStd(password);
    j["format"] = format;
    j["topic_data"] = toStd(topic_data);
    j["topic_info"] = toStd(topic_info);
    return j;
}

// All or nothing, as for the second MQTT broker: a failure on dbacnet_port also discards the
// dbacnet_id read before it.
DconfigBacnet DconfigBacnet::fromJson(const Json &value)
{
    if (!value.is_object())
        return {};
    try {
        DconfigBacnet r;
        r.dbacnet_id = optInt(value, "dbacnet_id").value_or(r.dbacnet_id);
        r.dbacnet_port = optInt(value, "dbacnet_port").value_or(r.dbacnet_port);
        return r;
    } catch (const Failure &) {
        return {};
    }
}

Json DconfigBacnet::toJson() const
{
    Json j = Json::object();
    j["dbacnet_id"] = dbacnet_id;
    j["dbacnet_port"] = dbacnet_port;
    return j;
}

Dconfig Dconfig::fromJson(const Json &object)
{
    requireObject(object, "dconfig");
    Dconfig c;
    // The sections are emptied first so that one absent from the JSON, or null there, ends up
    // empty whatever a new Dconfig holds.
    c.dwifi.reset();
    c.dethernet.reset();
    if (const Json *wifi = optObject(object, "dwifi"))
        c.dwifi = DconfigWifi::fromJson(*wifi);
    if (const Json *eth = optObject(object, "dethernet"))
        c.dethernet = DconfigEthernet::fromJson(*eth);
    // From here on an absent member keeps the default that c was built with. A Failure from one of
    // these readers is not caught and ends the whole parse.
    c.dbroker_uri = optText(object, "dbroker_uri").value_or(c.dbroker_uri);
    c.dbroker_port = optInt(object, "dbroker_port").value_or(c.dbroker_port);
    c.dbroker_ssl = optBool(object, "dbroker_ssl").value_or(c.dbroker_ssl);
    c.dbroker_freq_sec = optInt(object, "dbroker_freq_sec").value_or(c.dbroker_freq_sec);
    c.dname = optText(object, "dname").value_or(c.dname);
    c.dmodbus = optInt(object, "dmodbus").value_or(c.dmodbus);
    c.dmodbus_rate = optInt(object, "dmodbus_rate").value_or(c.dmodbus_rate);
    c.dmodbus_parity = optInt(object, "dmodbus_parity").value_or(c.dmodbus_parity);
    c.daqi_std = optText(object, "daqi_std").value_or(c.daqi_std);
    c.dpm25_aqi_enabled = optBool(object, "dpm25_aqi_enabled").value_or(c.dpm25_aqi_enabled);
    c.dtvoc_aqi_enabled = optBool(object, "dtvoc_aqi_enabled").value_or(c.dtvoc_aqi_enabled);
    c.dco2_aqi_enabled = optBool(object, "dco2_aqi_enabled").value_or(c.dco2_aqi_enabled);
    c.dco_aqi_enabled = optBool(object, "dco_aqi_enabled").value_or(c.dco_aqi_enabled);
    c.dhcho_aqi_enabled = optBool(object, "dhcho_aqi_enabled").value_or(c.dhcho_aqi_enabled);
    c.dstandby = optBool(object, "dstandby").value_or(c.dstandby);
    // No default is filled in: an empty optional records that the member was absent, and toJson()
    // then leaves it out.
    c.preferred_connection = optInt(object, "preferred_connection");
    c.dauto_reboot_primary_mqtt =
        optBool(object, "dauto_reboot_primary_mqtt").value_or(c.dauto_reboot_primary_mqtt);
    // Bound by reference: a conditional expression here would copy the whole member.
    static const Json absent;
    // A missing section is passed on as a null Json, which is not an object, so the section's own
    // fromJson() supplies the defaults.
    const auto bacnet = object.find("bacnet");
    c.bacnet = DconfigBacnet::fromJson(bacnet == object.end() ? absent : *bacnet);
    const auto mqtt = object.find("dmqtt2nd");
    c.dmqtt2nd = DconfigdMqtt2nd::fromJson(mqtt == object.end() ? absent : *mqtt);
    return c;
}

Json Dconfig::toJson() const
{
    Json j = Json::object();
    // Unlike preferred_connection below, an empty section is written as null and not left out.
    j["dwifi"] = orNull(dwifi);
    j["dethernet"] = orNull(dethernet);
    j["dbroker_uri"] = toStd(dbroker_uri);
    j["dbroker_port"] = dbroker_port;
    j["dbroker_ssl"] = dbroker_ssl;
    j["dbroker_freq_sec"] = dbroker_freq_sec;
    j["dname"] = toStd(dname);
    j["dmodbus"] = dmodbus;
    j["dmodbus_rate"] = dmodbus_rate;
    j["dmodbus_parity"] = dmodbus_parity;
    j["daqi_std"] = toStd(daqi_std);
    j["dpm25_aqi_enabled"] = dpm25_aqi_enabled;
    j["dtvoc_aqi_enabled"] = dtvoc_aqi_enabled;
    j["dco2_aqi_enabled"] = dco2_aqi_enabled;
    j["dco_aqi_enabled"] = dco_aqi_enabled;
    j["dhcho_aqi_enabled"] = dhcho_aqi_enabled;
    j["dstandby"] = dstandby;
    if (preferred_connection)
        j["preferred_connection"] = *preferred_connection;
    j["dauto_reboot_primary_mqtt"] = dauto_reboot_primary_mqtt;
    j["bacnet"] = bacnet.toJson();
    j["dmqtt2nd"] = dmqtt2nd.toJson();
    return j;
}

// Writes the full configuration and then takes members out of that copy, so the Dconfig keeps its
// values and can be cleaned again for another model or firmware.
Json Dconfig::toJsonCleaned(const QString &model, const QString &firmware) const
{
    // The keys must be spelled as toJson() writes them: erasing an unknown key does nothing, so a
    // misspelt one would let its member through unnoticed. A new member that depends on a feature
    // needs a row here.
    static constexpr std::pair<const char *, DCONFIG_FEATURE> kGated[] = {
        {"dmqtt2nd", DCONFIG_FEATURE::MQTT_CREDENTIALS},
        {"preferred_connection", DCONFIG_FEATURE::PREFERRED_CONNECTION},
        {"bacnet", DCONFIG_FEATURE::BACNET},
        {"dauto_reboot_primary_mqtt", DCONFIG_FEATURE::AUTO_REBOOT_MQTT},
    };
    Json j = toJson();
    for (const auto &[key, feature] : kGated) {
        // The member goes as a whole: without BACNET, both dbacnet_id and dbacnet_port disappear
        // with "bacnet". Erasing preferred_connection when toJson() has left it out does no harm.
        if (!hasDconfigFeatureCheck(feature, model, firmware))
            j.erase(key);
    }
    return j;
}
