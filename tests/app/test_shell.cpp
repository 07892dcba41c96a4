/*
 * Qt Test cases that drive the tool's real screens by item name against a simulated monitor on the
 * loopback, and check what is shown, which commands reach the simulator and what is left on disk.
 * A typical screen test seeds settings in a temporary folder, builds a Tool on that folder with
 * the simulator's port (or a closed port when nothing should answer), presses items and waits for
 * the outcome. Some tests call a controller's functions directly instead. Waits, poll periods, the
 * interface list, the language and the AppController are shared by the whole process, so a test
 * that changes one has to think of the tests after it. A data folder can be open in one Tool at a
 * time, which is why restarts are written as nested blocks.
 */
#include "connect/connect_controller.h"
#include "db/devices.h"
#include "db/settings.h"
#include "demo/demo_monitor.h"
#include "device/debug_controller.h"
#include "device/diagnose_controller.h"
#include "i18n/translation.h"
#include "net/connection_check.h"
#include "session/app_controller.h"
#include "session/i18n.h"
#include "session/precise_wait.h"
#include "settings/settings_controller.h"
#include "shell.h"
#include "sim_server.h"
#include "stdout_capture.h"

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include "tool.h"

#include <sys/time.h>

// The QML module is linked in as a static plugin. Without this reference the linker may drop it,
// and the engine would then not find the module's types.
Q_IMPORT_QML_PLUGIN(BrvPlugin)

namespace {

// One self-test scenario for the simulator. Rows written as {4, {}} set only the first two members
// and leave the model and firmware at their defaults, a pair for which the diagnostics tab offers
// its start button.
struct DiagnoseCase {
    int polls = 0; // polls answered "running" before the result
    QString fault; // "" or MODE:NAME@N
    QString model = QStringLiteral("MR-410");
    QString firmware = QStringLiteral("2.2.2");
};

// Turns a scenario into a simulator that is already listening. The caller owns it and must keep it
// alive for as long as the Tool talks to its port.
std::unique_ptr<SimServer> diagnoseSim(const DiagnoseCase &c)
{
    SimOptions options;
    options.secret = *testDeployment().link;
    options.identity = defaultSimIdentity();
    options.identity["dmodel"] = json::toStd(c.model);
    options.identity["dfwv"] = json::toStd(c.firmware);
    options.diagnosticPolls = c.polls;
    // The result mixes codes on purpose: c is 0 for ntp and api and 3 for mqtt0, so a finished run
    // shows both passed and failed lines. The password has three letters, which lets a test look
    // for exactly three bullets.
    options.diagnosticResult = Json::parse(
        R"({"ntp":{"c":0},"wifi":{"ssid":"Office","pwd":"abc","ip":"10.0.0.2","mqtt0":{"c":3},"api":{"c":0}}})");
    if (!c.fault.isEmpty()) {
        // For "status500:autotest_state@3" the part after the colon is "autotest_state@3", cut at
        // the @ to the name "autotest_state", and the mode is "status500". The mode must be one
        // that parseSimFault knows, because its result is dereferenced without a check.
        const QString name = c.fault.section(u':', 1).section(u'@', 0, 0);
        options.faults.insert(name, *parseSimFault(c.fault.section(u':', 0, 0)));
        // The number after the @ says from which request on the fault applies, 3 in the example
        // above. Without an @ no entry is made, as in "status500:autotest", where the very first
        // start request fails.
        if (c.fault.contains(u'@'))
            options.faultFrom.insert(name, c.fault.section(u'@', 1).toInt());
    }
    auto sim = std::make_unique<SimServer>(std::move(options));
    // Port 0 lets the system choose a free port, so the tests do not depend on a fixed one.
    // Callers read the choice from port().
    sim->listen(QHostAddress::LocalHost, 0);
    return sim;
}

} // namespace

// Qt Test runs the private slots one by one. A slot whose name ends in _data fills the table for
// the slot of the same name, which then runs once per row and reads its row with QFETCH.
class TestShell : public QObject
{
    Q_OBJECT

    std::unique_ptr<SimServer> startSim(const char *firmware, Json slife = Json())
    {
        SimOptions options;
        options.identity = defaultSimIdentity();
        options.identity["dfwv"] = firmware;
        // A null slife keeps whatever the default identity holds.
        if (!slife.is_null())
            options.identity["slife"] = slife;
        // The leading :: is needed: inside the class the plain name finds this member, which hides
        // the helper of the same name outside.
        return ::startSim(std::move(options));
    }

private Q_SLOTS:
    // Runs once, before the first test.
    void initTestCase()
    {
        // The style has to be chosen before any QML that imports Qt Quick Controls is loaded, so
        // it cannot wait for the first Tool.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        Shell::loadFonts();
        // This wait passes between pressing Configure and the first command. It is kept short here
        // for the whole run; connectsAfterTheFixedWait raises it to 2000 ms and puts it back to
        // 300 ms.
        ConnectController::setWaitForTests(300ms);
    }

    // No settings are seeded, so the first start finds an empty folder. Two Tools run one after
    // the other on it: the first accepts the agreement, the second must find that choice on disk
    // and open straight at the prompt.
    void firstStartShowsTheAgreementThenThePrompt()
    {
        QTemporaryDir dir;
        {
            // The block closes the first Tool before the second one opens the same folder.
            Tool tool(dir.path(), closedPort());
            QVERIFY(tool.started);
            QTRY_VERIFY(tool.item("eulaPage"));
            QVERIFY(tool.text("eulaText").startsWith(QLatin1String("BRISOLET ENTERPRISE CONFIGURATION TOOL")));
            // Depth 2 is the agreement lying over the prompt. After accepting, the depth falls to
            // 1 and only the prompt is left.
            QCOMPARE(tool.stackDepth(), 2);
            // Back requests are refused.
            QTest::keyClick(tool.window(), Qt::Key_Escape);
            QTest::keyClick(tool.window(), Qt::Key_Back);
            QCOMPARE(tool.stackDepth(), 2);
            tool.press("acceptButton");
            QTRY_COMPARE(tool.stackDepth(), 1);
            QVERIFY(tool.item("configureButton"));
        }
        // The depth is compared without waiting: the stored choice must already be applied when
        // the Tool has been built.
        Tool again(dir.path(), closedPort());
        QCOMPARE(again.stackDepth(), 1);
        QCOMPARE(again.text("configureButton"), QStringLiteral("Configure"));
    }

    // A Tool that closes without a press on the accept button must leave nothing behind that
    // counts as acceptance, so the next start on the folder asks again.
    void quittingBeforeAcceptingShowsTheAgreementAgain()
    {
        QTemporaryDir dir;
        {
            Tool tool(dir.path(), closedPort());
        }
        Tool again(dir.path(), closedPort());
        QTRY_VERIFY(again.item("eulaPage"));
    }

