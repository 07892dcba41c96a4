#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

// A monitor's Wi-Fi access point in range of this computer.
struct VisibleNetwork {
    QByteArray ssid; // as the air carries it
    QString name;    // for display; bytes that are not UTF-8 show as U+FFFD, invisible characters as escapes
    // The name holds what no monitor's name does (invisible or direction characters, bytes
    // that are not UTF-8): a look-alike, listed but not offered as a monitor.
    bool lookalike = false;
    int strength = 0; // signal, 0 to 100
    QString model;    // decoded from the name; empty when the name has another shape
    QString macSuffix;
    QString device;      // the platform's handle of the Wi-Fi adapter that sees it
    QString accessPoint; // the platform's handle of the access point
};

// Joins a monitor's access point through the operating system's Wi-Fi service. One
// implementation per platform behind this interface; where the service is missing, the
// scan answers none and the tool shows no list.
class AccessPointJoiner
{
public:
    virtual ~AccessPointJoiner() = default;
    // The "Brisolet-" networks in range, strongest first; none when the system's Wi-Fi
    // service does not answer. Never fails.
    virtual QCoro::Task<std::optional<QList<VisibleNetwork>>> scan() = 0;
    // Joins the open network and returns once the system reports it connected. Throws
    // Failure with a plain description; every wait is bounded.
    virtual QCoro::Task<> join(VisibleNetwork network) = 0;
};

// The implementation for the platform the tool was built for.
std::unique_ptr<AccessPointJoiner> makeAccessPointJoiner();
