/*
 * Waits a fixed time, reads the monitor and hands it to the application if its firmware is recent
 * enough. Either failure, an old firmware or an exception, ends as a translated message in the
 * snackbar. The busy flag is held for the whole attempt, and finished() follows it on success and
 * failure alike.
 */
#include "connect_controller.h"

#include "app_context.h"
#include "precise_wait.h"
#include "app_controller.h"
#include "support/device_support.h"
#include "util/failure.h"
#include "util/stdout_line.h"

#include <QPointer>

namespace {
std::chrono::milliseconds g_wait{2000};
}

ConnectController::ConnectController(QObject *parent) : QObject(parent) {}

void ConnectController::setWaitForTests(std::chrono::milliseconds wait)
{
    g_wait = wait;
}

void ConnectController::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

void ConnectController::loadDevice()
{
    // A second press during an attempt is ignored, so it emits no finished() of its own.
    if (m_busy)
        return;
    setBusy(true);
    // The attempt outlives nothing it needs: it holds the context's services, and the
    // button may be gone (the prompt redrawn) by the time it ends.
    QPointer<ConnectController> self(this);
    [](QPointer<ConnectController> self) -> QCoro::Task<> {
        AppContext &context = AppContext::instance();
        QString message;
        try {
            co_await preciseWait(g_wait);
            Device device = co_await context.api().getDevice();
            if (isMinimumFirmware(device.dfwv))
                AppController::instance()->setDevice(std::move(device));
            else
                message = context.translator().translate(QStringLiteral("/lib/main/error/old_firmware"));
        } catch (const std::exception &e) {
            // The user gets the general message; the exception's own text goes to standard output.
            printLine(QString::fromUtf8(e.what()));
            message = context.translator().translate(QStringLiteral("/common/error/cant_connect"));
        }
        if (!message.isEmpty())
            AppController::instance()->ksnackbar(message);
        if (self) {
            self->setBusy(false);
            Q_EMIT self->finished();
        }
    }(self);
}
