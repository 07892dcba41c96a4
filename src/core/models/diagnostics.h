#pragma once

#include "util/json.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>

// Outcome of one connection test of the monitor's self-test; c == 0 means it passed.
struct NetorkDiagnosticsField {
    int64_t c = 0;
    std::optional<QString> h;
    std::optional<int64_t> p;

    static NetorkDiagnosticsField fromJson(const Json &object);
    Json toJson() const;
    bool operator==(const NetorkDiagnosticsField &) const = default;
};

// One network interface as the self-test saw it. Texts are kept exactly as sent.
struct NetorkDiagnosticsInterface {
    std::optional<QString> dns;
    std::optional<QString> dns1;
    std::optional<QString> dns2;
    std::optional<QString> gtw;
    std::optional<QString> ip;
    std::optional<QString> mac;
    std::optional<QString> mask;
    std::optional<QString> ssid;
    std::optional<QString> pwd;
    std::optional<NetorkDiagnosticsField> mqtt0;
    std::optional<NetorkDiagnosticsField> mqtt1;
    std::optional<NetorkDiagnosticsField> api;
    std::optional<NetorkDiagnosticsField> dl;

    static NetorkDiagnosticsInterface fromJson(const Json &object);
    Json toJson() const;
    bool operator==(const NetorkDiagnosticsInterface &) const = default;
};

struct NetorkDiagnostics {
    std::optional<NetorkDiagnosticsField> ntp;
    std::optional<NetorkDiagnosticsInterface> wifi;
    std::optional<NetorkDiagnosticsInterface> eth;

    static NetorkDiagnostics fromJson(const Json &object);
    Json toJson() const;
    bool operator==(const NetorkDiagnostics &) const = default;
};

// One set of raw sensor readings, shown as the monitor names them.
struct DebugData {
    QDateTime ts;
    std::optional<double> rco;
    std::optional<double> rco2;
    std::optional<double> rpm10;
    std::optional<double> rpm10c;
    std::optional<double> rpm25;
    std::optional<double> rpm25c;
    std::optional<double> rtemp;
    std::optional<double> rhumid;
    std::optional<double> rtvoc;
    std::optional<double> rtvocPred;
    std::optional<bool> sgpBurnComplete;
    std::optional<bool> sgpExists;

    static DebugData fromJson(const Json &object);
    // Whole seconds since 1970-01-01 00:00:00 UTC, as an instant in UTC.
    static QDateTime parser(int64_t seconds);
    bool operator==(const DebugData &) const = default;
};
