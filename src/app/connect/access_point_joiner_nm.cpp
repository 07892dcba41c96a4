/*
 * Lists and joins monitors' access points by asynchronous calls to NetworkManager. The calls go
 * through one helper that turns an error reply into a Failure: scan() absorbs it and answers none,
 * while join() lets it reach the caller. A scan walks from Wi-Fi adapters to access points to
 * their properties, and the object paths it stores in each result are what join() hands back to
 * NetworkManager.
 */
#include "connect/access_point_joiner.h"
#include "connect/network_manager_names.h"

#include "models/device.h"
#include "util/failure.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <qcoro/qcorodbuspendingcall.h>
#include <qcoro/qcorotimer.h>

// NetworkManager over the system D-Bus.

using ConnectionSettings = QMap<QString, QVariantMap>;
// Needed for QVariant::fromValue in join(). It specialises a Qt template, so it has to stand
// outside the anonymous namespace.
Q_DECLARE_METATYPE(ConnectionSettings)

namespace {

using namespace nm;

constexpr int kActivationTimeoutMs = 30000; // association and DHCP on a busy channel
// These three are values of NetworkManager's active connection state. The states before
// activation, 0 and 1, are not named because join() simply keeps polling on them.
constexpr uint kActivated = 2;
constexpr uint kDeactivating = 3;
constexpr uint kDeactivated = 4;

Failure wifiFailure(const QString &what)
{
    return Failure(Failure::Kind::Connect, what);
}

// Coroutines here take their arguments by value: they outlive the caller's expression.
QCoro::Task<QDBusMessage> call(QString path, QString interface, QString method, QVariantList arguments = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(kService, path, interface, method);
    message.setArguments(arguments);
    QDBusPendingCall pending = QDBusConnection::systemBus().asyncCall(message, kCallTimeoutMs);
    co_await pending;
    const QDBusMessage reply = pending.reply();
    // A timeout also arrives as an error message, so a service that stays silent ends here after
    // kCallTimeoutMs.
    if (reply.type() == QDBusMessage::ErrorMessage)
        throw wifiFailure(QStringLiteral("NetworkManager: %1 failed: %2").arg(method, reply.errorMessage()));
    co_return reply;
}

QCoro::Task<QVariant> property(QString path, QString interface, QString name)
{
    QVariantList arguments;
    arguments << interface << name;
    const QDBusMessage reply = co_await call(path, kProperties, QStringLiteral("Get"), arguments);
    // Get wraps its result in a D-Bus variant, which is unpacked here so that callers can convert
    // the plain value. A reply without arguments gives an invalid QVariant, which toUInt() reads
    // as 0.
    co_return reply.arguments().value(0).value<QDBusVariant>().variant();
}

QList<QDBusObjectPath> paths(const QVariant &value)
{
    // The array may arrive still marshalled, as a QDBusArgument, or already as a typed list, so
    // both forms are accepted.
    if (value.canConvert<QDBusArgument>())
        return qdbus_cast<QList<QDBusObjectPath>>(value.value<QDBusArgument>());
    return value.value<QList<QDBusObjectPath>>();
}

QCoro::Task<QList<QString>> wifiDevices()
{
    const QDBusMessage reply = co_await call(kManagerPath, kManager, QStringLiteral("GetDevices"));
    QList<QString> out;
    const QList<QDBusObjectPath> devices = paths(reply.arguments().value(0));
    for (const QDBusObjectPath &device : devices) {
        // A failure here is not caught per adapter: it leaves this function and ends the whole
        // scan.
        const QVariant type = co_await property(device.path(), kDevice, QStringLiteral("DeviceType"));
        if (type.toUInt() == kWifiDeviceType)
            out.append(device.path());
    }
    co_return out;
}

QCoro::Task<std::optional<VisibleNetwork>> readAccessPoint(QString device, QString path)
{
    QVariantList arguments;
    arguments << kAccessPoint;
    const QDBusMessage reply = co_await call(path, kProperties, QStringLiteral("GetAll"), arguments);
    const QVariantMap props = qdbus_cast<QVariantMap>(reply.arguments().value(0).value<QDBusArgument>());
    // The prefix is tested on the raw bytes, before any decoding for display, so other networks
    // are dropped early.
    const QByteArray ssid = props.value(QStringLiteral("Ssid")).toByteArray();
    if (!ssid.startsWith("Brisolet-"))
        co_return std::nullopt;
    VisibleNetwork n;
    n.ssid = ssid;
    const QString name = QString::fromUtf8(ssid);
    n.name = visibleNetworkName(name, &n.lookalike);
    // fromUtf8() puts U+FFFD in place of invalid bytes, so finding that character marks the name
    // as a look-alike, in addition to what visibleNetworkName() reported.
    n.lookalike = n.lookalike || name.contains(QChar::ReplacementCharacter);
    n.strength = std::clamp(props.value(QStringLiteral("Strength")).toInt(), 0, 100);
    // A look-alike is never parsed, so its model and macSuffix stay empty even if its cleaned name
    // has the right shape.
    if (const auto parts = n.lookalike ? std::nullopt : parseApName(n.name)) {
        n.model = parts->model;
        n.macSuffix = parts->macSuffix;
    }
    n.device = device;
    n.accessPoint = path;
    co_return n;
}

QCoro::Task<> pause(std::chrono::milliseconds duration)
{
    // The timer lives in the coroutine's frame and so survives the suspension below.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(duration);
    co_await qCoro(timer).waitForTimeout();
}

class NetworkManagerJoiner : public AccessPointJoiner
{
public:
    // QtDBus can marshal the nested settings map only after its type is registered, so this has to
    // happen before join() sends one.
    NetworkManagerJoiner() { qDBusRegisterMetaType<ConnectionSettings>(); }

