// Every screen and dialog, opened as a user opens it, in each language and at the two window
// sizes the tool is used at, checked for what a person would see wrong: controls drawn over
// each other, something outside its dialog or the window, a text that does not fit, a raised
// surface left blank by the renderer. CTest runs it under each renderer.

#include "configure/setup_controller.h"
#include "db/settings.h"
#include "connect/connect_controller.h"
#include "connect/next_monitor_controller.h"
#include "fake_keyring.h"
#include "history/commissioning_log.h"
#include "history/history_controller.h"
#include "history/site_folder.h"
#include "history/site_share.h"
#include "layout_check.h"
#include "plans/plan_store.h"
#include "plans/plans_controller.h"
#include "profiles/profile_store.h"
#include "session/app_context.h"
#include "session/i18n.h"
#include "session/profile_services.h"
#include "session/site_run_services.h"
#include "site_colleague.h"
#include "tool.h"

#include <QAccessible>
#include <QDir>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QSGRendererInterface>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

// A QML module linked statically reaches the engine only when its plugin is named in the
// executable. Without this line the linker may drop the plugin and the tool's QML types would not
// be found.
Q_IMPORT_QML_PLUGIN(BrvPlugin)

namespace {

// The one profile each Site starts with, and the source of the numbers the tests expect. Monitor n
// gets the sequence's first value plus n - 1 steps: monitor 1 is named "Level 2 - 1", with Modbus
// address 10 and BACnet instance 5000; monitor 2 would get 11 and 5001.
profiles::Profile levelTwo()
{
    profiles::Profile p;
    p.name = QStringLiteral("Level 2");
    // The keys are the names of the form's fields, the same ones fieldText() and setField() look
    // up behind "setup/". The duplicate warning types this project again, so a change here must be
    // made there too.
    p.values = {{"project", QStringLiteral("Tower B")},
                {"ssid", QStringLiteral("site-net")},
                {"security", QStringLiteral("wpa2_psk")}};
    p.numbering.deviceName = QStringLiteral("Level 2 - {n}");
    p.numbering.modbus = profiles::Sequence{10, 1};
    p.numbering.bacnetId = profiles::Sequence{5000, 1};
    return p;
}

// A plan of the site, attached to "Level 2", with a row in each status; the room names are
// long, as integrators write them.
const QByteArray kLayoutPlan = "name;modbus_address;bacnet_instance;wifi_ip;mac;room type\n"
                               "Level 2 - Room 201 (north-east corner office);21;2001;;0A0B0C000002;office\n"
                               "Level 2 - Room 202;22;2002;;;meeting room, twelve seats\n"
                               "Level 2 - Room 203;23;2003;;;office\n"
                               "Level 2 - Room 204;24;2004;;;store\n";

// Rows a report refuses, one reason each.
const QByteArray kRefusedPlan = "name;modbus_address;bacnet_instance;wifi_ip;mac\n"
                                "Level 2 - Room 201;21;2001;;\n"
                                "Level 2 - Room 202;300;2002;;\n"
                                ";23;2003;;\n"
                                "Level 2 - Room 204;21;2004;;\n"
                                "Level 2 - Room 205;25;2005;10.0.0.5;\n"
                                "Level 2 - Room 206;26;2006;;A1B2\n";

// Rows 6 to 8 of the plan as a team shares it: more rows than one computer writes.
const QByteArray kTeamRows = "Level 2 - Room 205 (south stair landing);25;2005;;;corridor\n"
                             "Level 2 - Room 206;26;2006;;;office\n"
                             "Level 2 - Room 207;27;2007;;;office\n";

// The plan's rows as this computer's colleagues hold them in the site folder: Ben wrote row 6
// and took row 7.
QString shareWithTheTeam(const QString &dir)
{
    const QString folder = QDir(dir).filePath(QStringLiteral("site"));
    QDir().mkpath(folder);
    colleagueWrites(folder, QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"), QStringLiteral("laptop-ben"),
                    QStringLiteral("tower-b-level-2.plan.csv"),
                    {{QStringLiteral("SIMLAYOUT8"), 2050, 6, false, QStringLiteral("Level 2 - Room 205")},
                     {QString(), 0, 7, true}});
    // The folder goes both into the settings and to the share that is already running. The tool is
    // started before this is called, so the share has to be given the folder directly.
    settings::setSiteFolder(AppContext::instance().store(), folder);
    AppContext::instance().siteShare().setFolder(folder);
    return folder;
}

// Puts the plan into the store of the running tool, so a Site must exist first. It is called once
// per Site, because other steps refer to the plan as id 1. The rows in moreRows are appended as
// they are, which works because kLayoutPlan ends with a line break.
void seedPlan(const QByteArray &moreRows = {})
{
    BoxStore &store = AppContext::instance().store();
    plans::PlanStore::init(store);
    // Both std::get calls throw if the text was not read or imported as a plan, so a broken
    // fixture stops here and not later as a screen with missing rows.
    auto table = plans::readCsv(kLayoutPlan + moreRows);
    plans::Plan plan = std::get<plans::Import>(plans::importPlan(std::get<plans::CsvTable>(table), {}, {})).plan;
    plan.name = QStringLiteral("tower-b-level-2.csv");
    // The id of the first profile added to a new store, which is the "Level 2" the Site
    // constructor adds.
    plan.profileId = 1;
    plan.profileName = QStringLiteral("Level 2");
    plan.importedAt = QDateTime::currentDateTime();
    plan.rows[0].status = plans::Status::Written;
    plan.rows[0].written = plans::Written{QDateTime::currentDateTime(), QStringLiteral("SIMLAYOUT1"),
                                          QStringLiteral("MR-410"), QStringLiteral("MR410-2026-000001")};
    plan.rows[1].status = plans::Status::Failed;
    plan.rows[1].failure = QStringLiteral("The monitor did not answer in time.");
    plan.rows[3].status = plans::Status::Skipped;
    plans::PlanStore(store).add(plan);
}

// Null as long as the plans page is not open, so callers take the route first and then wait for a
// result that is not null. The controller belongs to the page and should be fetched again after
// the page has changed.
PlansController *plansController(Tool &tool)
{
    QQuickItem *page = tool.item("plansPage");
    return page ? page->findChild<PlansController *>(QStringLiteral("plansController")) : nullptr;
}

// A tool with developer mode on, the profile "Level 2" and the review before writing, beside a
// simulated monitor that can be swapped for the next one on the same port.
struct Site {
    // Declared first so that it is destroyed last: the tool and the simulated monitor are gone
    // before their directory is removed.
    QTemporaryDir dir;
    // Chosen once and kept for the whole Site. Until monitor() listens on it nothing simulated
    // answers there, which is what the checklist screens rely on, and each later monitor takes the
    // same port so the tool finds it at the same address.
    quint16 port = closedPort();
    std::unique_ptr<SimServer> sim;
    std::unique_ptr<Tool> tool;
    QStringList messages;

