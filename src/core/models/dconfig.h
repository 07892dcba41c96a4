#pragma once

#include "util/json.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// The monitor's configuration, in the monitor's own JSON keys. Reading fills the
// documented defaults for absent or null members and fails on a member of the wrong type;
// writing keeps the member order the firmware expects.

struct DconfigWifiStatic {
    QString ip;
    QString submask;
    QString gateway;

    static DconfigWifiStatic fromJson(const Json &object);
    Json toJson() const;
    bool operator==(const DconfigWifiStatic &) const = default;
};

struct DconfigWifiPassword {
    QString plaintext;

    static DconfigWifiPassword fromJson(const Json &object);
    Json toJson() const;
    bool operator==(const DconfigWifiPassword &) const = default;
};

struct DconfigWifiNetwork {
    QString ssid;
    QString security;
    bool hidden_ssid = false;

    static DconfigWifiNetwork fromJson(const Json &object);
    Json toJson() const;
    bool operator==(const DconfigWifiNetwork &) const = default;
};

// Passwords keyed by SSID, in the order the monitor sent them.
using DconfigWifiPasswords = std::vector<std::pair<QString, DconfigWifiPassword>>;

struct DconfigWifi {
    std::optional<std::vector<DconfigWifiNetwork>> networks;
    std::optional<DconfigWifiStatic> staticIp; // "static"; none means DHCP
    std::optional<DconfigWifiPasswords> passwords;

    static DconfigWifi fromJson(const Json &object);
    Json toJson() const;
    bool operator==(const DconfigWifi &) const = default;
};

struct DconfigEthernetStatic {
    QString ip;
    QString submask;
    QString gateway;
    QString dns;

    static DconfigEthernetStatic fromJson(const Json &object);
    Json toJson() const;
    bool operator==(const DconfigEthernetStatic &) const = default;
};

struct DconfigEthernet {
    std::optional<DconfigEthernetStatic> staticIp; // "static"; none means DHCP

    static DconfigEthernet fromJson(const Json &object);
    Json toJson() const;
    bool operator==(const DconfigEthernet &) const = default;
};

// Second MQTT broker. Its reader never fails: each field that cannot be read keeps its
// default, and the member is then kept as the monitor sent it (see `kept`).
struct DconfigdMqtt2nd {
    bool tls_enable = false;
    QString tls_server_certificate;
    QString username;
    QString password;
    int64_t format = 1;
    QString topic_data;
    QString topic_info;
    // The member exactly as the monitor sent it, when some of it could not be read; written
    // back in place of the fields so that a save does not replace the monitor's settings
    // with defaults.
    std::optional<Json> kept;

    static DconfigdMqtt2nd fromJson(const Json &value);
    Json toJson() const;
    bool operator==(const DconfigdMqtt2nd &) const = default;
};

// BACnet. Its reader never fails, as for the second broker.
struct DconfigBacnet {
    int64_t dbacnet_id = 0;
    int64_t dbacnet_port = 47808;
    std::optional<Json> kept; // as DconfigdMqtt2nd::kept

    static DconfigBacnet fromJson(const Json &value);
    Json toJson() const;
    bool operator==(const DconfigBacnet &) const = default;
};

struct Dconfig {
    std::optional<DconfigWifi> dwifi;
    std::optional<DconfigEthernet> dethernet = DconfigEthernet{};
    QString dbroker_uri;
    int64_t dbroker_port = 1883;
    bool dbroker_ssl = false;
    int64_t dbroker_freq_sec = 60;
    QString dname;
    int64_t dmodbus = 0;
    int64_t dmodbus_rate = 9600;
    int64_t dmodbus_parity = 2;
    QString daqi_std = QStringLiteral("us");
    bool dpm25_aqi_enabled = true;
    bool dtvoc_aqi_enabled = true;
    bool dco2_aqi_enabled = true;
    bool dco_aqi_enabled = true;
    bool dhcho_aqi_enabled = true;
    bool dstandby = false;
    std::optional<int64_t> preferred_connection;
    bool dauto_reboot_primary_mqtt = true;
    DconfigBacnet bacnet;
    DconfigdMqtt2nd dmqtt2nd;

    static Dconfig fromJson(const Json &object);
    Json toJson() const;
    // toJson() without the members this model and firmware do not understand.
    Json toJsonCleaned(const QString &model, const QString &firmware) const;
    bool operator==(const Dconfig &) const = default;
};
