#include "configure/setup_controller.h"
#include "connect/next_monitor_controller.h"
#include "profiles/profile_store.h"
#include "session/app_context.h"
#include "session/app_controller.h"
#include "session/i18n.h"
#include "session/profile_services.h"
#include "tool.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(BrvPlugin)

namespace {

// Short in tests; the product's pace is two seconds.
constexpr auto kInterval = 150ms;

profiles::Profile levelTwo()
{
    profiles::Profile p;
    p.name = QStringLiteral("Level 2");
    p.values = {{"project", QStringLiteral("Tower B")}, {"ssid", QStringLiteral("site-net")}};
    p.numbering.deviceName = QStringLiteral("Level 2 - {n}");
    p.numbering.modbus = profiles::Sequence{10, 1};
    return p;
}

Json identity(const QString &udid)
{
    Json id = defaultSimIdentity();
    id["dudid"] = json::toStd(udid);
    id["dfwv"] = "2.2.2";
    id["dconfig"]["dmodbus"] = 3;
    return id;
}

struct Command {
    qint64 at; // ms since the fixture began
    Json text;
    bool identityRead() const { return text.contains("get") && text["get"].is_array() && text["get"][0] == "dudid"; }
};

// A tool that has just written monitor SIMNEXT1 from the profile "Level 2" and is back on
// the prompt, with the monitor still answering on the same address.
struct Site {
    QTemporaryDir dir;
    std::unique_ptr<SimServer> sim;
    std::unique_ptr<Tool> tool;
    QStringList messages;
    QList<Command> commands;
    QStringList connected; // each monitor the tool connected to, in order
    QElapsedTimer clock;

    explicit Site(NextMonitorController::Timing timing)
    {
        NextMonitorController::setTimingForTests(timing);
        clock.start();
        seedSettings(dir.path(), true);
        {
            BoxStore store(dir.path());
            ProfileStore profiles(store);
            profiles.setReviewEnabled(false);
            profiles.add(levelTwo());
        }
        SimOptions options;
        options.identity = identity(QStringLiteral("SIMNEXT1"));
        sim = startSim(options);
        QObject::connect(sim.get(), &SimServer::commandReceived, [this](const QString &c) {
            commands << Command{clock.elapsed(), Json::parse(c.toStdString())};
        });
        tool = std::make_unique<Tool>(dir.path(), sim->port());
        AppController *app = AppController::instance();
        QObject::connect(app, &AppController::message, [this](const QString &text) { messages << text; });
        QObject::connect(app, &AppController::deviceChanged, [this, app] {
            if (app->connected())
                connected << app->device()->dudid;
        });
        tool->window()->requestActivate();
    }
    ~Site()
    {
        QObject::disconnect(AppController::instance(), &AppController::message, nullptr, nullptr);
        QObject::disconnect(AppController::instance(), &AppController::deviceChanged, nullptr, nullptr);
        tool.reset();
        NextMonitorController::setTimingForTests({});
    }

    // Connects to SIMNEXT1, fills its form from the profile as monitor `number` and writes it;
    // back on the prompt, the next monitor is offered (or why it cannot be, when not `offered`).
    void writeFirst(int number = 1, bool offered = true)
    {
        tool->connectMonitor();
        QMetaObject::invokeMethod(tool->item("tab1"), "clicked");
        QTRY_VERIFY(tool->item("setupForm"));
        tool->press("applyProfileButton");
        QTRY_VERIFY(tool->item("applyProfile/Level 2"));
        QMetaObject::invokeMethod(tool->item("applyProfile/Level 2"), "clicked");
        QTRY_VERIFY(messages.contains(QStringLiteral("Profile \"Level 2\" applied: monitor number %1.").arg(number)));
        QTRY_VERIFY(tool->item("configureDeviceButton"));
        tool->press("configureDeviceButton");
        QTRY_VERIFY(messages.contains(QStringLiteral("Your device has been configured.")));
        QTRY_VERIFY(tool->item(offered ? "waitNextButton" : "nextMonitorOffer"));
        commands.clear();
        connected.clear();
        messages.clear();
    }
    NextMonitorController *wait() const
    {
        // A plain object of the prompt, not an item: found through the object tree.
        return tool->window()->findChild<NextMonitorController *>(QStringLiteral("nextMonitorController"));
    }
    int identityReads() const
    {
        return int(std::count_if(commands.begin(), commands.end(), [](const Command &c) { return c.identityRead(); }));
    }
    // Anything but an identity read reached a monitor.
    bool anythingElseSent() const
    {
        return std::any_of(commands.begin(), commands.end(), [](const Command &c) { return !c.identityRead(); });
    }
};

} // namespace