    Site(bool agreed, const QString &language, QSize size)
    {
        // Settings, profiles and the secret store are all in place before the tool is built, so it
        // starts with them as it would on a computer already in use.
        seedSettings(dir.path(), agreed, language, true);
        {
            // The inner braces matter: this store is closed before the tool starts on the same
            // directory.
            BoxStore store(dir.path());
            ProfileStore profiles(store);
            profiles.setReviewEnabled(true);
            profiles.add(levelTwo());
        }
        // Secrets stay in memory, so the tests neither need nor touch the keyring of the desktop
        // they run on. The keyring screen puts its own store in place of this one.
        profile_services::setSecretStore(std::make_unique<MemorySecretStore>());
        tool = std::make_unique<Tool>(dir.path(), port);
        // The connection has no receiver object, so Qt does not end it when the Site goes. The
        // destructor has to do that, or the next message would be written into a list that no
        // longer exists.
        QObject::connect(AppController::instance(), &AppController::message,
                         [this](const QString &text) { messages << text; });
        tool->window()->resize(size);
        tool->window()->requestActivate();
    }
    // Undoes what outlives a Site, in an order that matters: message listeners first, then
    // language and export directories, then a keyring wait still open, then the tool, and last the
    // secret store the tool was using.
    ~Site()
    {
        QObject::disconnect(AppController::instance(), &AppController::message, nullptr, nullptr);
        // The language is held by an object shared by the whole process, so it is put back for
        // whichever test runs next.
        I18n::instance()->chooseLanguage(QStringLiteral("en_US"));
        PlansController::setExportDirectoryForTests(std::nullopt);
        HistoryController::setDownloadsDirectoryForTests(std::nullopt);
        // A wait on a locked keyring ends with its tool, while the store it saves into is open.
        if (profile_services::secretPrompt().asking()) {
            // Cancelling is not finished when the call returns, so the event loop runs until the
            // prompt stops asking, for at most 100 times 20 ms, about two seconds. Then the
            // teardown goes on in either case.
            profile_services::secretPrompt().cancel();
            for (int i = 0; i < 100 && profile_services::secretPrompt().asking(); ++i)
                QTest::qWait(20);
        }
        // The tool goes before the secret store is taken away, so nothing of the tool is left that
        // could still ask for a secret.
        tool.reset();
        profile_services::setSecretStore(nullptr);
    }
    QStringList commands; // what the monitors received, in order
    // Gives an empty text when the field or its input does not exist yet, so it can be polled by
    // QTRY_COMPARE while the form is still being built.
    QString fieldText(const char *name) const
    {
        QQuickItem *f = tool->item((QByteArray("setup/") + name).constData());
        QQuickItem *i = f ? Tool::find(f, "input", true) : nullptr;
        return i ? i->property("text").toString() : QString();
    }
    // Puts a monitor with this identity on the Site's port in place of the one before. The QVERIFY
    // inside returns from this function only, so a failure here does not stop the caller, which
    // has to look at QTest::currentTestFailed().
    void monitor(const QString &udid)
    {
        // The old monitor must be gone before the new one listens, because both use the same port.
        sim.reset();
        SimOptions options;
        options.identity = defaultSimIdentity();
        options.identity["dudid"] = json::toStd(udid);
        options.secret = *testDeployment().link;
        sim = std::make_unique<SimServer>(std::move(options));
        QVERIFY(sim->listen(QHostAddress::LocalHost, port));
        // The list is kept when monitors are swapped, so tests compare it with a copy taken
        // earlier and do not expect it to be empty.
        QObject::connect(sim.get(), &SimServer::commandReceived, [this](const QString &c) { commands << c; });
    }
    // Goes from the prompt to the configure form of a new monitor. It can be called again after
    // writeFirst(), which ends at the prompt, and it waits for the prompt's button before
    // connecting.
    void openForm(const QString &udid)
    {
        monitor(udid);
        QTRY_VERIFY(tool->item("configureButton"));
        tool->connectMonitor();
        // Emits the tab's clicked signal directly, so this step does not depend on where the tab
        // is drawn at the current size and language.
        QMetaObject::invokeMethod(tool->item("tab1"), "clicked");
        QTRY_VERIFY(tool->item("configureDeviceButton"));
    }
    // Needs the form open and the profile's next number at 1, since it waits for the name "Level 2
    // - 1". After a first write the next number has moved on, so the screens that come later
    // choose the profile by hand instead.
    void applyProfile()
    {
        tool->press("applyProfileButton");
        QTRY_VERIFY(tool->item("applyProfile/Level 2"));
        QMetaObject::invokeMethod(tool->item("applyProfile/Level 2"), "clicked");
        QTRY_VERIFY(tool->item("setup/deviceName"));
        // The name in the field is the sign that the profile has been filled in. Pressing
        // Configure Device before that would review the monitor's old values.
        QTRY_COMPARE(Tool::find(tool->item("setup/deviceName"), "input", true)->property("text").toString(),
                     QStringLiteral("Level 2 - 1"));
        QTRY_VERIFY(tool->item("configureDeviceButton"));
    }
    // Writes monitor SIMLAYOUT1 from the profile, through the review, and comes back to the
    // prompt, where `offer` shows.
    void writeFirst(const char *offer = "waitNextButton")
    {
        // The whole way of a first write: connect, fill from the profile, confirm the review. It
        // leaves a record of SIMLAYOUT1 in the history and uses up number 1 of the profile, and
        // several screens start from that state.
        openForm(QStringLiteral("SIMLAYOUT1"));
        applyProfile();
        tool->press("configureDeviceButton");
        QTRY_VERIFY(tool->item("confirmReview"));
        tool->press("confirmReview");
        // The write is an exchange with the monitor and then a return to the prompt, so it is
        // given 15 seconds and not the five that QTRY_VERIFY allows by itself.
        QTRY_VERIFY_WITH_TIMEOUT(tool->item(offer), 15000);
    }
    // The profile's Modbus numbering from `start`, and its next number.
    void renumber(int64_t start, int64_t next) const
    {
        ProfileStore store = profile_services::profileStore();
        // The first entry is the profile the Site was started with. The change is made on a copy
        // and put back under the same id, and it must happen before the form applies the profile.
        // Start 255 with next 2 makes the coming address 256.
        ProfileStore::Entry e = store.list().at(0);
        e.profile.numbering.modbus = profiles::Sequence{start, 1};
        e.profile.numbering.next = next;
        store.put(e.id, e.profile);
    }
    // Sets the text as a property and not by key presses, so focus and cursor play no part. When
    // the field is missing the failure names it, but the caller goes on.
    void setField(const char *name, const QString &text) const
    {
        QQuickItem *f = tool->item((QByteArray("setup/") + name).constData());
        QQuickItem *i = f ? Tool::find(f, "input", true) : nullptr;
        QVERIFY2(i, name);
        i->setProperty("text", text);
    }
    void route(const char *name) const
    {
        QMetaObject::invokeMethod(tool->window(), "openRoute", Q_ARG(QString, QString::fromLatin1(name)));
    }
    // Shows what a change of size or language has made: laid out and drawn.
    void settle() const
    {
        // The stack is busy while one page replaces another. Measured then, the two pages would be
        // seen over each other and reported as faults.
        QTRY_VERIFY(!tool->object("stack")->property("busy").toBool());
        QQuickWindow *w = tool->window();
        // A window that is not exposed does not draw, and both the layout check and the captured
        // picture need a drawn frame.
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // Dialogs and the menu grow or slide in over a few frames.
        for (int frame = 0; frame < 4; ++frame) {
            // Asks for a new frame each round, even if nothing changed, and waits: four rounds of
            // 100 ms give the animations about 400 ms to end.
            w->update();
            QTest::qWait(100);
        }
    }
};

// Opens `screen` as a user would, in the tool of `site`.
void open(Site &site, const QString &screen)
{
    // The branches use the names listed in screen_data() and dialogKeys_data(). A name without a
    // branch opens nothing and reports nothing, so the prompt would be checked in its place; add
    // the branch together with the row. A failed wait returns from here only, and the tests check
    // for that after the call.
    Tool &tool = *site.tool;
    if (screen == QLatin1String("agreement")) {
        QTRY_VERIFY(tool.item("acceptButton"));
    } else if (screen == QLatin1String("prompt")) {
        QTRY_VERIFY(tool.item("configureButton"));
    } else if (screen == QLatin1String("checklist")) {
        // No monitor has been put on the port, so the attempt to connect fails and the advice
        // appears.
        tool.press("configureButton");
        QTRY_VERIFY_WITH_TIMEOUT(tool.item("checklistAdvice"), 15000);
    } else if (screen == QLatin1String("checklist and next monitor")) {
        site.writeFirst();
        // Taking the monitor away after the write makes the port silent again. The checklist then
        // shows together with the offer to wait for the next monitor, which exists only after a
        // write from a profile or plan.
        site.sim.reset();
        tool.press("configureButton");
        QTRY_VERIFY_WITH_TIMEOUT(tool.item("checklistAdvice"), 15000);
        QVERIFY(tool.item("waitNextButton"));
    } else if (screen == QLatin1String("next monitor cannot be numbered")) {
        // Monitor 1 still gets 255 and can be written; the one after it would need 255 + 1 = 256.
        // The offer is therefore shown without its wait button.
        site.renumber(255, 1);
        site.writeFirst("nextMonitorOffer");
        QVERIFY(!tool.item("waitNextButton"));
    } else if (screen == QLatin1String("next monitor of a shared plan")) {
        // A monitor written from the plan, whose rows the team holds in part.
        seedPlan(kTeamRows);
        shareWithTheTeam(site.dir.path());
        // The share reads its folder on its own time. Without this wait the plan could be applied
        // before the tool knows which rows the team holds.
        QTRY_VERIFY(AppContext::instance().siteShare().reads() > 0);
        // A monitor the plan names nowhere: it takes the first row left.
        site.monitor(QStringLiteral("SIMLAYOUT2"));
        Json id = site.sim->identity();
        id["dmac"] = "0a:0b:0c:00:00:09";
        site.sim->setIdentity(id);
        QTRY_VERIFY(tool.item("configureButton"));
        tool.connectMonitor();
        QMetaObject::invokeMethod(tool.item("tab1"), "clicked");
        QTRY_VERIFY(tool.item("configureDeviceButton"));
        tool.press("applyPlanButton");
        QTRY_VERIFY(tool.item("applyPlan/tower-b-level-2.csv"));
        QMetaObject::invokeMethod(tool.item("applyPlan/tower-b-level-2.csv"), "clicked");
        QTRY_VERIFY(tool.item("planRowNote"));
        QTRY_VERIFY(tool.item("configureDeviceButton"));
        tool.press("configureDeviceButton");
        QTRY_VERIFY(tool.item("confirmReview"));
        tool.press("confirmReview");
        QTRY_VERIFY_WITH_TIMEOUT(tool.item("waitNextButton"), 15000);
        auto *next = tool.window()->findChild<NextMonitorController *>(QStringLiteral("nextMonitorController"));
        QVERIFY(next);
        QTRY_COMPARE(next->teamRows(), 2);
    } else if (screen == QLatin1String("report with the team")) {
        // The report's message, in a site shared with a colleague who wrote a monitor.
        site.writeFirst();
        shareWithTheTeam(site.dir.path());
        HistoryController::setDownloadsDirectoryForTests(site.dir.filePath(QStringLiteral("Download")));
        site.route("/history");
        QTRY_VERIFY(tool.item("openRecord"));
        auto *history = tool.object("historyPage")->findChild<HistoryController *>(QStringLiteral("historyController"));
        QVERIFY(history);
        history->selectedAllDevice();
        // Writing the monitor may have left messages of its own. With the list emptied, the wait
        // below can end only on a message that came after the export was started.
        site.messages.clear();
        history->exportReport();
        QTRY_VERIFY(!site.messages.isEmpty());
    } else if (screen == QLatin1String("menu")) {
        tool.press("drawerButton");
        QTRY_VERIFY(tool.item("drawerEntry/settings"));
        QTest::qWait(400); // the drawer slides in
    } else if (screen == QLatin1String("device details")) {
        site.monitor(QStringLiteral("SIMLAYOUT1"));
        tool.connectMonitor();
    } else if (screen == QLatin1String("configure form")) {
        site.openForm(QStringLiteral("SIMLAYOUT1"));
    } else if (screen == QLatin1String("save as profile")) {
        site.openForm(QStringLiteral("SIMLAYOUT1"));
        tool.press("saveAsProfileButton");
        QTRY_VERIFY(tool.item("profileNameField"));
    } else if (screen == QLatin1String("keyring wait")) {
        // Save as profile with a password, the desktop's keyring locked and its window unanswered.
        auto keyring = std::make_shared<FakeKeyring>();
        keyring->locked = true;
        // The store is replaced before the profile is saved, and it is given the prompt shared by
        // the whole process. That is the prompt ~Site() looks at when it cancels the wait this
        // screen leaves open.
        profile_services::setSecretStore(std::make_unique<KeychainSecretStore>(
            keyring, profile_services::secretPrompt(), std::chrono::milliseconds(20)));
        site.openForm(QStringLiteral("SIMLAYOUT1"));
        // The password is what makes the save go to the keyring. It is set in the editor's state
        // directly, since typing it is not what this screen is about.
        tool.editor()->state().password = QStringLiteral("wifi-pass");
        tool.press("saveAsProfileButton");
        QTRY_VERIFY(tool.item("profileNameField"));
        tool.item("profileNameField")->setProperty("text", QStringLiteral("Office"));
        tool.press("confirmSaveProfile");
        QTRY_VERIFY(tool.item("cancelKeyringWait"));
    } else if (screen == QLatin1String("choose a profile")) {
        site.openForm(QStringLiteral("SIMLAYOUT1"));
        tool.press("applyProfileButton");
        QTRY_VERIFY(tool.item("applyProfile/Level 2"));
    } else if (screen == QLatin1String("monitor written before") || screen == QLatin1String("numbering out of range")) {
        // The profile's notice on the form, with its choices or its Close button.
        const bool written = screen == QLatin1String("monitor written before");
        // Two ways to the same kind of notice: a monitor that already has a number from this
        // profile, or a profile whose next number cannot be used. The first offers choices and the
        // second only a Close button, so the control waited for differs.
        if (written)
            site.writeFirst();
        else
            site.renumber(255, 2); // monitor 2's Modbus address would be 256
        // The same identity as in writeFirst(), which is how the profile recognises the monitor in
        // the first case.
        site.openForm(QStringLiteral("SIMLAYOUT1"));
        tool.press("applyProfileButton");
        QTRY_VERIFY(tool.item("applyProfile/Level 2"));
        QMetaObject::invokeMethod(tool.item("applyProfile/Level 2"), "clicked");
        QTRY_VERIFY(tool.item(written ? "writeAgainButton" : "closeFillNotice"));
    } else if (screen == QLatin1String("review")) {
        site.openForm(QStringLiteral("SIMLAYOUT1"));
        site.applyProfile();
        tool.press("configureDeviceButton");
        QTRY_VERIFY(tool.item("confirmReview"));
    } else if (screen == QLatin1String("duplicate warning")) {
        site.writeFirst();
        // Another identity with the values of the first one: SIMLAYOUT1 was written in project
        // "Tower B" with BACnet instance 5000, the first of the sequence. Typing both on
        // SIMLAYOUT2 makes the two clash.
        site.openForm(QStringLiteral("SIMLAYOUT2"));
        site.setField("project", QStringLiteral("Tower B"));
        site.setField("bacnetId", QStringLiteral("5000"));
        tool.press("configureDeviceButton");
        QTRY_VERIFY(tool.item("goOnDuplicates"));
    } else if (screen == QLatin1String("baseline reset")) {
        site.openForm(QStringLiteral("SIMLAYOUT1"));
        QQuickItem *reset = tool.item("reset/co2");
        QVERIFY(reset);
        QMetaObject::invokeMethod(Tool::find(reset, "button", true), "clicked");
        QTRY_VERIFY(tool.item("confirmReset/co2"));
    } else if (screen == QLatin1String("diagnostics")) {
        site.monitor(QStringLiteral("SIMLAYOUT1"));
        tool.connectMonitor();
        QMetaObject::invokeMethod(tool.item("tab2"), "clicked");
        QTRY_VERIFY(tool.item("startTestButton"));
    } else if (screen == QLatin1String("profiles")) {
        site.route("/profiles");
        QTRY_VERIFY(tool.item("profilesPage"));
    } else if (screen == QLatin1String("numbering") || screen == QLatin1String("rename profile") ||
               screen == QLatin1String("delete profile") || screen == QLatin1String("export profile")) {
        site.route("/profiles");
        // The first word of the screen's name is also the start of the button's name: "rename
        // profile" gives "rename", and so the button "rename/Level 2".
        const QString action = screen.section(u' ', 0, 0);
        // Kept in a variable because the wait and the press both use a pointer into it; a
        // temporary would be gone after the first statement.
        const QByteArray button = (action + QStringLiteral("/Level 2")).toUtf8();
        QTRY_VERIFY(tool.item(button.constData()));
        tool.press(button.constData());
        // Whatever is not numbering, rename or delete is taken for the export, so another action
        // needs its own case here as well as in the condition above.
        const char *opened = action == QLatin1String("numbering") ? "saveNumbering"
                             : action == QLatin1String("rename")  ? "confirmRename"
                             : action == QLatin1String("delete")  ? "confirmDelete"
                                                                  : "confirmExport";
        QTRY_VERIFY(tool.item(opened));
    } else if (screen == QLatin1String("history") || screen == QLatin1String("record") ||
               screen == QLatin1String("record from a plan")) {
        site.writeFirst();
        if (screen == QLatin1String("record from a plan")) {
            // The record of a write from the plan's second row (the longest name).
            seedPlan();
            commissioning::Log &log = AppContext::instance().commissioning();
            // The log has to be ready before its store is read, or the record of the write just
            // made might not be found.
            QVERIFY(log.waitReady());
            auto record = commissioning::get(log.store(), QStringLiteral("SIMLAYOUT1"));
            QVERIFY(record);
            // The monitor was written from the profile, so its record is tied to the plan by hand:
            // plan 1 is the one just seeded, and 2 is the line of the file, the first after the
            // heading.
            record->planId = 1;
            record->planRow = 2;
            log.record(*record);
        }
        site.route("/history");
        QTRY_VERIFY(tool.item("openRecord"));
        if (screen != QLatin1String("history")) {
            tool.press("openRecord");
            QTRY_VERIFY(tool.item("recordRows"));
        }
    } else if (screen == QLatin1String("plans") || screen == QLatin1String("edit plan row") ||
               screen == QLatin1String("as-built exported")) {
        seedPlan();
        // The as-built file goes into the Site's temporary directory, not into a folder of the
        // person running the tests. The destructor takes this setting back.
        PlansController::setExportDirectoryForTests(site.dir.path());
        site.route("/plans");
        QTRY_VERIFY(tool.item("planRow/5"));
        if (screen == QLatin1String("edit plan row")) {
            tool.press("editRow/3");
            QTRY_VERIFY(tool.item("savePlanRow"));
        } else if (screen == QLatin1String("as-built exported")) {
            tool.press("exportAsBuiltButton");
            QTRY_VERIFY(!site.messages.isEmpty());
        }
    } else if (screen == QLatin1String("share site")) {
        seedPlan();
        site.route("/plans");
        QTRY_VERIFY(tool.item("planRow/5"));
        tool.press("shareSiteButton");
        QTRY_VERIFY(tool.item("siteShareAccept"));
    } else if (screen == QLatin1String("site conflict")) {
        // Shared with two colleagues whose computers gave one BACnet instance to two monitors,
        // and wrote and took rows of the plan: one row taken by both, one taken by Chloe and
        // written by Ben.
        seedPlan();
        const QString folder = site.dir.filePath(QStringLiteral("site"));
        QVERIFY(QDir().mkpath(folder));
        const QString plan = QStringLiteral("tower-b-level-2.plan.csv");
        const QString name = QStringLiteral("Level 2 - Meeting room north ");
        colleagueWrites(folder, QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"), QStringLiteral("laptop-ben"), plan,
                        {{QStringLiteral("SIMLAYOUT8"), 2050, 5, false, name + u'8'}, {QString(), 0, 4, true},
                         {QStringLiteral("SIMLAYOUT7"), 2051, 3, false, name + u'7'}});
        colleagueWrites(folder, QStringLiteral("cccccccccccccccccccccccccccccccc"), QStringLiteral("laptop-chloe"),
                        plan,
                        {{QStringLiteral("SIMLAYOUT9"), 2050, 0, false, name + u'9'}, {QString(), 0, 4, true},
                         {QString(), 0, 3, true}});
        settings::setSiteFolder(AppContext::instance().store(), folder);
        AppContext::instance().siteShare().setFolder(folder);
        site.route("/plans");
        QTRY_VERIFY(tool.item("planRow/5"));
        QTRY_VERIFY(tool.item("siteConflict"));
    } else if (screen == QLatin1String("site folder out of reach")) {
        seedPlan();
        site::Share &share = AppContext::instance().siteShare();
        // Neither this folder nor its parent is ever created, so the share cannot reach it, like a
        // network drive that is not mounted.
        share.resumeFolder(site.dir.filePath(QStringLiteral("mounted-later/site")));
        site::Entry claim; // a row taken meanwhile waits for the folder
        claim.kind = site::Entry::Kind::Claim;
        claim.at = QDateTime::currentDateTimeUtc();
        // The name the plan goes by in the site folder, with ".plan.csv" at the end; the plan in
        // the store is called "tower-b-level-2.csv". Entries are written with the shared name here
        // and in each of the colleagues' files.
        claim.plan = QStringLiteral("tower-b-level-2.plan.csv");
        claim.row = 4;
        share.append(claim);
        site.route("/plans");
        QTRY_VERIFY(tool.item("planRow/5"));
        QTRY_VERIFY(tool.item("siteUnreachable"));
    } else if (screen == QLatin1String("plan import report") || screen == QLatin1String("plan file refused")) {
        site.route("/plans");
        QTRY_VERIFY(plansController(tool));
        const QString path = site.dir.filePath(QStringLiteral("level-2-plan.csv"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The second file begins like a ZIP archive, as a spreadsheet does, and is not text. Its
        // length is given because it holds zero bytes: without the 6, QByteArray would stop at the
        // first zero and keep only four bytes.
        f.write(screen == QLatin1String("plan import report") ? kRefusedPlan : QByteArray("PK\x03\x04\0\0", 6));
        // Closed before the import so that all bytes are on disk when the controller opens the
        // file by its path.
        f.close();
        QMetaObject::invokeMethod(plansController(tool), "importFile", Q_ARG(QUrl, QUrl::fromLocalFile(path)),
                                  Q_ARG(int, 0));
        QTRY_VERIFY(tool.item(screen == QLatin1String("plan import report") ? "acceptPlanImport"
                                                                           : "closePlanImportProblem"));
    } else if (screen == QLatin1String("choose a plan")) {
        seedPlan();
        site.openForm(QStringLiteral("SIMLAYOUT1"));
        tool.press("applyPlanButton");
        QTRY_VERIFY(tool.item("applyPlan/tower-b-level-2.csv"));
    } else if (screen.startsWith(QLatin1String("site run"))) {
        // The run joins by hand here: the monitor on the address is the one in range.
        if (screen == QLatin1String("site run review of a profile")) {
            // A run started from a profile needs neither plan nor monitor, so this screen leaves
            // before any of that is set up.
            site.route("/profiles");
            QTRY_VERIFY(tool.item("siterun/Level 2"));
            tool.press("siterun/Level 2");
            QTRY_VERIFY(tool.item("siteRunConfirm"));
            return;
        }
        seedPlan();
        const bool forTeam = screen == QLatin1String("site run skipped for the team");
        if (screen == QLatin1String("site run review in a shared site") || forTeam) {
            // A colleague took one of the two rows left: the review says what the team holds.
            // Skipped for the team: that row names the monitor in range.
            if (forTeam) {
                // The variable hides the namespace of the same name, yet "plans::Row" below still
                // compiles, because a name in front of "::" is looked up among namespaces and
                // types only.
                plans::PlanStore plans(AppContext::instance().store());
                plans::Row r = plans.get(1)->rows.at(2);
                // The address of the monitor set up further down, written without colons. The
                // monitor in range thus belongs to the row a colleague holds, and the run has to
                // pass over it.
                r.mac = QStringLiteral("0A0B0C000009");
                plans.putRow(1, 2, r, Durability::Synced);
            }
            const QString folder = site.dir.filePath(QStringLiteral("site"));
            QVERIFY(QDir().mkpath(folder));
            colleagueWrites(folder, QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"), QStringLiteral("laptop-ben"),
                            QStringLiteral("tower-b-level-2.plan.csv"), {{QString(), 0, 4, true}});
            settings::setSiteFolder(AppContext::instance().store(), folder);
            AppContext::instance().siteShare().setFolder(folder);
        }
        // The review screens stop before the run begins, so no monitor is put on the port for
        // them.
        if (!screen.startsWith(QLatin1String("site run review"))) {
            site.monitor(QStringLiteral("SIMRUN1"));
            Json id = site.sim->identity();
            id["dmac"] = "0a:0b:0c:00:00:09";
            // Only the failure and end screens change dfwv; with that value the run lists the
            // monitor as a failure. The progress screen and the one skipped for the team keep the
            // simulated monitor's own value, so that no failure of this kind gets in their way.
            if (screen != QLatin1String("site run progress") && !forTeam)
                id["dfwv"] = "1.0.3";
            site.sim->setIdentity(id);
        }
        site.route("/plans");
        QTRY_VERIFY(tool.item("planRow/5"));
        tool.press("startSiteRunButton");
        QTRY_VERIFY(tool.item("siteRunConfirm"));
        // The team's line may exist without being shown, so its visibility is checked too.
        if (screen == QLatin1String("site run review in a shared site"))
            QTRY_VERIFY(tool.item("siteRunTeam") && tool.item("siteRunTeam")->isVisible());
        if (screen.startsWith(QLatin1String("site run review")))
            return;
        tool.press("siteRunConfirm");
        QTRY_VERIFY_WITH_TIMEOUT(tool.item("runWaiting"), 10000);
        // On the progress screen nothing has to fail, so waiting for the next monitor is enough.
        // The other runs must first have dealt with the monitor in range, which shows as entry 0
        // of the failures.
        if (screen != QLatin1String("site run progress"))
            QTRY_VERIFY(tool.item("runFailure/0"));
        // An entry in the list could have another cause, so the reason itself is compared. The
        // expected text is translated in the same way as the tool's, which lets the check hold in
        // each language.
        if (forTeam)
            QTRY_COMPARE(tool.text("runFailureReason/0"),
                         AppContext::instance().translator().translateWith(siterun::reason::kHeld,
                                                                           {{"computer", "laptop-ben"}}));
        if (screen == QLatin1String("site run end")) {
            QTRY_VERIFY(tool.item("runStopButton"));
            QMetaObject::invokeMethod(tool.item("runStopButton"), "clicked");
            QTRY_VERIFY_WITH_TIMEOUT(tool.item("runEnded"), 10000);
        }
    } else if (screen == QLatin1String("settings")) {
        site.route("/settings");
        QTRY_VERIFY(tool.item("languageChooser"));
    } else if (screen == QLatin1String("debug")) {
        site.route("/debug");
        QTRY_VERIFY(tool.item("debugPage"));
    }
}

int ProfilesCount()
{
    return int(profile_services::profileStore().list().size());
}

// Asks the window what it really draws with, not what was requested. It is called after settle(),
// when the window has drawn.
bool softwareRenderer(QQuickWindow *window)
{
    return window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software;
}

} // namespace

// QTest runs initTestCase() once, then the other private slots; a slot ending in _data supplies
// the rows for the test of the same name. Each test builds its own Site, so no profile, plan or
// written monitor passes from one to the next. What is set in initTestCase() stays for the whole
// process.
class TestLayout : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // The style has to be chosen before any QML that uses Qt Quick Controls is loaded;
        // afterwards it has no effect.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        // The layout check compares texts with the room they have, so the tool's own fonts must be
        // loaded before a window is built.
        Shell::loadFonts();
        // Shortens the waits of connecting, since each of the many screens starts a tool of its
        // own.
        ConnectController::setWaitForTests(100ms);
        // No Wi-Fi of the system: the site run takes the monitor on the address.
        site_run_services::setJoinerFactory([](const QHostAddress &) { return std::unique_ptr<siterun::Joiner>(); });
        site_run_services::setPauseForTests(20ms);
    }

