/*
 * Runs the tool against a simulated monitor and checks its configuration tab from the form down to
 * the commands sent and the records stored. A test describes the monitor with a Monitor and gives
 * it to an Editor, which starts the simulator, opens the tool on a temporary directory, connects
 * and shows the tab. The test then types, chooses and presses through the Editor's helpers and
 * reads the outcome from fields, messages, commands and the store. A save goes on after the press,
 * so tests wait for its end or its message before they look. Language, poll period and write
 * faults outlive an Editor, so tests that change them put them back.
 */
#include "configure/setup_controller.h"
#include "connect/connect_controller.h"
#include "db/devices.h"
#include "device/diagnose_controller.h"
#include "db/settings.h"
#include "history/commissioning.h"
#include "history/site_folder.h"
#include "history/site_share.h"
#include "profiles/profile_store.h"
#include "session/app_context.h"
#include "session/app_controller.h"
#include "session/i18n.h"
#include "stdout_capture.h"
#include "tool.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickStyle>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>
#include <functional>

// Pulls the statically linked QML plugin into this executable; nothing else here refers to its
// symbols, so the linker could leave it out and the tool's QML types would not be found.
Q_IMPORT_QML_PLUGIN(BrvPlugin)

// Compares two JSON values by their compact text, so member order counts.
#define COMPARE_JSON(actual, expected)                                                                                 \
    QCOMPARE(QString::fromStdString(json::compact(actual)), QString::fromStdString(json::compact(expected)))

namespace {

// These texts are compared word for word with what AppController::message carries, so they hold
// only while the language is English. checkMessagesStayEnglish expects the French text of the
// first one instead.
const QString kValidation = QStringLiteral("Please check your inputs.");
const QString kSaved = QStringLiteral("Your device has been configured.");
const QString kSaveError = QStringLiteral("The configuration couldn't be saved. Please check if the device is online.");

// Member order of a configuration as the firmware expects it.
const QStringList kMembers = {"dwifi",
                              "dethernet",
                              "dbroker_uri",
                              "dbroker_port",
                              "dbroker_ssl",
                              "dbroker_freq_sec",
                              "dname",
                              "dmodbus",
                              "dmodbus_rate",
                              "dmodbus_parity",
                              "daqi_std",
                              "dpm25_aqi_enabled",
                              "dtvoc_aqi_enabled",
                              "dco2_aqi_enabled",
                              "dco_aqi_enabled",
                              "dhcho_aqi_enabled",
                              "dstandby",
                              "preferred_connection",
                              "dauto_reboot_primary_mqtt",
                              "bacnet",
                              "dmqtt2nd"};

// Describes the simulated monitor a test wants. The defaults give firmware 2.2.2 with Ethernet,
// the simulator's own configuration and no fault, so a test sets only what it is about.
struct Monitor {
    QString firmware = QStringLiteral("2.2.2");
    bool ethernet = true;
    Json dconfig;  // members that replace those of the simulator's configuration; null keeps them all
    QString fault; // MODE:NAME
    int diagnosticPolls = 2;
};

// A connected tool showing the configuration tab of a simulated monitor, and the
// commands that monitor received.
struct Editor {
    // Members are destroyed in reverse order, so the tool closes before the simulator stops, and
    // the directory that holds the store and the command log is removed after both. Keep it
    // declared ahead of them.
    QTemporaryDir dir;
    std::unique_ptr<SimServer> sim;
    std::unique_ptr<Tool> tool;
    QStringList commands;
    QStringList messages;

    // The order matters: the simulator must listen before the Tool is given its port, and the
    // settings must be on disk before the Tool opens the directory. The constructor returns with
    // the form on screen, so a test can type at once.
    explicit Editor(const Monitor &m = {})
    {
        SimOptions options;
        options.identity = defaultSimIdentity();
        options.identity["dfwv"] = json::toStd(m.firmware);
        // The simulated monitor counts as Wi-Fi only when its identity has no "dethmac"; the
        // member is removed, not emptied.
        if (!m.ethernet)
            options.identity.erase("dethmac");
        // The merge works on top-level members: {"dwifi": {"networks": []}} replaces the whole
        // "dwifi" object, with its passwords and static address, while members not named keep the
        // simulator's values. A null dconfig is not an object and changes nothing.
        if (m.dconfig.is_object())
            options.identity["dconfig"].update(m.dconfig);
        // "refuse:dconfig" is split at the colon into the mode "refuse" and the command member
        // "dconfig", which becomes the key of the fault. The mode has to be one parseSimFault
        // knows, because its result is dereferenced at once.
        if (!m.fault.isEmpty())
            options.faults.insert(m.fault.section(u':', 1), *parseSimFault(m.fault.section(u':', 0, 0)));
        options.diagnosticPolls = m.diagnosticPolls;
        options.logPath = dir.filePath(QStringLiteral("commands.log"));
        sim = startSim(std::move(options));
        // Records commands in the order the simulator reports them, those sent while connecting
        // included. Tests that must show that nothing was sent therefore compare the count before
        // and after instead of expecting an empty list.
        QObject::connect(sim.get(), &SimServer::commandReceived, [this](const QString &c) { commands << c; });
        seedSettings(dir.path(), true);
        {
            // These tests look at what Configure Device writes, so the review is off.
            BoxStore store(dir.path());
            // The store lives only in this block, so it is closed again before the Tool below
            // opens the same directory.
            ProfileStore(store).setReviewEnabled(false);
        }
        tool = std::make_unique<Tool>(dir.path(), sim->port());
        QObject::connect(AppController::instance(), &AppController::message,
                         [this](const QString &text) { messages << text; });
        tool->window()->requestActivate();
        tool->connectMonitor();
        openTab(1);
        QTRY_VERIFY(tool->item("setupForm"));
    }
    void openTab(int index) const
    {
        // The tab itself, not a point on the screen: the bar may still be laying out.
        QMetaObject::invokeMethod(tool->item(("tab" + QByteArray::number(index)).constData()), "clicked");
        // Waits until the bar has taken the new index, so that a caller can look for the items of
        // that page next.
        QTRY_COMPARE(tool->object("tabBar")->property("currentIndex").toInt(), index);
    }
    // The lambda connected in the constructor captures this Editor, while the AppController is
    // shared and lives on; without the disconnect the next test's messages would reach a destroyed
    // object. The null receiver drops every connection to that signal. This runs before the
    // members go, so messages sent while the tool closes are not collected, unless a test resets
    // the tool itself.
    ~Editor() { QObject::disconnect(AppController::instance(), &AppController::message, nullptr, nullptr); }
    // Unlinks and joins the same monitor again, then shows the configuration tab.
    void reconnect() const
    {
        // Works from the open form and also from the prompt a finished save returns to: either way
        // the wait ends on the prompt's configureButton, and only then is the monitor joined
        // again.
        AppController::instance()->resetDevice();
        QTRY_VERIFY(tool->item("configureButton"));
        tool->connectMonitor();
        openTab(1);
    }
    // The "dconfig" members of the last save, as the simulated monitor logged the command.
    Json loggedConfiguration() const
    {
        // Reads the simulator's log file, where sentConfiguration reads the commands collected
        // from its signal. Both give a null Json when no configuration was sent, which tests use
        // to show that a save was held back.
        QFile log(dir.filePath(QStringLiteral("commands.log")));
        if (!log.open(QIODevice::ReadOnly))
            return Json();
        Json last;
        // Each line of the log is one command. Only lines that mention "dconfig" are parsed, which
        // also passes over the empty piece that split leaves after the last newline; later matches
        // overwrite earlier ones, so the last save wins.
        for (const QByteArray &line : log.readAll().split('\n')) {
            if (line.contains("\"dconfig\""))
                last = Json::parse(line.toStdString())["dconfig"];
        }
        return last;
    }
    // The form's scrolling area, and whether `item` lies wholly within what it shows.
    QQuickItem *viewport() const { return tool->item("setupForm"); }
    // Both rectangles are mapped to the scene first, because the item may sit at any depth within
    // the scrolled content. The item must lie wholly inside: one that is cut off at an edge, or
    // taller than the view, does not count.
    bool inView(QQuickItem *item) const
    {
        const QRectF shown = viewport()->mapRectToScene(QRectF(0, 0, viewport()->width(), viewport()->height()));
        const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        return shown.contains(rect);
    }
    // How far the form is scrolled down, read as contentY of the view's content item: 0 at the top
    // and growing downwards.
    qreal scrolled() const
    {
        return viewport()->property("contentItem").value<QQuickItem *>()->property("contentY").toReal();
    }

