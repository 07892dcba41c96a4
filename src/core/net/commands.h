#pragma once

#include "util/json.h"

#include <QString>

// The command texts sent to the monitor. Templates are sent byte for byte as the firmware
// has always received them, irregular spacing included; the others are compact JSON with
// "key" (the nonce) first.
namespace commands {

QString getDevice(const QString &nonce);
QString startDiagnostic(const QString &nonce);
QString getDiagnostic(const QString &nonce);
QString saveDconfig(const QString &nonce, const Json &dconfig);
QString set(const QString &nonce, const char *name); // {"key":..,"set":{name:1}}
QString debugData(const QString &nonce);

// Names of the raw readings, in the order they are asked for.
inline constexpr const char *kRawReadingNames[] = {
    "rpm25", "rpm25c", "rpm10", "rpm10c", "rtvoc_pred", "rtvoc", "rco2 (ppm)",
    "rco", "rtemp", "rhumid", "sgp_burn_complete", "sgp_exists",
};

} // namespace commands
