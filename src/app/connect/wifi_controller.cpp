/*
 * Keeps the connection prompt's list of access points fresh and joins the one the user picks. A
 * timer calls refresh(), which replaces the list from the joiner; join() takes a position in that
 * list, connects, then polls until this computer has an address in the monitor's subnet. The
 * scanning and joining flags keep a second scan or join from starting, and after each wait the
 * coroutines test the shared alive flag before touching the controller again.
 */
#include "connect/wifi_controller.h"

#include "connect/connect_controller.h"
#include "net/connection_check.h"
#include "session/app_context.h"
#include "session/app_controller.h"
#include "util/failure.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <qcoro/qcorotimer.h>

namespace {

std::chrono::milliseconds g_addressWait{20000};
constexpr std::chrono::seconds kRescanPeriod{5};

} // namespace

WifiController::WifiController(QObject *parent) : QObject(parent), m_joiner(makeAccessPointJoiner())
{
    m_rescan.setInterval(kRescanPeriod);
    connect(&m_rescan, &QTimer::timeout, this, &WifiController::refresh);
    // Reaching NetworkManager opens the system bus: the prompt is drawn first.
    AppController::instance()->afterFirstFrame(this, [this] {
        m_rescan.start();
        refresh();
    });
}

WifiController::~WifiController()
{
    *m_alive = false;
}

void WifiController::setAddressWaitForTests(std::chrono::milliseconds wait)
{
    g_addressWait = wait;
}

// A row's position here is the index join() expects, so look-alikes stay in the list, marked,
// instead of being left out.
QVariantList WifiController::networks() const
{
    QVariantList list;
    for (const VisibleNetwork &n : m_networks)
        list.append(QVariantMap{{QStringLiteral("name"), n.name},
                                {QStringLiteral("strength"), n.strength},
                                {QStringLiteral("model"), n.model},
                                {QStringLiteral("macSuffix"), n.macSuffix},
                                {QStringLiteral("lookalike"), n.lookalike}});
    return list;
}

// The flag and the error change together under one signal; starting a join with the default key
// also clears the previous error.
void WifiController::setJoining(bool joining, QString errorKey)
{
    m_joining = joining;
    m_errorKey = std::move(errorKey);
    Q_EMIT joiningChanged();
}

void WifiController::refresh()
{
    // A timer tick during a scan or a join is simply dropped; the next one tries again.
    if (m_scanning || m_joining)
        return;
    m_scanning = true;
    [](WifiController *self, std::shared_ptr<bool> alive) -> QCoro::Task<> {
        AccessPointJoiner *joiner = self->m_joiner.get();
        const auto found = co_await joiner->scan();
        if (!*alive)
            co_return;
        self->m_scanning = false;
        // No answer from the joiner makes the list unavailable and empties it, whereas an answered
        // scan that found nothing leaves it available and empty.
        self->m_available = found.has_value();
        self->m_networks = found.value_or(QList<VisibleNetwork>());
        Q_EMIT self->networksChanged();
    }(this, m_alive);
}

void WifiController::join(int index)
{
    if (m_joining || index < 0 || index >= m_networks.size() || m_networks[index].lookalike)
        return;
    setJoining(true);
    // The network is copied into the coroutine: a scan begun before the join may still finish and
    // replace m_networks.
    [](WifiController *self, std::shared_ptr<bool> alive, VisibleNetwork network) -> QCoro::Task<> {
        QString error;
        try {
            co_await self->m_joiner->join(network);
        } catch (const Failure &f) {
            qWarning("brv: %s", f.what());
            error = QStringLiteral("/lib/main/wifi/failed");
        }
        if (!*alive)
            co_return;
        if (error.isEmpty()) {
            // The address comes from the monitor's DHCP a moment after the association.
            const QHostAddress monitor(AppContext::instance().link().endpoint().host);
            QElapsedTimer clock;
            clock.start();
            while (!connection_check::onMonitorSubnet(ConnectController::interfaces(), monitor)) {
                // Tested after the subnet, so an address found on the last poll still counts. At
                // 200 ms a poll, the default 20 s allow about a hundred.
                if (clock.elapsed() > g_addressWait.count()) {
                    error = QStringLiteral("/lib/main/wifi/no_address");
                    break;
                }
                QTimer timer;
                timer.setSingleShot(true);
                timer.start(std::chrono::milliseconds(200));
                co_await qCoro(timer).waitForTimeout();
                if (!*alive)
                    co_return;
            }
        }
        // Joining is over before joined() goes out, so whoever handles that signal already sees
        // `joining` false.
        self->setJoining(false, error);
        if (error.isEmpty())
            Q_EMIT self->joined();
    }(this, m_alive, m_networks[index]);
}
