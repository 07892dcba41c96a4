/*
 * Talks to NetworkManager over the system bus to find the active Wi-Fi connection, ask for scans
 * and activate a connection again. The three public functions go through call(), which turns a
 * missing bus, an error reply or a timeout into nullopt. From there failures decay into invalid
 * variants, empty paths and empty lists, so callers skip a device or return early and need no
 * error handling of their own.
 */
#include "connect/run_wifi.h"
#include "connect/network_manager_names.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QTimer>
#include <qcoro/qcorodbuspendingcall.h>
#include <qcoro/qcorotimer.h>

// NetworkManager over the system D-Bus. Every call here may fail (no service, an object gone
// meanwhile): the run then goes on as if there were nothing to do.

namespace {

using namespace nm;

// The strings are taken by value because the coroutine may suspend: references to a caller's
// temporaries could dangle by the time it resumes.
QCoro::Task<std::optional<QDBusMessage>> call(QString path, QString interface, QString method,
                                              QVariantList arguments = {})
{
    if (!QDBusConnection::systemBus().isConnected())
        co_return std::nullopt;
    QDBusMessage message = QDBusMessage::createMethodCall(kService, path, interface, method);
    message.setArguments(arguments);
    QDBusPendingCall pending = QDBusConnection::systemBus().asyncCall(message, kCallTimeoutMs);
    co_await pending;
    const QDBusMessage reply = pending.reply();
    if (reply.type() == QDBusMessage::ErrorMessage) {
        qDebug("brv: NetworkManager: %s failed: %s", qPrintable(method), qPrintable(reply.errorMessage()));
        co_return std::nullopt;
    }
    co_return reply;
}

// Reads one property through the standard D-Bus properties interface. The reply wraps the value in
// a D-Bus variant, which is unpacked here; a failed call gives an invalid QVariant, which
// LastScan's readers test for.
QCoro::Task<QVariant> property(QString path, QString interface, QString name)
{
    QVariantList arguments;
    arguments << interface << name;
    const auto reply = co_await call(path, kProperties, QStringLiteral("Get"), arguments);
    if (!reply)
        co_return QVariant();
    co_return reply->arguments().value(0).value<QDBusVariant>().variant();
}

// Takes the path from either form QtDBus may deliver, a still marshalled argument or a ready
// object path. An invalid variant gives an empty path, which isObject() rejects.
QString objectPath(const QVariant &value)
{
    if (value.canConvert<QDBusArgument>())
        return qdbus_cast<QDBusObjectPath>(value.value<QDBusArgument>()).path();
    return value.value<QDBusObjectPath>().path();
}

QCoro::Task<QList<QString>> wifiDevices()
{
    QList<QString> out;
    const auto reply = co_await call(kManagerPath, kManager, QStringLiteral("GetDevices"));
    if (!reply)
        co_return out;
    const QVariant value = reply->arguments().value(0);
    const QList<QDBusObjectPath> devices = value.canConvert<QDBusArgument>()
                                               ? qdbus_cast<QList<QDBusObjectPath>>(value.value<QDBusArgument>())
                                               : value.value<QList<QDBusObjectPath>>();
    for (const QDBusObjectPath &device : devices) {
        // A failed read converts to 0, so a device that vanished after GetDevices is left out like
        // any other that is not Wi-Fi.
        if ((co_await property(device.path(), kDevice, QStringLiteral("DeviceType"))).toUInt() == kWifiDeviceType)
            out.append(device.path());
    }
    co_return out;
}

// NetworkManager writes "/" where a property refers to no object; the empty path comes from a read
// that failed.
bool isObject(const QString &path)
{
    return !path.isEmpty() && path != QLatin1String("/");
}

} // namespace

namespace run_wifi {

QCoro::Task<std::optional<Previous>> activeWifiConnection()
{
    const QList<QString> devices = co_await wifiDevices();
    for (const QString &device : devices) {
        // Two steps lead to the result: the device names its active connection, and that names its
        // settings. The settings path is what gets remembered, since the active connection object
        // goes away on disconnecting while the settings stay. The first adapter with both wins.
        const QString active = objectPath(co_await property(device, kDevice, QStringLiteral("ActiveConnection")));
        if (!isObject(active))
            continue;
        const QString settings = objectPath(co_await property(active, kActive, QStringLiteral("Connection")));
        if (isObject(settings))
            co_return Previous{settings, device};
    }
    co_return std::nullopt;
}

QCoro::Task<> requestScan(std::chrono::milliseconds limit, std::chrono::milliseconds poll)
{
    const QList<QString> devices = co_await wifiDevices();
    // A device's LastScan (ms since boot) moves on when a scan ends. A service without it,
    // or one that refuses a scan so soon after the last, gives the list as it is.
    QList<QPair<QString, qint64>> waiting;
    for (const QString &device : devices) {
        // Read before the request: a scan that ended before a later read would already be counted
        // in it, and the loop below would then wait for a change until the limit.
        const QVariant before = co_await property(device, kWireless, QStringLiteral("LastScan"));
        QVariantList options;
        options << QVariantMap();
        const auto asked = co_await call(device, kWireless, QStringLiteral("RequestScan"), options);
        if (asked && before.isValid())
            waiting.append({device, before.toLongLong()});
    }
    QElapsedTimer clock;
    clock.start();
    // Without a device to wait for, this returns at once. The limit is tested between rounds, so
    // the property reads of the last round can run somewhat past it.
    while (!waiting.isEmpty() && clock.elapsed() < limit.count()) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(poll);
        co_await qCoro(timer).waitForTimeout();
        // Runs backwards because removeAt() shifts the entries behind it. A device leaves the list
        // when its time differs, for example 120000 before and 127500 now, or when it can no
        // longer be read.
        for (qsizetype i = waiting.size() - 1; i >= 0; --i) {
            const QVariant now = co_await property(waiting[i].first, kWireless, QStringLiteral("LastScan"));
            if (!now.isValid() || now.toLongLong() != waiting[i].second)
                waiting.removeAt(i);
        }
    }
}

QCoro::Task<> activate(Previous previous)
{
    QVariantList arguments;
    // The "/" as third argument leaves the choice of access point to NetworkManager. The reply is
    // not looked at, and it would tell that the activation was started, not that the connection is
    // up.
    arguments << QVariant::fromValue(QDBusObjectPath(previous.connection))
              << QVariant::fromValue(QDBusObjectPath(previous.device))
              << QVariant::fromValue(QDBusObjectPath(QStringLiteral("/")));
    co_await call(kManagerPath, kManager, QStringLiteral("ActivateConnection"), arguments);
}

} // namespace run_wifi
