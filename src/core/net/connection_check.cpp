/*
 * Explains a failed or outdated connection to the monitor as a checklist of layers plus one piece
 * of advice. diagnose() maps the failure kind to the layer that broke, marks the layers before and
 * after it, and consults the interface list only when no connection proves the network.
 * systemInterfaces() supplies that list, and messageKey() and lineKey() turn the result into text
 * keys.
 */
#include "connection_check.h"

#include <QNetworkInterface>

namespace connection_check {

namespace {

constexpr int kAccessPointPrefix = 24;

// Without a default case, a compiler that checks switches can point out a new kind that has no
// layer yet. The return after the switch only serves values outside the enumeration.
Layer failingLayer(Failure::Kind kind)
{
    switch (kind) {
    case Failure::Kind::Connect:
    case Failure::Kind::Refused:
    case Failure::Kind::ConnectTimeout:
        return Layer::Connection;
    case Failure::Kind::SendTimeout:
    case Failure::Kind::HeadTimeout:
    case Failure::Kind::BodyTimeout:
    case Failure::Kind::Dropped:
    case Failure::Kind::Status:
    case Failure::Kind::Protocol:
        return Layer::Http;
    case Failure::Kind::Decrypt:
    case Failure::Kind::NotJson:
    case Failure::Kind::Deployment:
    case Failure::Kind::Crypto:
        return Layer::LinkKey;
    case Failure::Kind::Number:
    case Failure::Kind::Reply:
    case Failure::Kind::Record:
        return Layer::Identity;
    case Failure::Kind::Version:
        return Layer::Firmware;
    }
    return Layer::Http;
}

QString advice(const char *name)
{
    return QStringLiteral("/lib/main/doctor/advice/") + QLatin1String(name);
}

// Finer than failingLayer(): Status and HeadTimeout both belong to the Http layer but lead to
// different advice. A new kind needs a case in both functions.
QString adviceFor(Failure::Kind kind)
{
    switch (kind) {
    case Failure::Kind::Connect:
        return advice("unreachable");
    case Failure::Kind::Refused:
        return advice("refused");
    case Failure::Kind::ConnectTimeout:
        return advice("timeout");
    case Failure::Kind::Status:
        return advice("status");
    case Failure::Kind::SendTimeout:
    case Failure::Kind::HeadTimeout:
    case Failure::Kind::BodyTimeout:
    case Failure::Kind::Dropped:
    case Failure::Kind::Protocol:
        return advice("no_answer");
    case Failure::Kind::Decrypt:
    case Failure::Kind::NotJson:
        return advice("link_key");
    case Failure::Kind::Deployment:
        return advice("no_deployment");
    case Failure::Kind::Crypto:
        return QStringLiteral("/common/error/unreadable_reply");
    case Failure::Kind::Number:
        return advice("unreadable_number");
    case Failure::Kind::Reply:
    case Failure::Kind::Record:
        return advice("not_identity");
    case Failure::Kind::Version:
        return advice("bad_version");
    }
    return QStringLiteral("/common/error/cant_connect");
}

} // namespace

QList<InterfaceAddress> systemInterfaces()
{
    QList<InterfaceAddress> out;
    // Kept in a const local so that the range loop does not detach Qt's shared list; the same goes
    // for the entries below.
    const auto all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &i : all) {
        if (!i.flags().testFlag(QNetworkInterface::IsUp))
            continue;
        const auto entries = i.addressEntries();
        // One entry per address, so an interface with both IPv4 and IPv6 appears more than once,
        // and one without addresses not at all.
        for (const QNetworkAddressEntry &e : entries)
            out.append({i.humanReadableName(), e.ip(), e.prefixLength()});
    }
    return out;
}

