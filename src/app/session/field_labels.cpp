/*
 * Turns an editor field's key and its value into the words the form uses for them. The table gives
 * each field the text keys of its section and label, which editorFieldLabel() looks up and joins.
 * editorValueText() goes through special cases chosen by field or by value type, and what none of
 * them takes is shown as its own text. numberingProblemText() puts the field's label into a
 * problem and leaves the wording to profile_services. Texts are looked up on every call, so a
 * string kept across a language change stays in the old language.
 */
#include "session/field_labels.h"

#include "session/profile_services.h"

#include <QHash>

using profile_services::text;

namespace {

// One row per editor field. `field` is compared with the editor's key exactly, case included; the
// other two are text keys, not texts, and go through text() before they are shown.
struct FieldLabel {
    const char *field;
    const char *section;
    // Null for a field that has no text key of its own; editorFieldLabel() then takes the name
    // from pollutant().
    const char *label;
};

// Searched from the top, and each field stands here once, so the order of the rows changes
// nothing. A field without a row is shown by its raw key.
constexpr FieldLabel kLabels[] = {
    {"project", "/common/project", "/common/project"},
    {"deviceName", "/common/project", "/common/device"},
    {"preferredConnection", "/lib/pages/setup/preferred_connection_form/title",
     "/lib/pages/setup/preferred_connection_form/interface/label"},
    {"ssid", "/common/wifi", "/lib/pages/setup/wifi_form/ssid/label"},
    {"security", "/common/wifi", "/lib/pages/setup/wifi_form/security/label"},
    {"password", "/common/wifi", "/lib/pages/setup/wifi_form/password/label"},
    {"wifiDhcp", "/common/wifi", "/lib/pages/setup/wifi_form/network_type/label"},
    {"wifiIp", "/common/wifi", "/common/static/ip"},
    {"wifiSubmask", "/common/wifi", "/common/static/submask"},
    {"wifiGateway", "/common/wifi", "/common/static/gateway"},
    {"ethernetDhcp", "/common/ethernet", "/lib/pages/setup/ethernet_form/network_type/label"},
    {"ethernetIp", "/common/ethernet", "/common/static/ip"},
    {"ethernetSubmask", "/common/ethernet", "/common/static/submask"},
    {"ethernetGateway", "/common/ethernet", "/common/static/gateway"},
    {"ethernetDns", "/common/ethernet", "/common/static/dns"},
    {"brokerUri", "/lib/pages/setup/mqtt_secondary_form/title",
     "/lib/pages/setup/mqtt_secondary_form/broker_uri/label"},
    {"brokerPort", "/lib/pages/setup/mqtt_secondary_form/title",
     "/lib/pages/setup/mqtt_secondary_form/broker_port/label"},
    {"brokerFreqSec", "/lib/pages/setup/mqtt_secondary_form/title",
     "/lib/pages/setup/mqtt_secondary_form/frequency/label"},
    {"mqttFormat", "/lib/pages/setup/mqtt_secondary_form/title", "/lib/pages/setup/mqtt_secondary_form/format/label"},
    {"topicData", "/lib/pages/setup/mqtt_secondary_form/title",
     "/lib/pages/setup/mqtt_secondary_form/topic_data/label"},
    {"topicInfo", "/lib/pages/setup/mqtt_secondary_form/title",
     "/lib/pages/setup/mqtt_secondary_form/topic_info/label"},
    {"mqttUsername", "/lib/pages/setup/mqtt_secondary_form/title",
     "/lib/pages/setup/mqtt_secondary_form/broker_username/label"},
    {"mqttPassword", "/lib/pages/setup/mqtt_secondary_form/title",
     "/lib/pages/setup/mqtt_secondary_form/broker_password/label"},
    {"tlsEnable", "/lib/pages/setup/mqtt_secondary_form/title",
     "/lib/pages/setup/mqtt_secondary_form/broker_has_tls/label"},
    {"tlsServerCertificate", "/lib/pages/setup/mqtt_secondary_form/title",
     "/lib/pages/setup/mqtt_secondary_form/broker_server_cert/label"},
    {"modbus", "/lib/pages/setup/modbus_form/modbus", "/lib/pages/setup/modbus_form/modbus/address/label"},
    {"modbusRate", "/lib/pages/setup/modbus_form/modbus", "/lib/pages/setup/modbus_form/modbus/rate/label"},
    {"modbusParity", "/lib/pages/setup/modbus_form/modbus", "/lib/pages/setup/modbus_form/modbus/parity/label"},
    {"aqiStd", "/lib/pages/setup/aqi_form/title", "/lib/pages/setup/aqi_form/aqi_standard/label"},
    {"pm25AqiEnabled", "/lib/pages/setup/aqi_form/title", nullptr},
    {"tvocAqiEnabled", "/lib/pages/setup/aqi_form/title", nullptr},
    {"coAqiEnabled", "/lib/pages/setup/aqi_form/title", nullptr},
    {"co2AqiEnabled", "/lib/pages/setup/aqi_form/title", nullptr},
    {"hchoAqiEnabled", "/lib/pages/setup/aqi_form/title", nullptr},
    {"bacnetId", "/lib/pages/setup/bacnet_form/title", "/lib/pages/setup/bacnet_form/bacnet_id/label"},
    {"bacnetPort", "/lib/pages/setup/bacnet_form/title", "/lib/pages/setup/bacnet_form/bacnet_port/label"},
    {"autoRebootPrimaryMqtt", "/lib/pages/setup/system_form/title", "/lib/pages/setup/mqtt_primary_form/info"},
    {"standby", "/lib/pages/setup/system_form/title", "/lib/pages/setup/system_form/sleep_mode/label"},
};

// The air-quality switches are labelled by their pollutant, as on the form.
QString pollutant(const QString &field)
{
    // These names are the same in every language, so they can be built once and kept, unlike the
    // texts that come from text().
    static const QHash<QString, QString> names = {{"pm25AqiEnabled", "PM2.5"},
                                                  {"tvocAqiEnabled", "TVOC"},
                                                  {"coAqiEnabled", "CO"},
                                                  {"co2AqiEnabled", "CO2"},
                                                  {"hchoAqiEnabled", "HCHO"}};
    // A field missing from the hash comes back as it is, so a new row with a null label needs an
    // entry here too or its key is shown.
    return names.value(field, field);
}

} // namespace

