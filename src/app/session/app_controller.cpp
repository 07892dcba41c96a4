/*
 * Keeps one application-wide object with the connected monitor, a connection number, the demo flag
 * and whether the first frame is out. Each setDevice raises the number, and an editor fill is
 * offered and looked up under the current one, which ties it to the connection it was made for.
 * Setters store the new value before they signal, so slots already read the new state.
 */
#include "session/app_controller.h"

#include "session/app_context.h"
#include "session/demo_mode.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QVariantList>
#include <algorithm>
#include <cmath>

namespace {
AppController *g_instance = nullptr;
}

AppController::AppController(QObject *parent) : QObject(parent) {}

AppController *AppController::instance()
{
    if (!g_instance)
        g_instance = new AppController;
    return g_instance;
}

void AppController::afterFirstFrame(QObject *context, std::function<void()> work)
{
    if (m_firstFrameShown) {
        work();
        return;
    }
    // The slot has to disconnect itself, but its connection exists only once connect returns,
    // hence the shared holder. Without the disconnect, the work would run again if the flag were
    // cleared and set once more. If `context` is destroyed first, the work never runs.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(this, &AppController::firstFrameDrawn, context, [connection, work = std::move(work)] {
        QObject::disconnect(*connection);
        work();
    });
}

void AppController::setFirstFrameShown(bool shown)
{
    if (m_firstFrameShown == shown)
        return;
    m_firstFrameShown = shown;
    if (shown)
        Q_EMIT firstFrameDrawn();
}

AppController *AppController::create(QQmlEngine *, QJSEngine *)
{
    AppController *c = instance();
    // The object has no parent, so the QML engine could otherwise take it over and delete it,
    // leaving g_instance dangling.
    QJSEngine::setObjectOwnership(c, QJSEngine::CppOwnership);
    return c;
}

bool AppController::isDesktop()
{
#if defined(Q_OS_LINUX) || defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    return true;
#else
    return false;
#endif
}

QString AppController::versionText()
{
#if defined(Q_OS_WIN)
    return {};
#else
    return QStringLiteral("v2.0.15");
#endif
}

void AppController::setDevice(Device device)
{
    m_device = std::move(device);
    // Raised even when the same monitor is set again. resetDevice leaves it unchanged, so
    // editorFillWaiting also asks for connected().
    ++m_connection;
    Q_EMIT deviceChanged();
}

void AppController::resetDevice()
{
    m_device.reset();
    Q_EMIT deviceChanged();
}

void AppController::setDemo(bool demo)
{
    if (m_demo == demo)
        return;
    m_demo = demo;
    Q_EMIT demoChanged();
}

QStringList AppController::demoChoices() const
{
    return m_demoMode ? m_demoMode->labels() : QStringList();
}

void AppController::leaveDemo()
{
    if (m_demoMode)
        m_demoMode->leave();
}

void AppController::fillEditor(EditorFill fill)
{
    // Stored before the signal, so that a slot opening the editor finds the fill waiting.
    AppContext::instance().fieldSession().offerFill(std::move(fill), m_connection);
    Q_EMIT editorWanted();
}

bool AppController::editorFillWaiting() const
{
    return connected() && AppContext::instance().fieldSession().hasFill(m_connection);
}

void AppController::ksnackbar(const QString &text)
{
    Q_EMIT message(text);
}

void AppController::copyField(const QString &label, const QString &value)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    clipboard->setText(value);
    ksnackbar(AppContext::instance().translator().translateWith(QStringLiteral("/lib/pages/info/copied_to_cilpboard"),
                                                                {{QStringLiteral("label"), label}}));
}

// Empty when no monitor is set. macEthernet is left out when the device has none, while sensorLife
// is always present, if only as an empty list.
QVariantMap AppController::deviceMap() const
{
    if (!m_device)
        return {};
    const Device &d = *m_device;
    QVariantMap map;
    map[QStringLiteral("apName")] = d.apName();
    map[QStringLiteral("udid")] = d.dudid;
    map[QStringLiteral("model")] = d.dmodel.toUpper();
    map[QStringLiteral("serialNumber")] = d.dsn;
    map[QStringLiteral("macWifi")] = d.dmac;
    if (d.dethmac)
        map[QStringLiteral("macEthernet")] = *d.dethmac;
    map[QStringLiteral("firmware")] = d.dfwv;
    QVariantList life;
    if (d.slife) {
        for (const auto &m : *d.slife) {
            if (!m)
                continue;
            QVariantMap row;
            row[QStringLiteral("type")] = m->type;
            // The fraction is held within 0 to 1, while the text is only cut to a whole number:
            // 87.9 gives 0.879 and "87%", 104 gives 1.0 and "104%".
            row[QStringLiteral("fraction")] = std::clamp(m->life / 100.0, 0.0, 1.0);
            row[QStringLiteral("percent")] = QString::number(static_cast<long long>(std::trunc(m->life))) + u'%';
            life.append(row);
        }
    }
    map[QStringLiteral("sensorLife")] = life;
    return map;
}
