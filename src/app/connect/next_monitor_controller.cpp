#include "connect/next_monitor_controller.h"

#include "history/site_share.h"
#include "plans/plan_store.h"
#include "session/app_context.h"
#include "session/app_controller.h"
#include "session/field_labels.h"
#include "session/profile_services.h"
#include "support/device_support.h"
#include "util/stdout_line.h"

#include <QElapsedTimer>
#include <algorithm>
#include <coroutine>

using namespace std::chrono;

namespace {

NextMonitorController::Timing g_timing;
int g_running = 0; // wait coroutines not yet finished

} // namespace

// One wait. The controller and the coroutine share it: either may go first.
struct NextMonitorController::Run {
    std::shared_ptr<ExchangeStop> stop = std::make_shared<ExchangeStop>();
    bool cancelled = false;
    QElapsedTimer clock;
    // While the coroutine waits between attempts: its handle and the timer that resumes it.
    std::coroutine_handle<> paused;
    QTimer *pauseTimer = nullptr;

    // Ends the wait from outside the coroutine: a waiting exchange or pause resumes before
    // this returns, so the coroutine finishes here even if no event loop runs after it.
    void cancel()
    {
        cancelled = true;
        stop->stop();
        if (paused) {
            pauseTimer->stop();
            pauseTimer = nullptr;
            std::exchange(paused, {}).resume();
        }
    }
};

NextMonitorController::NextMonitorController(QObject *parent) : QObject(parent)
{
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, &NextMonitorController::progressChanged);
    // The demo keeps profiles of its own: no offer while it runs.
    connect(AppController::instance(), &AppController::demoChanged, this, &NextMonitorController::refreshOffer);
    // In a shared site, the rows left change with the team's work read again.
    connect(&AppContext::instance().siteShare(), &site::Share::changed, this, &NextMonitorController::refreshOffer);
    refreshOffer();
}

NextMonitorController::~NextMonitorController()
{
    stopRun();
}

void NextMonitorController::setTimingForTests(Timing timing)
{
    g_timing = timing;
}

NextMonitorController::Timing NextMonitorController::timing()
{
    return g_timing;
}

int NextMonitorController::runningWaits()
{
    return g_running;
}

int NextMonitorController::elapsedSeconds() const
{
    return m_run ? int(m_run->clock.elapsed() / 1000) : 0;
}

int NextMonitorController::limitSeconds() const
{
    return int(duration_cast<seconds>(g_timing.limit).count());
}

void NextMonitorController::refreshOffer()
{
    bool offered = false;
    QString name;
    qint64 number = 0;
    bool exhausted = false;
    QString planName;
    int teamRows = 0;
    QString problem;
    const auto &last = AppContext::instance().fieldSession().lastProfileWrite();
    if (last && last->planId != 0 && !AppController::instance()->demo()) {
        try {
            BoxStore &store = AppContext::instance().store();
            plans::PlanStore::init(store);
            if (auto plan = plans::PlanStore(store).get(last->planId)) {
                offered = true;
                planName = plan->name;
                const site::Share &share = AppContext::instance().siteShare();
                number = site::rowsLeft(std::move(*plan), share.sharing() ? share.snapshot().get() : nullptr,
                                        share.computer(), share.computerName(), &teamRows);
                exhausted = number == 0;
            }
        } catch (const std::exception &e) {
            printLine(QString::fromUtf8(e.what()));
        }
    } else if (last && !AppController::instance()->demo()) {
        try {
            if (const auto entry = profile_services::profileStore().get(last->profileId);
                entry && !entry->profile.readOnly()) {
                offered = true;
                name = entry->profile.name;
                number = entry->profile.numbering.next;
                exhausted = entry->profile.numbering.exhausted;
                // Said before the wait, not when a monitor has been found and cannot be filled.
                const auto values = profiles::valuesForNext(entry->profile);
                if (const auto *p = std::get_if<profiles::Problem>(&values); p && !exhausted)
                    problem = numberingProblemText(*p, number);
            }
        } catch (const std::exception &e) {
            printLine(QString::fromUtf8(e.what()));
        }
    }
    if (offered == m_offered && name == m_profileName && number == m_number && exhausted == m_exhausted &&
        planName == m_planName && teamRows == m_teamRows && problem == m_numberingProblem)
        return;
    m_planName = planName;
    m_teamRows = teamRows;
    m_offered = offered;
    m_profileName = name;
    m_number = number;
    m_exhausted = exhausted;
    m_numberingProblem = problem;
    Q_EMIT offerChanged();
}

