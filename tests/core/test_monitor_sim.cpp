/*
 * Runs the monitor simulator as a child process and talks to it over loopback through DeviceLink
 * and DeviceApi. SimProcess starts it and learns its port from the first line it prints; a test
 * then builds a link from that endpoint and a key, runs its calls one after another through
 * awaitTask, and checks the results, the kind of Failure thrown or the commands the simulator
 * logged. Each test row starts its own simulator, so no state passes between rows. simSecret takes
 * the key from the deployment file, which has to be the key the simulator uses by default.
 */
#include "deployment/deployment.h"
#include "net/connection_check.h"
#include "net/device_api.h"
#include "sim_server.h"
#include "test_support.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;

namespace {

// Runs the real brv-monitor-sim on a free loopback port.
class SimProcess
{
public:
    // Returns once the simulator has printed its port, so endpoint() can be used at once. A
    // constructor cannot stop the test through QVERIFY, so a failed start ends the whole program
    // with qFatal.
    explicit SimProcess(const QStringList &arguments)
    {
        m_process.setProgram(QStringLiteral(BRV_SIM_PATH));
        m_process.setArguments(arguments);
        // Standard error goes to the test's own output; standard output stays readable here, as
        // the port is announced on it.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted() || !m_process.waitForReadyRead(10000))
            qFatal("brv-monitor-sim did not start");
        const QByteArray line = m_process.readLine().trimmed();
        if (!line.startsWith("listening on 127.0.0.1:"))
            qFatal("unexpected first line from brv-monitor-sim: %s", line.constData());
        // Takes the digits after the last colon: a line ending in ":40123" gives 40123.
        m_port = static_cast<quint16>(line.mid(line.lastIndexOf(':') + 1).toUInt());
    }
    ~SimProcess()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    Endpoint endpoint() const { return {QStringLiteral("127.0.0.1"), m_port}; }

private:
    QProcess m_process;
    quint16 m_port = 0;
};

LinkSecret simSecret()
{
    return *Deployment::load(QStringLiteral(BRV_BIN_DIR "/deployment.json")).link;
}

} // namespace

