/*
 * Drives the whole QML user interface in-process and checks two things: that it can be worked by
 * keyboard with a ring drawn around the focused control, and that no English name reaches a screen
 * reader when the tool is in French. Each test seeds a temporary settings directory, starts the
 * tool on it, sends keys or fires signals at items found by object name, then polls until the
 * expected item appears. Waits and poll periods are set through static calls on the controllers,
 * so they carry over from one test or data row to the next unless set again.
 */
#include "connect/connect_controller.h"
#include "device/debug_controller.h"
#include "device/diagnose_controller.h"
#include "i18n/translation.h"
#include "session/app_controller.h"
#include "session/i18n.h"

#include <QAccessible>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

#include "tool.h"

// Registers the statically linked QML module; without it the linker may drop the plugin and the
// QML import fails at run time. The macro has to stand outside any namespace.
Q_IMPORT_QML_PLUGIN(BrvPlugin)

namespace {

// Maps to scene coordinates so that items with different parents, such as the ring and a button
// deep in a page, can be compared directly.
QRectF sceneRect(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// What a screen reader hears: the accessible name of every item shown.
void collectNames(QQuickItem *item, QStringList &names)
{
    // Returning here skips the children as well. That matters for opacity: a child of a fully
    // transparent item still reports its own opacity as 1, though nothing of it is seen.
    if (!item->isVisible() || item->opacity() == 0)
        return;
    if (QAccessibleInterface *a = QAccessible::queryAccessibleInterface(item)) {
        const QString name = a->text(QAccessible::Name);
        if (!name.isEmpty() && !a->state().invisible)
            names << name;
    }
    for (QQuickItem *child : item->childItems())
        collectNames(child, names);
}

// English texts that have a French translation of their own: seeing one of them on a
// French screen means a name escaped translation.
QSet<QString> englishOnly()
{
    // Keeps only texts whose translation differs. A key with "Profiles" in English and "Profils"
    // in French would add "Profiles", while a key spelled alike in both adds nothing, as that text
    // is correct on a French screen.
    const auto &table = Messages::keys();
    const auto &en = table.at(QStringLiteral("en_US"));
    const auto &fr = table.at(QStringLiteral("fr_FR"));
    QSet<QString> texts;
    for (auto it = en.cbegin(); it != en.cend(); ++it) {
        if (fr.contains(it.key()) && fr.value(it.key()) != it.value())
            texts.insert(it.value());
    }
    return texts;
}

} // namespace

class TestKeyboard : public QObject
{
    Q_OBJECT

    static QString focused(const Tool &tool)
    {
        // With no focused item the result is an empty string, so a polling comparison keeps trying
        // instead of dereferencing null.
        QQuickItem *item = tool.window()->activeFocusItem();
        return item ? item->objectName() : QString();
    }
    // The focus ring is shown and drawn around the focused control.
    static void checkRing(const Tool &tool, const char *name)
    {
        // Focus may move only after a transition, hence the polling. The name is checked first
        // because the target below is whatever item has the focus at that moment.
        QTRY_COMPARE(focused(tool), QLatin1String(name));
        QQuickItem *ring = tool.item("focusRing");
        QVERIFY2(ring, name);
        QQuickItem *target = tool.window()->activeFocusItem();
        // Both bounds together pin the ring to its control: for a target 100 wide, the ring must
        // enclose it and be less than 110 wide. A ring around a whole page would pass the first
        // check and fail the second.
        QTRY_VERIFY2(sceneRect(ring).contains(sceneRect(target)), name);
        QVERIFY(sceneRect(ring).width() < sceneRect(target).width() + 10);
    }
    static void key(const Tool &tool, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        // A key sent while the stack is still changing pages could reach the wrong page, so each
        // key press first waits for it to settle.
        QTRY_VERIFY(!tool.object("stack")->property("busy").toBool());
        QTest::keyClick(tool.window(), key, modifiers);
    }

private Q_SLOTS:
    // Runs once before all tests. The style has to be chosen before any QML that uses Qt Quick
    // Controls is loaded.
    void initTestCase()
    {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        Shell::loadFonts();
        ConnectController::setWaitForTests(0ms);
    }

