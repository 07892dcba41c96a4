// Joining a monitor's access point through NetworkManager, against a fake NetworkManager
// (python3-dbusmock's template) on a private bus that stands in for the system bus.

#include "connect/access_point_joiner.h"
#include "connect/connect_controller.h"
#include "connect/run_wifi.h"
#include "connect/wifi_controller.h"
#include "tool.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QProcess>
#include <QQuickStyle>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(BrvPlugin)

namespace {

const QString kNm = QStringLiteral("org.freedesktop.NetworkManager");
const QString kNmPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kMock = QStringLiteral("org.freedesktop.DBus.Mock");

QDBusMessage mockCall(const QString &method, const QVariantList &arguments, const QString &interface = kMock,
                      const QString &path = kNmPath, int timeoutMs = 5000)
{
    QDBusMessage m = QDBusMessage::createMethodCall(kNm, path, interface, method);
    m.setArguments(arguments);
    return QDBusConnection::systemBus().call(m, QDBus::Block, timeoutMs);
}

// The arguments of each call of `method` the mock object at `path` received.
QList<QVariantList> callsOf(const QString &method, const QString &path = kNmPath)
{
    QList<QVariantList> out;
    const QDBusMessage calls = mockCall(QStringLiteral("GetMethodCalls"), {method}, kMock, path);
    if (calls.type() != QDBusMessage::ReplyMessage)
        return out;
    const QDBusArgument list = calls.arguments().value(0).value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        list.beginStructure();
        quint64 when;
        QVariantList args;
        list >> when >> args;
        list.endStructure();
        out << args;
    }
    list.endArray();
    return out;
}

} // namespace

class TestWifi : public QObject
{
    Q_OBJECT

    QProcess m_bus;
    QProcess m_nm;
    QString m_skip;