    void screen_data()
    {
        QTest::addColumn<QString>("screen");
        // These names must match the ones compared in open() letter for letter. They also become
        // the row names, by which a single screen can be run from the command line.
        for (const char *screen : {"agreement",
                                   "prompt",
                                   "checklist",
                                   "checklist and next monitor",
                                   "next monitor cannot be numbered",
                                   "next monitor of a shared plan",
                                   "menu",
                                   "device details",
                                   "configure form",
                                   "save as profile",
                                   "keyring wait",
                                   "choose a profile",
                                   "monitor written before",
                                   "numbering out of range",
                                   "review",
                                   "duplicate warning",
                                   "baseline reset",
                                   "diagnostics",
                                   "profiles",
                                   "numbering",
                                   "rename profile",
                                   "delete profile",
                                   "export profile",
                                   "history",
                                   "record",
                                   "record from a plan",
                                   "plans",
                                   "plan import report",
                                   "plan file refused",
                                   "edit plan row",
                                   "as-built exported",
                                   "share site",
                                   "site conflict",
                                   "report with the team",
                                   "site folder out of reach",
                                   "choose a plan",
                                   "site run review",
                                   "site run review of a profile",
                                   "site run review in a shared site",
                                   "site run progress",
                                   "site run failure",
                                   "site run skipped for the team",
                                   "site run end",
                                   "settings",
                                   "debug"})
            QTest::newRow(screen) << QString::fromLatin1(screen);
    }
    // Each screen or dialog, opened in every language at each size.
    void screen()
    {
        QFETCH(QString, screen);
        // Collected over all six combinations of size and language, so one run shows everything
        // wrong with a screen and not just the first fault.
        QStringList faults;
        for (const QSize size : {QSize(1280, 800), QSize(1024, 600)}) {
            for (const char *language : {"en_US", "fr_FR", "zh_Hans"}) {
                // A new Site for each combination, as opening a screen changes the store. Only the
                // agreement screen starts with the agreement not yet accepted; the others would be
                // hidden behind it.
                Site site(screen != QLatin1String("agreement"), QLatin1String(language), size);
                open(site, screen);
                // A failed check inside open() has returned from open() only. Without this test
                // the wrong screen would be measured and its faults reported under this name.
                if (QTest::currentTestFailed())
                    return;
                site.settle();
                QQuickWindow *window = site.tool->window();
                // A window manager may give a window another size than it asked for, and the
                // results would then be listed under a size that was not tested.
                QCOMPARE(window->size(), size);
                const bool software = softwareRenderer(window);
                // A run meant for one renderer that quietly got the other checks nothing new.
                const QString expected = qEnvironmentVariable("BRV_LAYOUT_RENDERER");
                // With the variable unset or holding another word, neither check applies and the
                // test takes the renderer it gets.
                if (expected == QLatin1String("software"))
                    QVERIFY2(software, "the software renderer was asked for");
                else if (expected == QLatin1String("opengl"))
                    QVERIFY2(window->rendererInterface()->graphicsApi() == QSGRendererInterface::OpenGL,
                             "OpenGL was asked for");
                const QString where =
                    QStringLiteral("%1x%2 %3: ").arg(size.width()).arg(size.height()).arg(QLatin1String(language));
                // Pictures are saved only when a directory is named, which must exist already. The
                // name is made of screen, language and size, such as
                // "save-as-profile-fr_FR-1024x600.png", so no combination overwrites another.
                if (const QString shots = qEnvironmentVariable("BRV_SHOTS_DIR"); !shots.isEmpty())
                    QVERIFY(window->grabWindow().save(
                        QStringLiteral("%1/%2-%3-%4x%5.png")
                            .arg(shots, QString(screen).replace(u' ', u'-'), QLatin1String(language))
                            .arg(size.width())
                            .arg(size.height())));
                for (const QString &fault : layout::check(window))
                    faults << where + fault;
                // The positions alone cannot show that a surface was left undrawn, so this check
                // also looks at a picture of the window taken now.
                for (const QString &fault : layout::blankSurfaces(window, window->grabWindow()))
                    faults << where + fault + (software ? QStringLiteral(" (software renderer)") : QString());
            }
        }
        // Each fault begins with its size and language, so this drops repeats within one
        // combination and keeps the same fault seen in another.
        faults.removeDuplicates();
        for (const QString &fault : faults)
            qWarning("%s", qPrintable(fault));
        QVERIFY2(faults.isEmpty(),
                 qPrintable(QStringLiteral("%1 faults, the first: %2").arg(faults.size()).arg(faults.value(0))));
    }