    // Ask for it anew each time and do not keep the pointer over a save or a reconnect: the editor
    // behind it is replaced by a new connection, and waitForSaveEnd allows for null.
    SetupController *controller() const { return tool->editor(); }
    // Form rows carry the prefix "setup/" in their object names, so field("ssid") looks for
    // "setup/ssid". A null result is what shown() takes as "not on the form"; a row that is merely
    // disabled is still found.
    QQuickItem *field(const QString &name) const { return tool->item(("setup/" + name).toUtf8().constData()); }
    bool shown(const QString &name) const { return field(name) != nullptr; }
    QQuickItem *input(const QString &name) const
    {
        QQuickItem *f = field(name);
        if (!f)
            return nullptr;
        // The part that takes the text is named "input" in some rows and "area" in others; the
        // second name is tried only when the first is not there. Null means that the row is
        // missing or has no text part, as with a drop-down.
        QQuickItem *i = Tool::find(f, "input", true);
        return i ? i : Tool::find(f, "area", true);
    }
    QString text(const QString &name) const
    {
        QQuickItem *i = input(name);
        return i ? i->property("text").toString() : QStringLiteral("<no field>");
    }
    // Replaces the field's text by typing, as a user would.
    void type(const QString &name, const QString &text) const
    {
        QQuickItem *i = input(name);
        // The check macros return from the function they stand in, so helpers that use them must
        // return void, and a failure ends the helper, not the test that called it.
        QVERIFY2(i, qPrintable(name));
        QVERIFY(i->property("enabled").toBool());
        i->forceActiveFocus();
        QTRY_VERIFY(i->hasActiveFocus());
        // Selecting all and pressing Backspace empties the field first, so typing an empty text is
        // the way to clear it.
        QMetaObject::invokeMethod(i, "selectAll");
        QTest::keyClick(tool->window(), Qt::Key_Backspace);
        for (QChar c : text) {
            // Each character travels as the text of the key event, so braces or accents need no
            // key code of their own; a newline is sent as Return, which is what makes a multi-line
            // field start a new line. Going through key events also lets the field's own input
            // filter act: "12a3" typed into a number field leaves "123".
            const int key = c == u'\n' ? int(Qt::Key_Return) : 0;
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
            QGuiApplication::sendEvent(tool->window(), &press);
            QGuiApplication::sendEvent(tool->window(), &release);
        }
    }
    // An empty result means that the field passed or has not been checked yet; a missing field
    // gives the "<no field>" text instead and fails such a comparison.
    QString message(const QString &name) const
    {
        QQuickItem *f = field(name);
        QObject *m = f ? Tool::find(f, "message", false) : nullptr;
        return m ? m->property("message").toString() : QStringLiteral("<no field>");
    }
    bool enabled(const QString &name) const
    {
        // Looks for a text part first, then for a drop-down. A row with neither reads as disabled,
        // so a false result does not by itself show that the row was found; check boxes are tested
        // through warned() or their "box" part.
        QQuickItem *i = input(name);
        if (!i)
            i = Tool::find(field(name), "combo", true);
        return i && i->isEnabled();
    }
    // The label of the entry a drop-down shows.
    QString shownEntry(const QString &name) const
    {
        QQuickItem *combo = Tool::find(field(name), "combo", true);
        return combo ? combo->property("displayText").toString() : QStringLiteral("<no drop-down>");
    }
    // The index is the position in the drop-down's list, not the value that is sent: entry 4 of
    // modbusRate is sent as 19200, and entry 0 of aqiStd is "cn". A change in the order of a list
    // therefore changes what these tests choose.
    void choose(const QString &name, int index) const
    {
        QQuickItem *f = field(name);
        QVERIFY2(f, qPrintable(name));
        QVERIFY(QMetaObject::invokeMethod(f, "choose", Q_ARG(QVariant, index)));
    }
    // Returns once the button is pressed. When the checks pass, the save is still running then, so
    // follow with waitForSaveEnd or a wait for the message.
    void configure() const { tool->press("configureDeviceButton"); }
    // The configuration in the last "dconfig" command.
    Json sentConfiguration() const
    {
        // Walks backwards, because the access-point command follows the configuration in a save
        // and the last command is therefore not the one wanted. Each command met on the way is
        // parsed and has to be valid JSON.
        for (auto it = commands.crbegin(); it != commands.crend(); ++it) {
            const Json command = Json::parse(it->toStdString());
            if (command.contains("dconfig"))
                return command["dconfig"];
        }
        return Json();
    }
    // The keys come in the order the JSON holds them, so comparing with kMembers checks the order
    // of the members as well as their names.
    QStringList sentMembers() const
    {
        QStringList keys;
        const Json sent = sentConfiguration();
        for (const auto &[key, value] : sent.items())
            keys << QString::fromStdString(key);
        return keys;
    }
    // Y of a field within the form, to check the order of sections.
    qreal y(const QString &name) const
    {
        QQuickItem *f = field(name);
        // A missing field gives -1, which lies above everything else on the form; check shown()
        // too where a test must know that the field is there.
        return f ? f->mapToItem(tool->item("setupForm"), QPointF(0, 0)).y() : -1;
    }
    bool warned(const QString &name) const
    {
        QQuickItem *f = field(name);
        if (!f)
            return false;
        // The firmware note is recognised by what it shows, not by a name: a visible direct child
        // whose "fwv" property equals the monitor's firmware. Children without that property yield
        // an empty text and do not match.
        for (QQuickItem *child : f->childItems()) {
            if (child->isVisible() && child->property("fwv").toString() == AppController::instance()->device()->dfwv)
                return true;
        }
        return false;
    }
    void toggle(const QString &name) const
    {
        QQuickItem *box = field(name) ? Tool::find(field(name), "box", true) : nullptr;
        QVERIFY2(box, qPrintable(name));
        // Calling toggle() changes the checked state but does not emit toggled(), which Qt Quick
        // Controls keeps for a user's action. The signal is invoked separately, so that handlers
        // run as they would after a click.
        QMetaObject::invokeMethod(box, "toggle");
        QMetaObject::invokeMethod(box, "toggled");
    }
    QVariant value(const QString &name) const { return controller()->value(name); }
    // A save ends either with the editor gone, when the tool has returned to the prompt, or with
    // the editor still there and no longer busy, when it failed. If the checks stopped the save,
    // the controller was never busy and this returns at once.
    void waitForSaveEnd() const { QTRY_VERIFY_WITH_TIMEOUT(!controller() || !controller()->busy(), 5000); }
};

// The id under which the simulated monitor's history row and commissioning record are stored; it
// has to agree with the simulator's default identity.
const QString kUdid = QStringLiteral("SIM00A1B2C3D4E5F6");
const QString kNoSpace = QStringLiteral("No space left on device");
const QString kNotRecorded =
    QStringLiteral("Your device has been configured, but the write could not be recorded: No space left on device. "
                   "The record is kept and written as soon as the disk allows.");

// The boxes named refuse every write while the object lives, as a full disk does; `boxes`
// may change on the way.
struct DiskFull {
    QStringList boxes;
    explicit DiskFull(QStringList b) : boxes(std::move(b))
    {
        // The hook is shared by all boxes in the process and asks this object anew at each write,
        // so clearing `boxes` gives the disk room at once. It holds a pointer to this object: do
        // not copy or move it, and keep only one alive, since a second would replace the first's
        // hook and its end would remove it.
        Box::setWriteFaultForTests([this](const QString &box) -> std::optional<QString> {
            return boxes.contains(box) ? std::optional(kNoSpace) : std::nullopt;
        });
    }
    ~DiskFull() { Box::setWriteFaultForTests(nullptr); }
};

// The history row and the commissioning record of the simulated monitor, as the store holds them.
std::optional<db::Device> historyRow()
{
    // Reads through the store of the running tool, so it cannot be used once a test has closed the
    // tool; keptRecordsAreWritten then opens a store of its own on the directory.
    return db::getDevice(AppContext::instance().store(), kUdid);
}
std::optional<commissioning::Record> commissioningRecord()
{
    return commissioning::get(AppContext::instance().store(), kUdid);
}

// Builds a monitor whose named configuration members replace the simulator's whole members of the
// same name. Text that is not valid JSON throws, which shows up as a failure of the test that
// passed it.
Monitor configured(const char *dconfig, const QString &firmware = QStringLiteral("2.2.2"))
{
    Monitor m;
    m.firmware = firmware;
    m.dconfig = Json::parse(dconfig);
    return m;
}

Monitor faulty(const QString &fault)
{
    Monitor m;
    m.fault = fault;
    return m;
}

} // namespace