    // From the prompt through the drawer to History and Settings and back, by keyboard
    // alone, with the focus ring on the focused control at each step.
    void walkWithTheKeyboard()
    {
        QTemporaryDir dir;
        seedSettings(dir.path(), true);
        // Nothing in this walk connects to a device, so a closed port is enough.
        Tool tool(dir.path(), closedPort());
        // Key events and active focus depend on the window being active, so this comes before the
        // first key.
        QVERIFY(QTest::qWaitForWindowActive(tool.window()));
        QVERIFY(!tool.item("focusRing")); // no ring for the mouse

        key(tool, Qt::Key_Tab);
        checkRing(tool, "drawerButton");
        key(tool, Qt::Key_Return); // Return presses a button as Space does
        checkRing(tool, "drawerEntry/history");
        key(tool, Qt::Key_Down);
        checkRing(tool, "drawerEntry/profiles");
        key(tool, Qt::Key_Down);
        checkRing(tool, "drawerEntry/plans");
        key(tool, Qt::Key_Down);
        checkRing(tool, "drawerEntry/settings");
        key(tool, Qt::Key_Up);
        checkRing(tool, "drawerEntry/plans");
        key(tool, Qt::Key_Up);
        checkRing(tool, "drawerEntry/profiles");
        key(tool, Qt::Key_Up);
        checkRing(tool, "drawerEntry/history");
        key(tool, Qt::Key_Escape); // closes the drawer, the keyboard goes back to the menu
        checkRing(tool, "drawerButton");
        QTRY_VERIFY(!tool.item("drawerList"));
        // A depth of 1 shows that opening the drawer and moving through it pushed no page.
        QCOMPARE(tool.stackDepth(), 1);

        // The second round uses Space where the first used Return, and goes on to open a page,
        // which must put the focus on its back button.
        key(tool, Qt::Key_Space);
        checkRing(tool, "drawerEntry/history");
        key(tool, Qt::Key_Space);
        QTRY_VERIFY(tool.item("historyPage"));
        checkRing(tool, "backButton");
        key(tool, Qt::Key_Return);
        QTRY_COMPARE(tool.stackDepth(), 1);
        checkRing(tool, "drawerButton");

        key(tool, Qt::Key_Return);
        checkRing(tool, "drawerEntry/history");
        // Tab must visit the entries in the same order as Down did above.
        key(tool, Qt::Key_Tab);
        checkRing(tool, "drawerEntry/profiles");
        key(tool, Qt::Key_Tab);
        checkRing(tool, "drawerEntry/plans");
        key(tool, Qt::Key_Tab);
        checkRing(tool, "drawerEntry/settings");
        key(tool, Qt::Key_Return);
        QTRY_VERIFY(tool.item("settingsPage"));
        checkRing(tool, "backButton");
        key(tool, Qt::Key_Tab);
        checkRing(tool, "settingsTitle");
        key(tool, Qt::Key_Tab);
        checkRing(tool, "languageChooser");
        // Two steps back: from the language chooser over the title to the back button.
        key(tool, Qt::Key_Tab, Qt::ShiftModifier);
        key(tool, Qt::Key_Tab, Qt::ShiftModifier);
        checkRing(tool, "backButton");
        key(tool, Qt::Key_Return);
        QTRY_COMPARE(tool.stackDepth(), 1);
        checkRing(tool, "drawerButton");

        // A mouse press hides the ring again.
        const QQuickItem *prompt = tool.item("connectInstruction");
        QTest::mouseClick(tool.window(), Qt::LeftButton, {}, sceneRect(prompt).center().toPoint());
        QTRY_VERIFY(!tool.item("focusRing"));
    }

    // Return acts on the focused button of a connected screen too (the tab bar).
    void returnPressesTheFocusedButton()
    {
        SimOptions options;
        options.identity = defaultSimIdentity();
        // Declared before the tool, so the simulator outlives it and the connection has a peer
        // until the tool is destroyed.
        auto sim = startSim(options);
        QTemporaryDir dir;
        seedSettings(dir.path(), true);
        Tool tool(dir.path(), sim->port());
        QVERIFY(QTest::qWaitForWindowActive(tool.window()));
        // Puts the focus straight on the button, with the reason a Tab press would give, instead
        // of tabbing through the screen.
        tool.item("configureButton")->forceActiveFocus(Qt::TabFocusReason);
        key(tool, Qt::Key_Return);
        QTRY_VERIFY(tool.item("infoPage"));
        tool.item("tab2")->forceActiveFocus(Qt::TabFocusReason);
        // The keypad's Enter is a different key code from Return, so it needs its own check.
        key(tool, Qt::Key_Enter, Qt::KeypadModifier);
        QTRY_VERIFY(tool.item("diagnosePage"));
    }

