#pragma once

#include <QString>

// Which monitors the tool may talk to, and which optional features each model and
// firmware version understands.

// Order matters: hasAllDconfigFeature tests them in this order.
enum class DCONFIG_FEATURE {
    MQTT_CREDENTIALS,
    MQTT_CUSTOM_FORMAT,
    PREFERRED_CONNECTION,
    AUTO_REBOOT_MQTT,
    BACNET,
};

enum class APP_FEATURE {
    DIAGNOSTICS,
};

inline constexpr DCONFIG_FEATURE kAllDconfigFeatures[] = {
    DCONFIG_FEATURE::MQTT_CREDENTIALS,  DCONFIG_FEATURE::MQTT_CUSTOM_FORMAT,
    DCONFIG_FEATURE::PREFERRED_CONNECTION, DCONFIG_FEATURE::AUTO_REBOOT_MQTT,
    DCONFIG_FEATURE::BACNET,
};

inline constexpr const char *kMinimumFirmware = "1.0.25";

// True when version is equal to or later than minimum. Versions are up to four dotted
// decimal parts; missing parts count as 0. Throws Failure(Version) on an invalid text.
bool compareVersion(const QString &version, const QString &minimum);

bool isMinimumFirmware(const QString &version);
bool hasDconfigFeatureCheck(DCONFIG_FEATURE feature, const QString &model, const QString &version);
bool hasAppFeatureCheck(APP_FEATURE feature, const QString &model, const QString &version);
bool hasAllDconfigFeature(const QString &model, const QString &version);