bool onMonitorSubnet(const QList<InterfaceAddress> &interfaces, const QHostAddress &monitor)
{
    if (monitor.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    for (const InterfaceAddress &a : interfaces) {
        // Compares the first 24 bits, that is the first three octets, whatever prefix length the
        // interface itself reports.
        if (a.address.protocol() == QAbstractSocket::IPv4Protocol && a.address.isInSubnet(monitor, kAccessPointPrefix))
            return true;
    }
    return false;
}

Diagnosis diagnose(const Outcome &outcome, const QList<InterfaceAddress> &interfaces, const QHostAddress &monitor)
{
    // No failure means that the monitor answered but its firmware is too old, so the Firmware
    // layer counts as the failed one.
    const Layer failed = outcome.failure ? failingLayer(*outcome.failure) : Layer::Firmware;
    const bool deploymentMissing = outcome.failure == Failure::Kind::Deployment;
    // Without an IPv4 address there is nothing to compare the interfaces with, and the network
    // line becomes NotChecked instead of Failed.
    const bool knownHost = monitor.protocol() == QAbstractSocket::IPv4Protocol;
    // A connection that was made proves the way to the monitor, whatever the interface
    // list says; only an attempt that never connected, or never tried, looks at it.
    const bool networkDecides = failed == Layer::Connection || deploymentMissing;
    State network = State::Passed;
    if (networkDecides)
        network =
            !knownHost ? State::NotChecked : (onMonitorSubnet(interfaces, monitor) ? State::Passed : State::Failed);

    Diagnosis d;
    d.lines.push_back({Layer::Network, network});
    for (Layer layer : {Layer::Connection, Layer::Http, Layer::LinkKey, Layer::Identity, Layer::Firmware}) {
        // Relies on the enumerators of Layer being in checking order. For HeadTimeout the failed
        // layer is Http: Connection is Passed, Http is Failed, and LinkKey, Identity and Firmware
        // are NotChecked.
        State state = layer < failed ? State::Passed : (layer == failed ? State::Failed : State::NotChecked);
        // Without a link key nothing was sent: the layers below it were never tried.
        if (deploymentMissing && layer < failed)
            state = State::NotChecked;
        d.lines.push_back({layer, state});
    }
    // The first failing layer says what to do: off the monitor's Wi-Fi, nothing else matters.
    if (network == State::Failed && !deploymentMissing) {
        d.adviceKey = advice("no_wifi");
    } else if (outcome.failure) {
        d.adviceKey = adviceFor(*outcome.failure);
    } else {
        d.adviceKey = advice("old_firmware");
        d.firmware = outcome.firmware;
    }
    return d;
}

QString messageKey(const Diagnosis &diagnosis)
{
    // An empty key comes from a Diagnosis that diagnose() did not fill. Keys other than the two
    // handled here pass through unchanged, so the advice doubles as the message.
    if (diagnosis.adviceKey.isEmpty() || diagnosis.adviceKey == advice("no_wifi"))
        return QStringLiteral("/common/error/cant_connect");
    if (diagnosis.adviceKey == advice("old_firmware"))
        return QStringLiteral("/lib/main/error/old_firmware");
    return diagnosis.adviceKey;
}

// True for kinds where something came back but could not be understood. Protocol is among them
// although failingLayer() files it under Http. The default makes a new kind count as not
// unreadable until it is listed.
bool isUnreadableReply(Failure::Kind kind)
{
    switch (kind) {
    case Failure::Kind::Protocol:
    case Failure::Kind::Decrypt:
    case Failure::Kind::NotJson:
    case Failure::Kind::Number:
    case Failure::Kind::Reply:
    case Failure::Kind::Record:
        return true;
    default:
        return false;
    }
}

QString lineKey(Layer layer)
{
    // Indexed by the enumerator's value, so the names must follow the order of Layer, and a new
    // layer needs its name at the matching place.
    static const char *const names[] = {"network", "connection", "http", "link_key", "identity", "firmware"};
    return QStringLiteral("/lib/main/doctor/check/") + QLatin1String(names[static_cast<int>(layer)]);
}

} // namespace connection_check