    void storedLanguageIsUsedAtStart()
    {
        QTemporaryDir dir;
        seedSettings(dir.path(), true, QStringLiteral("zh_Hans"));
        Tool tool(dir.path(), closedPort());
        // Read at once, with no wait, so the stored language has to be in force before the first
        // screen is shown.
        QCOMPARE(tool.text("configureButton"), QStringLiteral("配置"));
        QCOMPARE(I18n::instance()->language(), QStringLiteral("zh_Hans"));
    }

    // A second start on a folder in use must fail in a visible way. The error has to name the
    // folder and say it is in use, and the window has to show the same text that startupError()
    // returns.
    void lockedStoreGivesAClearError()
    {
        QTemporaryDir dir;
        BoxStore holder(dir.path());
        // The lock comes with opening a box, not with building the store, so the holder has to
        // open one. It stays alive to the end of the test and keeps the lock during the Tool's
        // start.
        holder.openBox(QStringLiteral("devices")); // another running copy
        Tool tool(dir.path(), closedPort());
        QVERIFY(!tool.started);
        const QString message = tool.shell->startupError();
        QVERIFY2(message.contains(dir.path()) && message.contains(QLatin1String("in use")), qPrintable(message));
        QCOMPARE(
            tool.window()->findChild<QObject *>(QStringLiteral("startupErrorMessage"))->property("text").toString(),
            message);
    }

    // Checks that the first command does not leave before the wait is over, and that the busy sign
    // replaces the Configure button meanwhile.
    void connectsAfterTheFixedWait()
    {
        ConnectController::setWaitForTests(2000ms);
        auto sim = startSim("1.0.25");
        QTemporaryDir dir;
        seedSettings(dir.path(), true);
        Tool tool(dir.path(), sim->port());
        QElapsedTimer clock;
        // -1 means that no command has arrived yet. Only the first arrival is kept, so later
        // commands cannot push the measured time up.
        qint64 arrivedAt = -1;
        connect(sim.get(), &SimServer::commandReceived, this, [&] {
            if (arrivedAt < 0)
                arrivedAt = clock.elapsed();
        });
        // Started before the press, so the time measured can only be longer than the wait itself.
        // The check is therefore a plain lower limit of 2000 ms.
        clock.start();
        tool.press("configureButton");
        QVERIFY(tool.item("connectBusy"));
        QVERIFY(!tool.item("configureButton"));
        QTRY_VERIFY_WITH_TIMEOUT(tool.item("infoPage"), 5000);
        QVERIFY2(arrivedAt >= 2000, qPrintable(QString::number(arrivedAt)));
        ConnectController::setWaitForTests(300ms);
    }

    // Connecting costs exactly one command and unlinking none. A new connection opens on the first
    // tab, even though the earlier one was left on the third.
    void connectionLifecycle()
    {
        auto sim = startSim("2.2.2");
        QTemporaryDir dir;
        seedSettings(dir.path(), true);
        Tool tool(dir.path(), sim->port());
        // The spy must exist before the first connection, or that connection's command would be
        // missed and the count would start at 0.
        QSignalSpy commands(sim.get(), &SimServer::commandReceived);
        tool.connectMonitor();
        QCOMPARE(commands.size(), 1);
        QCOMPARE(tool.object("tabBar")->property("currentIndex").toInt(), 0);
        tool.press("tab2");
        QTRY_COMPARE(tool.object("tabBar")->property("currentIndex").toInt(), 2);
        tool.press("unlinkButton");
        QTRY_VERIFY(tool.item("configureButton"));
        QCOMPARE(commands.size(), 1); // unlinking sends nothing
        tool.connectMonitor();
        QCOMPARE(tool.object("tabBar")->property("currentIndex").toInt(), 0);
    }

    void connectionFailures_data()
    {
        QTest::addColumn<QString>("firmware"); // empty: no monitor
        QTest::addColumn<QString>("message");
        // Just below the limit: 1.0.24 is turned away here, while connectsAfterTheFixedWait gets
        // through with 1.0.25.
        QTest::newRow("old firmware") << "1.0.24"
                                      << "You need to update the device firmware in order to use this tool.";
        // The loopback the simulator listens on is this computer's own network: the network step
        // passes, so the message names what failed after it instead of "not found".
        QTest::newRow("invalid firmware") << "1.0.x"
                                          << "The monitor reports a firmware version that this tool cannot read. "
                                             "Update the monitor's firmware.";
        QTest::newRow("no monitor") << ""
                                    << "Something at the monitor's address refused the connection: it is not a "
                                       "monitor's service. Check that you joined a network named Brisolet-…, then "
                                       "press Configure again.";
    }
    // Each row must give exactly one message, bring the Configure button back and leave the tool
    // unconnected.
    void connectionFailures()
    {
        QFETCH(QString, firmware);
        QFETCH(QString, message);
        std::unique_ptr<SimServer> sim;
        if (!firmware.isEmpty())
            sim = startSim(firmware.toUtf8().constData());
        QTemporaryDir dir;
        seedSettings(dir.path(), true);
        // Without a simulator the Tool gets a port on which nothing listens, so the connection is
        // refused at once.
        Tool tool(dir.path(), sim ? sim->port() : closedPort(), 300ms);
        QSignalSpy messages(AppController::instance(), &AppController::message);
        tool.press("configureButton");
        QTRY_COMPARE(messages.size(), 1);
        QCOMPARE(messages.front().front().toString(), message);
        QTRY_VERIFY(tool.item("configureButton"));
        QVERIFY(!AppController::instance()->connected());
    }