    void startNetworkManager()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                   QString::fromLocal8Bit(qgetenv("DBUS_SYSTEM_BUS_ADDRESS")));
        m_nm.setProcessEnvironment(env);
        // Its log is not read: left in a pipe, it fills the pipe while a test blocks on a call,
        // and the mock then stops answering.
        m_nm.setStandardOutputFile(QProcess::nullDevice());
        m_nm.setStandardErrorFile(QProcess::nullDevice());
        m_nm.start(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
                    QStringLiteral("--template"), QStringLiteral("networkmanager")});
        QVERIFY(m_nm.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QDBusConnection::systemBus().interface()->isServiceRegistered(kNm), 10000);
    }
    // `quietly`: the window's events do not run meanwhile, so that no rescan of the list can
    // come between the mock's end and what the test does next.
    void stopNetworkManager(bool quietly = false)
    {
        if (m_nm.state() == QProcess::NotRunning)
            return;
        m_nm.terminate();
        m_nm.waitForFinished(5000);
        if (!quietly) {
            QTRY_VERIFY(!QDBusConnection::systemBus().interface()->isServiceRegistered(kNm));
            return;
        }
        for (int i = 0; i < 100 && QDBusConnection::systemBus().interface()->isServiceRegistered(kNm); ++i)
            QThread::msleep(50);
        QVERIFY(!QDBusConnection::systemBus().interface()->isServiceRegistered(kNm));
    }
    // A Wi-Fi adapter that sees two monitors and an office network.
    void addAccessPoints()
    {
        const QDBusMessage device =
            mockCall(QStringLiteral("AddWiFiDevice"), {QStringLiteral("wlan0"), QStringLiteral("wlan0"), 30u});
        QCOMPARE(device.type(), QDBusMessage::ReplyMessage);
        const QString path = device.arguments().value(0).toString();
        const struct {
            const char *name, *ssid;
            uchar strength;
        } aps[] = {
            {"ap1", "Brisolet-MR-410-D4E5F6", 40}, {"ap2", "Office", 90}, {"ap3", "Brisolet-MV-520D-0A0B0C", 75}};
        for (const auto &ap : aps) {
            const QDBusMessage r = mockCall(QStringLiteral("AddAccessPoint"),
                                            {path, QString::fromLatin1(ap.name), QString::fromLatin1(ap.ssid),
                                             QStringLiteral("11:22:33:44:55:66"), 2u, 2437u, 54000u,
                                             QVariant::fromValue(ap.strength), 0u});
            QCOMPARE(r.type(), QDBusMessage::ReplyMessage);
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty() ||
            !QFileInfo::exists(QStringLiteral("/usr/lib/python3/dist-packages/dbusmock")))
            QSKIP("dbus-daemon or python3-dbusmock is not installed");
        // A private bus in place of the system bus, before anything opens the system bus.
        m_bus.start(QStringLiteral("dbus-daemon"),
                    {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        QVERIFY(m_bus.waitForStarted());
        QVERIFY(m_bus.waitForReadyRead(5000));
        const QByteArray address = m_bus.readLine().trimmed();
        QVERIFY(!address.isEmpty());
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);
        QVERIFY(QDBusConnection::systemBus().isConnected());

        QQuickStyle::setStyle(QStringLiteral("Material"));
        Shell::loadFonts();
        ConnectController::setWaitForTests(100ms);
        WifiController::setAddressWaitForTests(1000ms);
    }
    void cleanupTestCase()
    {
        stopNetworkManager();
        m_bus.terminate();
        m_bus.waitForFinished(5000);
    }

    // A test that failed half-way leaves no NetworkManager behind for the next one.
    void cleanup() { stopNetworkManager(); }

    void withoutNetworkManagerTheListIsHidden()
    {
        QTemporaryDir dir;
        seedSettings(dir.path(), true);
        Tool tool(dir.path(), closedPort());
        QSignalSpy messages(AppController::instance(), &AppController::message);
        auto *wifi = tool.window()->findChild<WifiController *>();
        QVERIFY(wifi);
        QSignalSpy scanned(wifi, &WifiController::networksChanged);
        // The first scan may end before the spy listens; the next one comes 5 s later.
        QTRY_VERIFY_WITH_TIMEOUT(scanned.size() >= 1, 12000);
        QVERIFY(!wifi->available());
        QVERIFY(!tool.item("nearbyMonitors"));
        QVERIFY(tool.item("configureButton"));
        QCOMPARE(messages.size(), 0);
    }

    void listsMonitorsAndJoins()
    {
        startNetworkManager();
        addAccessPoints();
        SimOptions options;
        options.identity = defaultSimIdentity();
        auto sim = startSim(std::move(options));
        QTemporaryDir dir;
        seedSettings(dir.path(), true);
        Tool tool(dir.path(), sim->port());
        // Only the monitors' networks, strongest first, with what their names tell.
        QTRY_VERIFY_WITH_TIMEOUT(tool.item("nearbyMonitors"), 5000);
        // The list makes its rows a moment after it knows their number.
        QTRY_COMPARE(tool.text("networkName1"), QStringLiteral("Brisolet-MR-410-D4E5F6"));
        QCOMPARE(tool.text("networkName0"), QStringLiteral("Brisolet-MV-520D-0A0B0C"));
        QCOMPARE(tool.text("networkDetails0"), QStringLiteral("MV-520D · 0A0B0C · 75 %"));
        QVERIFY(!tool.item("network2"));

        // Join activates the connection for that access point, then the tool reads the monitor.
        tool.press("joinButton1");
        QTRY_VERIFY_WITH_TIMEOUT(tool.item("infoPage"), 5000);
        const QDBusMessage calls =
            mockCall(QStringLiteral("GetMethodCalls"), {QStringLiteral("AddAndActivateConnection")});
        QCOMPARE(calls.type(), QDBusMessage::ReplyMessage);
        const QDBusArgument list = calls.arguments().value(0).value<QDBusArgument>();
        int count = 0;
        list.beginArray();
        while (!list.atEnd()) {
            list.beginStructure();
            quint64 when;
            QVariantList args;
            list >> when >> args;
            list.endStructure();
            ++count;
            QCOMPARE(args.value(2).value<QDBusObjectPath>().path(),
                     QStringLiteral("/org/freedesktop/NetworkManager/AccessPoint/ap1"));
        }
        list.endArray();
        QCOMPARE(count, 1);
        stopNetworkManager();
    }

    // Many monitors in range: the networks scroll inside their list and Configure stays
    // inside the window. Names that only look like a monitor's show their hidden characters
    // and cannot be joined.
    void manyMonitorsKeepConfigureInView_data()
    {
        QTest::addColumn<int>("monitors");
        QTest::addColumn<int>("height");
        QTest::newRow("24 monitors") << 24 << 0;
        QTest::newRow("24 monitors, short window") << 24 << 560;
        QTest::newRow("14 monitors") << 14 << 0;
    }
    void manyMonitorsKeepConfigureInView()
    {
        QFETCH(int, monitors);
        QFETCH(int, height);
        startNetworkManager();
        const QDBusMessage device =
            mockCall(QStringLiteral("AddWiFiDevice"), {QStringLiteral("wlan0"), QStringLiteral("wlan0"), 30u});
        QCOMPARE(device.type(), QDBusMessage::ReplyMessage);
        const QString path = device.arguments().value(0).toString();
        QStringList ssids;
        for (int i = 0; i < monitors; ++i)
            ssids << QStringLiteral("Brisolet-MR-410-A1B2%1").arg(i, 2, 10, QLatin1Char('0'));
        // The look-alikes come strongest, first in the list.
        const QStringList lookalikes = {QStringLiteral("Brisolet-MR-410-\u202E3C2B1A"),
                                        QStringLiteral("Brisolet-MR-410\u200B-A1B2C3")};
        const QStringList all = lookalikes + ssids;
        for (int i = 0; i < all.size(); ++i) {
            const QDBusMessage r =
                mockCall(QStringLiteral("AddAccessPoint"),
                         {path, QStringLiteral("ap%1").arg(i), all[i], QStringLiteral("11:22:33:44:55:66"), 2u, 2437u,
                          54000u, QVariant::fromValue(uchar(99 - i)), 0u},
                         kMock, kNmPath);
            QVERIFY2(r.type() == QDBusMessage::ReplyMessage, qPrintable(r.errorMessage()));
        }
        QTemporaryDir dir;
        seedSettings(dir.path(), true);
        Tool tool(dir.path(), closedPort());
        if (height > 0)
            tool.window()->resize(tool.window()->width(), height);
        QTRY_VERIFY_WITH_TIMEOUT(tool.item("nearbyMonitors"), 5000);
        auto *wifi = tool.window()->findChild<WifiController *>();
        QTRY_COMPARE(wifi->networks().size(), all.size());
        QTest::qWait(100); // the layout settles
        QQuickItem *configure = tool.item("configureButton");
        QVERIFY(configure);
        const QRectF inScene = configure->mapRectToScene(QRectF(0, 0, configure->width(), configure->height()));
        const QRectF window(0, 0, tool.window()->width(), tool.window()->height());
        QVERIFY2(window.contains(inScene), qPrintable(QStringLiteral("Configure at %1,%2 %3x%4 in %5x%6")
                                                          .arg(inScene.x())
                                                          .arg(inScene.y())
                                                          .arg(inScene.width())
                                                          .arg(inScene.height())
                                                          .arg(window.width())
                                                          .arg(window.height())));
        QQuickItem *list = tool.item("networkList");
        QVERIFY(list);
        QVERIFY(list->height() < list->property("contentHeight").toReal()); // the rest scrolls
        QCOMPARE(tool.text("networkName0"), QStringLiteral("Brisolet-MR-410-\\u202E3C2B1A"));
        QCOMPARE(tool.text("networkName1"), QStringLiteral("Brisolet-MR-410\\u200B-A1B2C3"));
        QCOMPARE(tool.text("networkName2"), ssids.front());
        for (const char *row : {"0", "1"}) {
            QVERIFY(!tool.item((QByteArray("joinButton") + row).constData()));
            QVERIFY(tool.text((QByteArray("networkDetails") + row).constData())
                        .startsWith(QStringLiteral("Not a monitor's name")));
        }
        QVERIFY(tool.item("joinButton2"));
        QCOMPARE(tool.text("networkDetails2"), QStringLiteral("MR-410 · A1B200 · 97 %"));
        stopNetworkManager();
    }

    // NetworkManager gone between the list and the press: a clear line, the prompt stays usable.
    void networkManagerVanishingBeforeTheJoin()
    {
        startNetworkManager();
        addAccessPoints();
        QTemporaryDir dir;
        seedSettings(dir.path(), true);
        Tool tool(dir.path(), closedPort());
        QTRY_VERIFY_WITH_TIMEOUT(tool.item("joinButton0"), 5000);
        // Gone between the list and the press: a rescan in between would empty the list first.
        stopNetworkManager(true);
        // Pressed through the button itself: a click at its place could land on a row that the
        // list is laying out just then.
        QMetaObject::invokeMethod(tool.item("joinButton0"), "clicked");
        QTRY_VERIFY_WITH_TIMEOUT(tool.item("joinError"), 5000);
        QCOMPARE(tool.text("joinError"),
                 QStringLiteral("This computer could not join the monitor's Wi-Fi. Join it from "
                                "the network settings."));
        QVERIFY(tool.item("configureButton"));
        QVERIFY(!AppController::instance()->connected());
    }

    // The site run's Wi-Fi: the monitors' networks only, a join, the address, and at the end
    // the connection that was active before the run activated again. An answer given up by
    // cancel() never comes.
    void siteRunWifi()
    {
        startNetworkManager();
        const QDBusMessage device =
            mockCall(QStringLiteral("AddWiFiDevice"), {QStringLiteral("wlan0"), QStringLiteral("wlan0"), 100u});
        QCOMPARE(device.type(), QDBusMessage::ReplyMessage);
        const QString path = device.arguments().value(0).toString();
        const struct {
            const char *name, *ssid;
            uchar strength;
        } aps[] = {{"ap1", "Brisolet-MR-410-D4E5F6", 40},
                   {"ap2", "Office", 90},
                   {"ap3", "Brisolet-MV-520D-0A0B0C", 75},
                   {"ap4", "Brisolet-MR-410-D4E5F\u200B7", 95}};
        for (const auto &ap : aps) {
            const QDBusMessage r = mockCall(QStringLiteral("AddAccessPoint"),
                                            {path, QString::fromLatin1(ap.name), QString::fromUtf8(ap.ssid),
                                             QStringLiteral("11:22:33:44:55:66"), 2u, 2437u, 54000u,
                                             QVariant::fromValue(ap.strength), 0u});
            QCOMPARE(r.type(), QDBusMessage::ReplyMessage);
        }
        const QDBusMessage office = mockCall(QStringLiteral("AddWiFiConnection"),
                                             {path, QStringLiteral("office"), QStringLiteral("Office"), QString()});
        QCOMPARE(office.type(), QDBusMessage::ReplyMessage);
        const QVariant officeValue = office.arguments().value(0);
        const QString officePath = officeValue.userType() == qMetaTypeId<QDBusObjectPath>()
                                       ? officeValue.value<QDBusObjectPath>().path()
                                       : officeValue.toString();
        QVERIFY(!officePath.isEmpty());
        const QDBusMessage active = mockCall(
            QStringLiteral("AddActiveConnection"),
            {QStringList{path}, QVariant::fromValue(QDBusObjectPath(officePath)),
             QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/freedesktop/NetworkManager/AccessPoint/ap2"))),
             QStringLiteral("office"), 2u});
        QCOMPARE(active.type(), QDBusMessage::ReplyMessage);

        RunWifi wifi(makeAccessPointJoiner(), QHostAddress(QStringLiteral("127.0.0.1")), {1000ms, 1000ms, 50ms});
        bool remembered = false;
        wifi.remember([&] { remembered = true; });
        QTRY_VERIFY(remembered);
        QCOMPARE(wifi.remembered(), officePath);

        std::optional<std::optional<std::vector<siterun::AccessPoint>>> list;
        wifi.scan([&](std::optional<std::vector<siterun::AccessPoint>> found) { list = found; });
        QTRY_VERIFY(list.has_value());
        QVERIFY(list->has_value());
        QStringList names;
        for (const siterun::AccessPoint &ap : **list)
            names << ap.name + QLatin1Char(' ') + ap.macSuffix + QLatin1Char(' ') + QString::number(ap.strength);
        QCOMPARE(names, (QStringList{"Brisolet-MV-520D-0A0B0C 0A0B0C 75", "Brisolet-MR-410-D4E5F6 D4E5F6 40"}));
        QCOMPARE(callsOf(QStringLiteral("RequestScan"), path).size(), 1);

        std::optional<bool> joined;
        wifi.join((*list)->at(1), [&](bool ok) { joined = ok; });
        QTRY_VERIFY(joined.has_value());
        QVERIFY(*joined);
        std::optional<bool> address;
        wifi.waitForAddress([&](bool ok) { address = ok; });
        QTRY_VERIFY(address.has_value());
        QVERIFY(*address); // the monitor's address here is on loopback

        bool answered = false;
        wifi.scan([&](std::optional<std::vector<siterun::AccessPoint>>) { answered = true; });
        wifi.cancel();
        QTest::qWait(300);
        QVERIFY(!answered);

        bool restored = false;
        wifi.restore([&] { restored = true; });
        QTRY_VERIFY(restored);
        QStringList activated;
        for (const QVariantList &args : callsOf(QStringLiteral("ActivateConnection")))
            activated << args.value(0).value<QDBusObjectPath>().path();
        QCOMPARE(activated, QStringList{officePath});
        stopNetworkManager();
    }
};

QTEST_MAIN(TestWifi)
#include "test_wifi.moc"
