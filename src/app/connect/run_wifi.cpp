/*
 * Carries out the Wi-Fi steps of a site run as detached coroutines that report through callbacks.
 * The steps share one State: remember() fills in the connection that restore() activates again,
 * and scan() yields the access points that join() takes, after which waitForAddress() polls this
 * computer's interfaces. Each coroutine holds the State weakly, together with the generation it
 * started under. Once cancel() or the destructor has raised the generation, its callback is
 * dropped without being called.
 */
#include "connect/run_wifi.h"

#include "connect/access_point_joiner.h"
#include "net/connection_check.h"
#include "util/failure.h"

#include <QElapsedTimer>
#include <QTimer>
#include <qcoro/qcorotimer.h>

// Kept apart from RunWifi and shared, so that a coroutine resuming after RunWifi is gone finds an
// expired pointer or a raised generation, not a dangling `this`.
struct RunWifi::State {
    std::unique_ptr<AccessPointJoiner> joiner;
    QHostAddress monitor;
    Timing timing;
    std::optional<run_wifi::Previous> previous;
    uint64_t generation = 0;    // raised by cancel() and by the end of the run's Wi-Fi
    QList<VisibleNetwork> seen; // the last list, for the handles a join needs
};

namespace {

// Suspends the calling coroutine without blocking the event loop; the timer lives in this
// coroutine's frame until it fires.
QCoro::Task<> pause(std::chrono::milliseconds duration)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(duration);
    co_await qCoro(timer).waitForTimeout();
}

// An answer is given only while the operation it belongs to is still awaited.
bool current(const std::weak_ptr<RunWifi::State> &weak, uint64_t generation)
{
    const auto state = weak.lock();
    return state && state->generation == generation;
}

} // namespace

RunWifi::RunWifi(std::unique_ptr<AccessPointJoiner> joiner, QHostAddress monitor)
    : RunWifi(std::move(joiner), monitor, Timing())
{
}

RunWifi::RunWifi(std::unique_ptr<AccessPointJoiner> joiner, QHostAddress monitor, Timing timing)
    : m_state(std::make_shared<State>())
{
    m_state->joiner = std::move(joiner);
    m_state->monitor = monitor;
    m_state->timing = timing;
}

RunWifi::~RunWifi()
{
    // A joiner call under way holds the State through the temporary weak.lock(), so the State can
    // outlast this object; the raised generation silences whatever is still pending.
    ++m_state->generation;
}

QString RunWifi::remembered() const
{
    return m_state->previous ? m_state->previous->connection : QString();
}

void RunWifi::cancel()
{
    ++m_state->generation;
}

void RunWifi::remember(std::function<void()> done)
{
    // State, generation and callback are passed as parameters, not captured: the parameters are
    // copied into the coroutine frame, while the lambda object itself is gone after this
    // statement.
    [](std::weak_ptr<State> weak, uint64_t generation, std::function<void()> done) -> QCoro::Task<> {
        auto previous = co_await run_wifi::activeWifiConnection();
        if (!current(weak, generation))
            co_return;
        // Locking again without a test is sound because nothing suspends between current() and
        // this line.
        weak.lock()->previous = std::move(previous);
        done();
    }(m_state, m_state->generation, std::move(done));
}

void RunWifi::scan(std::function<void(std::optional<std::vector<siterun::AccessPoint>>)> done)
{
    [](std::weak_ptr<State> weak, uint64_t generation, Timing timing,
       std::function<void(std::optional<std::vector<siterun::AccessPoint>>)> done) -> QCoro::Task<> {
        // The joiner's list is read after this, so that it reflects the fresh scan; the request is
        // bounded by timing.scan, and the list is read even if no new scan came.
        co_await run_wifi::requestScan(timing.scan, timing.poll);
        if (!current(weak, generation))
            co_return;
        const auto found = co_await weak.lock()->joiner->scan();
        if (!current(weak, generation))
            co_return;
        // No answer from the joiner is passed on as nullopt, which differs from an empty vector:
        // that one means a list was read but held nothing that can be joined.
        if (!found) {
            done(std::nullopt);
            co_return;
        }
        weak.lock()->seen = *found;
        std::vector<siterun::AccessPoint> out;
        for (const VisibleNetwork &n : *found) {
            // A look-alike or a name of another shape is listed for the user, never joined.
            if (n.lookalike || n.macSuffix.isEmpty())
                continue;
            out.push_back({n.ssid, n.name, n.strength, n.macSuffix, n.device, n.accessPoint});
        }
        done(std::move(out));
    }(m_state, m_state->generation, m_state->timing, std::move(done));
}

void RunWifi::join(const siterun::AccessPoint &ap, std::function<void(bool)> done)
{
    VisibleNetwork network;
    network.ssid = ap.ssid;
    network.name = ap.name;
    network.strength = ap.strength;
    network.macSuffix = ap.macSuffix;
    network.device = ap.device;
    network.accessPoint = ap.accessPoint;
    [](std::weak_ptr<State> weak, uint64_t generation, VisibleNetwork network,
       std::function<void(bool)> done) -> QCoro::Task<> {
        // A Failure becomes `false` for the caller and its text goes to the log. A join cancelled
        // meanwhile gives neither true nor false.
        bool joined = true;
        try {
            co_await weak.lock()->joiner->join(network);
        } catch (const Failure &f) {
            qWarning("brv: %s", f.what());
            joined = false;
        }
        if (current(weak, generation))
            done(joined);
    }(m_state, m_state->generation, std::move(network), std::move(done));
}

void RunWifi::waitForAddress(std::function<void(bool)> done)
{
    [](std::weak_ptr<State> weak, uint64_t generation, QHostAddress monitor, Timing timing,
       std::function<void(bool)> done) -> QCoro::Task<> {
        QElapsedTimer clock;
        clock.start();
        // The address comes from the monitor's DHCP a moment after the association.
        while (!connection_check::onMonitorSubnet(connection_check::systemInterfaces(), monitor)) {
            // The subnet is tested before the clock, so an address that arrived during the last
            // pause still counts. With the defaults, 250 ms polls go on until a test falls past
            // 20000 ms. If the address is already there, done(true) runs before waitForAddress()
            // returns.
            if (clock.elapsed() > timing.address.count()) {
                if (current(weak, generation))
                    done(false);
                co_return;
            }
            co_await pause(timing.poll);
            if (!current(weak, generation))
                co_return;
        }
        if (current(weak, generation))
            done(true);
    }(m_state, m_state->generation, m_state->monitor, m_state->timing, std::move(done));
}

void RunWifi::restore(std::function<void()> done)
{
    const auto previous = m_state->previous;
    [](std::weak_ptr<State> weak, uint64_t generation, std::optional<run_wifi::Previous> previous,
       std::function<void()> done) -> QCoro::Task<> {
        // The activation uses its own copy and is not tied to the generation, which decides solely
        // whether done() is called. With nothing remembered, done() follows at once.
        if (previous)
            co_await run_wifi::activate(*previous);
        if (current(weak, generation))
            done();
    }(m_state, m_state->generation, previous, std::move(done));
}
