#pragma once

#include "db/devices.h"
#include "models/dconfig.h"

#include <QString>
#include <QVariant>
#include <cstdint>
#include <optional>
#include <variant>

// Everything the configuration editor lets the user change, one plain field per setting.
// Filled from the history record and the monitor's configuration, turned back into a new
// configuration on save. Plain data: the screen's state holder wraps it.
struct SetupState {
    QString project = QStringLiteral("default");
    QString deviceName;
    QString ssid;
    QString security = QStringLiteral("wpawpa2_psk");
    QString password;
    bool wifiDhcp = true;
    QString wifiIp;
    QString wifiSubmask;
    QString wifiGateway;
    bool ethernetDhcp = true;
    QString ethernetIp;
    QString ethernetSubmask;
    QString ethernetGateway;
    QString ethernetDns;
    bool autoRebootPrimaryMqtt = true;
    QString brokerUri;
    int64_t brokerPort = 5300;
    int64_t brokerFreqSec = 60;
    bool tlsEnable = false;
    QString tlsServerCertificate;
    QString mqttUsername;
    QString mqttPassword;
    int64_t mqttFormat = 1;
    QString topicData;
    QString topicInfo;
    int64_t modbus = 1;
    int64_t modbusRate = 9600;
    int64_t modbusParity = 2;
    QString aqiStd = QStringLiteral("us");
    bool pm25AqiEnabled = true;
    bool tvocAqiEnabled = true;
    bool co2AqiEnabled = true;
    bool coAqiEnabled = true;
    bool hchoAqiEnabled = true;
    bool standby = false;
    std::optional<int64_t> preferredConnection;
    int64_t bacnetId = 0;
    int64_t bacnetPort = 47808;
    // The second broker and BACnet as the monitor reported them. When part of one could not
    // be read, a save that leaves its fields as loaded sends it back exactly as it came.
    DconfigdMqtt2nd loadedMqtt;
    DconfigBacnet loadedBacnet;

    // Project and device name from the history record (when there is one), everything else
    // from the configuration (when the monitor reported one). Missing parts keep their values.
    void load(const std::optional<db::Device> &record, const std::optional<Dconfig> &dconfig);
    // A new configuration from the fields. Nothing is trimmed or converted here.
    Dconfig toDconfig() const;

    // True when the monitor's second broker ("dmqtt2nd") or BACnet ("bacnet") section could
    // be read only in part and is kept as it came.
    bool kept(const QString &section) const;

    bool operator==(const SetupState &) const = default;

    // One field reached by its name, for the screens.
    using Member = std::variant<QString SetupState::*, bool SetupState::*, int64_t SetupState::*,
                                std::optional<int64_t> SetupState::*>;
    static std::optional<Member> member(const QString &name);
    // The field's value: a text, a boolean, a 64-bit integer, or null for an absent
    // preferred connection. Invalid for an unknown name.
    QVariant value(const QString &name) const;
    // Writes a field from a value of a matching kind (numbers from any numeric value, null
    // clears the preferred connection). False, and nothing written, otherwise.
    bool setValue(const QString &name, const QVariant &value);
};