    QCoro::Task<std::optional<QList<VisibleNetwork>>> scan() override
    {
        // None means that the service can't be asked, while an empty list means that it answered
        // and no matching network is in range.
        if (!QDBusConnection::systemBus().isConnected())
            co_return std::nullopt;
        try {
            QList<VisibleNetwork> found;
            const QList<QString> devices = co_await wifiDevices();
            for (const QString &device : devices) {
                const QDBusMessage reply = co_await call(device, kWireless, QStringLiteral("GetAllAccessPoints"));
                const QList<QDBusObjectPath> aps = paths(reply.arguments().value(0));
                for (const QDBusObjectPath &ap : aps) {
                    // An access point may vanish between the list and its properties.
                    try {
                        if (auto n = co_await readAccessPoint(device, ap.path()))
                            found.append(*n);
                    } catch (const Failure &) {
                    }
                }
            }
            // Equal strengths keep the order in which NetworkManager reported them.
            std::stable_sort(found.begin(), found.end(),
                             [](const VisibleNetwork &a, const VisibleNetwork &b) { return a.strength > b.strength; });
            co_return found;
        } catch (const Failure &f) {
            qDebug("brv: no Wi-Fi list: %s", f.what());
            co_return std::nullopt;
        }
    }

    QCoro::Task<> join(VisibleNetwork network) override
    {
        ConnectionSettings settings;
        settings[QStringLiteral("connection")] = QVariantMap{
            {QStringLiteral("id"), network.name},
            {QStringLiteral("type"), QStringLiteral("802-11-wireless")},
            {QStringLiteral("autoconnect"), false}, // a monitor's access point is for one visit
        };
        // The ssid goes as the original bytes, not the display name, which may hold escapes and
        // would then match no network.
        settings[QStringLiteral("802-11-wireless")] = QVariantMap{
            {QStringLiteral("ssid"), network.ssid},
            {QStringLiteral("mode"), QStringLiteral("infrastructure")},
        };
        QVariantList arguments;
        // The two handles are wrapped as object paths because the method's signature asks for that
        // D-Bus type; plain strings would be sent as another type.
        arguments << QVariant::fromValue(settings) << QVariant::fromValue(QDBusObjectPath(network.device))
                  << QVariant::fromValue(QDBusObjectPath(network.accessPoint));
        const QDBusMessage reply =
            co_await call(kManagerPath, kManager, QStringLiteral("AddAndActivateConnection"), arguments);
        // The reply holds the path of the new settings first and that of the active connection
        // second. Only the second has the State polled below.
        const QString active = reply.arguments().value(1).value<QDBusObjectPath>().path();
        if (active.isEmpty())
            throw wifiFailure(QStringLiteral("NetworkManager did not start the connection"));

        QElapsedTimer clock;
        clock.start();
        // The state is read before the clock is checked, so a connection that comes up during the
        // last pause still counts. A round begun just under 30000 ms can add a 250 ms pause and a
        // call of up to 3000 ms, so the wait may last about 33 s. A failed read, for example once
        // the connection object is gone, ends the join with its own Failure.
        for (;;) {
            const uint state = (co_await property(active, kActive, QStringLiteral("State"))).toUInt();
            if (state == kActivated)
                co_return;
            if (state == kDeactivating || state == kDeactivated)
                throw wifiFailure(QStringLiteral("NetworkManager could not join %1").arg(network.name));
            if (clock.elapsed() > kActivationTimeoutMs)
                throw wifiFailure(QStringLiteral("NetworkManager did not join %1 within %2 s")
                                      .arg(network.name)
                                      .arg(kActivationTimeoutMs / 1000));
            co_await pause(std::chrono::milliseconds(250));
        }
    }
};

} // namespace

std::unique_ptr<AccessPointJoiner> makeAccessPointJoiner()
{
    return std::make_unique<NetworkManagerJoiner>();
}
