#pragma once

#include "dconfig.h"

#include <QString>
#include <optional>
#include <vector>

// Remaining life of one sensor module.
struct ModuleLife {
    double life = 0;
    QString type;

    static ModuleLife fromJson(const Json &object);
    bool operator==(const ModuleLife &) const = default;
};

using SensorLife = std::vector<std::optional<ModuleLife>>;

// What the tool knows about the connected monitor, read once from its identity reply.
struct Device {
    QString dudid;
    QString dmodel;
    QString dsn;
    QString dfwv = QStringLiteral("1.0.0");
    QString dmac;
    std::optional<QString> dethmac;
    std::optional<SensorLife> slife;
    std::optional<Dconfig> dconfig;

    static Device fromJson(const Json &object);
    // Never fails: a malformed list gives none, a malformed element none in its place.
    static std::optional<SensorLife> parseSLife(const Json &value);
    // Name of the monitor's own Wi-Fi access point, e.g. Brisolet-MR-410-D4E5F6.
    QString apName() const;
    bool operator==(const Device &) const = default;
};

// What a monitor's access-point name tells: Brisolet-<model>-<last six hex digits of its
// Wi-Fi address>, as apName() builds it.
struct ApNameParts {
    QString model;     // MR-410
    QString macSuffix; // D4E5F6, upper case
    bool operator==(const ApNameParts &) const = default;
};
// None for a name of another shape (the caller still knows it starts with "Brisolet-").
std::optional<ApNameParts> parseApName(const QString &name);

// A network name as it may be shown: every character that shows nothing, or turns the
// direction of the text around it (controls, format characters such as U+200B and U+202E,
// separators other than the plain space), written as a visible escape, \u202E or
// \U0001XXXX, so that a look-alike of a monitor's name can be told from it. `escaped`
// says whether one was.
QString visibleNetworkName(const QString &name, bool *escaped = nullptr);

// a1b2c3d4e5f6 -> A1:B2:C3:D4:E5:F6
QString toMac(const QString &text);
// ab12c3 -> AB-12C-3
QString toType(const QString &text);