    void dialogKeys_data()
    {
        QTest::addColumn<QString>("screen");
        QTest::addColumn<QString>("focus");   // what has the keyboard as the dialog opens
        QTest::addColumn<QString>("typed");   // typed into it before Return
        QTest::addColumn<QString>("outcome"); // what Return did
        QTest::newRow("save as profile") << "save as profile"
                                         << "profileNameField"
                                         << "Office"
                                         << "saved";
        QTest::newRow("choose a profile") << "choose a profile"
                                          << "applyProfile/Level 2"
                                          << ""
                                          << "applied";
        QTest::newRow("review") << "review"
                                << "confirmReview"
                                << ""
                                << "written";
        QTest::newRow("duplicate warning") << "duplicate warning"
                                           << "cancelDuplicates"
                                           << ""
                                           << "nothing sent";
        QTest::newRow("baseline reset") << "baseline reset"
                                        << "cancelReset/co2"
                                        << ""
                                        << "no reset";
        // The 7 is typed over the number in the field, and the outcome "numbered" expects exactly
        // 7 in the store; change both together.
        QTest::newRow("numbering") << "numbering"
                                   << "numbering/next"
                                   << "7"
                                   << "numbered";
        QTest::newRow("rename profile") << "rename profile"
                                        << "renameField"
                                        << "Level 3"
                                        << "renamed";
        QTest::newRow("delete profile") << "delete profile"
                                        << "cancelDelete"
                                        << ""
                                        << "kept";
        QTest::newRow("record") << "record"
                                << "closeRecord"
                                << ""
                                << "closed";
    }
    // Each dialog opens with the keyboard on its first field (or, where going on cannot be
    // undone, on Cancel); Return does what the focused control says, Escape always cancels.
    void dialogKeys()
    {
        QFETCH(QString, screen);
        QFETCH(QString, focus);
        QFETCH(QString, typed);
        QFETCH(QString, outcome);
        // Escape and Return each get a new Site, because either key closes the dialog and Return
        // may change the store or the monitor.
        for (const bool escape : {true, false}) {
            Site site(true, QStringLiteral("en_US"), QSize(1280, 800));
            Tool &tool = *site.tool;
            open(site, screen);
            if (QTest::currentTestFailed())
                return;
            QQuickWindow *window = tool.window();
            // The item with the keyboard is often an unnamed input inside the named control, so
            // the names of its parents are tried as well, up to the window. With no focused item
            // the answer is false.
            const auto focusedIn = [&](const QString &name) {
                for (QQuickItem *i = window->activeFocusItem(); i; i = i->parentItem()) {
                    if (i->objectName() == name)
                        return true;
                }
                return false;
            };
            QTRY_VERIFY2(
                focusedIn(focus),
                qPrintable(QStringLiteral("the keyboard is on %1")
                               .arg(QString::fromLatin1(window->activeFocusItem()
                                                            ? window->activeFocusItem()->metaObject()->className()
                                                            : "nothing"))));
            QQuickItem *focused = window->activeFocusItem();
            QVERIFY(focused->isVisible());
            // Opening a dialog can already have sent commands; the duplicate warning, for one,
            // writes a whole monitor first. Only what is added after this copy counts.
            const QStringList sent = site.commands;
            const int profiles = ProfilesCount();
            if (escape) {
                QTest::keyClick(window, Qt::Key_Escape);
                QTRY_VERIFY(!Tool::find(window->contentItem(), focus.toUtf8().constData(), true));
                // That nothing was sent cannot be waited for, so a late command gets 300 ms to
                // arrive before the lists are compared.
                QTest::qWait(300);
                QCOMPARE(site.commands, sent); // nothing reached the monitor
                QCOMPARE(ProfilesCount(), profiles);
                // Dialogs outside the configure form have no setup controller. Where there is one,
                // cancelling must also leave it free for the next action.
                if (tool.object("setupController"))
                    QTRY_VERIFY(!tool.object("setupController")->property("busy").toBool());
                continue;
            }
            if (!typed.isEmpty()) {
                // Emptied first so that the keys replace the old text: without this, a 7 typed
                // beside an existing 1 would give 17 or 71.
                focused->setProperty("text", QString());
                for (const QChar c : std::as_const(typed))
                    QTest::keyClick(window, c.toLatin1());
            }
            // Sent to the window and not to a control, so it goes wherever the keyboard is, which
            // is what the test is about.
            QTest::keyClick(window, Qt::Key_Return);
            if (outcome == QLatin1String("saved")) {
                QTRY_COMPARE(ProfilesCount(), profiles + 1);
            } else if (outcome == QLatin1String("applied")) {
                QTRY_COMPARE(site.fieldText("deviceName"), QStringLiteral("Level 2 - 1"));
            } else if (outcome == QLatin1String("written")) {
                QTRY_VERIFY_WITH_TIMEOUT(tool.item("waitNextButton"), 15000);
                // The button alone would only show that the tool believes it has written; the
                // command shows that the monitor received something.
                QVERIFY(site.commands.join(u' ').contains(QLatin1String("dconfig")));
            } else if (outcome == QLatin1String("nothing sent") || outcome == QLatin1String("no reset")) {
                QTRY_VERIFY(!Tool::find(window->contentItem(), focus.toUtf8().constData(), true));
                QTest::qWait(300);
                QCOMPARE(site.commands, sent);
            } else if (outcome == QLatin1String("numbered")) {
                QTRY_VERIFY(!tool.item("saveNumbering"));
                // Read from the store and not from the page, so the number has really been saved.
                // The dialog is gone by then, which the wait above makes sure of.
                QCOMPARE(profile_services::profileStore().list().at(0).profile.numbering.next, 7);
            } else if (outcome == QLatin1String("renamed")) {
                QTRY_VERIFY(tool.item("profile/Level 3"));
            } else if (outcome == QLatin1String("kept")) {
                QTRY_VERIFY(!tool.item("confirmDelete"));
                QTest::qWait(300);
                QCOMPARE(ProfilesCount(), profiles);
            } else if (outcome == QLatin1String("closed")) {
                QTRY_VERIFY(!tool.item("recordRows"));
            }
        }
    }

