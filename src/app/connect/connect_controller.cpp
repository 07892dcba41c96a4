#include "connect/connect_controller.h"

#include "session/app_context.h"
#include "session/app_controller.h"
#include "session/demo_mode.h"
#include "session/precise_wait.h"
#include "support/device_support.h"
#include "util/failure.h"
#include "util/stdout_line.h"

using namespace connection_check;

namespace {

std::chrono::milliseconds g_wait{2000};
ConnectController::InterfaceSource g_interfaces = systemInterfaces;

QString stateName(State state)
{
    switch (state) {
    case State::Passed:
        return QStringLiteral("passed");
    case State::Failed:
        return QStringLiteral("failed");
    case State::NotChecked:
        break;
    }
    return QStringLiteral("unchecked");
}

} // namespace

ConnectController::ConnectController(QObject *parent) : QObject(parent) {}

void ConnectController::setWaitForTests(std::chrono::milliseconds wait)
{
    g_wait = wait;
}

void ConnectController::setInterfacesForTests(InterfaceSource source)
{
    g_interfaces = source ? std::move(source) : InterfaceSource(systemInterfaces);
}

QList<InterfaceAddress> ConnectController::interfaces()
{
    return g_interfaces();
}

void ConnectController::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged();
}

void ConnectController::setDiagnosis(Diagnosis diagnosis)
{
    m_diagnosis = std::move(diagnosis);
    m_checklist.clear();
    for (const Line &line : m_diagnosis.lines)
        m_checklist.append(QVariantMap{{QStringLiteral("key"), lineKey(line.layer)},
                                       {QStringLiteral("state"), stateName(line.state)}});
    Q_EMIT diagnosisChanged();
}

void ConnectController::loadDevice()
{
    if (m_busy)
        return;
    attempt(this, g_wait);
}

void ConnectController::tryDemo(int choice)
{
    if (m_busy)
        return;
    DemoMode *demo = AppController::instance()->demoMode();
    if (!demo || !demo->enter(choice)) {
        AppController::instance()->ksnackbar(AppContext::translated("/lib/main/demo/error"));
        return;
    }
    // The demo monitor is in this process: no access point to settle, so no wait.
    attempt(this, std::chrono::milliseconds(0));
}

bool ConnectController::startDemo(int choice)
{
    DemoMode *demo = AppController::instance()->demoMode();
    if (!demo || !demo->enter(choice))
        return false;
    attempt(nullptr, std::chrono::milliseconds(0));
    return true;
}

QCoro::Task<> ConnectController::attempt(QPointer<ConnectController> self, std::chrono::milliseconds wait)
{
    // The attempt outlives nothing it needs: it holds the context's services, and the
    // button may be gone (the prompt redrawn) by the time it ends.
    if (self) {
        self->setBusy(true);
        self->setDiagnosis({});
    }
    AppContext &context = AppContext::instance();
    Outcome outcome;
    bool failed = false;
    QString message;
    try {
        // The prompt that asked goes only when another connection replaces it or the window
        // closes: either way this attempt has nothing left to do.
        if (wait.count() > 0 && !co_await OwnedWait(wait, self))
            co_return;
        Device device = co_await context.api().getDevice();
        if (isMinimumFirmware(device.dfwv)) {
            AppController::instance()->setDevice(std::move(device));
        } else {
            failed = true;
            outcome.firmware = device.dfwv;
        }
    } catch (const Failure &f) {
        printLine(f.description());
        failed = true;
        outcome.failure = f.kind();
    } catch (const std::exception &e) {
        // Not one of ours: no layer to blame, so no checklist.
        printLine(QString::fromUtf8(e.what()));
        message = context.translator().translate(QStringLiteral("/common/error/cant_connect"));
    }
    std::optional<Diagnosis> diagnosis;
    if (failed) {
        // Only what the attempt learned and the local interface list: nothing more is sent.
        // The message bar then agrees with the checklist instead of blaming the Wi-Fi the
        // checklist has just shown to work.
        diagnosis = diagnose(outcome, interfaces(), QHostAddress(context.link().endpoint().host));
        message = context.translator().translate(messageKey(*diagnosis));
        if (!diagnosis->firmware.isEmpty())
            message.replace(QStringLiteral("@fwv"), diagnosis->firmware);
    }
    if (!message.isEmpty())
        AppController::instance()->ksnackbar(message);
    if (self) {
        if (diagnosis)
            self->setDiagnosis(std::move(*diagnosis));
        self->setBusy(false);
        Q_EMIT self->finished();
    }
}