    void deviceDetails_data()
    {
        QTest::addColumn<bool>("ethernet");
        QTest::newRow("with Ethernet") << true;
        QTest::newRow("without Ethernet") << false;
    }
    // Checks how the identity becomes rows on the details tab, then copies one row to the
    // clipboard.
    void deviceDetails()
    {
        QFETCH(bool, ethernet);
        SimOptions options;
        options.secret = *testDeployment().link;
        options.identity = defaultSimIdentity();
        // Given in lower case so that the upper-case form expected below has to come from the
        // tool.
        options.identity["dmodel"] = "mr-410p";
        if (!ethernet)
            options.identity.erase("dethmac");
        // Four entries give three rows: 99.9 is cut to 99%, 150 is not capped, -0.5 becomes 0%
        // without a minus sign, and the entry whose life is the text "x" is left out.
        options.identity["slife"] = Json::parse(
            R"([{"life":99.9,"type":"pm25"},{"life":150,"type":"co2"},{"life":-0.5,"type":"tvoc"},{"life":"x","type":"y"}])");
        SimServer sim(std::move(options));
        sim.listen(QHostAddress::LocalHost, 0);
        QTemporaryDir dir;
        seedSettings(dir.path(), true);
        Tool tool(dir.path(), sim.port());
        tool.connectMonitor();
        const QVariantMap device = AppController::instance()->deviceMap();
        QCOMPARE(device.value(QStringLiteral("model")).toString(), QStringLiteral("MR-410P"));
        // The Ethernet row exists only when the identity carries dethmac; a monitor without it
        // gets no empty row.
        QCOMPARE(tool.item("field/common/mac_ethernet") != nullptr, ethernet);
        QCOMPARE(tool.text("field/common/model"), QStringLiteral("MR-410P"));
        QStringList percents;
        for (const QVariant &row : device.value(QStringLiteral("sensorLife")).toList())
            percents << row.toMap().value(QStringLiteral("percent")).toString();
        QCOMPARE(percents, (QStringList{"99%", "150%", "0%"}));

        // Made after connecting, so that it counts only the message the copy causes.
        QSignalSpy messages(AppController::instance(), &AppController::message);
        tool.press("copy/common/model");
        QTRY_COMPARE(messages.size(), 1);
        QCOMPARE(messages.front().front().toString(), QStringLiteral("\"Model\" copied to the clipboard."));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("MR-410P"));
    }

    // Nine taps on the settings title turn developer mode on, and only then does the drawer offer
    // the debug entry.
    void drawerAndDeveloperMode()
    {
        QTemporaryDir dir;
        seedSettings(dir.path(), true);
        Tool tool(dir.path(), closedPort());
        tool.press("drawerButton");
        QTRY_VERIFY(tool.item("drawerEntry/settings"));
        QVERIFY(tool.item("drawerEntry/history"));
        QVERIFY(!tool.item("drawerEntry/debug"));
        QCOMPARE(tool.text("versionText"), QStringLiteral("v2.0.15"));
        tool.press("drawerEntry/settings");
        QTRY_VERIFY(tool.item("settingsPage"));
        QSignalSpy messages(AppController::instance(), &AppController::message);
        // Eight taps must stay silent. The ninth, pressed separately below, gives the message.
        for (int i = 0; i < 8; ++i)
            tool.press("settingsTitle");
        QCOMPARE(messages.size(), 0);
        tool.press("settingsTitle");
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.front().front().toString(), QStringLiteral("Developer mode activated."));
        tool.press("settingsTitle"); // the tenth does nothing more
        QCOMPARE(messages.size(), 1);
        tool.press("backButton");
        QTRY_COMPARE(tool.stackDepth(), 1);
        // The drawer is opened a second time because its entries are made as it opens, so the new
        // flag shows only then.
        tool.press("drawerButton");
        QTRY_VERIFY(tool.item("drawerEntry/debug"));
    }

    // taps() is -1 while taps do not count, either because load() has not run yet or because
    // developer mode is already on. The controller is built by hand here so that it can be tapped
    // before load().
    void tapsCountOnlyOnceTheFlagIsKnown()
    {
        QTemporaryDir dir;
        seedSettings(dir.path(), true, {}, false);
        Tool tool(dir.path(), closedPort());
        SettingsController controller;
        QSignalSpy messages(AppController::instance(), &AppController::message);
        for (int i = 0; i < 12; ++i)
            controller.tap(); // before load(): ignored
        QCOMPARE(controller.taps(), -1);
        controller.load();
        QCOMPARE(controller.taps(), 0);
        for (int i = 0; i < 8; ++i)
            controller.tap();
        // Eight taps, a reload and one more tap make nine in all, but the reload puts the count
        // back to 0, so the last tap is only the first of a new series and no message comes.
        controller.load(); // the screen built again: the count starts over
        controller.tap();
        QCOMPARE(messages.size(), 0);
        // With developer mode already on, taps do nothing.
        SettingsController on;
        // The flag is written before load(), because load() is where the controller learns it.
        settings::setDebug(AppContext::instance().store());
        on.load();
        QCOMPARE(on.taps(), -1);
    }

    // Checks the text of a live data tile without a screen or a monitor.
    void liveDataTileText()
    {
        // Numbers lose their fraction towards zero: 12.9 becomes 12 and -3.7 becomes -3, not -4.
        // Fields the reading lacks are still listed, as null, so a tile has the same twelve lines
        // for whatever reading comes in.
        const DebugData reading =
            DebugData::fromJson(Json::parse(R"({"ts":0,"rpm25":12.9,"rtemp":-3.7,"sgp_exists":true})"));
        QCOMPARE(DebugController::updatedAt(reading), QStringLiteral("Updated at: 1970-01-01 00:00:00.000Z"));
        QStringList shown;
        for (const auto &[label, value] : DebugController::values(reading))
            shown << label + u' ' + value;
        QCOMPARE(shown, (QStringList{"rpm25: 12", "rpm25c: null", "rpm10: null", "rpm10c: null", "rtvoc: null",
                                     "rtvoc_pred: null", "rco: null", "rco2: null", "rtemp: -3", "rhumid: null",
                                     "sgp_burn_complete: null", "sgp_exists: true"}));
    }

    // Follows the debug screen from its first empty state through a full list, a refresh and
    // closing. The short period makes more than twenty readings arrive quickly.
    void liveDataKeepsTheLastTwenty()
    {
        DebugController::setPeriodForTests(20ms);
        auto sim = startSim("2.2.2");
        QTemporaryDir dir;
        // The last argument stores developer mode as on. Without it the drawer would have no debug
        // entry to press.
        seedSettings(dir.path(), true, {}, true);
        Tool tool(dir.path(), sim->port());
        QSignalSpy commands(sim.get(), &SimServer::commandReceived);
        tool.press("drawerButton");
        QTRY_VERIFY(tool.item("drawerEntry/debug")); // the entries are made as the drawer opens
        tool.press("drawerEntry/debug");
        QTRY_VERIFY(tool.item("debugPage"));
        QVERIFY(tool.item("debugWaiting"));
        auto *controller = tool.item("debugPage")->findChild<DebugController *>();
        QVERIFY(controller);
        // Twenty-one requests are one more than the list may hold, so at least one old reading
        // must have been pushed out for the size to be 20.
        QTRY_VERIFY_WITH_TIMEOUT(commands.size() >= 21, 10000);
        // A request reaches the simulator before its answer reaches the controller, so the size is
        // waited for as well.
        QTRY_VERIFY(controller->items().size() == 20);
        // A copy is taken because the loop goes on running; the checks below then look at one
        // unchanging list.
        const QVariantList items = controller->items();
        // Newest first, only the top one new; times rise with every answer.
        QVERIFY(items.front().toMap().value(QStringLiteral("isNew")).toBool());
        for (int i = 1; i < items.size(); ++i) {
            QVERIFY(!items[i].toMap().value(QStringLiteral("isNew")).toBool());
            // The times are compared as text. That works because they are written with the largest
            // unit first and a fixed number of digits. The strict comparison also rules out two
            // tiles with the same time.
            QVERIFY(items[i - 1].toMap().value(QStringLiteral("updatedAt")).toString() >
                    items[i].toMap().value(QStringLiteral("updatedAt")).toString());
        }
        // Sizes are noted at each change signal. At 20 ms per reading, looking at the list
        // afterwards would probably miss the moments when it is empty and when it holds one item.
        QList<qsizetype> sizes;
        connect(controller, &DebugController::itemsChanged, this, [&] { sizes << controller->items().size(); });
        tool.press("refreshButton");
        QTRY_VERIFY(sizes.size() >= 2);
        QCOMPARE(sizes.mid(0, 2), (QList<qsizetype>{0, 1})); // the next answer is the only tile
        // Closing the screen ends the loop: at most the request under way still goes out.
        tool.press("backButton");
        QTRY_COMPARE(tool.stackDepth(), 1);
        // One request may already be under way when the screen closes, hence the allowance of one.
        // The 200 ms that follow are ten periods, in which a loop still running would send clearly
        // more.
        const qsizetype sent = commands.size();
        QTest::qWait(200);
        QVERIFY2(commands.size() <= sent + 1, qPrintable(QString::number(commands.size() - sent)));
        DebugController::setPeriodForTests(5000ms);
    }

    // A reading that cannot be read must not end the loop: requests go on, the list stays empty
    // and each failure is printed.
    void liveDataSkipsUnreadableAnswers()
    {
        DebugController::setPeriodForTests(20ms);
        SimOptions options;
        options.secret = *testDeployment().link;
        options.identity = defaultSimIdentity();
        options.reading = Json::parse(R"({"rpm25": 1})"); // no "ts"
        SimServer sim(std::move(options));
        sim.listen(QHostAddress::LocalHost, 0);
        QSignalSpy commands(&sim, &SimServer::commandReceived);
        QTemporaryDir dir;
        seedSettings(dir.path(), true);
        // Its screens are not touched. It is here so that the controller made by hand below has a
        // running tool and the simulator's port behind it.
        Tool tool(dir.path(), sim.port());
        // Has to be in place before start(), or the first failure could be printed past it.
        StdoutCapture out;
        DebugController controller;
        controller.start();
        QTRY_VERIFY(commands.size() >= 3);
        QCOMPARE(controller.items().size(), 0);
        // Waited for, since the third request may arrive before the second failure has been
        // printed.
        QTRY_VERIFY(out.text().count(QStringLiteral("\"ts\" is missing")) >= 2);
        DebugController::setPeriodForTests(5000ms);
    }

    // The waits of the screens' loops: a wait ends when its owner goes, inside the owner's
    // destruction, so a loop whose screen or tool closed returns instead of hanging for good.
    void waitEndsWithItsOwner_data()
    {
        // The owner column is "stays", "goes" (deleted during the wait) or "gone" (deleted before
        // it). The elapsed column is what the wait should return: true when the full time passed,
        // false when the owner ended it.
        QTest::addColumn<QString>("owner");
        QTest::addColumn<bool>("elapsed");
        QTest::newRow("the time runs out") << "stays" << true;
        QTest::newRow("the owner goes first") << "goes" << false;
        QTest::newRow("the owner was gone already") << "gone" << false;
    }
    void waitEndsWithItsOwner()
    {
        QFETCH(QString, owner);
        QFETCH(bool, elapsed);
        // Kept both as a raw pointer, for deleting it at the chosen moment, and as a QPointer,
        // which turns null by itself when the object goes.
        auto *object = new QObject;
        QPointer<QObject> watched = object;
        if (owner == QLatin1String("gone"))
            delete object;
        // Empty means the wait has not returned yet, which a plain bool could not tell from a wait
        // that returned false.
        std::optional<bool> result;
        QElapsedTimer clock;
        clock.start();
        // The lambda needs a name. A coroutine reaches its captures through the lambda object, so
        // a temporary one would be gone by the time the wait resumes.
        auto wait = [&]() -> QCoro::Task<> { result = co_await OwnedWait(200ms, watched); };
        auto waiting = wait();
        if (owner == QLatin1String("goes")) {
            // Still empty at this point, which shows that the coroutine is really suspended before
            // its owner is deleted.
            QVERIFY(!result);
            delete object;
            QVERIFY(result); // at once, with no event loop turning
        }
        QTRY_VERIFY(result);
        QCOMPARE(*result, elapsed);
        // The time must agree with the result: at least 200 ms when the wait ran out, less when
        // the owner ended it.
        QCOMPARE(clock.elapsed() >= 200, elapsed);
        // Deletes the object in the "stays" row. In the other two the QPointer is already null,
        // and deleting null does nothing.
        delete watched.data();
    }

    void diagnosticsRawText()
    {
        // Known members that the ntp part lacks are written as null, with two spaces of
        // indentation per level.
        QCOMPARE(DiagnoseController::rawText(NetorkDiagnostics::fromJson(Json::parse(R"({"ntp":{"c":0}})"))),
                 QStringLiteral("{\n  \"ntp\": {\n    \"c\": 0,\n    \"h\": null,\n    \"p\": null\n  }\n}"));
        // An empty result still shows ntp, as null, while a missing wifi part is left out
        // altogether.
        QCOMPARE(DiagnoseController::rawText(NetorkDiagnostics::fromJson(Json::object())),
                 QStringLiteral("{\n  \"ntp\": null\n}"));
        const QString masked = DiagnoseController::rawText(
            NetorkDiagnostics::fromJson(Json::parse(R"({"wifi":{"pwd":"abc","ssid":"Caf\u00e9"}})")));
        // "abc" becomes three bullets, one per letter. The accented letter in the network name has
        // to stay readable instead of being escaped.
        QVERIFY(masked.contains(QStringLiteral("\"pwd\": \"\u2022\u2022\u2022\"")));
        QVERIFY(masked.contains(QStringLiteral("\"ssid\": \"Caf\u00e9\"")));
        QVERIFY(!masked.contains(QLatin1String("abc")));
    }

    // Runs the self-test from the button to its end for each row and counts the polls the
    // simulator sees. Each row gets its own simulator, folder and Tool, so no state is carried
    // over.
    void diagnosticsRuns()
    {
        DiagnoseController::setPollPeriodForTests(10ms);
        struct Row {
            const char *name;
            DiagnoseCase c;
            QString status;
            QString error;
            int polls;
        };
        // The last number is the polls expected. Four "running" answers and then the result make
        // 5; a monitor that never finishes is given up after 15; a fault from the third poll on
        // ends the run at 3. A failed start does not stop the polling: two "running" answers and
        // the result make 3, and the run still ends as done.
        const Row rows[] = {
            {"result at the first poll", {0, {}}, "done", {}, 1},
            {"result at the fifth poll", {4, {}}, "done", {}, 5},
            {"never a result", {100, {}}, "error", "Exception: timeout", 15},
            {"third poll fails",
             {100, "status500:autotest_state@3"},
             "error",
             "The monitor answered with HTTP status 500",
             3},
            {"failed start, later result", {2, "status500:autotest"}, "done", {}, 3},
        };
        for (const Row &row : rows) {
            auto sim = diagnoseSim(row.c);
            QTemporaryDir dir;
            seedSettings(dir.path(), true);
            Tool tool(dir.path(), sim->port(), 500ms);
            int polls = 0;
            QStringList statuses;
            // Only polls are counted. Neither the connection nor the start command contains
            // "autotest_state".
            connect(sim.get(), &SimServer::commandReceived, this, [&](const QString &command) {
                polls += command.contains(QLatin1String("autotest_state")) ? 1 : 0;
            });
            tool.connectMonitor();
            tool.press("tab2");
            QTRY_VERIFY(tool.item("startTestButton"));
            auto *controller = tool.item("diagnosePage")->findChild<DiagnoseController *>();
            // The controller belongs to the diagnostics page, so it can be listened to only once
            // that tab is open, and it must be done before the start button is pressed.
            connect(controller, &DiagnoseController::changed, this, [&] { statuses << controller->status(); });
            tool.press("startTestButton");
            QTRY_COMPARE_WITH_TIMEOUT(controller->status(), row.status, 5000);
            // Ten poll periods, enough for a loop that did not stop to show up in the count below.
            QTest::qWait(100); // no poll after the end
            QVERIFY2(polls == row.polls,
                     qPrintable(QStringLiteral("%1: %2 polls").arg(QLatin1String(row.name)).arg(polls)));
            if (!row.error.isEmpty())
                QCOMPARE(controller->error(), row.error);
            // The error from the failed start is shown first and then replaced when the polls
            // bring a result, so the order of states matters here and not just the last one.
            if (QLatin1String(row.name) == QLatin1String("failed start, later result"))
                QCOMPARE(statuses.mid(0, 3), (QStringList{"pending", "error", "done"}));
            if (row.status == QLatin1String("done")) {
                QStringList kinds;
                // Each item becomes a short line of its kind, its label or key, and its outcome if
                // it has one. MQTT0 with code 3 gives "status MQTT0 failed". The raw item has
                // neither label nor key, which is why its line ends in a space.
                for (const QVariant &item : controller->items())
                    kinds << item.toMap().value(QStringLiteral("kind")).toString() + u' ' +
                                 item.toMap().value(QStringLiteral("label")).toString() +
                                 item.toMap().value(QStringLiteral("key")).toString() +
                                 (item.toMap().contains(QStringLiteral("ok"))
                                      ? (item.toMap().value(QStringLiteral("ok")).toBool() ? QStringLiteral(" ok")
                                                                                           : QStringLiteral(" failed"))
                                      : QString());
                QCOMPARE(kinds,
                         (QStringList{"title /lib/pages/diagnose/general", "status NTP ok", "title /common/wifi",
                                      "status MQTT0 failed", "status API ok", "field SSID", "field Password",
                                      "field /common/static/ip", "title /lib/pages/diagnose/raw_result", "raw "}));
                QVERIFY(tool.item("startTestButton"));
                QVERIFY(tool.item("rawResult"));
                // Entry 6, counted from 0, is the "field Password" line of the list above. Its
                // value must be masked here as well, not only in the raw text.
                const QVariantMap password = controller->items().at(6).toMap();
                QCOMPARE(password.value(QStringLiteral("value")).toString(), QStringLiteral("\u2022\u2022\u2022"));
            }
        }
        DiagnoseController::setPollPeriodForTests(2000ms);
    }

    // Measures the real period of two seconds between the start command and the first poll. With
    // no "running" answers set, that one poll already brings the result.
    void diagnosticsResultComesTwoSecondsAfterTheStartAnswer()
    {
        DiagnoseController::setPollPeriodForTests(2000ms);
        auto sim = diagnoseSim(DiagnoseCase{});
        QTemporaryDir dir;
        seedSettings(dir.path(), true);
        Tool tool(dir.path(), sim->port());
        tool.connectMonitor();
        tool.press("tab2");
        QElapsedTimer clock;
        qint64 startAt = -1;
        qint64 pollAt = -1;
        // Connected only after the monitor is, so the identity request is not taken for the start.
        // The assignment picks its target by the command: a poll sets pollAt, the start sets
        // startAt.
        connect(sim.get(), &SimServer::commandReceived, this, [&](const QString &command) {
            (command.contains(QLatin1String("autotest_state")) ? pollAt : startAt) = clock.elapsed();
        });
        clock.start();
        tool.press("startTestButton");
        QTRY_VERIFY_WITH_TIMEOUT(tool.item("diagnoseResult"), 5000);
        // Both times are taken as commands reach the simulator, so the gap also holds the way back
        // of the start answer. The upper limit of 2500 ms leaves room for that and for a slow
        // machine.
        QVERIFY2(pollAt - startAt >= 2000 && pollAt - startAt < 2500,
                 qPrintable(QStringLiteral("%1 ms").arg(pollAt - startAt)));
    }

    // Leaving the tab during a run must not stop the run, and its result must not turn up in the
    // tab opened afterwards.
    void diagnosticsRunOutlivesItsTab()
    {
        // Slow enough for the pending state to be seen and the tab left before the run is over.
        DiagnoseController::setPollPeriodForTests(50ms);
        DiagnoseCase c;
        c.polls = 3;
        auto sim = diagnoseSim(c);
        QTemporaryDir dir;
        seedSettings(dir.path(), true);
        Tool tool(dir.path(), sim->port(), 500ms);
        QSignalSpy commands(sim.get(), &SimServer::commandReceived);
        tool.connectMonitor();
        tool.press("tab2");
        tool.press("startTestButton");
        QTRY_VERIFY(tool.item("diagnosePending"));
        tool.press("tab0");
        QTRY_VERIFY(commands.size() >= 5); // start and four polls: the run went on to its end
        tool.press("tab2");
        QTRY_VERIFY(tool.item("diagnoseNotice"));
        // Four more poll periods, so that a late result would have had time to replace the notice.
        QTest::qWait(200);
        QVERIFY(tool.item("diagnoseNotice"));
        DiagnoseController::setPollPeriodForTests(2000ms);
    }

    void diagnosticsNeedFirmware_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<bool>("button");
        QTest::newRow("old firmware") << "MR-410"
                                      << "2.0.6" << false;
        QTest::newRow("unknown model") << "ZZ-9"
                                       << "9.9.9" << false;
        // The firmware 2.0.7 passes for this model, while 2.0.6 is too old for the MR-410 above.
        // An unknown model is refused however high its version is.
        QTest::newRow("supported") << "MV-520D"
                                   << "2.0.7" << true;
    }
    // The notice is there in each case. What differs is its text and whether the start button
    // comes with it; an unknown model gets the same sentence as old firmware.
    void diagnosticsNeedFirmware()
    {
        QFETCH(QString, model);
        QFETCH(QString, firmware);
        QFETCH(bool, button);
        DiagnoseCase c;
        c.model = model;
        c.firmware = firmware;
        auto sim = diagnoseSim(c);
        QTemporaryDir dir;
        seedSettings(dir.path(), true);
        Tool tool(dir.path(), sim->port());
        tool.connectMonitor();
        tool.press("tab2");
        QTRY_VERIFY(tool.item("diagnoseNoticeText"));
        QCOMPARE(tool.item("startTestButton") != nullptr, button);
        QCOMPARE(
            tool.text("diagnoseNoticeText"),
            button ? QStringLiteral("This network diagnostics tool will run a series of tests on your device to verify "
                                    "connectivity to the Brisolet Cloud. Please ensure that your device is connected "
                                    "to the network before running this test.")
                   : QStringLiteral("You need to update the device firmware in order to use this feature."));
    }

    // A failed attempt explains itself: each layer's failure gives its own checklist and
    // sentence, in the language shown. The message bar says "not found, join the Wi-Fi" only
    // when the checklist blames the Wi-Fi; otherwise it repeats the checklist's sentence.
    void failedConnectionChecklist_data()
    {
        // The peer is "closed" for a port nobody listens on, "no-udid" or a version for a changed
        // identity, and otherwise a fault mode. onSubnet says whether this computer appears to be
        // on the monitor's network. The last two columns are the ending of the advice key and the
        // full key of the message.
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("peer");
        QTest::addColumn<bool>("onSubnet");
        QTest::addColumn<QString>("lines"); // P passed, F failed, - not checked
        QTest::addColumn<QString>("advice");
        QTest::addColumn<QString>("message");
        // The one row with two failures: the network check does not stop the next one, so the
        // connection is tried and fails too. The advice goes by the first failure, the Wi-Fi.
        QTest::newRow("off the Wi-Fi, en") << "en_US"
                                           << "closed" << false << "FF----"
                                           << "no_wifi"
                                           << "/common/error/cant_connect";
        QTest::newRow("refused, fr") << "fr_FR"
                                     << "closed" << true << "PF----"
                                     << "refused"
                                     << "/lib/main/doctor/advice/refused";
        QTest::newRow("no reply, zh") << "zh_Hans"
                                      << "stall" << true << "PPF---"
                                      << "no_answer"
                                      << "/lib/main/doctor/advice/no_answer";
        QTest::newRow("HTTP 500, en") << "en_US"
                                      << "status500" << true << "PPF---"
                                      << "status"
                                      << "/lib/main/doctor/advice/status";
        // The reply arrives, so the third check passes, but it cannot be decoded. The remaining
        // two stay unchecked, as nothing was read that they could judge.
        QTest::newRow("other link key, fr") << "fr_FR"
                                            << "garbage" << true << "PPPF--"
                                            << "link_key"
                                            << "/lib/main/doctor/advice/link_key";
        QTest::newRow("not an identity, zh") << "zh_Hans"
                                             << "no-udid" << true << "PPPPF-"
                                             << "not_identity"
                                             << "/lib/main/doctor/advice/not_identity";
        // The first five checks pass and only the version fails. The message bar uses the older
        // error text here instead of the checklist's sentence.
        QTest::newRow("old firmware, en") << "en_US"
                                          << "1.0.24" << true << "PPPPPF"
                                          << "old_firmware"
                                          << "/lib/main/error/old_firmware";
    }
    // Connects to a peer that fails in the row's way, then reads the checklist back from the
    // screen and compares it, the advice and the message with the row.
    void failedConnectionChecklist()
    {
        QFETCH(QString, language);
        QFETCH(QString, peer);
        QFETCH(bool, onSubnet);
        QFETCH(QString, lines);
        QFETCH(QString, advice);
        QFETCH(QString, message);
        SimOptions options;
        options.identity = defaultSimIdentity();
        // Two values change the identity and "closed" changes nothing, as the simulator then runs
        // without being used. What remains goes to parseSimFault, so a new row must use a mode it
        // knows.
        if (peer == QLatin1String("1.0.24"))
            options.identity["dfwv"] = "1.0.24";
        else if (peer == QLatin1String("no-udid"))
            options.identity.erase("dudid");
        else if (peer != QLatin1String("closed"))
            options.faults.insert(QString(), *parseSimFault(peer));
        auto sim = ::startSim(std::move(options));
        QElapsedTimer clock;
        qint64 lastCommand = -1;
        connect(sim.get(), &SimServer::commandReceived, this, [&] { lastCommand = clock.elapsed(); });
        ConnectController::setInterfacesForTests([onSubnet] {
            QList<connection_check::InterfaceAddress> list{
                {QStringLiteral("wlan0"), QHostAddress(QStringLiteral("fe80::1")), 64}};
            if (onSubnet)
                list.append({QStringLiteral("lo"), QHostAddress(QStringLiteral("127.0.0.1")), 8});
            return list;
        });

        QTemporaryDir dir;
        seedSettings(dir.path(), true, language);
        // The 300 ms keep the row short in which the peer stalls and does not reply.
        Tool tool(dir.path(), peer == QLatin1String("closed") ? closedPort() : sim->port(), 300ms);
        QSignalSpy messages(AppController::instance(), &AppController::message);
        // Held in an optional so that the capture can be ended before the test does, ahead of the
        // test's own output.
        std::optional<StdoutCapture> out(std::in_place);
        clock.start();
        tool.press("configureButton");
        QTRY_VERIFY(tool.item("connectionChecklist"));
        const qint64 shownAt = clock.elapsed();
        QTRY_VERIFY(tool.item("configureButton"));
        // Takes the replacement list away again, since it is shared by the whole process and would
        // reach later tests.
        ConnectController::setInterfacesForTests({});

        QString picture;
        // Reads the six lines into one string such as "PPF---". A checkState item exists only for
        // a line that was not checked; otherwise the mark decides, a cross for F and anything else
        // for P.
        for (int i = 0; i < 6; ++i) {
            const QByteArray name = "checkLine" + QByteArray::number(i);
            QVERIFY2(tool.item(name.constData()), name.constData());
            const bool unchecked = tool.item(("checkState" + QByteArray::number(i)).constData()) != nullptr;
            const QString mark = tool.text(("checkMark" + QByteArray::number(i)).constData());
            picture += unchecked ? u'-' : (mark == QStringLiteral("\u2715") ? u'F' : u'P');
        }
        QCOMPARE(picture, lines);
        // The expected texts come from the table of the row's language, so the test checks which
        // sentence is chosen and not its wording.
        const auto &texts = Messages::keys().at(language);
        QCOMPARE(tool.text("checkLabel0"), texts.value(QStringLiteral("/lib/main/doctor/check/network")));
        QString sentence = texts.value(QStringLiteral("/lib/main/doctor/advice/") + advice);
        // The advice for old firmware names the monitor's version. For the other rows the
        // placeholder is not expected and this changes nothing.
        sentence.replace(QStringLiteral("@fwv"), QStringLiteral("1.0.24"));
        QCOMPARE(tool.text("checklistAdvice"), sentence);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.front().front().toString(), texts.value(message));
        // The failure itself still goes to the standard output.
        const QString printed = out->text();
        out.reset();
        if (peer != QLatin1String("1.0.24"))
            QVERIFY2(printed.count(u'\n') >= 2, qPrintable(printed));
        // Reported for information only; no limit is checked.
        if (peer == QLatin1String("status500"))
            qInfo("checklist shown %lld ms after the failing reply", shownAt - lastCommand);
        // The language belongs to the process, so it is put back to English for the tests that
        // compare English texts.
        I18n::instance()->chooseLanguage(QStringLiteral("en_US"));
    }

    // Some firmware leaves "gateway" out of a static Wi-Fi part; such a monitor connects,
    // and a reply that cannot be read at all says so instead of "not found".
    void staticPartWithoutGatewayConnects()
    {
        SimOptions options;
        options.identity = defaultSimIdentity();
        options.identity["dconfig"]["dwifi"]["static"] = Json::parse(R"({"ip":"10.0.0.5","submask":"255.255.255.0"})");
        auto sim = ::startSim(std::move(options));
        QTemporaryDir dir;
        seedSettings(dir.path(), true);
        {
            // In a block, so that this Tool is closed before the second one starts.
            Tool tool(dir.path(), sim->port());
            tool.connectMonitor();
            // A gateway that is missing reads as an empty string and the connection goes through.
            QCOMPARE(AppController::instance()->device()->dconfig->dwifi->staticIp->gateway, QString());
        }

        // The same part with a gateway of the wrong type, the number 7. This is an unreadable
        // reply, not a missing value: connecting fails, and the output has to name the field.
        SimOptions broken;
        broken.identity = defaultSimIdentity();
        broken.identity["dconfig"]["dwifi"]["static"] =
            Json::parse(R"({"ip":"10.0.0.5","submask":"255.255.255.0","gateway":7})");
        auto brokenSim = ::startSim(std::move(broken));
        QTemporaryDir other;
        seedSettings(other.path(), true);
        Tool second(other.path(), brokenSim->port());
        QSignalSpy messages(AppController::instance(), &AppController::message);
        StdoutCapture out;
        second.press("configureButton");
        QTRY_COMPARE(messages.size(), 1);
        QCOMPARE(messages.front().front().toString(),
                 QStringLiteral("The monitor answered, but its reply does not describe a monitor. Update the "
                                "monitor's firmware or contact support."));
        QTRY_VERIFY(out.text().contains(QLatin1String("gateway")));
    }

    // Folders that killed demos left behind go at the next start; any other folder, a demo's
    // that a running copy holds or that was just made, and a link, stay.
    void staleDemoFolders_data()
    {
        // "old" sets the folder's time far back, "held" keeps its store open during the start,
        // "link" makes the name a link to a folder elsewhere, and "removed" is the expected
        // outcome.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("old");
        QTest::addColumn<bool>("held");
        QTest::addColumn<bool>("link");
        QTest::addColumn<bool>("removed");
        // The only row that is removed: the right prefix followed by six characters, old, not held
        // and not a link. Each row below changes one of these.
        QTest::newRow("left by a killed demo") << "brv-demo-Ab3xY9" << true << false << false << true;
        QTest::newRow("held by a running copy") << "brv-demo-Ab3xY9" << true << true << false << false;
        QTest::newRow("just made") << "brv-demo-Ab3xY9" << false << false << false << false;
        QTest::newRow("another program's") << "brv-other-Ab3xY9" << true << false << false << false;
        QTest::newRow("longer name") << "brv-demo-Ab3xY9z" << true << false << false << false;
        QTest::newRow("a link to a folder") << "brv-demo-Ab3xY9" << true << false << true << false;
    }
    // Builds the folder, ages it if asked, starts a Tool with the temporary folder pointed at it,
    // and looks at what is left.
    void staleDemoFolders()
    {
        QFETCH(QString, name);
        QFETCH(bool, old);
        QFETCH(bool, held);
        QFETCH(bool, link);
        QFETCH(bool, removed);
        QTemporaryDir temp;
        QTemporaryDir elsewhere;
        const QString folder = temp.filePath(name);
        // For a link the real folder lies in a second temporary directory, so its contents can be
        // checked apart from the link.
        const QString target = link ? elsewhere.filePath(QStringLiteral("target")) : folder;
        QVERIFY(QDir().mkpath(target));
        {
            BoxStore store(target); // a demo's history, as a demo leaves it
            db::initDevice(store);
        }
        if (link)
            QVERIFY(QFile::link(target, folder));
        // Lives to the end of the test, so the lock is still held while the Tool starts.
        std::unique_ptr<BoxStore> running;
        if (held) {
            running = std::make_unique<BoxStore>(target);
            db::initDevice(*running); // opening a box takes its lock
        }
        // Done after the stores have written, because creating files in a folder renews its time.
        // The value is a moment in 2001, old by any measure.
        if (old) {
            const struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
            QVERIFY(::utimes(QFile::encodeName(target).constData(), times) == 0);
        }
        // At the start of the tool, as the system's temporary folder.
        const QByteArray tmpdir = qgetenv("TMPDIR");
        // On Unix, Qt takes the temporary folder from this variable. It is set for the inner block
        // only; the folders above were made before the change.
        qputenv("TMPDIR", QFile::encodeName(temp.path()));
        {
            QTemporaryDir dir;
            seedSettings(dir.path(), true);
            Tool tool(dir.path(), closedPort());
            QVERIFY(tool.item("configureButton"));
        }
        // A null value means the variable was not set at all, which is different from set and
        // empty, so it is removed again in that case.
        tmpdir.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", tmpdir);
        QCOMPARE(!QFileInfo::exists(folder), removed);
        // For a folder that stays, its history file must have stayed too. It is looked up through
        // the target, so a link whose contents had been emptied would be noticed.
        QVERIFY(removed || QFileInfo::exists(target + QStringLiteral("/devices.box")));
    }

    // The demo monitor from the prompt: details, a configuration write, the self-test and live
    // data, all against the demo's own history; the real history file stays as it was.
    void demoMonitorLeavesTheRealHistoryAlone()
    {
        // Short periods for the self-test and the live data; both are put back at the end.
        DiagnoseController::setPollPeriodForTests(10ms);
        DebugController::setPeriodForTests(20ms);
        QTemporaryDir dir;
        // Developer mode is stored as on, because the debug screen is visited during the demo.
        seedSettings(dir.path(), true, {}, true);
        {
            // Writes one real device into the history. The block closes the store again, since the
            // Tool needs its lock.
            BoxStore store(dir.path());
            db::initDevice(store);
            Device real;
            real.dudid = QStringLiteral("REAL1");
            real.dmodel = QStringLiteral("MR-410");
            real.dsn = QStringLiteral("S1");
            real.dmac = QStringLiteral("A1:B2:C3:D4:E5:F6");
            db::saveDevice(store, QStringLiteral("Site"), QStringLiteral("Hall"), real);
        }
        // A file that cannot be opened gives a marker text, not an empty array, so a vanished
        // history cannot pass for an unchanged one.
        const auto bytes = [&](const char *name) {
            QFile f(QDir(dir.path()).filePath(QLatin1String(name)));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
        };
        // Taken before the tool starts and compared byte for byte twice, after the demo's write
        // and after leaving.
        const QByteArray history = bytes("devices.box");
        QVERIFY(history.size() > 0);

        // Nothing listens on the port given here, so whatever answers later has to be the demo's
        // own simulator.
        Tool tool(dir.path(), closedPort());
        QVERIFY(!tool.item("demoBanner"));
        // Moves the choice on by one entry. The model MR-410P checked below shows that the second
        // monitor was taken.
        QVERIFY(QMetaObject::invokeMethod(tool.item("demoChoice"), "incrementCurrentIndex"));
        QElapsedTimer clock;
        qint64 firstRequest = -1;
        clock.start();
        tool.press("demoButton");
        DemoMonitor *demo = DemoMonitor::instance();
        // Checked right after the press: the demo must be running by then, because its simulator
        // is used in the next line.
        QVERIFY(demo && demo->active());
        connect(demo->simulator(), &SimServer::commandReceived, this, [&] {
            if (firstRequest < 0)
                firstRequest = clock.elapsed();
        });
        QTRY_VERIFY(tool.item("infoPage"));
        qInfo("demo: first request %lld ms after the press", firstRequest);
        QCOMPARE(AppController::instance()->device()->dmodel, QStringLiteral("MR-410P"));
        QVERIFY(tool.item("demoBanner"));
        QCOMPARE(tool.text("demoBannerText"), QStringLiteral("Demo monitor"));
        // Noted now, since the path is needed after the demo has ended to check that the folder is
        // gone.
        const QString demoDir = demo->directory();
        QVERIFY(!demoDir.isEmpty() && demoDir != dir.path());

        // Self-test and live data.
        tool.press("tab2");
        QTRY_VERIFY(tool.item("startTestButton"));
        tool.press("startTestButton");
        QTRY_VERIFY_WITH_TIMEOUT(tool.item("diagnoseResult"), 5000);
        tool.press("drawerButton");
        tool.press("drawerEntry/debug");
        QTRY_VERIFY(tool.item("debugPage"));
        QVERIFY(tool.item("demoBanner"));
        auto *live = tool.item("debugPage")->findChild<DebugController *>();
        QTRY_VERIFY(live->items().size() >= 2);
        const QVariantList readings = live->items();
        // The two newest readings must carry different times, so the demo gives a fresh reading
        // for each request and not the same one again.
        QVERIFY(readings[0].toMap().value(QStringLiteral("updatedAt")) !=
                readings[1].toMap().value(QStringLiteral("updatedAt")));
        tool.press("backButton");
        QTRY_COMPARE(tool.stackDepth(), 1);

        // A configuration write lands in the demo's history only.
        tool.press("tab1");
        QTRY_VERIFY(tool.item("configureDeviceButton"));
        tool.press("configureDeviceButton");
        QTRY_VERIFY(tool.item("confirmReview")); // the review of the changes comes first
        tool.press("confirmReview");
        QTRY_VERIFY_WITH_TIMEOUT(tool.item("configureButton"), 5000);
        // During the demo the shared store is the demo's, so the written monitor is found there
        // while the real file stays as it was.
        QVERIFY(db::getDevice(AppContext::instance().store(), QStringLiteral("DEMO00000002")));
        QVERIFY(tool.item("demoBanner")); // still in the demo, on its prompt
        QCOMPARE(bytes("devices.box"), history);

        tool.press("leaveDemoButton");
        QTRY_VERIFY(!tool.item("demoBanner"));
        QVERIFY(!demo->active());
        // Leaving takes the demo's folder away at once, without waiting for the clean-up at the
        // next start.
        QVERIFY(!QFileInfo::exists(demoDir));
        QCOMPARE(bytes("devices.box"), history);
        // The same call now reaches the real history again: the demo's monitor is unknown there
        // and the device saved at the beginning is back.
        QVERIFY(!db::getDevice(AppContext::instance().store(), QStringLiteral("DEMO00000002")));
        QVERIFY(db::getDevice(AppContext::instance().store(), QStringLiteral("REAL1")));
        DiagnoseController::setPollPeriodForTests(2000ms);
        DebugController::setPeriodForTests(5000ms);
    }

    // The command line's demo starts without a press and shows the banner at once, in the
    // language the user chose.
    void demoFromTheCommandLine_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << "en_US";
        QTest::newRow("fr") << "fr_FR";
        QTest::newRow("zh") << "zh_Hans";
    }
    // startDemo is called directly, as there is no button to press on this path, and its result
    // tells whether the demo started.
    void demoFromTheCommandLine()
    {
        QFETCH(QString, language);
        QTemporaryDir dir;
        seedSettings(dir.path(), true, language);
        Tool tool(dir.path(), closedPort());
        QVERIFY(Shell::startDemo(4));
        QTRY_VERIFY(tool.item("infoPage"));
        // The firmware shows which demo monitor the argument 4 has picked.
        QCOMPARE(AppController::instance()->device()->dfwv, QStringLiteral("2.0.7"));
        QCOMPARE(tool.text("demoBannerText"),
                 Messages::keys().at(language).value(QStringLiteral("/lib/main/demo/banner")));
        // Left before the Tool closes, and the prompt is waited for, so that the next row starts
        // without a demo running.
        AppController::instance()->leaveDemo();
        QTRY_VERIFY(tool.item("configureButton"));
        I18n::instance()->chooseLanguage(QStringLiteral("en_US"));
    }

    // The button's text is read straight after the change, so the open screen must redraw by
    // itself. The second Tool then has to find French in the stored settings.
    void languageChangeRedrawsAndSurvivesARestart()
    {
        QTemporaryDir dir;
        seedSettings(dir.path(), true);
        {
            Tool tool(dir.path(), closedPort());
            QCOMPARE(tool.text("configureButton"), QStringLiteral("Configure"));
            I18n::instance()->chooseLanguage(QStringLiteral("fr_FR"));
            QCOMPARE(tool.text("configureButton"), QStringLiteral("Configurer"));
        }
        Tool again(dir.path(), closedPort());
        QCOMPARE(again.text("configureButton"), QStringLiteral("Configurer"));
        I18n::instance()->chooseLanguage(QStringLiteral("en_US"));
    }
};

// Creates the application object and runs the slots above. The moc file included below it is
// needed because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestShell)
#include "test_shell.moc"
