#include "monitor_endpoint.h"

#include <QTest>

using namespace std::chrono_literals;

// The one place where the tool's real peer is named. Nothing here connects to it: the
// values are only compared.
class TestMonitorEndpoint : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void theMonitorAndItsLimits()
    {
        const Endpoint endpoint = monitorEndpoint();
        QCOMPARE(endpoint.host, QStringLiteral("192.168.10.1"));
        QCOMPARE(endpoint.port, quint16(80));
        QCOMPARE(kMonitorLimits.connect, 5000ms);
        QCOMPARE(kMonitorLimits.send, 5000ms);
        QCOMPARE(kMonitorLimits.head, 5000ms);
        QCOMPARE(kMonitorLimits.body, 5000ms);
    }
};

QTEST_GUILESS_MAIN(TestMonitorEndpoint)
#include "test_monitor_endpoint.moc"