    void frenchNames_data()
    {
        QTest::addColumn<QString>("screen");
        // Compared with whole names, and only for the row that lists them.
        QTest::addColumn<QStringList>("fixed"); // texts that stay English in every language
        QTest::newRow("prompt") << "prompt" << QStringList{};
        QTest::newRow("connecting") << "connecting" << QStringList{};
        QTest::newRow("drawer") << "drawer" << QStringList{};
        QTest::newRow("history with its actions") << "history" << QStringList{};
        QTest::newRow("profiles") << "profiles" << QStringList{};
        QTest::newRow("plans") << "plans" << QStringList{};
        QTest::newRow("failed connection checklist") << "checklist" << QStringList{};
        QTest::newRow("settings") << "settings" << QStringList{};
        QTest::newRow("device details") << "details" << QStringList{};
        // The self-test's own labels are technical and stay as the monitor names them.
        QTest::newRow("diagnostics result") << "diagnosed" << QStringList{"Password"};
        QTest::newRow("live data") << "debug" << QStringList{};
        QTest::newRow("start-up error") << "startupError" << QStringList{};
        // Last: its poll is still waiting when the tool of this row is gone.
        QTest::newRow("diagnostics running") << "diagnosing" << QStringList{};
    }
    // With the tool in French, no name that a screen reader reads out is English.
    void frenchNames()
    {
        // The short screen code picks the simulator's behaviour, the waits, the port and the route
        // to the screen.
        QFETCH(QString, screen);
        QFETCH(QStringList, fixed);
        SimOptions options;
        options.identity = defaultSimIdentity();
        options.diagnosticPolls = screen == QLatin1String("diagnosing") ? 1000 : 0;
        options.diagnosticResult = defaultSimDiagnosticResult();
        auto sim = startSim(std::move(options));
        // The connecting row needs a long wait so that the busy indicator is still there when the
        // names are collected. The other rows set zero explicitly, as the value is static and
        // outlasts a row.
        ConnectController::setWaitForTests(screen == QLatin1String("connecting") ? 60000ms : 0ms);
        DebugController::setPeriodForTests(50ms);
        // While a self-test runs, the next poll waits beyond the end of this test.
        DiagnoseController::setPollPeriodForTests(screen == QLatin1String("diagnosing") ? 60000ms : 20ms);

        QTemporaryDir dir;
        seedSettings(dir.path(), true, QStringLiteral("fr_FR"), true);
        {
            // The block closes the store before the shell opens the same directory; an open box is
            // just what the start-up error row uses to provoke its error. The one device gives the
            // history page a row to tick.
            BoxStore store(dir.path());
            db::initDevice(store);
            db::Device d{QStringLiteral("Tour"),
                         QStringLiteral("Hall"),
                         QDateTime::currentDateTime(),
                         QStringLiteral("U1"),
                         QStringLiteral("MR-410"),
                         QStringLiteral("SN1"),
                         QStringLiteral("A1:B2:C3:D4:E5:F6"),
                         std::nullopt};
            store.box(QLatin1String(db::kDevicesBox)).put(d.udid, BoxRecord{db::DeviceAdapter::kTypeId, d});
        }
        // Filled for one row only, and declared before the shell so that the box stays held for
        // the shell's whole life.
        std::optional<BoxStore> holder;
        if (screen == QLatin1String("startupError")) {
            holder.emplace(dir.path());
            holder->openBox(QStringLiteral("devices")); // another running copy
        }
        QQmlApplicationEngine engine;
        Shell shell;
        Shell::Options start;
        start.storeDirectory = dir.path();
        start.deployment = testDeployment();
        start.endpoint =
            Endpoint{QStringLiteral("127.0.0.1"), screen == QLatin1String("checklist") ? closedPort() : sim->port()};
        start.language = QStringLiteral("fr_FR"); // the start-up error has no saved language to go by
        shell.start(engine, std::move(start));
        // If the QML fails to load there is no root object; value(0) then gives null and the check
        // below fails cleanly.
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
        QVERIFY(window);
        // Looks the item up afresh on each call, since pages and popups come and go between steps.
        const auto item = [&](const char *name) { return Tool::find(window->contentItem(), name, true); };
        // Waits for the control, then emits its clicked signal directly, so neither its position
        // nor the focus matters.
        const auto press = [&](const char *name) {
            QTRY_VERIFY2(item(name), name);
            QMetaObject::invokeMethod(item(name), "clicked");
        };
        if (screen == QLatin1String("connecting")) {
            press("configureButton");
            QTRY_VERIFY(item("connectBusy"));
        } else if (screen == QLatin1String("drawer")) {
            press("drawerButton");
            QTRY_VERIFY(item("drawerEntry/debug"));
        } else if (screen == QLatin1String("history")) {
            press("drawerButton");
            press("drawerEntry/history");
            QTRY_VERIFY(item("rowCheck"));
            // In Qt Quick Controls, toggle() changes the checked state without emitting toggled(),
            // which is kept for user action. The signal is therefore sent by hand so that its
            // handler runs.
            QMetaObject::invokeMethod(item("rowCheck"), "toggle");
            QMetaObject::invokeMethod(item("rowCheck"), "toggled");
            press("actionsButton");
            QTRY_VERIFY(item("exportCsv"));
        } else if (screen == QLatin1String("profiles")) {
            press("drawerButton");
            press("drawerEntry/profiles");
            QTRY_VERIFY(item("profilesPage"));
        } else if (screen == QLatin1String("plans")) {
            press("drawerButton");
            press("drawerEntry/plans");
            QTRY_VERIFY(item("plansPage"));
        } else if (screen == QLatin1String("checklist")) {
            press("configureButton");
            // Allows 15 seconds, as the checklist appears only after the connection has failed,
            // which can outlast the default of 5.
            QTRY_VERIFY_WITH_TIMEOUT(item("checklistAdvice"), 15000);
        } else if (screen == QLatin1String("settings")) {
            press("drawerButton");
            press("drawerEntry/settings");
            QTRY_VERIFY(item("languageChooser"));
        } else if (screen == QLatin1String("details") || screen.startsWith(QLatin1String("diagnos"))) {
            press("configureButton");
            QTRY_VERIFY(item("infoPage"));
            if (screen != QLatin1String("details")) {
                press("tab2");
                press("startTestButton");
                QTRY_VERIFY(item(screen == QLatin1String("diagnosing") ? "diagnosePending" : "diagnoseResult"));
            }
        } else if (screen == QLatin1String("debug")) {
            press("drawerButton");
            press("drawerEntry/debug");
            QTRY_VERIFY(item("debugList"));
        }
        QTest::qWait(50); // the last redraw of a language-bound text

        QStringList names;
        collectNames(window->contentItem(), names);
        // With an empty list the loop below would pass without checking anything. The prompt and
        // start-up error rows arrive here without navigating.
        QVERIFY(!names.isEmpty());
        const QSet<QString> english = englishOnly();
        for (const QString &name : std::as_const(names)) {
            const bool englishText = english.contains(name) && !fixed.contains(name);
            // The set lookup matches whole texts only, so a name composed of a label and a
            // verdict, such as "Memory passed", would escape it; the endings catch that case.
            const bool englishEnding =
                name.endsWith(QLatin1String(" passed")) || name.endsWith(QLatin1String(" failed"));
            QVERIFY2(!englishText && !englishEnding, qPrintable(screen + QStringLiteral(": ") + name));
            // A glyph of the icon font means nothing to a screen reader.
            const bool iconGlyph = std::any_of(name.begin(), name.end(),
                                               [](QChar c) { return c.unicode() >= 0xE000 && c.unicode() <= 0xF8FF; });
            QVERIFY2(!iconGlyph, qPrintable(screen + QStringLiteral(": an icon's glyph in ") + name));
        }
        // Restores the value set in initTestCase.
        ConnectController::setWaitForTests(0ms);
    }
};

// The moc output is included below because the class with Q_OBJECT is defined in a source file,
// not in a header.
QTEST_MAIN(TestKeyboard)
#include "test_keyboard.moc"
