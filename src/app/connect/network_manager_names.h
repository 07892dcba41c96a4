#pragma once

#include <QString>

// NetworkManager's names on the system D-Bus, and how long a call to it may take, shared by the
// access point joiner and the site run's Wi-Fi.
namespace nm {

inline const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
inline const QString kManagerPath = QStringLiteral("/org/freedesktop/NetworkManager");
inline const QString kManager = QStringLiteral("org.freedesktop.NetworkManager");
inline const QString kDevice = QStringLiteral("org.freedesktop.NetworkManager.Device");
inline const QString kWireless = QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless");
inline const QString kAccessPoint = QStringLiteral("org.freedesktop.NetworkManager.AccessPoint");
inline const QString kActive = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
inline const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

constexpr int kCallTimeoutMs = 3000;
constexpr uint kWifiDeviceType = 2;

} // namespace nm
