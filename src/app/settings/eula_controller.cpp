/*
 * Reads the agreement text from the program's embedded resources and records its acceptance in the
 * settings store. An unreadable resource gives an empty text, and a Failure while storing gives
 * false.
 */
#include "settings/eula_controller.h"

#include "db/settings.h"
#include "session/app_context.h"
#include "util/failure.h"

#include <QFile>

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