    // "Choose a profile" from the keyboard alone: the rows take the focus, the arrows and Tab
    // move between them, Space applies the focused one.
    void chooseAProfileByKeyboard()
    {
        Site site(true, QStringLiteral("en_US"), QSize(1280, 800));
        profiles::Profile parking = levelTwo();
        parking.name = QStringLiteral("Parking");
        parking.values.insert(QStringLiteral("ssid"), QStringLiteral("parking-net"));
        // Without numbering, so applying this profile does not depend on a next number. Only its
        // ssid tells it from "Level 2", and that is the field checked at the end.
        parking.numbering = {};
        // Added after the tool has started but before the form is opened, and after "Level 2",
        // which makes it the second and last row of the list.
        profile_services::profileStore().add(parking);
        open(site, QStringLiteral("choose a profile"));
        QQuickWindow *window = site.tool->window();
        const auto focused = [window] {
            return window->activeFocusItem() ? window->activeFocusItem()->objectName() : QString();
        };
        QTRY_COMPARE(focused(), QStringLiteral("applyProfile/Level 2"));
        QTest::keyClick(window, Qt::Key_Down);
        QTRY_COMPARE(focused(), QStringLiteral("applyProfile/Parking"));
        QTest::keyClick(window, Qt::Key_Down); // the last row keeps the focus
        // Compared at once and without a retry: the focus was already here before the key, so
        // there is no change to wait for.
        QCOMPARE(focused(), QStringLiteral("applyProfile/Parking"));
        QTest::keyClick(window, Qt::Key_Up);
        QTRY_COMPARE(focused(), QStringLiteral("applyProfile/Level 2"));
        QTest::keyClick(window, Qt::Key_Tab);
        QTRY_COMPARE(focused(), QStringLiteral("applyProfile/Parking"));
        QTest::keyClick(window, Qt::Key_Tab);
        // Tab leaves the last row for the dialog's button, where the Down key stayed; Shift+Tab
        // then has to come back to the last row and not to the first.
        QTRY_COMPARE(focused(), QStringLiteral("cancelApplyProfile"));
        QTest::keyClick(window, Qt::Key_Tab, Qt::ShiftModifier);
        QTRY_COMPARE(focused(), QStringLiteral("applyProfile/Parking"));
        QTest::keyClick(window, Qt::Key_Space);
        QTRY_COMPARE(site.fieldText("ssid"), QStringLiteral("parking-net"));
    }