void NextMonitorController::start()
{
    refreshOffer();
    if (m_run || !m_offered || m_exhausted || !m_numberingProblem.isEmpty() || AppController::instance()->connected())
        return;
    m_run = std::make_shared<Run>();
    m_run->clock.start();
    m_attempts = 0;
    m_writtenAnswers = false;
    m_tick.start();
    Q_EMIT waitingChanged();
    Q_EMIT progressChanged();
    const ProfileWrite last = *AppContext::instance().fieldSession().lastProfileWrite();
    wait(this, m_run, last.udid, last.profileId, last.planId);
}

void NextMonitorController::cancel()
{
    if (!m_run)
        return;
    stopRun();
    end();
}

void NextMonitorController::stopRun()
{
    // Taken first: the coroutine may finish inside cancel() and must find no run here.
    if (const auto run = std::exchange(m_run, nullptr))
        run->cancel();
}

void NextMonitorController::end()
{
    m_run.reset();
    m_tick.stop();
    m_writtenAnswers = false;
    refreshOffer();
    Q_EMIT waitingChanged();
    Q_EMIT progressChanged();
}

QCoro::Task<> NextMonitorController::wait(QPointer<NextMonitorController> self, std::shared_ptr<Run> run,
                                          QString written, uint32_t profileId, uint32_t planId)
{
    struct Running {
        Running() { ++g_running; }
        ~Running() { --g_running; }
    } running;
    // Its own copy of the link: a short connection limit, and exchanges that a cancel ends.
    const DeviceLink &shared = AppContext::instance().link();
    TimeLimits limits = shared.limits();
    limits.connect = std::min(limits.connect, g_timing.connect);
    const DeviceLink link = shared.with(limits, run->stop);
    const DeviceApi api(link);

    std::optional<Device> found;
    QString message;
    while (!run->cancelled) {
        if (run->clock.elapsed() >= g_timing.limit.count()) {
            message = profile_services::text(
                "/lib/main/next/timed_out",
                {{QStringLiteral("limit"), QString::number((g_timing.limit.count() + 59999) / 60000)}});
            break;
        }
        const qint64 began = run->clock.elapsed();
        if (self) {
            ++self->m_attempts;
            Q_EMIT self->progressChanged();
        }
        bool writtenAnswered = false;
        try {
            // The identity read is all the monitor just written ever gets from here.
            Device device = co_await api.getDevice();
            if (run->cancelled)
                break;
            if (device.dudid == written) {
                writtenAnswered = true;
            } else if (!isMinimumFirmware(device.dfwv)) {
                message = AppContext::translated("/lib/main/error/old_firmware");
                break;
            } else {
                found = std::move(device);
                break;
            }
        } catch (const std::exception &e) {
            if (run->cancelled)
                break;
            printLine(QString::fromUtf8(e.what()));
        }
        if (self && self->m_writtenAnswers != writtenAnswered) {
            self->m_writtenAnswers = writtenAnswered;
            Q_EMIT self->progressChanged();
        }
        const milliseconds rest = g_timing.interval - milliseconds(run->clock.elapsed() - began);
        if (rest > 0ms && !run->cancelled) {
            QTimer timer;
            timer.setSingleShot(true);
            timer.setTimerType(Qt::PreciseTimer);
            // The pause before the next attempt: its timer resumes it, or Run::cancel() at once.
            struct Resume {
                Run &run;
                QTimer &timer;
                milliseconds rest;
                bool await_ready() const noexcept { return false; }
                void await_suspend(std::coroutine_handle<> handle)
                {
                    run.paused = handle;
                    run.pauseTimer = &timer;
                    QObject::connect(&timer, &QTimer::timeout, &timer, [&run = run, handle] {
                        run.paused = {};
                        run.pauseTimer = nullptr;
                        handle.resume();
                    });
                    timer.start(rest);
                }
                void await_resume() const noexcept {}
            };
            co_await Resume{*run, timer, rest};
        }
    }
    if (run->cancelled)
        co_return; // cancel() has put the prompt back already
    if (self)
        self->end();
    AppController *app = AppController::instance();
    if (!found) {
        app->ksnackbar(message);
        co_return;
    }
    if (app->connected())
        co_return; // connected some other way meanwhile: that one stays
    // Its editor is filled from the profile, or from its own row of the plan: setDevice counts
    // the connection the fill is for.
    AppContext::instance().fieldSession().offerFill(
        planId != 0 ? EditorFill(PlanFill{planId}) : EditorFill(ProfileFill{profileId}), app->connection() + 1);
    app->setDevice(std::move(*found)); // the prompt, and this controller, may go here
}
