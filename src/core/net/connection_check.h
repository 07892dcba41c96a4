#pragma once

#include "util/failure.h"

#include <QHostAddress>
#include <QList>
#include <QString>
#include <optional>
#include <vector>

// Why a connection attempt failed, told layer by layer from the computer's own network up
// to the monitor's firmware, with one piece of advice taken from the first layer that
// failed. Everything here is decided from what the attempt already learned and from the
// computer's interface list: nothing is sent anywhere.
namespace connection_check {

enum class Layer {
    Network,    // an interface of this computer is on the monitor's access-point subnet
    Connection, // the monitor's address accepts a TCP connection
    Http,       // the monitor answered HTTP with 2xx
    LinkKey,    // the reply decrypted to JSON with the deployment's link key
    Identity,   // the reply is an identity record
    Firmware,   // the firmware is new enough
};

enum class State { Passed, Failed, NotChecked };

struct Line {
    Layer layer;
    State state;
    bool operator==(const Line &) const = default;
};

// One address of one interface, as the system reports it.
struct InterfaceAddress {
    QString interface;
    QHostAddress address;
    int prefixLength = -1;
};

// How an attempt ended: a failure of the exchange or of reading its reply, or an identity
// read whole whose firmware is too old.
struct Outcome {
    std::optional<Failure::Kind> failure;
    QString firmware; // with no failure: the too-old firmware version the monitor reported
};

struct Diagnosis {
    std::vector<Line> lines; // one per layer, in layer order
    QString adviceKey;       // translation key of the sentence that says what to do
    QString firmware;        // the value for "@fwv" in that sentence, when it has one
};

// The addresses of every interface that is up, loopback included.
QList<InterfaceAddress> systemInterfaces();

// True when one of the addresses is an IPv4 address in the /24 subnet of `monitor`.
bool onMonitorSubnet(const QList<InterfaceAddress> &interfaces, const QHostAddress &monitor);

Diagnosis diagnose(const Outcome &outcome, const QList<InterfaceAddress> &interfaces, const QHostAddress &monitor);

// Translation key of the short message that goes with a diagnosis. It repeats the checklist's
// sentence, except where the checklist blames this computer's Wi-Fi or the firmware's age:
// those keep the prompt's own messages, which say the same in the words the user knows.
QString messageKey(const Diagnosis &diagnosis);

// Failures where the monitor's address answered but what came back could not be read.
bool isUnreadableReply(Failure::Kind kind);

QString lineKey(Layer layer);

} // namespace connection_check