    // Names a screen reader gives, in French: the history's Record button says what it opens,
    // the next-monitor wait's progress bar says what it counts.
    void accessibleNames()
    {
        Site site(true, QStringLiteral("fr_FR"), QSize(1280, 800));
        Tool &tool = *site.tool;
        site.writeFirst();
        tool.press("waitNextButton");
        QTRY_VERIFY(tool.item("nextMonitorProgress"));
        QAccessibleInterface *progress = QAccessible::queryAccessibleInterface(tool.item("nextMonitorProgress"));
        QVERIFY(progress);
        QCOMPARE(progress->text(QAccessible::Name),
                 I18n::instance()->translate(QStringLiteral("/lib/main/next/waiting")));
        // Ends the wait so that the tool is back at the prompt before the history is opened.
        tool.press("cancelWaitButton");
        QTRY_VERIFY(tool.item("waitNextButton"));
        site.route("/history");
        QTRY_VERIFY(tool.item("openRecord"));
        QAccessibleInterface *record = QAccessible::queryAccessibleInterface(tool.item("openRecord"));
        QVERIFY(record);
        // The French word for the button followed by the name the profile gave the monitor. It is
        // written out here, so a name without the monitor, or in English, does not pass.
        QCOMPARE(record->text(QAccessible::Name), QStringLiteral("Fiche Level 2 - 1"));
    }

