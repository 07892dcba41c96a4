/*
 * Counts taps and stores the debug flag at the ninth. A negative counter is locked: the object
 * starts at -1, so taps count only after load has found the flag off.
 */
#include "settings/settings_controller.h"

#include "session/app_context.h"
#include "session/app_controller.h"
#include "db/settings.h"
#include "util/failure.h"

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
    // Only the step from 8 to 9 stores the flag; a tenth tap counts on without storing again.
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