class TestSetup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Qt Quick Controls takes its style when the first of its QML is loaded, so this has to
        // come before any Editor is made.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        Shell::loadFonts();
        ConnectController::setWaitForTests(50ms);
    }

    void sectionsFollowTheMonitor_data()
    {
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<bool>("ethernet");
        QTest::addColumn<bool>("warning");
        QTest::newRow("current firmware with Ethernet") << "2.2.2" << true << false;
        QTest::newRow("current firmware, Wi-Fi only") << "2.2.2" << false << false;
        // 2.2.1 and 2.2.2 stand on either side of the step: one release apart, only the older one
        // brings up the firmware warning. The Ethernet column varies on its own, so the two
        // effects are not mistaken for each other.
        QTest::newRow("firmware without the message formats") << "2.2.1" << true << true;
        QTest::newRow("old firmware, Wi-Fi only") << "2.0.7" << false << true;
    }
    void sectionsFollowTheMonitor()
    {
        QFETCH(QString, firmware);
        QFETCH(bool, ethernet);
        QFETCH(bool, warning);
        Monitor m;
        m.firmware = firmware;
        m.ethernet = ethernet;
        Editor e(m);
        QCOMPARE(e.tool->item("firmwareWarning") != nullptr, warning);
        // The Ethernet rows and the choice of preferred connection come and go together, since a
        // monitor with Wi-Fi alone has nothing to prefer.
        QCOMPARE(e.shown("preferredConnection"), ethernet);
        QCOMPARE(e.shown("ethernetDhcp"), ethernet);
        if (ethernet) {
            QVERIFY(e.y("deviceName") < e.y("preferredConnection"));
            QVERIFY(e.y("preferredConnection") < e.y("ssid"));
            QVERIFY(e.y("ssid") < e.y("ethernetDhcp"));
            QVERIFY(e.y("ethernetDhcp") < e.y("brokerUri"));
        }
        QVERIFY(e.y("brokerUri") < e.y("modbus"));
        QVERIFY(e.y("modbus") < e.y("bacnetId"));
        QVERIFY(e.y("bacnetId") < e.y("standby"));
        // The store is new, with no history row for this monitor, so the project falls back to
        // "default" and the name is empty. historyNamesComeBack covers the case with a row.
        QCOMPARE(e.text("project"), QStringLiteral("default"));
        QCOMPARE(e.text("deviceName"), QString());
    }

    void wifiRowsFollowTheChoices()
    {
        Editor e(configured(R"({"dwifi": {"networks": []}})"));
        QCOMPARE(e.text("ssid"), QString());
        for (const char *hidden : {"security", "password", "wifiDhcp", "wifiIp"})
            QVERIFY2(!e.shown(QString::fromLatin1(hidden)), hidden);
        // One space is enough to bring up the network's rows, because the form goes by the text as
        // typed. Only the save trims it; see ssidOfSpacesSendsNoNetwork.
        e.type("ssid", QStringLiteral(" "));
        QVERIFY(e.shown("security") && e.shown("password") && e.shown("wifiDhcp"));
        QVERIFY(!e.shown("wifiIp"));
        QCOMPARE(e.shownEntry("security"), QStringLiteral("WPA/WPA2 PSK"));
        e.choose("security", 0); // None
        // An open network has no password, so the row goes away with security None and returns
        // with WEP.
        QVERIFY(!e.shown("password"));
        e.choose("security", 1); // WEP
        QVERIFY(e.shown("password"));
        e.choose("wifiDhcp", 1); // Static
        QVERIFY(e.shown("wifiIp") && e.shown("wifiSubmask") && e.shown("wifiGateway"));
        e.choose("wifiDhcp", 0);
        QVERIFY(!e.shown("wifiIp"));
        e.type("ssid", QString());
        QVERIFY(!e.shown("security") && !e.shown("password") && !e.shown("wifiDhcp"));
    }

    void maskedFieldsKeepTheirTextFromTheAccessibilityTree()
    {
        Editor e(configured(R"({"dbroker_uri": "b", "dmqtt2nd": {"password": "broker secret"}})"));
        // "correct horse" is the Wi-Fi password of the simulator's own configuration, which is
        // kept here because the dconfig above names no "dwifi". Both secrets must really be in
        // their fields, or their absence from the tree would prove nothing.
        QCOMPARE(e.text("password"), QStringLiteral("correct horse"));
        QCOMPARE(e.text("mqttPassword"), QStringLiteral("broker secret"));
        // Everything the accessibility tree says, and which of its nodes are password fields.
        QStringList said;
        QStringList passwordFields;
        // The lambda calls itself for the children, so it needs a std::function with a name it can
        // capture by reference.
        std::function<void(QAccessibleInterface *)> walk = [&](QAccessibleInterface *node) {
            for (auto role : {QAccessible::Name, QAccessible::Value, QAccessible::Description})
                said << node->text(role);
            // A text field offers its content through the text interface as well as through its
            // value, so both ways have to be searched for the secret.
            if (QAccessibleTextInterface *t = node->textInterface())
                said << t->text(0, t->characterCount());
            if (node->state().passwordEdit)
                passwordFields << node->text(QAccessible::Description) + u'=' + node->text(QAccessible::Value);
            for (int i = 0; i < node->childCount(); ++i)
                walk(node->child(i));
        };
        walk(QAccessible::queryAccessibleInterface(e.tool->window()));
        const QString everything = said.join(u'\n');
        QVERIFY(everything.contains(QLatin1String("SSID"))); // the walk reached the form
        QVERIFY(!everything.contains(QLatin1String("correct horse")));
        QVERIFY(!everything.contains(QLatin1String("broker secret")));
        // "correct horse" has 13 characters, 7 + 1 + 5, so the tree may tell the length of the
        // password but shows a bullet for each character.
        const QString bullets = QString(13, QChar(0x25CF));
        QVERIFY2(passwordFields.contains(QStringLiteral("Password=") + bullets), qPrintable(passwordFields.join(u' ')));
        QCOMPARE(passwordFields.size(), 2);
    }

    void ethernetRowsFollowTheChoice()
    {
        Editor e;
        QVERIFY(!e.shown("ethernetIp"));
        e.choose("ethernetDhcp", 1);
        for (const char *name : {"ethernetIp", "ethernetSubmask", "ethernetGateway", "ethernetDns"})
            QVERIFY2(e.shown(QString::fromLatin1(name)), name);
        e.choose("ethernetDhcp", 0);
        QVERIFY(!e.shown("ethernetDns"));
    }

    void dropDownTakesTheFocusFromTheField()
    {
        Editor e;
        e.type("ssid", QStringLiteral("Lab"));
        QVERIFY(e.input("ssid")->hasActiveFocus());
        // A choice in the list must take the focus away from the text field, or later keys would
        // still go into the SSID.
        e.choose("security", 1);
        QVERIFY(!e.input("ssid")->hasActiveFocus());
    }

    void checksRunOnlyOnConfigureAndOnlyOnShownFields()
    {
        // WEP without a stored password leaves a required field empty, which gives the press below
        // a failure besides the addresses typed next.
        Editor e(configured(R"({"dwifi": {"networks": [{"ssid": "Lab", "security": "wep"}]}})"));
        e.choose("wifiDhcp", 1);
        e.type("wifiIp", QStringLiteral("192.168.0.256"));
        e.type("wifiSubmask", QStringLiteral("255.255.255.0"));
        e.type("wifiGateway", QStringLiteral(" 192.168.0.1 ")); // checked as typed, before any trimming
        // Ethernet static fields exist in the controller but are hidden: never checked.
        e.controller()->setValue(QStringLiteral("ethernetIp"), QStringLiteral("bad"));
        QCOMPARE(e.message("wifiIp"), QString());
        QCOMPARE(e.message("password"), QString());
        // The count is taken just before the press, so the comparison below shows that a failed
        // check sends nothing at all.
        const int before = e.commands.size();
        e.configure();
        QCOMPARE(e.message("wifiIp"), QStringLiteral("invalid IP"));
        QCOMPARE(e.message("wifiSubmask"), QString());
        QCOMPARE(e.message("wifiGateway"), QStringLiteral("invalid IP"));
        QCOMPARE(e.message("password"), QStringLiteral("required"));
        QCOMPARE(e.messages.last(), kValidation);
        QCOMPARE(e.commands.size(), before);
        QVERIFY(e.tool->item("configureDeviceButton"));
        // Fixing the fields clears their messages on the next press.
        e.type("wifiIp", QStringLiteral("192.168.000.020"));
        e.type("wifiGateway", QStringLiteral("192.168.0.1"));
        // A password of blanks alone counts as missing, so three spaces still give "required".
        e.type("password", QStringLiteral("   "));
        e.configure();
        QCOMPARE(e.message("wifiIp"), QString());
        QCOMPARE(e.message("password"), QStringLiteral("required"));
    }

    void checkMessagesStayEnglish()
    {
        QTemporaryDir unused;
        Editor e(configured(R"({"dwifi": {"networks": [{"ssid": "Lab", "security": "wep"}]}})"));
        // The words under a field stay "required" in French too, while the message for the whole
        // form is translated. A change that passes the field texts through the translation will
        // fail here.
        I18n::instance()->chooseLanguage(QStringLiteral("fr_FR"));
        e.configure();
        QCOMPARE(e.message("password"), QStringLiteral("required"));
        QCOMPARE(e.messages.last(), QStringLiteral("Veuillez vérifier vos saisies."));
        // The language belongs to the shared I18n object and not to the Editor, so it is put back
        // for the tests that follow.
        I18n::instance()->chooseLanguage(QStringLiteral("en_US"));
    }

    void savingSendsTheConfigurationAndRecordsTheMonitor()
    {
        Editor e(configured(R"({"dwifi": {"networks": [{"ssid": "Office", "security": "wpa3_sae"}],
                                                        "passwords": {"Office": {"plaintext": "pw"}}}})"));
        // A security the editor does not know is shown as the monitor's own and kept.
        QVERIFY2(e.shownEntry("security").startsWith(QLatin1String("wpa3_sae")), qPrintable(e.shownEntry("security")));
        // The blanks around the project and the name are there to be removed: "  Tower B " is
        // stored as "Tower B" and " Room 4" as "Room 4".
        e.type("project", QStringLiteral("  Tower B "));
        e.type("deviceName", QStringLiteral(" Room 4"));
        e.choose("wifiDhcp", 1);
        e.type("wifiIp", QStringLiteral("192.168.000.020"));
        e.type("wifiSubmask", QStringLiteral("255.255.255.0"));
        e.type("wifiGateway", QStringLiteral("192.168.0.1"));
        e.choose("ethernetDhcp", 1);
        e.type("ethernetIp", QStringLiteral("10.0.0.2"));
        e.type("ethernetSubmask", QStringLiteral("255.0.0.0"));
        e.type("ethernetGateway", QStringLiteral("10.0.0.1"));
        e.type("ethernetDns", QStringLiteral("::1"));
        e.configure();
        e.waitForSaveEnd();
        QTRY_VERIFY(e.tool->item("configureButton")); // back on the prompt
        QCOMPARE(e.messages.last(), kSaved);
        QCOMPARE(e.commands.size(), 3);
        // The access-point command closes the save and must come after the configuration.
        QVERIFY(e.commands[2].contains(QLatin1String("dapoff")));
        QCOMPARE(e.sentMembers(), kMembers);
        const Json sent = e.sentConfiguration();
        COMPARE_JSON(sent["dwifi"],
                     Json::parse(R"({"networks":[{"ssid":"Office","security":"wpa3_sae","hidden_ssid":false}],
            "static":{"ip":"192.168.000.020","submask":"255.255.255.0","gateway":"192.168.0.1"},
            "passwords":{"Office":{"plaintext":"pw"}}})"));
        COMPARE_JSON(sent["dethernet"], Json::parse(R"({"static":{"ip":"10.0.0.2","submask":"255.0.0.0",
            "gateway":"10.0.0.1","dns":"::1"}})"));
        COMPARE_JSON(sent["preferred_connection"], Json(0));
        const auto record = db::getDevice(AppContext::instance().store(), QStringLiteral("SIM00A1B2C3D4E5F6"));
        QVERIFY(record);
        QCOMPARE(record->project, QStringLiteral("Tower B"));
        QCOMPARE(record->name, QStringLiteral("Room 4"));
    }

    // What the tool says and where it goes follow what happened on the wire: a monitor that
    // took its configuration is reported configured even when the disk refuses its records,
    // which are then kept and offered to be written again from the prompt.
    void outcomeFollowsTheWire_data()
    {
        QTest::addColumn<QString>("monitor"); // "gone" (nothing listens), or a simulator fault
        QTest::addColumn<QStringList>("fullBoxes");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("configured"); // back on the prompt, the form gone
        QTest::addColumn<bool>("history");    // the history holds the write
        QTest::addColumn<bool>("record");     // the commissioning record holds it
        QTest::newRow("before the send: nothing answers")
            << "gone" << QStringList() << kSaveError << false << false << false;
        QTest::newRow("configuration dropped unanswered")
            << "refuse:dconfig" << QStringList() << kSaveError << false << false << false;
        // Once the configuration has been taken, a failure at the access-point command no longer
        // changes the outcome: the user is told that the device is configured and both records are
        // written. Only a failure up to the configuration itself counts as a failed save.
        QTest::newRow("after the configuration: the link drops at the access-point command")
            << "refuse:dapoff" << QStringList() << kSaved << true << true << true;
        QTest::newRow("after the access-point command: no answer")
            << "stall:dapoff" << QStringList() << kSaved << true << true << true;
        // The history and the commissioning record are written independently. With "devices"
        // refused the record is still stored, and the other way round, so each expected column
        // follows its own box.
        QTest::newRow("history append fails") << "" << QStringList{"devices"} << kNotRecorded << true << false << true;
        QTest::newRow("record append fails")
            << "" << QStringList{"commissioning"} << kNotRecorded << true << true << false;
        QTest::newRow("both fail") << "" << QStringList{"devices", "commissioning"} << kNotRecorded << true << false
                                   << false;
    }
    void outcomeFollowsTheWire()
    {
        QFETCH(QString, monitor);
        QFETCH(QStringList, fullBoxes);
        QFETCH(QString, message);
        QFETCH(bool, configured);
        QFETCH(bool, history);
        QFETCH(bool, record);
        // "gone" is not a fault the simulator knows, so it starts from a plain monitor and the
        // simulator is stopped further down. An empty text passes through faulty() and leaves the
        // monitor without a fault.
        Editor e(monitor == QLatin1String("gone") ? Monitor{} : faulty(monitor));
        e.type("deviceName", QStringLiteral("Room 7"));
        // The simulator stops only after the form is loaded and filled, so that it is the save,
        // not the connection, that finds nobody there.
        if (monitor == QLatin1String("gone"))
            e.sim.reset();
        // Set after the Editor is ready, so only the writes of the save meet the full disk.
        // Declared after the Editor, it is also gone before the tool closes, and closing finds a
        // disk with room.
        DiskFull disk(fullBoxes);
        {
            StdoutCapture out;
            e.configure();
            e.waitForSaveEnd();
            QTRY_VERIFY_WITH_TIMEOUT(e.messages.contains(message), 5000);
            // The reason goes to standard output too, with the file it names.
            if (!fullBoxes.isEmpty())
                QVERIFY2(out.text().contains(kNoSpace), qPrintable(out.text()));
        }
        // The expected message alone is not enough: the opposite one must be absent, so that a
        // monitor that took its configuration is never also reported as failed.
        QVERIFY2(!e.messages.contains(configured ? kSaveError : kSaved), qPrintable(e.messages.join(u'|')));
        QCOMPARE(e.tool->item("configureButton") != nullptr, configured);
        // A save that reached the monitor also ends the connection, so connected is the reverse of
        // configured.
        QCOMPARE(AppController::instance()->connected(), !configured);
        QCOMPARE(e.tool->item("configureDeviceButton") != nullptr, !configured);
        QCOMPARE(historyRow().has_value(), history);
        QCOMPARE(commissioningRecord().has_value(), record);
        // The prompt says what is kept, with Try again; nothing is said when all was written.
        const bool kept = configured && !(history && record);
        QCOMPARE(e.tool->item("unrecordedNote") != nullptr, kept);
        QCOMPARE(e.tool->item("retryRecordsButton") != nullptr, kept);
        // A write counts once, however many of its two records are waiting: the row "both fail"
        // also reads 1.
        if (kept)
            QCOMPARE(e.tool->text("unrecordedNote"),
                     QStringLiteral("Writes not recorded yet: 1 (No space left on device)."));
    }

    // A kept record is written by Try again, by the next write, or as the tool closes,
    // whichever comes first once the disk has room; never one older over a newer.
    void keptRecordsAreWritten_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("room"); // the disk has room again by then
        QTest::newRow("Try again, still full") << "try again" << false;
        QTest::newRow("Try again") << "try again" << true;
        QTest::newRow("next write") << "next write" << true;
        QTest::newRow("closing the tool") << "close" << true;
        QTest::newRow("closing the tool, still full") << "close" << false;
    }
    void keptRecordsAreWritten()
    {
        QFETCH(QString, how);
        QFETCH(bool, room);
        Editor e;
        e.type("deviceName", QStringLiteral("Room 1"));
        DiskFull disk({QStringLiteral("devices"), QStringLiteral("commissioning")});
        e.configure();
        QTRY_VERIFY_WITH_TIMEOUT(e.messages.contains(kNotRecorded), 5000);
        QTRY_VERIFY(e.tool->item("retryRecordsButton"));
        // The hook looks at the list at every write, so emptying it here makes room for whatever
        // comes next without a new DiskFull.
        if (room)
            disk.boxes.clear();
        QString expectedName = QStringLiteral("Room 1");
        if (how == QLatin1String("try again")) {
            e.messages.clear();
            e.tool->press("retryRecordsButton");
            QTRY_VERIFY(!e.messages.isEmpty());
            QCOMPARE(e.messages.last(),
                     room ? QStringLiteral("The kept records are written.")
                          : QStringLiteral("The kept records still cannot be written: %1.").arg(kNoSpace));
            // The note goes away only when the kept records are really written; a failed attempt
            // leaves it, and the button with it, for another try.
            QCOMPARE(e.tool->item("unrecordedNote") != nullptr, !room);
        } else if (how == QLatin1String("next write")) {
            // The second save is of the same monitor with a newer name. The kept "Room 1" must not
            // be written over "Room 2", which the name checks at the end would show.
            e.reconnect();
            QTRY_VERIFY(e.tool->item("setupForm"));
            e.type("deviceName", QStringLiteral("Room 2"));
            e.messages.clear();
            e.configure();
            QTRY_VERIFY_WITH_TIMEOUT(e.messages.contains(kSaved), 5000);
            QTRY_VERIFY(e.tool->item("configureButton"));
            QVERIFY(!e.tool->item("unrecordedNote"));
            expectedName = QStringLiteral("Room 2");
        } else {
            StdoutCapture out;
            // Closing is the last chance to write what is kept. The capture surrounds it because,
            // with the disk still full, the names of what is lost go to standard output.
            e.tool.reset();
            // What could not be written is at least named on standard output.
            QCOMPARE(out.text().contains(QStringLiteral("Not recorded: ")), !room);
            QCOMPARE(out.text().contains(kUdid), !room);
            // The tool's store closed with it, so the files are opened again from the same
            // directory, as the next start would. Both inits have to come before the reads.
            BoxStore store(e.dir.path());
            db::initDevice(store);
            commissioning::init(store);
            const auto row = db::getDevice(store, kUdid);
            QCOMPARE(row.has_value(), room);
            QCOMPARE(commissioning::get(store, kUdid).has_value(), room);
            if (row)
                QCOMPARE(row->name, expectedName);
            // The checks after the branches read through the store of a running tool, and here it
            // is closed.
            return;
        }
        QCOMPARE(historyRow().has_value(), room);
        QCOMPARE(commissioningRecord().has_value(), room);
        if (room) {
            QCOMPARE(historyRow()->name, expectedName);
            QCOMPARE(commissioningRecord()->name, expectedName);
        }
    }

    // A site folder shared before that cannot be reached (a share not mounted yet): the
    // write waits on this computer's disk, and goes to the folder once it is there, without
    // a press; the Plans screen tells what waits.
    void sharedFolderOutOfReach()
    {
        Editor e;
        QTemporaryDir parent;
        const QString folder = parent.filePath(QStringLiteral("site"));
        site::Share &share = AppContext::instance().siteShare();
        share.setTiming(50, 100);
        // Declared after the Editor and the parent directory, so it runs first: the share lets go
        // of the folder before the folder is deleted and before the tool closes.
        const auto stop = qScopeGuard([&share] { share.setFolder({}); });
        // A non-empty result is the reason the folder could not be used, which is expected as it
        // does not exist yet. The share still remembers it and starts by itself once it appears.
        QVERIFY(!share.resumeFolder(folder).isEmpty());
        e.type("deviceName", QStringLiteral("Room 1"));
        e.configure();
        e.waitForSaveEnd();
        QTRY_VERIFY(e.messages.contains(kSaved));
        QVERIFY(!e.tool->item("unrecordedNote")); // nothing is held in memory only
        // One entry waits for the folder, while the commissioning record is already in the local
        // store. Nothing depends on memory alone, which is why the prompt shows no note.
        QCOMPARE(share.waiting(), size_t(1));
        QVERIFY(commissioningRecord().has_value());
        // Creating the folder stands for the share being mounted. No button is pressed from here
        // on, so the wait below passes only if the share looks for the folder by itself.
        QVERIFY(QDir().mkpath(folder));
        QTRY_VERIFY(share.sharing());
        QCOMPARE(share.waiting(), size_t(0));
        const QString id = settings::installationId(AppContext::instance().store());
        // Each installation writes its own file in the folder, named after its id, so the entry is
        // read back from there.
        const site::FileRead own = site::readFile(QDir(folder).filePath(site::fileNameOf(id)), id);
        QCOMPARE(own.entries.size(), size_t(1));
        QCOMPARE(own.entries[0].record->udid, kUdid);
        QCOMPARE(own.entries[0].record->name, QStringLiteral("Room 1"));
    }

    void ssidOfSpacesSendsNoNetwork()
    {
        Editor e;
        // Blanks bring up the rows, yet the save takes the trimmed SSID, which is empty: no
        // network is sent, the typed password is dropped with it, and "static" is null.
        e.type("ssid", QStringLiteral("   "));
        QVERIFY(e.shown("security"));
        e.type("password", QStringLiteral(" p "));
        e.configure();
        e.waitForSaveEnd();
        QCOMPARE(e.messages.last(), kSaved);
        COMPARE_JSON(e.sentConfiguration()["dwifi"], Json::parse(R"({"networks":[],"static":null})"));
    }

    void failedSaveKeepsTheEditor()
    {
        Editor e(faulty(QStringLiteral("refuse:dconfig")));
        e.type("deviceName", QStringLiteral("Room 9"));
        e.type("ssid", QStringLiteral("Typed"));
        {
            StdoutCapture out;
            e.configure();
            e.waitForSaveEnd();
            // The message on screen is a general one; the actual reason has to appear on standard
            // output.
            QVERIFY(!out.text().isEmpty());
        }
        QCOMPARE(e.messages.last(), kSaveError);
        QVERIFY(AppController::instance()->connected());
        // A configuration the monitor did not take must leave no trace in the history, or the next
        // connection would offer a name that was never applied.
        QVERIFY(!db::getDevice(AppContext::instance().store(), QStringLiteral("SIM00A1B2C3D4E5F6")));
        QCOMPARE(e.text("ssid"), QStringLiteral("Typed"));
        QCOMPARE(e.text("deviceName"), QStringLiteral("Room 9"));
        QVERIFY(e.tool->item("configureDeviceButton"));
    }

    void historyNamesComeBack()
    {
        Editor e;
        {
            BoxStore &store = AppContext::instance().store();
            // A copy, because the reconnect below replaces the connected device. The row is
            // written straight into the store, behind the open form, which does not follow it
            // until a new editor is built.
            Device device = *AppController::instance()->device();
            db::saveDevice(store, QStringLiteral("North"), QStringLiteral("Lab 2"), device);
        }
        e.reconnect(); // a new connection builds a new editor
        QTRY_VERIFY(e.tool->item("setupForm"));
        QCOMPARE(e.text("project"), QStringLiteral("North"));
        QCOMPARE(e.text("deviceName"), QStringLiteral("Lab 2"));
    }

    void unreadableHistoryOffersARetry()
    {
        Editor e;
        BoxStore &store = AppContext::instance().store();
        const QString udid = AppController::instance()->device()->dudid;
        // Puts a plain text where a device record belongs, under this monitor's own id, so that
        // loading its history fails while the rest of the store stays readable.
        store.box(QLatin1String(db::kDevicesBox)).put(udid, QStringLiteral("not a device record"));
        {
            StdoutCapture out;
            e.reconnect();
            QTRY_VERIFY(e.tool->item("setupLoadError"));
            QVERIFY(out.text().contains(QLatin1String("not a device record")));
        }
        QVERIFY(!e.tool->item("setupLoading"));
        QVERIFY(!e.tool->item("setupForm"));
        // Overwrites the unreadable entry with a proper one; the monitor is still connected here,
        // so Try again needs to read the store once more but not to join again.
        db::saveDevice(store, QStringLiteral("East"), QStringLiteral("Hall"), *AppController::instance()->device());
        e.tool->press("retryLoad");
        QTRY_VERIFY(e.tool->item("setupForm"));
        QCOMPARE(e.text("deviceName"), QStringLiteral("Hall"));
    }

    void preferredConnectionFollowsTheFirmware_data()
    {
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<bool>("supported");
        // 2.1.3 is the first firmware of the pair that takes the member, 2.1.2 the last that does
        // not.
        QTest::newRow("2.1.3") << "2.1.3" << true;
        QTest::newRow("2.1.2") << "2.1.2" << false;
    }
    void preferredConnectionFollowsTheFirmware()
    {
        QFETCH(QString, firmware);
        QFETCH(bool, supported);
        // A null from the monitor is shown as Auto, and on firmware that supports it the save
        // turns it into 0.
        Editor e(configured(R"({"preferred_connection": null})", firmware));
        QCOMPARE(e.shownEntry("preferredConnection"), QStringLiteral("Auto"));
        QCOMPARE(e.enabled("preferredConnection"), supported);
        QQuickItem *warning = e.field("preferredConnection");
        QVERIFY(warning);
        bool warned = false;
        for (QQuickItem *child : warning->childItems())
            warned |= child->isVisible() && child->property("fwv").toString() == firmware;
        QCOMPARE(warned, !supported);
        e.configure();
        e.waitForSaveEnd();
        // On firmware that lacks the feature the member is left out altogether, not sent as null
        // or 0.
        QCOMPARE(e.sentConfiguration().contains("preferred_connection"), supported);
        if (supported)
            COMPARE_JSON(e.sentConfiguration()["preferred_connection"], Json(0));
    }

    void mqttRowsFollowTheAddressAndTls()
    {
        Editor e;
        const QStringList rows = {"brokerPort", "brokerFreqSec", "mqttFormat",   "topicData",
                                  "topicInfo",  "mqttUsername",  "mqttPassword", "tlsEnable"};
        QVERIFY(e.shown("brokerUri"));
        for (const QString &row : rows)
            QVERIFY2(!e.shown(row), qPrintable(row));
        e.type("brokerUri", QStringLiteral(" "));
        for (const QString &row : rows)
            QVERIFY2(e.shown(row), qPrintable(row));
        QVERIFY(!e.shown("tlsServerCertificate"));
        e.toggle("tlsEnable");
        QVERIFY(e.shown("tlsServerCertificate"));
        e.type("tlsServerCertificate", QStringLiteral("x"));
        // The text in the field and the value in the controller are separate until they are
        // brought together, so both are filled here. Switching the secure connection off must then
        // empty the two of them, as the following lines check.
        e.controller()->setValue(QStringLiteral("tlsServerCertificate"), QStringLiteral("x"));
        e.toggle("tlsEnable");
        QVERIFY(!e.shown("tlsServerCertificate"));
        QCOMPARE(e.value("tlsServerCertificate").toString(), QString());
        e.toggle("tlsEnable");
        QCOMPARE(e.text("tlsServerCertificate"), QString());
        e.type("brokerUri", QString());
        QVERIFY(!e.shown("brokerPort") && !e.shown("tlsServerCertificate"));
    }

    void numberFieldsTakeDigitsOnly()
    {
        Editor e(configured(R"({"dbroker_uri": "mqtt.example.com"})"));
        QCOMPARE(e.text("brokerPort"), QStringLiteral("1883"));
        // The letter is refused as it is typed and the digits around it are kept, so 12a3 becomes
        // 123.
        e.type("brokerPort", QStringLiteral("12a3"));
        QCOMPARE(e.text("brokerPort"), QStringLiteral("123"));
        QCOMPARE(e.value("brokerPort").toLongLong(), 123);
        {
            StdoutCapture out;
            e.type("brokerFreqSec", QString()); // an empty text cannot be read: the field keeps 60
            QVERIFY(!out.text().isEmpty());
        }
        QCOMPARE(e.value("brokerFreqSec").toLongLong(), 60);
        e.type("bacnetPort", QStringLiteral("x8-0"));
        QCOMPARE(e.text("bacnetPort"), QStringLiteral("80"));
        e.configure();
        // The controller still holds 60, but the check goes by the text on screen, which is empty.
        // Without that, a cleared field would silently save the old number.
        QCOMPARE(e.message("brokerFreqSec"), QStringLiteral("invalid value"));
        QCOMPARE(e.message("brokerPort"), QString());
    }

    void numberChecksAndSaving_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("member"); // JSON pointer of the sent value
        QTest::addColumn<qint64>("sent");
        const QString ok;
        const QString bad = QStringLiteral("invalid value");
        // The broker port has no range check: 0 and 99999 both pass and are sent as they are. It
        // fails only when the text is no number that fits, as when it is empty.
        QTest::newRow("port 0") << "brokerPort"
                                << "0" << ok << "/dbroker_port" << 0LL;
        QTest::newRow("port 99999") << "brokerPort"
                                    << "99999" << ok << "/dbroker_port" << 99999LL;
        QTest::newRow("port empty") << "brokerPort"
                                    << "" << bad << "" << 0LL;
        // Twenty digits, while the largest signed 64-bit number, 9223372036854775807, has
        // nineteen; the text is refused, not cut or wrapped.
        QTest::newRow("port beyond 64 bits") << "brokerPort"
                                             << "99999999999999999999" << bad << "" << 0LL;
        QTest::newRow("period 10") << "brokerFreqSec"
                                   << "10" << ok << "/dbroker_freq_sec" << 10LL;
        // The largest id allowed is 4194303, which is 2 to the power of 22, less one; 4194304
        // below is the first one refused. An empty id is allowed and is sent as 0.
        QTest::newRow("BACnet id 4194303") << "bacnetId"
                                           << "4194303" << ok << "/bacnet/dbacnet_id" << 4194303LL;
        QTest::newRow("BACnet id empty") << "bacnetId"
                                         << "" << ok << "/bacnet/dbacnet_id" << 0LL;
        QTest::newRow("BACnet id 4194304") << "bacnetId"
                                           << "4194304" << bad << "" << 0LL;
        // Leading zeros are refused for the BACnet id and the Modbus address, but accepted for the
        // BACnet port, where 0080 is sent as 80.
        QTest::newRow("BACnet id 007") << "bacnetId"
                                       << "007" << bad << "" << 0LL;
        QTest::newRow("BACnet port 0080") << "bacnetPort"
                                          << "0080" << ok << "/bacnet/dbacnet_port" << 80LL;
        // The BACnet port has to lie within 1 to 65535, unlike the broker port above, and may not
        // be empty.
        QTest::newRow("BACnet port 0") << "bacnetPort"
                                       << "0" << bad << "" << 0LL;
        QTest::newRow("BACnet port 65536") << "bacnetPort"
                                           << "65536" << bad << "" << 0LL;
        QTest::newRow("BACnet port empty") << "bacnetPort"
                                           << "" << bad << "" << 0LL;
        QTest::newRow("Modbus 255") << "modbus"
                                    << "255" << ok << "/dmodbus" << 255LL;
        // Empty means that Modbus is off and is sent as 0, yet a typed 0 is refused; addresses run
        // from 1 to 255.
        QTest::newRow("Modbus empty") << "modbus"
                                      << "" << ok << "/dmodbus" << 0LL;
        QTest::newRow("Modbus 256") << "modbus"
                                    << "256" << bad << "" << 0LL;
        QTest::newRow("Modbus 0") << "modbus"
                                  << "0" << bad << "" << 0LL;
        QTest::newRow("Modbus 007") << "modbus"
                                    << "007" << bad << "" << 0LL;
    }
    void numberChecksAndSaving()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(QString, member);
        QFETCH(qint64, sent);
        // The monitor starts with 3, 9 and 47808, so a 0 in the sent configuration can only come
        // from the cleared field and not from an unchanged default.
        Editor e(configured(
            R"({"dbroker_uri": "mqtt.example.com", "dmodbus": 3, "bacnet": {"dbacnet_id": 9, "dbacnet_port": 47808}})"));
        e.type(field, typed);
        e.configure();
        QCOMPARE(e.message(field), message);
        e.waitForSaveEnd();
        if (message.isEmpty()) {
            QCOMPARE(e.messages.last(), kSaved);
            // The member is a JSON pointer, so "/bacnet/dbacnet_id" reaches into the nested
            // object; at() throws if the save left it out.
            const Json value = e.sentConfiguration().at(Json::json_pointer(member.toStdString()));
            QCOMPARE(value.get<qint64>(), sent);
        } else {
            QCOMPARE(e.messages.last(), kValidation);
            QVERIFY(e.sentConfiguration().is_null());
        }
    }

    void modbusRowsFollowTheAddress()
    {
        Editor e; // the simulated monitor has Modbus off
        QCOMPARE(e.text("modbus"), QString());
        QVERIFY(!e.shown("modbusRate"));
        // The rows go by the number and not by the check: 007 reads as 7 and shows them, though
        // Configure Device would refuse it. A 0 hides them.
        e.type("modbus", QStringLiteral("007"));
        for (const char *row : {"modbusRate", "modbusParity", "aqiStd", "pm25AqiEnabled", "hchoAqiEnabled"})
            QVERIFY2(e.shown(QString::fromLatin1(row)), row);
        e.type("modbus", QStringLiteral("0"));
        QVERIFY(!e.shown("modbusRate") && !e.shown("aqiStd"));
        e.type("modbus", QStringLiteral("5"));
        QCOMPARE(e.shownEntry("aqiStd"), QStringLiteral("US"));
        e.choose("aqiStd", 0);
        QCOMPARE(e.value("aqiStd").toString(), QStringLiteral("cn"));
        e.toggle("co2AqiEnabled");
        QCOMPARE(e.value("co2AqiEnabled").toBool(), false);
        StdoutCapture out;
        e.choose("modbusParity", 1);
        // The capture begins right before the choice, so the exact comparison also shows that
        // nothing else is printed. The text is matched letter for letter as the tool prints it.
        QCOMPARE(out.text(), QStringLiteral("parirty 1\n"));
    }

    void unknownRateStaysAsItCame()
    {
        // 115200 is not one of the drop-down's own entries. It is shown as an entry of the device
        // and must be sent back as the same number, not replaced by the nearest known rate.
        Editor e(configured(R"({"dmodbus": 4, "dmodbus_rate": 115200})"));
        QVERIFY(e.shownEntry("modbusRate").startsWith(QLatin1String("115200")));
        e.configure();
        e.waitForSaveEnd();
        COMPARE_JSON(e.sentConfiguration()["dmodbus_rate"], Json(115200));
    }

    void oldFirmwareDisablesGatedRowsAndKeepsTheirValues()
    {
        Editor e(configured(R"({"dbroker_uri": "b", "dauto_reboot_primary_mqtt": false,
            "dmqtt2nd": {"tls_enable": true, "tls_server_certificate": "not a certificate", "username": "u",
                         "password": "p", "format": 2, "topic_data": "d", "topic_info": "i"}})",
                            QStringLiteral("2.0.7")));
        // Being disabled and carrying a note is not enough: the values below must still be shown,
        // so that the user sees what the monitor holds without being able to change it.
        for (const char *row : {"mqttFormat", "topicData", "topicInfo", "mqttUsername", "mqttPassword",
                                "tlsServerCertificate", "bacnetId", "bacnetPort"}) {
            QVERIFY2(!e.enabled(QString::fromLatin1(row)), row);
            QVERIFY2(e.warned(QString::fromLatin1(row)), row);
        }
        QVERIFY(e.warned("tlsEnable") && e.warned("autoRebootPrimaryMqtt"));
        // The counter-check: rows that any firmware understands carry no note, so the note is not
        // simply shown everywhere.
        QVERIFY(!e.warned("brokerPort") && !e.warned("standby"));
        QCOMPARE(e.text("topicData"), QStringLiteral("d"));
        QCOMPARE(e.value("mqttFormat").toLongLong(), 2);
        QCOMPARE(e.value("autoRebootPrimaryMqtt").toBool(), false);
    }

    void certificateIsStoredTrimmed()
    {
        const QString certificate =
            QStringLiteral("-----BEGIN CERTIFICATE-----\nMIIBszCCAVmgAwIBAgIU\n-----END CERTIFICATE-----");
        Editor e(configured(R"({"dbroker_uri": "b", "dmqtt2nd": {"tls_enable": true}})"));
        // The first 40 characters are the 27 of the BEGIN line, its newline and 12 of the next
        // line, so the END line is missing and the check has to fail.
        e.type("tlsServerCertificate", certificate.left(40));
        e.configure();
        QCOMPARE(e.message("tlsServerCertificate"), QStringLiteral("Invalid certificate"));
        // Blank lines and spaces around the certificate are dropped, while the line breaks inside
        // it stay, since the sent text is compared with the original as a whole.
        e.type("tlsServerCertificate", "\n\n" + certificate + "\n  \n");
        e.configure();
        e.waitForSaveEnd();
        QCOMPARE(e.messages.last(), kSaved);
        QCOMPARE(QString::fromStdString(e.sentConfiguration()["dmqtt2nd"]["tls_server_certificate"].get<std::string>()),
                 certificate);
    }

    void everyMemberFollowsTheFirmware_data()
    {
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<QStringList>("members");
        QTest::newRow("2.2.2") << "2.2.2" << kMembers;
        // Removing names from a copy keeps the order of the rest, so the older firmware is held to
        // the same sequence, less the two members it does not know.
        QStringList older = kMembers;
        older.removeAll(QStringLiteral("preferred_connection"));
        older.removeAll(QStringLiteral("dmqtt2nd"));
        QTest::newRow("2.1.0") << "2.1.0" << older;
    }
    void everyMemberFollowsTheFirmware()
    {
        QFETCH(QString, firmware);
        QFETCH(QStringList, members);
        Editor e(configured(R"({"preferred_connection": 2})", firmware));
        e.type("brokerUri", QStringLiteral(" mqtt.example.com "));
        e.type("brokerPort", QStringLiteral("8883"));
        e.type("brokerFreqSec", QStringLiteral("15"));
        // On 2.1.0 these rows are disabled, and type() fails on a disabled field, so they are
        // filled only where the firmware supports them.
        if (firmware == QLatin1String("2.2.2")) {
            e.choose("mqttFormat", 1);
            e.type("topicData", QStringLiteral("d/{udid}"));
            e.type("topicInfo", QStringLiteral("i/{sn}"));
            // The blanks around the user name are meant to survive: it is sent as " user ",
            // whereas the broker address above is trimmed.
            e.type("mqttUsername", QStringLiteral(" user "));
            e.type("mqttPassword", QStringLiteral("secret"));
        }
        e.type("modbus", QStringLiteral("12"));
        e.choose("modbusRate", 4);
        e.choose("modbusParity", 0);
        e.type("bacnetId", QStringLiteral("1234"));
        // A toggle reverses what the simulator starts with: standby goes from off to true, the
        // automatic restart from on to false.
        e.toggle("standby");
        e.toggle("autoRebootPrimaryMqtt");
        e.configure();
        e.waitForSaveEnd();
        QCOMPARE(e.messages.last(), kSaved);
        QCOMPARE(e.sentMembers(), members);
        const Json sent = e.sentConfiguration();
        COMPARE_JSON(sent["dbroker_uri"], Json("mqtt.example.com"));
        COMPARE_JSON(sent["dbroker_port"], Json(8883));
        COMPARE_JSON(sent["dbroker_freq_sec"], Json(15));
        COMPARE_JSON(sent["dmodbus"], Json(12));
        COMPARE_JSON(sent["dmodbus_rate"], Json(19200));
        COMPARE_JSON(sent["dmodbus_parity"], Json(0));
        COMPARE_JSON(sent["bacnet"], Json::parse(R"({"dbacnet_id":1234,"dbacnet_port":47808})"));
        COMPARE_JSON(sent["dstandby"], Json(true));
        COMPARE_JSON(sent["dauto_reboot_primary_mqtt"], Json(false));
        if (members.contains(QStringLiteral("dmqtt2nd"))) {
            COMPARE_JSON(sent["preferred_connection"], Json(2));
            COMPARE_JSON(sent["dmqtt2nd"], Json::parse(R"({"tls_enable":false,"tls_server_certificate":"",
                "username":" user ","password":"secret","format":2,"topic_data":"d/{udid}","topic_info":"i/{sn}"})"));
        }
    }

    void baselineResets()
    {
        Editor e;
        // Finds the button again at each call instead of keeping a pointer, as the form may have
        // changed between the steps.
        auto button = [&](const char *sensor) { return Tool::find(e.tool->item(sensor), "button", true); };
        // Cancel sends nothing.
        const int before = e.commands.size();
        QMetaObject::invokeMethod(button("reset/tvoc"), "clicked");
        QTRY_VERIFY(e.tool->item("cancelReset/tvoc"));
        e.tool->press("cancelReset/tvoc");
        QTRY_VERIFY(!e.tool->item("resetMessage/tvoc"));
        QCOMPARE(e.commands.size(), before);
        // Confirm: progress, then the check mark; the other button stays usable.
        QMetaObject::invokeMethod(button("reset/co2"), "clicked");
        QTRY_VERIFY(e.tool->item("confirmReset/co2"));
        StdoutCapture out;
        e.tool->press("confirmReset/co2");
        // The state is null while a reset runs, 1 when it succeeded and 0 when it failed; see
        // failedResetSaysErrorAndStaysUsable for the last.
        QVERIFY(e.controller()->co2ResetState().isNull());
        QVERIFY(!e.tool->item("confirmReset/co2")->isEnabled()); // no second reset while one runs
        QTRY_COMPARE(e.controller()->co2ResetState(), QVariant(1));
        QTRY_VERIFY(!e.tool->item("resetMessage/co2"));
        QVERIFY(out.text().contains(QLatin1String("reset co2\n")));
        QVERIFY(e.commands.last().contains(QLatin1String("dco2_cali")));
        // A successful reset keeps its own button disabled, so it cannot be repeated by mistake;
        // the other sensor is not affected.
        QVERIFY(!button("reset/co2")->isEnabled());
        QVERIFY(button("reset/tvoc")->isEnabled());
    }

    void failedResetSaysErrorAndStaysUsable()
    {
        Editor e(faulty(QStringLiteral("refuse:dsgp_reset")));
        QMetaObject::invokeMethod(Tool::find(e.tool->item("reset/tvoc"), "button", true), "clicked");
        QTRY_VERIFY(e.tool->item("confirmReset/tvoc"));
        e.tool->press("confirmReset/tvoc");
        // After a failure the state is 0 and the button is enabled again, so the user can retry,
        // unlike after a success.
        QTRY_COMPARE(e.controller()->tvocResetState(), QVariant(0));
        QCOMPARE(e.messages.last(),
                 QStringLiteral("The baseline reset failed. Please check that the device is online."));
        QTRY_VERIFY(!e.tool->item("resetMessage/tvoc"));
        QVERIFY(Tool::find(e.tool->item("reset/tvoc"), "button", true)->isEnabled());
    }

    // A disabled control does nothing when assistive technology presses it, and says that
    // it is disabled.
    void disabledControlsIgnoreAccessibleActions_data()
    {
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<QByteArray>("dconfig");
        QTest::addColumn<QString>("control"); // kind:name
        const QByteArray broker = R"({"dbroker_uri": "b", "dauto_reboot_primary_mqtt": true})";
        QTest::newRow("secure connection box on 2.0.6") << "2.0.6" << broker << "box:tlsEnable";
        QTest::newRow("auto-restart box on 2.0.6") << "2.0.6" << broker << "box:autoRebootPrimaryMqtt";
        QTest::newRow("preferred connection drop-down on 2.1.2") << "2.1.2" << broker << "combo:preferredConnection";
        QTest::newRow("message format drop-down on 2.2.1") << "2.2.1" << broker << "combo:mqttFormat";
        QTest::newRow("finished baseline reset") << "2.2.2" << broker << "reset:co2";
    }
    void disabledControlsIgnoreAccessibleActions()
    {
        QFETCH(QString, firmware);
        QFETCH(QByteArray, dconfig);
        QFETCH(QString, control);
        Editor e(configured(dconfig.constData(), firmware));
        const QString kind = control.section(u':', 0, 0);
        const QString name = control.section(u':', 1);
        QQuickItem *item = nullptr;
        // This button is disabled only after a reset has finished, so one has to be carried out
        // first; the other controls are disabled by the firmware from the start.
        if (kind == QLatin1String("reset")) {
            item = Tool::find(e.tool->item("reset/co2"), "button", true);
            QMetaObject::invokeMethod(item, "clicked");
            QTRY_VERIFY(e.tool->item("confirmReset/co2"));
            e.tool->press("confirmReset/co2");
            QTRY_COMPARE(e.controller()->co2ResetState(), QVariant(1));
            QTRY_VERIFY(!e.tool->item("confirmReset/co2"));
        } else {
            item = Tool::find(e.field(name), kind.toUtf8().constData(), true);
        }
        QVERIFY2(item, qPrintable(control));
        QVERIFY(!item->isEnabled());
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(item);
        QVERIFY(node);
        QVERIFY(node->state().disabled);
        QVERIFY(!node->state().focusable);
        QVERIFY(node->actionInterface());
        // No action is offered on a disabled control. The actions are still carried out by name
        // below, because a client may ask for one without looking at the list.
        QCOMPARE(node->actionInterface()->actionNames(), QStringList());
        // The state and the count are taken after the preparation, since the reset case has
        // already sent a command of its own by now.
        const SetupState before = e.controller()->state();
        const int sent = e.commands.size();
        for (const QString &action :
             {QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::toggleAction(),
              QAccessibleActionInterface::showMenuAction()})
            node->actionInterface()->doAction(action);
        // And the controller itself refuses a second reset once one has run.
        if (kind == QLatin1String("reset"))
            e.controller()->resetBaseline(QStringLiteral("co2"));
        // An effect that must not happen cannot be waited for, so this leaves time for a command
        // or a popup to turn up before the comparisons.
        QTest::qWait(200);
        QCOMPARE(e.commands.size(), sent);
        QVERIFY(e.controller()->state() == before);
        // The certificate row appears when the secure connection is switched on, so its absence
        // shows that the box did not change.
        QVERIFY(!e.shown("tlsServerCertificate"));
        QVERIFY(!e.tool->item("confirmReset/co2"));
        if (kind == QLatin1String("combo"))
            QVERIFY(!item->property("popup").value<QObject *>()->property("visible").toBool());
    }

    // Every item on the screen tells assistive technology whether it is enabled.
    void accessibleStateFollowsEnabled()
    {
        Editor e(configured(R"({"dbroker_uri": "b", "dmqtt2nd": {"tls_enable": true}})", QStringLiteral("2.0.6")));
        QStringList disabled;
        QStringList wrong;
        std::function<void(QAccessibleInterface *)> walk = [&](QAccessibleInterface *node) {
            // Nodes without a Qt Quick item behind them, such as the window itself, have no
            // enabled state to compare and are passed over, but their children are still visited.
            if (auto *item = qobject_cast<QQuickItem *>(node->object())) {
                if (!item->isEnabled())
                    disabled << node->text(QAccessible::Name);
                // The two are opposites when all is well, so finding them equal means the tree
                // says something else than the item.
                if (node->state().disabled == item->isEnabled())
                    wrong << node->text(QAccessible::Name);
            }
            for (int i = 0; i < node->childCount(); ++i)
                walk(node->child(i));
        };
        walk(QAccessible::queryAccessibleInterface(e.tool->window()));
        // Two rows known to be disabled on 2.0.6 must turn up in the list; otherwise an empty list
        // of errors could also come from a walk that never reached them.
        QVERIFY2(disabled.contains(QStringLiteral("Use a secure connection.")), qPrintable(disabled.join(u',')));
        QVERIFY2(disabled.contains(QStringLiteral("Username")), qPrintable(disabled.join(u',')));
        QCOMPARE(wrong, QStringList());
    }

    void saveReturnsAtOnceWhileBusy()
    {
        Editor e(configured(R"({"dwifi": {"networks": [{"ssid": "Lab", "security": "wep"}]}})"));
        QQuickItem *saveForm = e.tool->item("configureDeviceButton")->parentItem();
        const int shown = e.messages.size();
        // Stands in for a save under way. The same call to save() is made with and without it, so
        // the difference in the field's message comes from the busy flag alone.
        e.controller()->setBusy(true);
        QMetaObject::invokeMethod(saveForm, "save");
        QCOMPARE(e.message("password"), QString()); // not even checked
        QCOMPARE(e.messages.size(), shown);
        QVERIFY(e.controller()->busy());
        e.controller()->setBusy(false);
        QMetaObject::invokeMethod(saveForm, "save");
        QCOMPARE(e.message("password"), QStringLiteral("required"));
    }

    // Fields whose feature the firmware lacks are neither checked nor sent, so an odd value
    // the user cannot change never blocks a save.
    void unsupportedFieldsAreNotChecked_data()
    {
        QTest::addColumn<QByteArray>("dconfig");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("member");
        QTest::newRow("secure connection without certificate")
            << QByteArray(R"({"dbroker_uri": "b", "dmqtt2nd": {"tls_enable": true, "tls_server_certificate": ""}})")
            << "tlsServerCertificate"
            << "dmqtt2nd";
        // The id is one above the highest allowed and the port is below the lowest; firmware with
        // BACnet support would refuse both, as numberChecksAndSaving shows.
        QTest::newRow("BACnet values out of range")
            << QByteArray(R"({"bacnet": {"dbacnet_id": 4194304, "dbacnet_port": 0}})") << "bacnetPort"
            << "bacnet";
    }
    void unsupportedFieldsAreNotChecked()
    {
        QFETCH(QByteArray, dconfig);
        QFETCH(QString, field);
        QFETCH(QString, member);
        Editor e(configured(dconfig.constData(), QStringLiteral("2.0.6")));
        QVERIFY(e.shown(field));
        QVERIFY(!e.enabled(field));
        e.configure();
        e.waitForSaveEnd();
        QCOMPARE(e.messages.last(), kSaved);
        const Json sent = e.loggedConfiguration();
        QVERIFY(sent.is_object());
        // The whole section is left out, so the odd values stay on the monitor as they are.
        QVERIFY(!sent.contains(member.toStdString()));
    }

    void editsSurviveAnotherTab()
    {
        Editor e(configured(R"({"dbroker_uri": "b"})"));
        e.type("deviceName", QStringLiteral("Room 5"));
        e.type("topicData", QStringLiteral("t/{sn}")); // written to the controller only on save
        e.type("ssid", QStringLiteral("Lab"));
        e.choose("security", 0);
        e.toggle("standby");
        // Leaving the tab and coming back must not rebuild the form from the monitor's
        // configuration, or the edits would be lost, including the topic, which the controller has
        // not been given yet.
        e.openTab(0);
        QTRY_VERIFY(e.tool->item("infoPage"));
        e.openTab(1);
        QCOMPARE(e.text("deviceName"), QStringLiteral("Room 5"));
        QCOMPARE(e.text("topicData"), QStringLiteral("t/{sn}"));
        QCOMPARE(e.shownEntry("security"), QStringLiteral("None"));
        QVERIFY(!e.shown("password"));
        e.configure();
        e.waitForSaveEnd();
        QCOMPARE(e.messages.last(), kSaved);
        const Json sent = e.loggedConfiguration();
        COMPARE_JSON(sent["dmqtt2nd"]["topic_data"], Json("t/{sn}"));
        COMPARE_JSON(sent["dstandby"], Json(true));
        COMPARE_JSON(sent["dwifi"]["networks"][0]["security"], Json("none"));
        QCOMPARE(db::getDevice(AppContext::instance().store(), QStringLiteral("SIM00A1B2C3D4E5F6"))->name,
                 QStringLiteral("Room 5"));
    }

    void tabKeepsTheFocusedControlInView()
    {
        Editor e(configured(R"({"dbroker_uri": "b", "dmodbus": 3, "dmqtt2nd": {"tls_enable": true}})"));
        e.input("project")->forceActiveFocus();
        QTRY_VERIFY(e.input("project")->hasActiveFocus());
        qreal furthest = 0;
        for (int i = 0; i < 40; ++i) {
            QTest::keyClick(e.tool->window(), Qt::Key_Tab);
            QQuickItem *focused = e.tool->window()->activeFocusItem();
            // The Tab key also walks through controls outside the form, such as those around it;
            // only items within the scrolling area can be scrolled into view.
            if (!focused || !e.viewport()->isAncestorOf(focused))
                continue;
            // Retried, because the form may need a moment to scroll after the focus has moved.
            QTRY_VERIFY2(
                e.inView(focused),
                qPrintable(
                    QStringLiteral("Tab %1: %2 out of view").arg(i).arg(focused->property("objectName").toString())));
            furthest = std::max(furthest, e.scrolled());
        }
        QVERIFY(furthest > 500); // the walk went far down the form
    }

    void failedCheckScrollsToTheFirstFailingField()
    {
        Editor e(configured(R"({"dbroker_uri": "b"})"));
        e.type("bacnetPort", QStringLiteral("0"));
        e.type("brokerFreqSec", QString());
        e.type("bacnetId", QStringLiteral("1")); // leaves the form scrolled far below the period
        QVERIFY(!e.inView(e.input("brokerFreqSec")));
        e.configure();
        QCOMPARE(e.messages.last(), kValidation);
        QCOMPARE(e.message("bacnetPort"), QStringLiteral("invalid value"));
        // Two fields fail, and the first by position on the form is wanted, not the first one
        // edited: the port was cleared to 0 earlier, but the period stands higher up.
        QTRY_VERIFY(e.inView(e.input("brokerFreqSec")));
        QVERIFY(e.input("brokerFreqSec")->hasActiveFocus());
    }

    void wheelOverAnEmptyCertificateScrollsTheForm()
    {
        Editor e(configured(R"({"dbroker_uri": "b", "dmqtt2nd": {"tls_enable": true}})"));
        QQuickItem *area = e.input("tlsServerCertificate");
        QVERIFY(area);
        // The area has to be on screen, as the wheel event below is delivered to whatever lies
        // under its point in the window.
        QVERIFY(QMetaObject::invokeMethod(e.tool->item("setupForm"), "reveal",
                                          Q_ARG(QVariant, QVariant::fromValue<QObject *>(area))));
        QVERIFY(e.inView(area));
        const qreal before = e.scrolled();
        const QPointF centre = area->mapToScene(QPointF(area->width() / 2, area->height() / 2));
        // An angle of -120 is one notch towards the user, which scrolls down. An empty text area
        // has nothing to scroll itself, so the movement must be passed on to the form.
        QWheelEvent wheel(centre, e.tool->window()->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QGuiApplication::sendEvent(e.tool->window(), &wheel);
        QTRY_VERIFY(e.scrolled() > before);
    }

    void dropDownLabelsFollowTheLanguage()
    {
        Editor e(configured(R"({"dmodbus": 3, "dmodbus_parity": 2, "dmodbus_rate": 115200})"));
        auto english = qScopeGuard([] { I18n::instance()->chooseLanguage(QStringLiteral("en_US")); });
        QCOMPARE(e.shownEntry("modbusParity"), QStringLiteral("Even"));
        // Chosen by hand before the language changes: when the labels are replaced, the choice has
        // to stay on Odd and not fall back to the Even the monitor sent.
        e.choose("modbusParity", 1);
        QCOMPARE(e.shownEntry("modbusRate"), QStringLiteral("115200 (set on the device)"));
        I18n::instance()->chooseLanguage(QStringLiteral("fr_FR"));
        QCOMPARE(e.shownEntry("modbusParity"), QStringLiteral("Impaire"));
        QCOMPARE(e.shownEntry("modbusRate"), QStringLiteral("115200 (réglé sur l'appareil)"));
        QCOMPARE(e.value("modbusParity").toLongLong(), 1);
    }

    // A broker or BACnet section that the monitor sent with a field of the wrong type goes
    // back exactly as it came unless the user changes it; changed, the changed fields go in
    // and what could not be read stays as it came. Its fields are not checked until edited,
    // so what the form could not read never blocks Configure Device.
    void partlyReadSectionsGoBackAsTheyCame_data()
    {
        QTest::addColumn<QByteArray>("loaded"); // the broker section as the monitor sent it
        QTest::addColumn<QString>("edit");      // field typed into, "" for none
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("mqtt"); // as sent; "" for nothing sent
        QTest::addColumn<QByteArray>("bacnet");
        // The message format is the text "2" where a number is expected, which makes the section
        // only partly readable; its other members can still be read.
        const QByteArray mqtt =
            R"({"tls_enable":true,"tls_server_certificate":"-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n","username":"u","password":"p","format":"2","topic_data":"d","topic_info":"i"})";
        const QByteArray bacnet = R"({"dbacnet_id":5,"dbacnet_port":47809.0})";
        QTest::newRow("nothing edited") << mqtt << ""
                                        << "" << mqtt << bacnet;
        QTest::newRow("broker user edited")
            << mqtt << "mqttUsername"
            << "edited"
            << QByteArray(
                   R"({"tls_enable":true,"tls_server_certificate":"-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n","username":"edited","password":"p","format":"2","topic_data":"d","topic_info":"i"})")
            << bacnet;
        // Only the edited id changes. The port keeps its written form 47809.0, since it was not
        // read and so cannot be rewritten as 47809.
        QTest::newRow("BACnet id edited") << mqtt << "bacnetId"
                                          << "6" << mqtt << QByteArray(R"({"dbacnet_id":6,"dbacnet_port":47809.0})");
        const QByteArray numberCertificate = R"({"tls_enable":true,"tls_server_certificate":12345,"username":"u"})";
        QTest::newRow("certificate sent as a number") << numberCertificate << ""
                                                      << "" << numberCertificate << bacnet;
        QTest::newRow("certificate sent as a number, user edited")
            << numberCertificate << "mqttUsername"
            << "edited" << QByteArray(R"({"tls_enable":true,"tls_server_certificate":12345,"username":"edited"})")
            << bacnet;
        // Typing into a field that could not be read makes it an ordinary field again: it is
        // checked, fails, and nothing is sent at all.
        QTest::newRow("certificate sent as a number, then typed wrong")
            << numberCertificate << "tlsServerCertificate"
            << "not a certificate" << QByteArray() << QByteArray();
    }
    void partlyReadSectionsGoBackAsTheyCame()
    {
        QFETCH(QByteArray, loaded);
        QFETCH(QString, edit);
        QFETCH(QString, typed);
        QFETCH(QByteArray, mqtt);
        QFETCH(QByteArray, bacnet);
        Json dconfig = Json::parse(R"({"dbroker_uri": "b"})");
        dconfig["dmqtt2nd"] = Json::parse(loaded.toStdString());
        dconfig["bacnet"] = Json::parse(R"({"dbacnet_id":5,"dbacnet_port":47809.0})");
        Monitor m;
        m.dconfig = dconfig;
        Editor e(m);
        const QString note = QStringLiteral("Some settings of this section could not be read and are kept as they are");
        QCOMPARE(e.tool->text("keptNote/dmqtt2nd"), note);
        QCOMPARE(e.tool->text("keptNote/bacnet"), note);
        // The form shows what could be read.
        QCOMPARE(e.text("mqttUsername"), QStringLiteral("u"));
        QCOMPARE(e.text("bacnetId"), QStringLiteral("5"));
        if (!edit.isEmpty())
            e.type(edit, typed);
        e.configure();
        e.waitForSaveEnd();
        // An empty expected section marks the row in which the check stops the save, so here the
        // log must hold no configuration.
        if (mqtt.isEmpty()) {
            QCOMPARE(e.messages.last(), kValidation);
            QCOMPARE(e.message(QStringLiteral("tlsServerCertificate")), QStringLiteral("Invalid certificate"));
            QVERIFY(e.loggedConfiguration().is_null());
            return;
        }
        QCOMPARE(e.messages.last(), kSaved);
        const Json sent = e.loggedConfiguration();
        // Compared as text, because equality of values would take 47809.0 and 47809 as the same
        // and would not see a change in the order of members.
        QCOMPARE(QString::fromStdString(json::compact(sent["dmqtt2nd"])), QString::fromUtf8(mqtt));
        QCOMPARE(QString::fromStdString(json::compact(sent["bacnet"])), QString::fromUtf8(bacnet));
    }

    // The error view says in the user's language what went wrong, with the failure's own
    // text under it, and whether the result is still awaited.
    void diagnosticsErrorView_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("polls");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<bool>("waiting");
        QTest::addColumn<QString>("end");
        // The failed start shows the error view at once, while polling goes on for a result that
        // never comes; the state at the end is therefore still "error", from the time-out.
        QTest::newRow("failed start, polling goes on")
            << "en_US"
            << "status500:autotest" << 2
            << "The device did not confirm the start of the test. Still waiting for its result…"
            << "The monitor answered with HTTP status 500" << true << "error"; // it never began: time-out
        // With a result due only after 100 polls the run ends first, without one. The title is
        // translated, while the failure's own text beneath stays as it is.
        QTest::newRow("no result, French") << "fr_FR"
                                           << "" << 100 << "Le test réseau n'a pas pu aboutir."
                                           << "Exception: timeout" << false << "error";
    }
    void diagnosticsErrorView()
    {
        QFETCH(QString, language);
        QFETCH(QString, fault);
        QFETCH(int, polls);
        QFETCH(QString, title);
        QFETCH(QString, detail);
        QFETCH(bool, waiting);
        QFETCH(QString, end);
        Monitor m;
        m.fault = fault;
        m.diagnosticPolls = polls;
        Editor e(m);
        // Runs however the test ends, so a failed check does not leave French or the short poll
        // period to the next test.
        auto restore = qScopeGuard([] {
            I18n::instance()->chooseLanguage(QStringLiteral("en_US"));
            DiagnoseController::setPollPeriodForTests(2000ms);
        });
        DiagnoseController::setPollPeriodForTests(10ms);
        I18n::instance()->chooseLanguage(language);
        e.openTab(2);
        QTRY_VERIFY(e.tool->item("startTestButton"));
        auto *controller = e.tool->item("diagnosePage")->findChild<DiagnoseController *>();
        QStringList seen; // title | detail | still waiting, each time the error view shows
        // The view is read at each change, because what it shows while still waiting is replaced
        // later; looking only at the end would miss the first state.
        connect(controller, &DiagnoseController::changed, this, [&] {
            if (controller->status() == QLatin1String("error"))
                seen << e.tool->text("diagnoseErrorTitle") + u'|' + e.tool->text("diagnoseErrorText") + u'|' +
                            (e.tool->item("diagnoseStillWaiting") ? u'y' : u'n');
        });
        e.tool->press("startTestButton");
        // The run ends only when the polling does (a failed start shows "error" at once).
        QTRY_VERIFY_WITH_TIMEOUT(controller->status() != QLatin1String("pending") && !controller->waiting(), 5000);
        QCOMPARE(controller->status(), end);

        // Only the first error view is compared. value(0) gives an empty text when the view never
        // appeared, so the comparison fails instead of reading past the list.
        QCOMPARE(seen.value(0), title + u'|' + detail + u'|' + (waiting ? u'y' : u'n'));
    }
};

QTEST_MAIN(TestSetup)
#include "test_setup.moc"