    // Configure Device stays in view below the form however far it is scrolled, Ctrl+Return
    // presses it (its tooltip says so), and the page keys scroll the form.
    void configureDeviceStaysReachable()
    {
        Site site(true, QStringLiteral("en_US"), QSize(1024, 600));
        open(site, QStringLiteral("configure form"));
        Tool &tool = *site.tool;
        QQuickWindow *window = tool.window();
        QQuickItem *form = tool.item("setupForm");
        // The form is a scrolling view whose content item is the flickable; position and height of
        // the content are read from there.
        auto *flickable = form->property("contentItem").value<QQuickItem *>();
        const auto scrolled = [flickable] { return flickable->property("contentY").toReal(); };
        // The furthest contentY can go: the height of the content less the part in view. End must
        // land exactly on it.
        const qreal end = flickable->property("contentHeight").toReal() - flickable->height();
        // If the form were hardly longer than the view, the page keys would have nothing to show
        // and the checks below would mean little.
        QVERIFY2(end > 1000, "the form is longer than the window");
        QQuickItem *button = tool.item("configureDeviceButton");
        const QRectF shown(0, 0, window->width(), window->height());
        // Nothing in the form has the keyboard; the page keys scroll it.
        QTest::keyClick(window, Qt::Key_End);
        QTRY_COMPARE(scrolled(), end);
        QVERIFY(shown.contains(button->mapRectToScene(QRectF(0, 0, button->width(), button->height()))));
        QTest::keyClick(window, Qt::Key_Home);
        QTRY_COMPARE(scrolled(), 0.0);
        QVERIFY(shown.contains(button->mapRectToScene(QRectF(0, 0, button->width(), button->height()))));
        QTest::keyClick(window, Qt::Key_PageDown);
        // A page is not compared with an exact distance: more than half the view is enough, and
        // Page Up only has to move back from there.
        QTRY_VERIFY(scrolled() > flickable->height() / 2);
        const qreal down = scrolled();
        QTest::keyClick(window, Qt::Key_PageUp);
        QTRY_VERIFY(scrolled() < down);
        // A text field keeps Home and End for its own text.
        QQuickItem *project = Tool::find(tool.item("setup/project"), "input", true);
        project->forceActiveFocus();
        QTest::keyClick(window, Qt::Key_End);
        QTest::qWait(100);
        QCOMPARE(project->property("cursorPosition").toInt(), project->property("text").toString().size());

        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(button);
        QVERIFY(a);
        QVERIFY2(a->text(QAccessible::Description).contains(QLatin1String("Ctrl+Return")),
                 qPrintable(a->text(QAccessible::Description)));
        // The project field still has the keyboard, so this also shows that the shortcut works
        // from inside a text field.
        QTest::keyClick(window, Qt::Key_Return, Qt::ControlModifier);
        QTRY_VERIFY(tool.item("confirmReview"));
    }

