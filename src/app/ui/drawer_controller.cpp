/*
 * Reads the debug setting from the store on each refresh() and signals only when it changed; a
 * Failure while reading counts as off.
 */
#include "ui/drawer_controller.h"

#include "db/settings.h"
#include "session/app_context.h"
#include "util/failure.h"

DrawerController::DrawerController(QObject *parent) : QObject(parent) {}

void DrawerController::refresh()
{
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
