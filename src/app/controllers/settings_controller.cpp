/*
 * Backs three small screens with settings read from and written to the store of the current
 * AppContext. Every store access catches Failure and turns it into a plain state or return value,
 * so QML callers see no such exception. The store is looked up anew on each call, so while the
 * demo runs these classes work on the demo's settings.
 */
#include "settings_controller.h"

#include "app_context.h"
#include "app_controller.h"
#include "db/settings.h"
#include "util/failure.h"

#include <QFile>

SettingsController::SettingsController(QObject *parent) : QObject(parent) {}

void SettingsController::setTaps(int taps)
{
    if (m_taps == taps)
        return;
    m_taps = taps;
    Q_EMIT tapsChanged();
}

void SettingsController::load()
{
    try {
        setTaps(settings::getDebug(AppContext::instance().store()) ? -1 : 0);
    } catch (const Failure &) {
        setTaps(-1);
    }
}

void SettingsController::tap()
{
    if (m_taps < 0)
        return;
    setTaps(m_taps + 1);
    // Only the ninth tap stores the flag; the count then runs on to 10, 11 and so on, which do
    // nothing more.
    if (m_taps != 9)
        return;
    AppContext &context = AppContext::instance();
    try {
        settings::setDebug(context.store());
    } catch (const Failure &) {
        return; // not stored: no message
    }
    AppController::instance()->ksnackbar(
        context.translator().translate(QStringLiteral("/lib/pages/settings/developer_mode_activated")));
}

DrawerController::DrawerController(QObject *parent) : QObject(parent) {}

void DrawerController::refresh()
{
    // A failed read counts as off here, whereas load() above answers it with -1.
    bool debug = false;
    try {
        debug = settings::getDebug(AppContext::instance().store());
    } catch (const Failure &) {
    }
    if (debug != m_debug) {
        m_debug = debug;
        Q_EMIT debugChanged();
    }
}

EulaController::EulaController(QObject *parent) : QObject(parent) {}

QString EulaController::text()
{
    QFile file(QStringLiteral(":/Brv/assets/EULA.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

bool EulaController::accept()
{
    try {
        settings::acceptEula(AppContext::instance().store());
        return true;
    } catch (const Failure &) {
        return false;
    }
}
