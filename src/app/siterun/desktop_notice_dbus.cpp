#include "siterun/desktop_notice.h"

#include "session/site_run_services.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QVariantMap>

namespace {

// Whether a session bus is there to ask, without starting one: without its address the
// bus library may try to launch one, which waits.
bool sessionBusKnown()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(QDir(runtime).filePath(QStringLiteral("bus")));
}

} // namespace

void showDesktopNotice(const QString &title, const QString &body)
{
    if (const auto &sink = site_run_services::noticeSink()) {
        sink(title, body);
        return;
    }
    if (!sessionBusKnown())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage notify =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                       QStringLiteral("/org/freedesktop/Notifications"),
                                       QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    notify.setAutoStartService(false);
    notify << QStringLiteral("BRV") << uint(0) << QStringLiteral("com.brisolet.brv") << title << body
           << QStringList() << QVariantMap() << int(-1);
    // The answer, or the error where no service runs, is not waited for.
    bus.send(notify);
}