// "ssid" gives the text of "/common/wifi", then " · ", then the text of its own label key.
// "project" has the same key for both parts, so its text is returned once.
QString editorFieldLabel(const QString &field)
{
    for (const FieldLabel &l : kLabels) {
        if (field == QLatin1String(l.field)) {
            // For "co2AqiEnabled" the label is null, so pollutant() gives "CO2" and the result is
            // the section's text followed by " · CO2".
            const QString label = l.label ? text(l.label) : pollutant(field);
            const QString section = text(l.section);
            // A field that is its section's only subject is named once ("Project", not "Project · Project").
            if (label == section)
                return label;
            return section + QStringLiteral(" · ") + label;
        }
    }
    // An unknown field still gets a name, its key, so a caller never has to handle an empty label.
    return field;
}

// A value as the form shows it: the drop-downs' entry labels, On/Off for switches.
QString editorValueText(const QString &field, const QVariant &value)
{
    const auto is = [&](const char *name) { return field == QLatin1String(name); };
    // No preference set reads the same as a stored 0, the first entry of the list further down.
    if (value.isNull() && is("preferredConnection"))
        return text("/lib/pages/setup/preferred_connection_form/interface/option/auto");
    // Has to come before the test for booleans, which would show these two as On or Off.
    if (is("wifiDhcp") || is("ethernetDhcp"))
        return value.toBool() ? QStringLiteral("DHCP") : QStringLiteral("Static");
    // Decided by the type the value holds, not by the field: a switch that arrives as the number 1
    // is not caught here and would be shown as "1".
    if (value.typeId() == QMetaType::Bool)
        return text(value.toBool() ? "/lib/pages/review/on" : "/lib/pages/review/off");
    // Null, and text that is not a number, also give 0, so `n` means something only together with
    // a test of the field, as in each use below.
    const qint64 n = value.toLongLong();
    if (is("security")) {
        static const QHash<QString, QString> labels = {{"none", "None"},
                                                       {"wep", "WEP"},
                                                       {"wpa_psk", "WPA PSK"},
                                                       {"wpa2_psk", "WPA2 PSK"},
                                                       {"wpawpa2_psk", "WPA/WPA2 PSK"}};
        // A security mode that is not listed is shown as it was stored.
        return labels.value(value.toString(), value.toString());
    }
    // Another number, such as 3, falls through to the end and is shown as "3".
    if (is("mqttFormat") && (n == 1 || n == 2))
        return text(n == 1 ? "/lib/pages/setup/mqtt_secondary_form/format/option/1"
                           : "/lib/pages/setup/mqtt_secondary_form/format/option/2");
    // The range test protects the array index: 2 gives the "even" entry, while 3 would read past
    // the end and is shown as a plain number instead. A new entry needs both the array and the
    // limit changed.
    if (is("modbusParity") && n >= 0 && n <= 2) {
        static const char *parity[] = {"/lib/pages/setup/modbus_form/modbus/parity/option/none",
                                       "/lib/pages/setup/modbus_form/modbus/parity/option/odd",
                                       "/lib/pages/setup/modbus_form/modbus/parity/option/even"};
        return text(parity[n]);
    }
    // The position in the array is the stored value: 0 is auto, 1 ethernet, 2 wifi.
    if (is("preferredConnection") && n >= 0 && n <= 2) {
        static const char *preferred[] = {"/lib/pages/setup/preferred_connection_form/interface/option/auto",
                                          "/lib/pages/setup/preferred_connection_form/interface/option/ethernet",
                                          "/lib/pages/setup/preferred_connection_form/interface/option/wifi"};
        return text(preferred[n]);
    }
    if (is("aqiStd"))
        return value.toString().toUpper();
    // For these two fields 0 is shown as empty; in a field such as "brokerPort" it stays "0".
    if ((is("modbus") || is("bacnetId")) && n == 0)
        return text("/lib/pages/review/empty");
    const QString shown = value.toString();
    // A cleared field gets a visible word instead of a blank.
    return shown.isEmpty() ? text("/lib/pages/review/empty") : shown;
}

QString numberingProblemText(const profiles::Problem &problem, int64_t n)
{
    profiles::Problem shown = problem;
    // The Exhausted text names only the monitor number, so there is no field to label. For the
    // other kinds the key in `member` becomes the form's label, in a copy, as the caller's problem
    // is const.
    if (shown.kind != profiles::Problem::Kind::Exhausted)
        shown.member = editorFieldLabel(problem.member);
    return profile_services::problemText(shown, n);
}
