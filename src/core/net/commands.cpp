/*
 * Builds the command texts for the monitor in two ways: fixed templates with the nonce pasted in,
 * and JSON objects serialised compactly.
 */
#include "commands.h"

namespace commands {

namespace {

QString fromTemplate(const QString &nonce, QLatin1String tail)
{
    // The nonce is inserted without escaping, so it must hold no quote or backslash. Each tail
    // starts with the quote that closes it: nonce "abc" gives {"key": "abc", "set": {"autotest":
    // 1}} in startDiagnostic().
    return QStringLiteral("{\"key\": \"") + nonce + tail;
}

QString compactWithKey(const QString &nonce, const char *member, Json value)
{
    Json command = Json::object();
    // Assigned before the other member because "key" has to come first.
    command["key"] = json::toStd(nonce);
    command[member] = std::move(value);
    return json::toQString(json::compact(command));
}

} // namespace

QString getDevice(const QString &nonce)
{
    // Asks for members that Device::fromJson reads, so the two need to change together.
    return fromTemplate(nonce, QLatin1String(
        R"(", "get": ["dudid", "dsn" ,"dmodel", "dmac", "dethmac", "dfwv", "slife", "dconfig"]})"));
}

QString startDiagnostic(const QString &nonce)
{
    return fromTemplate(nonce, QLatin1String(R"(", "set": {"autotest": 1}})"));
}

QString getDiagnostic(const QString &nonce)
{
    return fromTemplate(nonce, QLatin1String(R"(", "get": ["autotest_state", "autotest_resp"]})"));
}

QString saveDconfig(const QString &nonce, const Json &dconfig)
{
    return compactWithKey(nonce, "dconfig", dconfig);
}

QString set(const QString &nonce, const char *name)
{
    Json values = Json::object();
    values[name] = 1;
    return compactWithKey(nonce, "set", std::move(values));
}

QString debugData(const QString &nonce)
{
    Json names = Json::array();
    for (const char *name : kRawReadingNames)
        names.push_back(name);
    return compactWithKey(nonce, "get", std::move(names));
}

} // namespace commands
