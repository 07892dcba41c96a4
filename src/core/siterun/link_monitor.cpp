#include "link_monitor.h"

#include "net/device_api.h"
#include "setup/setup_state.h"
#include "support/device_support.h"
#include "util/failure.h"

#include <QTimer>
#include <qcoro/qcorotimer.h>

namespace siterun {

struct LinkMonitor::State {
    std::shared_ptr<ExchangeStop> stop = std::make_shared<ExchangeStop>();
    DeviceLink link;
    QVariantMap common;
    Ms pause;
    Interfaces interfaces;
    uint64_t generation = 0;
    std::optional<Dconfig> lastSent;

    // The checklist's sentence for a failed exchange.
    Problem problem(const std::optional<Failure::Kind> &failure, const QString &firmware) const
    {
        const auto d =
            connection_check::diagnose({failure, firmware}, interfaces(), QHostAddress(link.endpoint().host));
        return {d.adviceKey, d.firmware};
    }
};

namespace {

bool current(const std::weak_ptr<LinkMonitor::State> &weak, uint64_t generation)
{
    const auto state = weak.lock();
    return state && state->generation == generation;
}

} // namespace

LinkMonitor::LinkMonitor(const DeviceLink &link, QVariantMap common, Ms pause, Interfaces interfaces)
{
    auto stop = std::make_shared<ExchangeStop>();
    m_state = std::make_shared<State>(
        State{stop, link.with(link.limits(), stop), std::move(common), pause, std::move(interfaces), 0, std::nullopt});
}

LinkMonitor::~LinkMonitor()
{
    cancel();
}

const std::optional<Dconfig> &LinkMonitor::lastSent() const
{
    return m_state->lastSent;
}

void LinkMonitor::cancel()
{
    ++m_state->generation;
    // The exchanges under way end now; a new one gets a stop of its own.
    m_state->stop->stop();
    m_state->stop = std::make_shared<ExchangeStop>();
    m_state->link = m_state->link.with(m_state->link.limits(), m_state->stop);
}

void LinkMonitor::connect(std::function<void(std::variant<Device, Problem>)> done)
{
    [](std::shared_ptr<State> state, uint64_t generation,
       std::function<void(std::variant<Device, Problem>)> done) -> QCoro::Task<> {
        std::weak_ptr<State> weak = state;
        const DeviceLink link = state->link; // this attempt's, whatever a cancel puts in its place
        const Ms pause = state->pause;
        state.reset(); // a run that goes away takes its state along
        // The monitor's access point settles for a moment after the join. The pause is a
        // minimum: Qt's default coarse timers may fire up to 5% early.
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setSingleShot(true);
        timer.start(pause);
        co_await qCoro(timer).waitForTimeout();
        if (!current(weak, generation))
            co_return;
        std::variant<Device, Problem> answer;
        try {
            const DeviceApi api(link);
            Device device = co_await api.getDevice();
            if (!isMinimumFirmware(device.dfwv))
                answer = weak.lock()->problem(std::nullopt, device.dfwv);
            else
                answer = std::move(device);
        } catch (const Failure &f) {
            if (current(weak, generation))
                answer = weak.lock()->problem(f.kind(), {});
        }
        if (current(weak, generation))
            done(std::move(answer));
    }(m_state, m_state->generation, std::move(done));
}

void LinkMonitor::write(const Device &device, const QVariantMap &values,
                        std::function<void(std::optional<Problem>)> done)
{
    SetupState form;
    form.load(std::nullopt, device.dconfig);
    for (const QVariantMap *set : {static_cast<const QVariantMap *>(&m_state->common), &values}) {
        for (auto it = set->cbegin(); it != set->cend(); ++it)
            form.setValue(it.key(), it.value());
    }
    // Its own link, which no cancel reaches: a write that has started is never cut short.
    [](std::weak_ptr<State> weak, uint64_t generation, DeviceLink link, Device device, Dconfig dconfig,
       std::function<void(std::optional<Problem>)> done) -> QCoro::Task<> {
        std::optional<Problem> problem;
        try {
            const DeviceApi api(link);
            co_await api.saveDconfig(device.dmodel, device.dfwv, dconfig);
        } catch (const Failure &f) {
            if (const auto state = weak.lock())
                problem = state->problem(f.kind(), {});
        }
        const auto state = weak.lock();
        if (!state || state->generation != generation)
            co_return;
        if (!problem)
            state->lastSent = dconfig;
        done(problem);
    }(m_state, m_state->generation, m_state->link.with(m_state->link.limits(), nullptr), device, form.toDconfig(),
                                                         std::move(done));
}

} // namespace siterun