    // A click right after dragging the form's scroll bar reaches what it is on.
    void clickAfterAScrollBarDrag()
    {
        Site site(true, QStringLiteral("en_US"), QSize(1280, 800));
        open(site, QStringLiteral("configure form"));
        Tool &tool = *site.tool;
        QQuickWindow *window = tool.window();
        QQuickItem *form = tool.item("setupForm");
        QQuickItem *bar = nullptr;
        // A form can have a vertical and a horizontal bar; the vertical one is visible and taller
        // than it is wide.
        for (QQuickItem *child : form->childItems()) {
            if (child->inherits("QQuickScrollBar") && child->isVisible() && child->height() > child->width())
                bar = child;
        }
        QVERIFY(bar);
        // The form is still at its top, so a point 20 pixels below the top of the bar lies on the
        // handle.
        const QPointF grip = bar->mapToScene(QPointF(bar->width() / 2, 20));
        QTest::mousePress(window, Qt::LeftButton, {}, grip.toPoint());
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(window, (grip + QPointF(0, step * 20)).toPoint(), 16);
        QTest::mouseRelease(window, Qt::LeftButton, {}, (grip + QPointF(0, 200)).toPoint());
        auto *flickable = form->property("contentItem").value<QQuickItem *>();
        // Shows that the drag really moved the form by more than 100 pixels. A press that missed
        // the handle would make the rest of the test pass without testing anything.
        QVERIFY(flickable->property("contentY").toReal() > 100);
        // The first text field now in view, clicked at once, takes the keyboard.
        QQuickItem *box = nullptr;
        // Held in a std::function because a lambda cannot call itself by name otherwise. Once a
        // field is found, the remaining calls return at once, so the first in order is kept.
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *i) {
            if (box || !i->isVisible())
                return;
            if (i->inherits("QQuickTextField") && i->isEnabled()) {
                const QRectF r = i->mapRectToScene(QRectF(0, 0, i->width(), i->height()));
                // Fields within 150 pixels of the window's top or bottom are left out, as they may
                // lie under the bars there and the click would hit those instead.
                if (r.top() > 150 && r.bottom() < window->height() - 150)
                    box = i;
            }
            for (QQuickItem *c : i->childItems())
                walk(c);
        };
        walk(flickable);
        QVERIFY(box);
        // There is no wait between the release of the bar and this click; a pause here would hide
        // the very case the test is for.
        QTest::mouseClick(window, Qt::LeftButton, {},
                          box->mapToScene(QPointF(box->width() / 2, box->height() / 2)).toPoint());
        QTRY_VERIFY(box->hasActiveFocus());
    }
};

// The application object must exist before any window or font is used and must outlive the test
// object, hence the order of the two. The result is 0 when nothing failed, which is what CTest
// goes by.
int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    TestLayout test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_layout.moc"
