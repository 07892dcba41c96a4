/*
 * Reads the monitor's self-test result and its raw sensor readings into typed structs, and writes
 * the self-test back as JSON. NetorkDiagnostics delegates to NetorkDiagnosticsInterface for each
 * network interface, and both use NetorkDiagnosticsField for single tests through optField() and
 * fieldOrNull(). Absent tests or interfaces become empty optionals, while a present one that is
 * not an object fails the whole read. DebugData stands apart and is only read, never written.
 */
#include "diagnostics.h"

#include <QTimeZone>
#include <limits>

using namespace json;

namespace {

// `what` names the offending part in the failure, so callers pass the reply's member name or a
// word for the nested object.
void requireObject(const Json &value, const char *what)
{
    if (!value.is_object())
        failWrongType(what, "an object", value);
}

std::optional<NetorkDiagnosticsField> optField(const Json &object, const char *key)
{
    const Json *v = member(object, key);
    if (!v)
        return std::nullopt;
    if (!v->is_object())
        failWrongType(key, "an object", *v);
    // A test that is present must be complete: its "c" is read with requireInt, while "h" and "p"
    // may be missing.
    return NetorkDiagnosticsField::fromJson(*v);
}

Json fieldOrNull(const std::optional<NetorkDiagnosticsField> &f)
{
    return f ? f->toJson() : Json(nullptr);
}

} // namespace

NetorkDiagnosticsField NetorkDiagnosticsField::fromJson(const Json &object)
{
    requireObject(object, "field");
    return {requireInt(object, "c"), optText(object, "h"), optInt(object, "p")};
}

Json NetorkDiagnosticsField::toJson() const
{
    Json j = Json::object();
    j["c"] = c;
    j["h"] = textOrNull(h);
    j["p"] = intOrNull(p);
    return j;
}

NetorkDiagnosticsInterface NetorkDiagnosticsInterface::fromJson(const Json &object)
{
    requireObject(object, "interface");
    NetorkDiagnosticsInterface i;
    i.dns = optText(object, "dns");
    i.dns1 = optText(object, "dns1");
    i.dns2 = optText(object, "dns2");
    i.gtw = optText(object, "gtw");
    i.ip = optText(object, "ip");
    i.mac = optText(object, "mac");
    i.mask = optText(object, "mask");
    i.ssid = optText(object, "ssid");
    i.pwd = optText(object, "pwd");
    i.mqtt0 = optField(object, "mqtt0");
    i.mqtt1 = optField(object, "mqtt1");
    i.api = optField(object, "api");
    i.dl = optField(object, "dl");
    return i;
}

Json NetorkDiagnosticsInterface::toJson() const
{
    Json j = Json::object();
    // "dns", "ssid" and "pwd" are left out when empty, whereas the other members are written as
    // null. Keep the two groups apart, since the output tells them apart.
    if (dns)
        j["dns"] = toStd(*dns);
    j["dns1"] = textOrNull(dns1);
    j["dns2"] = textOrNull(dns2);
    j["gtw"] = textOrNull(gtw);
    j["ip"] = textOrNull(ip);
    j["mac"] = textOrNull(mac);
    j["mask"] = textOrNull(mask);
    if (ssid)
        j["ssid"] = toStd(*ssid);
    if (pwd)
        j["pwd"] = toStd(*pwd);
    j["mqtt0"] = fieldOrNull(mqtt0);
    j["mqtt1"] = fieldOrNull(mqtt1);
    j["api"] = fieldOrNull(api);
    j["dl"] = fieldOrNull(dl);
    return j;
}

NetorkDiagnostics NetorkDiagnostics::fromJson(const Json &object)
{
    requireObject(object, "autotest_resp");
    NetorkDiagnostics d;
    d.ntp = optField(object, "ntp");
    // Each key is paired with a pointer to the optional it fills, so both interfaces share one set
    // of checks. std::pair deduces const char * for both literals, which gives the list a single
    // element type despite their different lengths.
    for (auto [key, target] : {std::pair{"wifi", &d.wifi}, std::pair{"eth", &d.eth}}) {
        const Json *v = member(object, key);
        if (!v)
            continue;
        if (!v->is_object())
            failWrongType(key, "an object", *v);
        *target = NetorkDiagnosticsInterface::fromJson(*v);
    }
    return d;
}

Json NetorkDiagnostics::toJson() const
{
    Json j = Json::object();
    // An absent "ntp" is written as null, but an absent interface leaves no member at all.
    j["ntp"] = fieldOrNull(ntp);
    if (wifi)
        j["wifi"] = wifi->toJson();
    if (eth)
        j["eth"] = eth->toJson();
    return j;
}

QDateTime DebugData::parser(int64_t seconds)
{
    // Guard the multiplication: a monitor sending an absurd time stamp must not overflow.
    constexpr int64_t limit = std::numeric_limits<int64_t>::max() / 1000;
    // The limit is 9223372036854775 seconds; times 1000 that still fits in int64_t, and one second
    // more would not. The same bound with a minus sign covers times before 1970.
    if (seconds > limit || seconds < -limit)
        throw Failure(Failure::Kind::Record, QStringLiteral("\"ts\" %1 is out of range").arg(seconds));
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000, Qt::UTC);
}

DebugData DebugData::fromJson(const Json &object)
{
    requireObject(object, "resp");
    DebugData d;
    // The time stamp is the one reading that must be there; the others stay empty when the monitor
    // does not send them.
    d.ts = parser(requireInt(object, "ts"));
    d.rco = optNumber(object, "rco");
    // The unit is part of this key, which has to match the spelling in commands::kRawReadingNames.
    d.rco2 = optNumber(object, "rco2 (ppm)");
    d.rpm10 = optNumber(object, "rpm10");
    d.rpm10c = optNumber(object, "rpm10c");
    d.rpm25 = optNumber(object, "rpm25");
    d.rpm25c = optNumber(object, "rpm25c");
    d.rtemp = optNumber(object, "rtemp");
    d.rhumid = optNumber(object, "rhumid");
    d.rtvoc = optNumber(object, "rtvoc");
    d.rtvocPred = optNumber(object, "rtvoc_pred");
    d.sgpBurnComplete = optBool(object, "sgp_burn_complete");
    d.sgpExists = optBool(object, "sgp_exists");
    return d;
}