class TestNextMonitor : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Material")); }

    // The monitor just written answers for a few rounds (its access point lingers), then
    // another one does: only that one is connected, on its form filled from the profile
    // with the next number, and nothing is written to either.
    void connectsOnlyToAnotherMonitor_data()
    {
        QTest::addColumn<int>("lingering"); // identity reads the written monitor answers
        QTest::newRow("new monitor at once") << 0;
        QTest::newRow("written monitor lingers") << 4;
    }
    void connectsOnlyToAnotherMonitor()
    {
        QFETCH(int, lingering);
        Site site({kInterval, 20s, 1500ms});
        site.writeFirst();
        QCOMPARE(site.tool->text("nextMonitorOffer"),
                 QStringLiteral("Profile \"Level 2\": the next monitor is number 2."));
        // Emitted before the answer: the read after the lingering ones meets the new monitor.
        QObject::connect(site.sim.get(), &SimServer::commandReceived, site.sim.get(), [&site, lingering] {
            if (site.identityReads() == lingering + 1)
                site.sim->setIdentity(identity(QStringLiteral("SIMNEXT2")));
        });
        site.tool->press("waitNextButton");
        QTRY_VERIFY(site.tool->item("nextMonitorBusy"));
        QTRY_VERIFY_WITH_TIMEOUT(site.tool->item("setupForm"), 10000);
        QCOMPARE(site.connected, QStringList{QStringLiteral("SIMNEXT2")});
        QCOMPARE(site.identityReads(), lingering + 1);
        QTRY_VERIFY(site.messages.contains(QStringLiteral("Profile \"Level 2\" applied: monitor number 2.")));
        QTRY_COMPARE(site.tool->editor()->state().deviceName, QStringLiteral("Level 2 - 2"));
        QCOMPARE(site.tool->editor()->state().modbus, 11);
        // Attempts keep their pace: one per interval, start to start (a request's arrival
        // also waits for its connection, so single gaps vary).
        if (site.commands.size() > 1) {
            const qint64 span = site.commands.last().at - site.commands.first().at;
            QVERIFY2(span >= kInterval.count() * (site.commands.size() - 1) * 9 / 10,
                     qPrintable(QString::number(span)));
        }
        // Only the user's Configure Device writes.
        QTest::qWait(500);
        QVERIFY(!site.anythingElseSent());
        QCOMPARE(site.connected.size(), 1);
        QCOMPARE(NextMonitorController::runningWaits(), 0);
    }

    // The wait finds a monitor that the record shows written from the profile before: it is
    // connected, but its form is not filled with the next number. A notice on the form says
    // when it was written and as what, no number is announced, and nothing is written.
    void monitorWrittenBeforeIsNotRenumbered()
    {
        Site site({kInterval, 20s, 1500ms});
        site.writeFirst();
        // Monitor 2 is found and written; then monitor 1 answers again.
        site.sim->setIdentity(identity(QStringLiteral("SIMNEXT2")));
        site.tool->press("waitNextButton");
        QTRY_VERIFY_WITH_TIMEOUT(site.tool->item("configureDeviceButton"), 10000);
        QTRY_COMPARE(site.tool->editor()->state().deviceName, QStringLiteral("Level 2 - 2"));
        site.tool->press("configureDeviceButton");
        QTRY_VERIFY(site.messages.contains(QStringLiteral("Your device has been configured.")));
        QTRY_VERIFY(site.tool->item("waitNextButton"));
        site.sim->setIdentity(identity(QStringLiteral("SIMNEXT1")));
        site.commands.clear();
        site.connected.clear();
        site.messages.clear();
        site.tool->press("waitNextButton");
        QTRY_VERIFY_WITH_TIMEOUT(site.tool->item("fillNotice"), 10000);
        QCOMPARE(site.connected, QStringList{QStringLiteral("SIMNEXT1")});
        const QString shown = site.tool->text("fillNoticeText");
        QVERIFY2(shown.startsWith(QStringLiteral(
                     "This monitor was written before from profile \"Level 2\", as \"Level 2 - 1\" on ")),
                 qPrintable(shown));
        QVERIFY2(shown.contains(QStringLiteral("write it again as number 3?")), qPrintable(shown));
        SetupController *editor = site.tool->editor();
        QVERIFY(!editor->appliedProfile());
        QCOMPARE(editor->state().modbus, 3); // the monitor's own
        QCOMPARE(editor->state().deviceName, QStringLiteral("Level 2 - 1"));
        QVERIFY2(site.messages.isEmpty(), qPrintable(site.messages.join(u'|')));
        QTest::qWait(500);
        QVERIFY(!site.anythingElseSent());
    }

    // A profile whose numbering cannot give the next monitor's values (Modbus 246 + 2 * 5 for
    // monitor 3): the prompt says so, naming the field and its range, and offers no wait, so
    // that no monitor is connected and announced as a number it cannot get. Once the numbering
    // is mended, the wait is offered again.
    void numberingOutOfRangeOffersNoWait()
    {
        Site site({kInterval, 20s, 1500ms});
        {
            ProfileStore store = profile_services::profileStore();
            ProfileStore::Entry e = store.list().at(0);
            e.profile.numbering.modbus = profiles::Sequence{246, 5};
            e.profile.numbering.next = 2;
            store.put(e.id, e.profile);
        }
        site.writeFirst(2, false); // Modbus 251; the offer is for number 3
        QVERIFY(!site.tool->item("waitNextButton"));
        QCOMPARE(
            site.tool->text("nextMonitorOffer"),
            QStringLiteral("Profile \"Level 2\" cannot number the next monitor. Monitor number 3 would get a value "
                           "of \"Modbus · Address\" outside its range (1-255). Change the profile's numbering."));
        QVERIFY(!site.tool->item("nextMonitorHint"));
        site.sim->setIdentity(identity(QStringLiteral("SIMNEXT2")));
        site.wait()->start(); // as a press that got through would
        QTest::qWait(int(kInterval.count()) * 4);
        QVERIFY(!site.wait()->waiting());
        QCOMPARE(site.identityReads(), 0);
        QVERIFY(site.connected.isEmpty());

        ProfileStore store = profile_services::profileStore();
        ProfileStore::Entry e = store.list().at(0);
        e.profile.numbering.modbus = profiles::Sequence{200, 5};
        store.put(e.id, e.profile);
        site.wait()->refreshOffer(); // as the prompt does when it is shown again
        QTRY_VERIFY(site.tool->item("waitNextButton"));
        QCOMPARE(site.tool->text("nextMonitorOffer"),
                 QStringLiteral("Profile \"Level 2\": the next monitor is number 3."));
    }

    // Cancel: no attempt after it, and the prompt is as it was, the offer still there.
    void cancelStopsTheAttempts()
    {
        Site site({kInterval, 20s, 1500ms});
        site.writeFirst();
        site.tool->press("waitNextButton");
        QTRY_VERIFY(site.identityReads() >= 2);
        QVERIFY(site.tool->item("nextMonitorWrittenAnswers"));
        QVERIFY(!site.tool->item("configureButton")->isEnabled());
        site.tool->press("cancelWaitButton");
        QCOMPARE(NextMonitorController::runningWaits(), 0);
        const int reads = site.identityReads();
        QTest::qWait(int(kInterval.count()) * 4);
        QCOMPARE(site.identityReads(), reads);
        QVERIFY(site.tool->item("waitNextButton"));
        QVERIFY(!site.tool->item("nextMonitorBusy"));
        QVERIFY(site.tool->item("configureButton")->isEnabled());
        QVERIFY(site.connected.isEmpty());
        QVERIFY(!site.anythingElseSent());
        // The wait can start again.
        site.tool->press("waitNextButton");
        QTRY_VERIFY(site.identityReads() > reads);
        site.tool->press("cancelWaitButton");
    }

    // The wait ends with a message and no connection: at its bound, whether the written
    // monitor keeps answering or nothing answers at all, or at once when the next monitor's
    // firmware is too old for the tool.
    void endsWithAMessage_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("message");
        const QString bound = QStringLiteral(
            "No other monitor answered within 1 minutes. Join the next monitor's Wi-Fi, then wait again or press "
            "Configure.");
        QTest::newRow("written monitor keeps answering") << "written" << bound;
        QTest::newRow("nothing answers") << "nothing" << bound;
        QTest::newRow("next monitor's firmware too old")
            << "old" << QStringLiteral("You need to update the device firmware in order to use this tool.");
    }
    void endsWithAMessage()
    {
        QFETCH(QString, situation);
        QFETCH(QString, message);
        Site site({kInterval, 900ms, 1500ms});
        site.writeFirst();
        if (situation == QLatin1String("nothing")) {
            site.sim.reset(); // the port is closed: every attempt is refused
        } else if (situation == QLatin1String("old")) {
            Json old = identity(QStringLiteral("SIMNEXT2"));
            old["dfwv"] = "1.0.24";
            site.sim->setIdentity(old);
        }
        site.tool->press("waitNextButton");
        QTRY_VERIFY_WITH_TIMEOUT(site.tool->item("waitNextButton"), 5000);
        QCOMPARE(site.messages, QStringList{message});
        if (situation == QLatin1String("written"))
            QVERIFY(site.identityReads() >= 900 / int(kInterval.count()) - 1);
        if (situation == QLatin1String("old"))
            QCOMPARE(site.identityReads(), 1);
        QVERIFY(site.connected.isEmpty());
        QVERIFY(!site.anythingElseSent());
        QCOMPARE(NextMonitorController::runningWaits(), 0);
    }

    // The prompt goes away while the wait pauses between attempts or while an attempt
    // waits for a monitor that never answers: the wait ends at once, with no event loop
    // after it, and leaves nothing suspended.
    void endsWithThePrompt_data()
    {
        QTest::addColumn<bool>("stalled");
        QTest::newRow("between attempts") << false;
        QTest::newRow("during an attempt") << true;
    }
    void endsWithThePrompt()
    {
        QFETCH(bool, stalled);
        Site site({stalled ? kInterval : 5s, 20s, 1500ms});
        site.writeFirst();
        if (stalled) {
            SimOptions options;
            options.identity = identity(QStringLiteral("SIMNEXT1"));
            options.faults.insert(QStringLiteral("dudid"), SimFault::Stall);
            const quint16 port = site.sim->port();
            site.sim.reset();
            options.secret = *testDeployment().link;
            site.sim = std::make_unique<SimServer>(std::move(options));
            QVERIFY(site.sim->listen(QHostAddress::LocalHost, port));
            QObject::connect(site.sim.get(), &SimServer::commandReceived, [&site](const QString &c) {
                site.commands << Command{site.clock.elapsed(), Json::parse(c.toStdString())};
            });
        }
        site.tool->press("waitNextButton");
        QTRY_COMPARE(site.identityReads(), 1);
        QTest::qWait(100);
        QCOMPARE(NextMonitorController::runningWaits(), 1);
        site.tool.reset();
        QCOMPARE(NextMonitorController::runningWaits(), 0);
    }

    // Pictures of the prompt with the offer and of the wait in each language, when asked for
    // (BRV_SHOTS_DIR; run under a display with OpenGL for the real look).
    void screenshots()
    {
        const QString out = qEnvironmentVariable("BRV_SHOTS_DIR");
        if (out.isEmpty())
            QSKIP("BRV_SHOTS_DIR is not set");
        Shell::loadFonts(); // the icons of the title bar, as the tool itself loads them
        Site site({2s, 10min, 1500ms});
        site.writeFirst();
        for (const char *language : {"en_US", "fr_FR", "zh_Hans"}) {
            I18n::instance()->chooseLanguage(QLatin1String(language));
            QTRY_VERIFY(site.tool->item("waitNextButton"));
            QTest::qWait(1500); // the message bar of the write goes first
            QVERIFY(site.tool->window()->grabWindow().save(out + QStringLiteral("/offer-%1.png").arg(language)));
            site.tool->press("waitNextButton");
            QTRY_VERIFY(site.identityReads() >= 3);
            QTRY_VERIFY(site.tool->item("nextMonitorWrittenAnswers"));
            QTest::qWait(300);
            QVERIFY(site.tool->window()->grabWindow().save(out + QStringLiteral("/waiting-%1.png").arg(language)));
            site.tool->press("cancelWaitButton");
            site.commands.clear();
        }
        I18n::instance()->chooseLanguage(QStringLiteral("en_US"));
    }
};

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    TestNextMonitor test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_next_monitor.moc"