class TestMonitorSim : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void conversation()
    {
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("commands.log"));
        SimProcess sim({QStringLiteral("--log"), log, QStringLiteral("--diagnostic-polls"), QStringLiteral("1")});
        StdoutCapture quiet;
        const DeviceLink link(sim.endpoint(), TimeLimits{2000ms, 2000ms, 2000ms, 2000ms}, simSecret());
        const DeviceApi api(link);

        const Device before = awaitTask(api.getDevice());
        QCOMPARE(before.dmodel, QStringLiteral("MR-410"));
        QVERIFY(before.dconfig.has_value());

        // A copy of the whole configuration with two values changed; the name has a non-ASCII
        // letter, to take UTF-8 through the round trip.
        Dconfig changed = *before.dconfig;
        changed.dmodbus = 42;
        changed.dname = QStringLiteral("B\u00e2timent A");
        awaitTask(api.saveDconfig(before.dmodel, before.dfwv, changed));
        const Device after = awaitTask(api.getDevice());
        QCOMPARE(after.dconfig->dmodbus, 42);
        QCOMPARE(after.dconfig->dname, QStringLiteral("B\u00e2timent A"));

        QVERIFY(!awaitTask(api.getDiagnostic()).has_value()); // not started
        awaitTask(api.startDiagnostic());
        QVERIFY(!awaitTask(api.getDiagnostic()).has_value()); // one poll still running
        const auto result = awaitTask(api.getDiagnostic());
        QVERIFY(result.has_value() && result->ntp.has_value());

        QVERIFY(awaitTask(api.debugData()).ts.isValid());
        awaitTask(api.resetCO2());
        awaitTask(api.resetTVOC());

        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QStringList names;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (line.isEmpty())
                continue;
            // Relies on Json keeping the order of keys: the first has to be "key" and the second
            // names the command, so an object with "key" and then "get" adds get to the list.
            const Json command = Json::parse(line.toStdString());
            QCOMPARE(command.begin().key(), std::string("key"));
            names << QString::fromStdString(std::next(command.begin()).key());
        }
        // Ten calls give eleven commands: saveDconfig sends dconfig and then set, the others one
        // each. The fifth entry is the diagnostic asked for before its start, the seventh and
        // eighth are the two polls after it.
        QCOMPARE(names, (QStringList{"get", "dconfig", "set", "get", "get", "set", "get", "get", "get", "set", "set"}));
    }

    void faults_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("kind");
        QTest::newRow("refuse") << "refuse" << int(Failure::Kind::Dropped);
        QTest::newRow("stall") << "stall" << int(Failure::Kind::HeadTimeout);
        QTest::newRow("status500") << "status500" << int(Failure::Kind::Status);
        // Decrypt is the failure decryptBody throws for a body that is not whole 16-byte blocks;
        // the garbage row gets past that and fails as JSON.
        QTest::newRow("badlength") << "badlength" << int(Failure::Kind::Decrypt);
        QTest::newRow("garbage") << "garbage:dudid" << int(Failure::Kind::NotJson);
    }
    void faults()
    {
        QFETCH(QString, fault);
        QFETCH(int, kind);
        SimProcess sim({QStringLiteral("--fault"), fault});
        StdoutCapture quiet;
        const DeviceLink link(sim.endpoint(), TimeLimits{500ms, 500ms, 500ms, 500ms}, simSecret());
        try {
            awaitTask(DeviceApi(link).getDevice());
            QFAIL("the exchange should fail");
        } catch (const Failure &f) {
            QCOMPARE(int(f.kind()), kind);
        }
    }

    // A monitor of another deployment reads the tool's command as noise and answers under its
    // own key: the checklist fails at the link-key step and says so; nothing it received was
    // understood, so nothing was logged. The same monitor answers a tool holding its key.
    void otherLinkKey_data()
    {
        QTest::addColumn<bool>("toolHoldsItsKey");
        QTest::newRow("the deployment's key") << false;
        QTest::newRow("the monitor's own key") << true;
    }
    void otherLinkKey()
    {
        QFETCH(bool, toolHoldsItsKey);
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("commands.log"));
        SimProcess sim({QStringLiteral("--other-link-key"), QStringLiteral("--log"), log});
        StdoutCapture quiet;
        const LinkSecret key = toolHoldsItsKey ? otherDeploymentSecret(simSecret()) : simSecret();
        const DeviceLink link(sim.endpoint(), TimeLimits{2000ms, 2000ms, 2000ms, 2000ms}, key);
        if (toolHoldsItsKey) {
            QCOMPARE(awaitTask(DeviceApi(link).getDevice()).dmodel, QStringLiteral("MR-410"));
            QFile file(log);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(file.readAll().contains("\"dudid\""));
            return;
        }
        std::optional<Failure::Kind> kind;
        try {
            awaitTask(DeviceApi(link).getDevice());
        } catch (const Failure &f) {
            kind = f.kind();
        }
        // NotJson and not Decrypt: the answer is whole blocks, so the wrong key turns it into
        // noise that fails only when it is parsed.
        QVERIFY(kind == Failure::Kind::NotJson);
        // The interface and the addresses are given by hand, so the verdict does not depend on the
        // network of the computer running the test.
        const auto d = connection_check::diagnose(
            {kind, {}}, {{QStringLiteral("lo"), QHostAddress(QStringLiteral("127.0.0.1")), 8}},
            QHostAddress(QStringLiteral("127.0.0.1")));
        QCOMPARE(d.adviceKey, QStringLiteral("/lib/main/doctor/advice/link_key"));
        const std::vector<connection_check::Line> lines{
            {connection_check::Layer::Network, connection_check::State::Passed},
            {connection_check::Layer::Connection, connection_check::State::Passed},
            {connection_check::Layer::Http, connection_check::State::Passed},
            {connection_check::Layer::LinkKey, connection_check::State::Failed},
            {connection_check::Layer::Identity, connection_check::State::NotChecked},
            {connection_check::Layer::Firmware, connection_check::State::NotChecked}};
        // The steps before the key passed because an HTTP answer came; those after it need an
        // answer that can be read, and stay unchecked.
        QCOMPARE(d.lines, lines);
        QFile file(log);
        QVERIFY(!file.exists() || (file.open(QIODevice::ReadOnly) && file.readAll().isEmpty()));
    }

    void stalledAccessPointCommandStillSaves()
    {
        SimProcess sim({QStringLiteral("--fault"), QStringLiteral("stall:dapoff")});
        StdoutCapture quiet;
        const DeviceLink link(sim.endpoint(), TimeLimits{500ms, 500ms, 500ms, 500ms}, simSecret());
        // Nothing is checked after the call: awaitTask throws if saveDconfig fails, so returning
        // means that the stalled dapoff command was let pass and the save finished.
        awaitTask(DeviceApi(link).saveDconfig(QStringLiteral("MR-410"), QStringLiteral("2.2.2"), Dconfig()));
    }
};

QTEST_GUILESS_MAIN(TestMonitorSim)
#include "test_monitor_sim.moc"
