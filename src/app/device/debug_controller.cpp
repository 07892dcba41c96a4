/*
 * Polls the monitor for raw readings and turns them into rows for QML. start() launches a
 * coroutine that waits, requests one reading and hands it to add(), which keeps a bounded list and
 * signals the change; items() rebuilds the rows from that list each time it is read. The coroutine
 * holds the controller only through a QPointer, so it does not keep a closed screen alive.
 */
#include "device/debug_controller.h"

#include "session/app_context.h"
#include "session/precise_wait.h"
#include "util/stdout_line.h"

#include <QPointer>
#include <cmath>

namespace {

// Shared by all controllers and read at each wait, so a changed period applies from the next
// round.
std::chrono::milliseconds g_period{5000};

QString number(const std::optional<double> &v)
{
    if (!v)
        return QStringLiteral("null");
    // Decimals are cut, not rounded: 12.9 shows as "12". The limit of 9.0e18 lies just under the
    // largest long long (about 9.22e18), beyond which the cast would be undefined; larger values
    // and NaN take the text conversion below.
    const double whole = std::trunc(*v);
    if (std::fabs(whole) < 9.0e18)
        return QString::number(static_cast<long long>(whole));
    return QString::number(whole, 'f', 0);
}

QString flag(const std::optional<bool> &v)
{
    if (!v)
        return QStringLiteral("null");
    return *v ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

DebugController::DebugController(QObject *parent) : QObject(parent) {}

DebugController::~DebugController()
{
    m_running = false;
}

void DebugController::setPeriodForTests(std::chrono::milliseconds period)
{
    g_period = period;
}

QString DebugController::updatedAt(const DebugData &data)
{
    // The time is converted to UTC first, which is what makes the literal Z true: 14:00 at +02:00
    // reads 12:00:00.000Z.
    return QStringLiteral("Updated at: ")
           + data.ts.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + QLatin1Char('Z');
}

QList<QPair<QString, QString>> DebugController::values(const DebugData &d)
{
    // A reading the monitor did not send keeps its row, with "null" as the value.
    return {
        {QStringLiteral("rpm25:"), number(d.rpm25)},
        {QStringLiteral("rpm25c:"), number(d.rpm25c)},
        {QStringLiteral("rpm10:"), number(d.rpm10)},
        {QStringLiteral("rpm10c:"), number(d.rpm10c)},
        {QStringLiteral("rtvoc:"), number(d.rtvoc)},
        {QStringLiteral("rtvoc_pred:"), number(d.rtvocPred)},
        {QStringLiteral("rco:"), number(d.rco)},
        {QStringLiteral("rco2:"), number(d.rco2)},
        {QStringLiteral("rtemp:"), number(d.rtemp)},
        {QStringLiteral("rhumid:"), number(d.rhumid)},
        {QStringLiteral("sgp_burn_complete:"), flag(d.sgpBurnComplete)},
        {QStringLiteral("sgp_exists:"), flag(d.sgpExists)},
    };
}

QVariantList DebugController::items() const
{
    QVariantList out;
    bool first = true;
    for (const DebugData &d : m_items) {
        QVariantList values;
        for (const auto &[label, value] : DebugController::values(d))
            values.append(QVariantMap{{QStringLiteral("label"), label}, {QStringLiteral("value"), value}});
        out.append(QVariantMap{{QStringLiteral("isNew"), first},
                               {QStringLiteral("updatedAt"), updatedAt(d)},
                               {QStringLiteral("values"), values}});
        first = false;
    }
    return out;
}

void DebugController::reset()
{
    m_items.clear();
    Q_EMIT itemsChanged();
}

void DebugController::add(DebugData data)
{
    // The oldest entry goes before the new one comes in, so the list never exceeds maxItems.
    if (m_items.size() == maxItems)
        m_items.pop_back();
    m_items.push_front(std::move(data));
    Q_EMIT itemsChanged();
}

void DebugController::start()
{
    // m_started is never reset, so a repeated call cannot start a second loop beside the first.
    if (m_started)
        return;
    m_started = m_running = true;
    // One loop per open screen: wait, ask, show; at most one request in flight. The loop
    // asks whether the screen is still open before every request, so closing it sends
    // nothing more than the request already under way.
    [](QPointer<DebugController> self) -> QCoro::Task<> {
        // Bound once, so the loop stays with the context current at start() even if the demo is
        // entered or left meanwhile; DemoMonitor keeps its ended contexts for such late users.
        const DeviceApi &api = AppContext::instance().api();
        while (self && self->m_running) {
            // The wait comes before the request, so the first reading appears one period after
            // opening.
            if (!co_await OwnedWait(g_period, self))
                break;
            if (!self || !self->m_running)
                break;
            try {
                DebugData data = co_await api.debugData();
                if (self)
                    self->add(std::move(data));
            } catch (const std::exception &e) {
                // A failed request is only printed; the loop tries again after the next period.
                printLine(QString::fromUtf8(e.what()));
            }
        }
    }(this);
}
