/*
 * Passes the run's Wi-Fi calls to the system's joiner when there is one, and otherwise completes
 * them itself by asking the monitor's address. Each scan decides the mode anew, and waitForAddress
 * follows that decision. The state is shared with pending scans, which hold it weakly and compare
 * its generation before they report, so a cancelled scan or one that outlives the joiner stays
 * silent.
 */
#include "siterun/hand_joiner.h"

#include "net/device_api.h"
#include "plans/plan.h"

#include <qcoro/qcorotask.h>

using namespace std::chrono_literals;

struct HandJoiner::State {
    std::unique_ptr<siterun::Joiner> system;
    DeviceLink link;
    std::shared_ptr<ExchangeStop> stop = std::make_shared<ExchangeStop>();
    // Raised by each cancel; a scan reports only while the number it started with is still the
    // present one.
    uint64_t generation = 0;
    bool byHand = false;
};

namespace {

// A monitor that answers on the monitor's address, as the run keys it.
bool joinedByHand(const siterun::AccessPoint &ap)
{
    return ap.device.isEmpty() && ap.accessPoint.isEmpty();
}

} // namespace

HandJoiner::HandJoiner(std::unique_ptr<siterun::Joiner> system, const DeviceLink &link)
    : m_state(std::make_shared<State>(State{std::move(system), link, nullptr, 0, false}))
{
    m_state->stop = std::make_shared<ExchangeStop>();
    // A monitor's address either answers at once or not at all: the look is kept short, so
    // that the run notices the next monitor soon after it is joined.
    TimeLimits limits = link.limits();
    // Only ever shortens the wait: a link limit of 1000 ms stays, one of 5000 ms becomes 1500 ms.
    limits.connect = std::min(limits.connect, std::chrono::milliseconds(1500));
    m_state->link = link.with(limits, m_state->stop);
}

HandJoiner::~HandJoiner()
{
    cancel();
}

bool HandJoiner::byHand() const
{
    return m_state->byHand;
}

void HandJoiner::cancel()
{
    // The stop ends the exchange under way, and the new generation silences its scan. A stop that
    // has been used would end later exchanges too, so the link gets a fresh one.
    ++m_state->generation;
    m_state->stop->stop();
    m_state->stop = std::make_shared<ExchangeStop>();
    m_state->link = m_state->link.with(m_state->link.limits(), m_state->stop);
    if (m_state->system)
        m_state->system->cancel();
}

void HandJoiner::remember(std::function<void()> done)
{
    if (m_state->system)
        m_state->system->remember(std::move(done));
    else
        done();
}

void HandJoiner::scan(std::function<void(std::optional<std::vector<siterun::AccessPoint>>)> done)
{
    const uint64_t generation = m_state->generation;
    std::weak_ptr<State> weak = m_state;
    auto byHand = [weak, generation, done]() {
        // The coroutine takes parameters instead of captures: parameters are copied into its
        // frame, while captures would go with the lambda object once it suspends.
        [](std::weak_ptr<State> weak, uint64_t generation,
           std::function<void(std::optional<std::vector<siterun::AccessPoint>>)> done) -> QCoro::Task<> {
            std::vector<siterun::AccessPoint> found;
            DeviceLink link = weak.lock()->link;
            try {
                const Device device = co_await DeviceApi(link).getDevice();
                const auto mac = plans::normalMac(device.dmac);
                if (mac && mac->size() == 12) {
                    siterun::AccessPoint ap;
                    // The last six of the twelve digits: A1B2C3D4E5F6 gives D4E5F6. The device and
                    // accessPoint fields stay empty, which is how joinedByHand knows this entry
                    // again in join.
                    ap.macSuffix = mac->right(6);
                    ap.name = device.dmodel + QLatin1Char(' ') + ap.macSuffix;
                    ap.strength = 100;
                    found.push_back(ap);
                }
            } catch (const std::exception &) {
                // Nothing answers there yet: the technician has not joined the next monitor.
            }
            const auto state = weak.lock();
            if (state && state->generation == generation)
                done(std::move(found));
        }(weak, generation, done);
    };
    if (!m_state->system) {
        m_state->byHand = true;
        byHand();
        return;
    }
    m_state->system->scan([weak, generation, byHand, done](std::optional<std::vector<siterun::AccessPoint>> found) {
        const auto state = weak.lock();
        if (!state || state->generation != generation)
            return;
        // No value means that no Wi-Fi service answered, and the address is asked instead. An
        // empty list is a real answer and goes on to the run.
        state->byHand = !found.has_value();
        if (found)
            done(std::move(found));
        else
            byHand();
    });
}

void HandJoiner::join(const siterun::AccessPoint &ap, std::function<void(bool)> done)
{
    if (joinedByHand(ap) || !m_state->system)
        done(true);
    else
        m_state->system->join(ap, std::move(done));
}

void HandJoiner::waitForAddress(std::function<void(bool)> done)
{
    // The monitor has answered on its address already.
    if (m_state->byHand || !m_state->system)
        done(true);
    else
        m_state->system->waitForAddress(std::move(done));
}

void HandJoiner::restore(std::function<void()> done)
{
    if (m_state->system)
        m_state->system->restore(std::move(done));
    else
        done();
}
