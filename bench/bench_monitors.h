#pragma once

#include "models/device.h"
#include "setup/setup_state.h"

#include <QString>

// The benchmarks' monitors: monitor `n` and a whole configuration for it (a 1.5 kB
// certificate included), every unique value its own.
namespace bench {

inline ::Device monitor(int n)
{
    ::Device d;
    d.dudid = QStringLiteral("BENCH%1").arg(n, 10, 10, QLatin1Char('0'));
    d.dmodel = QStringLiteral("MR-410");
    d.dsn = QStringLiteral("MR410-2026-%1").arg(n, 6, 10, QLatin1Char('0'));
    d.dfwv = QStringLiteral("2.2.2");
    d.dmac = QStringLiteral("a1b2c3d4e5f6");
    d.dethmac = QStringLiteral("a1b2c3d4e5f7");
    return d;
}

// `project` and `modbus` vary with what a benchmark groups monitors by.
inline SetupState configuration(int n, const QString &project, int64_t modbus)
{
    SetupState s;
    s.project = project;
    s.deviceName = QStringLiteral("Level %1 - %2").arg(n / 100).arg(n % 100);
    s.ssid = QStringLiteral("site-net");
    s.password = QStringLiteral("site-password");
    s.wifiDhcp = false;
    s.wifiIp = QStringLiteral("10.%1.%2.%3").arg(n / 65536).arg(n / 256 % 256).arg(n % 256);
    s.wifiSubmask = QStringLiteral("255.0.0.0");
    s.wifiGateway = QStringLiteral("10.0.0.1");
    s.brokerUri = QStringLiteral("broker.example");
    s.mqttUsername = QStringLiteral("fleet");
    s.tlsEnable = true;
    s.tlsServerCertificate = QStringLiteral("-----BEGIN CERTIFICATE-----\n") + QString(1500, u'A') +
                             QStringLiteral("\n-----END CERTIFICATE-----");
    s.modbus = modbus;
    s.bacnetId = 1000 + n;
    return s;
}

} // namespace bench
