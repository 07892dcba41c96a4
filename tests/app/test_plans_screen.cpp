// The site plan in the real screens, against simulated monitors on loopback: a plan imported
// with its report, then three monitors written from it (the first through Apply plan, the
// next ones through "Wait for the next monitor"), each with its own row's values on the
// wire, the rows marked, the commissioning record naming the row, and the as-built.
#include "configure/site_clash.h"
#include "connect/next_monitor_controller.h"
#include "db/settings.h"
#include "history/commissioning.h"
#include "history/site_folder.h"
#include "history/site_share.h"
#include "history/record_view.h"
#include "plans/plan_store.h"
#include "plans/plans_controller.h"
#include "plans/site_controller.h"
#include "profiles/profile_store.h"
#include "session/app_context.h"
#include "session/app_controller.h"
#include "session/profile_services.h"
#include "slowdown.h"
#include "site_colleague.h"
#include "stall_meter.h"
#include "tool.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QQuickStyle>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(BrvPlugin)

namespace {

profiles::Profile levelTwo()
{
    profiles::Profile p;
    p.name = QStringLiteral("Level 2");
    p.values = {{"project", QStringLiteral("Tower B")},
                {"ssid", QStringLiteral("site-net")},
                {"wifiSubmask", QStringLiteral("255.255.255.0")},
                {"wifiGateway", QStringLiteral("10.0.0.1")}};
    // The plan gives the names and numbers: the profile's numbering is not used.
    p.numbering.deviceName = QStringLiteral("Numbered {n}");
    p.numbering.modbus = profiles::Sequence{100, 1};
    return p;
}

Json identity(const QString &udid, const QString &mac)
{
    Json id = defaultSimIdentity();
    id["dudid"] = json::toStd(udid);
    id["dsn"] = json::toStd(QStringLiteral("SN-") + udid);
    id["dmac"] = json::toStd(mac);
    id["dfwv"] = "2.2.2";
    return id;
}

// Four rows: the first two name their monitors by MAC, in the reverse order of their arrival;
// the fifth is refused (a Modbus address beyond the range).
const QByteArray kPlan = "\xEF\xBB\xBFname;modbus_address;bacnet_instance;wifi_ip;mac;room type\r\n"
                         "Room 201;21;2001;10.0.0.21;0A0B0C000002;office\r\n"
                         "Room 202;22;2002;10.0.0.22;0a:0b:0c:00:00:01;office\r\n"
                         "Room 203;23;2003;10.0.0.23;;\"meeting; large\"\r\n"
                         "Room 204;24;2004;10.0.0.24;;store\r\n"
                         "Room 205;300;2005;10.0.0.25;;store\r\n";

struct Site {
    QTemporaryDir dir;
    QTemporaryDir downloads;
    std::unique_ptr<SimServer> sim;
    std::unique_ptr<Tool> tool;
    QStringList messages;
    QHash<QString, Json> written; // the configuration each monitor received, by udid

    explicit Site(QHash<QString, SimFault> faults = {})
    {
        NextMonitorController::setTimingForTests({150ms, 20s, 1500ms});
        PlansController::setExportDirectoryForTests(downloads.path());
        seedSettings(dir.path(), true);
        {
            BoxStore store(dir.path());
            ProfileStore profiles(store);
            profiles.setReviewEnabled(false);
            profiles.add(levelTwo());
        }
        SimOptions options;
        options.identity = identity(QStringLiteral("SIMPLAN1"), QStringLiteral("0a:0b:0c:00:00:01"));
        options.faults = std::move(faults);
        sim = startSim(options);
        QObject::connect(sim.get(), &SimServer::commandReceived, [this](const QString &c) {
            const Json command = Json::parse(c.toStdString());
            if (command.contains("dconfig"))
                written.insert(json::toQString(sim->identity()["dudid"].get<std::string>()), command["dconfig"]);
        });
        tool = std::make_unique<Tool>(dir.path(), sim->port());
        QObject::connect(AppController::instance(), &AppController::message,
                         [this](const QString &text) { messages << text; });
        tool->window()->requestActivate();
    }
    ~Site()
    {
        QObject::disconnect(AppController::instance(), &AppController::message, nullptr, nullptr);
        tool.reset();
        NextMonitorController::setTimingForTests({});
        PlansController::setExportDirectoryForTests(std::nullopt);
    }
    // The connected monitor's form, with its plan menu open.
    void openPlanMenu()
    {
        tool->connectMonitor();
        QMetaObject::invokeMethod(tool->item("tab1"), "clicked");
        QTRY_VERIFY(tool->item("applyPlanButton"));
        tool->press("applyPlanButton");
        QTRY_VERIFY(tool->item("applyPlan/tower.csv"));
    }
    PlansController *plans() const
    {
        QQuickItem *page = tool->item("plansPage");
        return page ? page->findChild<PlansController *>(QStringLiteral("plansController")) : nullptr;
    }
    void importPlan()
    {
        QMetaObject::invokeMethod(tool->window(), "openRoute", Q_ARG(QString, QStringLiteral("/plans")));
        QTRY_VERIFY(plans());
        const QString path = dir.filePath(QStringLiteral("tower.csv"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(kPlan);
        f.close();
        QVERIFY(QMetaObject::invokeMethod(plans(), "importFile", Q_ARG(QUrl, QUrl::fromLocalFile(path)),
                                          Q_ARG(int, 0)));
        QTRY_VERIFY(tool->item("acceptPlanImport"));
        QCOMPARE(plans()->goodRows(), 4);
        QCOMPARE(plans()->refusals(), QStringList{"Row 6, modbus_address: 300 is outside 1-255."});
        tool->press("acceptPlanImport");
        QTRY_VERIFY(tool->item("planRow/5"));
        QVERIFY(!tool->item("planRow/6"));
        QTRY_VERIFY(!tool->object("stack")->property("busy").toBool());
        tool->press("backButton");
        QTRY_VERIFY(tool->item("configureButton"));
    }
    // Imports the plan file at `path` with the first profile; every one of its rows is good.
    void importFile(const QString &path, int goodRows)
    {
        QMetaObject::invokeMethod(tool->window(), "openRoute", Q_ARG(QString, QStringLiteral("/plans")));
        QTRY_VERIFY(plans());
        QVERIFY(QMetaObject::invokeMethod(plans(), "importFile", Q_ARG(QUrl, QUrl::fromLocalFile(path)),
                                          Q_ARG(int, 0)));
        QTRY_VERIFY(tool->item("acceptPlanImport"));
        QCOMPARE(plans()->goodRows(), goodRows);
        QCOMPARE(plans()->refusals(), QStringList());
        tool->press("acceptPlanImport");
        QTRY_VERIFY(tool->item(qPrintable(QStringLiteral("planRow/%1").arg(goodRows + 1))));
        QTRY_VERIFY(!tool->object("stack")->property("busy").toBool());
    }
    // The form of the monitor connected, once it shows `name`; then Configure Device.
    void writeShown(const QString &name)
    {
        QTRY_VERIFY_WITH_TIMEOUT(tool->editor() && tool->editor()->state().deviceName == name, 10000);
        QTRY_VERIFY(tool->item("configureDeviceButton"));
        messages.clear();
        tool->press("configureDeviceButton");
        QTRY_VERIFY_WITH_TIMEOUT(messages.contains(QStringLiteral("Your device has been configured.")), 10000);
        QTRY_VERIFY(tool->item("waitNextButton"));
    }
    void waitFor(const QString &udid, const QString &mac)
    {
        // Pressed through the button itself: the message bar of the last write may lie over it.
        QTRY_VERIFY(tool->item("waitNextButton"));
        QMetaObject::invokeMethod(tool->item("waitNextButton"), "clicked");
        QTRY_VERIFY(tool->item("nextMonitorBusy"));
        sim->setIdentity(identity(udid, mac));
        QTRY_VERIFY_WITH_TIMEOUT(tool->item("setupForm"), 10000);
    }
};

void typeText(QWindow *window, const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}

// The shared plan's file name in the site folder.
const QString kPlanFile = QStringLiteral("tower.plan.csv");

QString staticIp(const Json &config)
{
    const Json &wifi = config.at("dwifi");
    return json::toQString(wifi.at("static").at("ip").get<std::string>());
}

} // namespace

class TestPlansScreen : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Material")); }

    void writesEachMonitorItsRow()
    {
        Site site;
        site.importPlan();
        if (QTest::currentTestFailed())
            return;

        // The first monitor, through Apply plan: the row that names its MAC, the second.
        site.openPlanMenu();
        if (QTest::currentTestFailed())
            return;
        QMetaObject::invokeMethod(site.tool->item("applyPlan/tower.csv"), "clicked");
        QTRY_VERIFY(site.messages.contains(QStringLiteral("Filled from the plan \"tower.csv\", Row 3: Room 202.")));
        QCOMPARE(site.tool->text("planRowNote"), QStringLiteral("This form is for Row 3: Room 202."));
        site.writeShown(QStringLiteral("Room 202"));
        QCOMPARE(site.tool->text("nextMonitorOffer"),
                 QStringLiteral("Plan \"tower.csv\": rows left: 3; the next monitor gets its own row."));

        // The next two through the wait: the one the first row names, then the next free row.
        site.waitFor(QStringLiteral("SIMPLAN2"), QStringLiteral("0a:0b:0c:00:00:02"));
        site.writeShown(QStringLiteral("Room 201"));
        site.waitFor(QStringLiteral("SIMPLAN3"), QStringLiteral("0a:0b:0c:00:00:03"));
        site.writeShown(QStringLiteral("Room 203"));

        // Each monitor got its own row's values, and the profile's for the rest.
        const QList<std::tuple<QString, int, int, QString>> expected = {
            {"SIMPLAN1", 22, 2002, "10.0.0.22"}, {"SIMPLAN2", 21, 2001, "10.0.0.21"}, {"SIMPLAN3", 23, 2003, "10.0.0.23"}};
        for (const auto &[udid, modbus, bacnet, ip] : expected) {
            QVERIFY2(site.written.contains(udid), qPrintable(udid));
            const Json &c = site.written[udid];
            QCOMPARE(c.at("dmodbus").get<int>(), modbus);
            QCOMPARE(c.at("bacnet").at("dbacnet_id").get<int>(), bacnet);
            QCOMPARE(staticIp(c), ip);
            QCOMPARE(json::toQString(c.at("dwifi").at("networks").at(0).at("ssid").get<std::string>()), QStringLiteral("site-net"));
        }
        // The commissioning record names the plan row of each write.
        BoxStore &store = AppContext::instance().store();
        const auto record = AppContext::instance().commissioning().waitReady()
                                ? commissioning::get(store, QStringLiteral("SIMPLAN2"))
                                : std::nullopt;
        QVERIFY(record);
        QCOMPARE(record->planRow, 2);
        QCOMPARE(record->name, QStringLiteral("Room 201"));
        // The profile's counter did not move: the plan numbered these monitors.
        QCOMPARE(profile_services::profileStore().list().at(0).profile.numbering.next, 1);

        // The as-built: three written, one pending, read back by Python's csv module.
        QMetaObject::invokeMethod(site.tool->window(), "openRoute", Q_ARG(QString, QStringLiteral("/plans")));
        QTRY_VERIFY(site.tool->item("exportAsBuiltButton"));
        QTRY_COMPARE(site.tool->text("planRowStatus/5"), QStringLiteral("Pending"));
        QTRY_COMPARE(site.tool->item("planChoice")->property("currentText").toString(), QStringLiteral("tower.csv"));
        site.tool->press("exportAsBuiltButton");
        QTRY_COMPARE(QDir(site.downloads.path()).entryList(QDir::Files).size(), 1);
        const QString path = QDir(site.downloads.path()).filePath(QDir(site.downloads.path()).entryList(QDir::Files)[0]);
        QProcess python;
        python.start(QStringLiteral("python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import csv, sys\n"
                                     "rows = list(csv.DictReader(open(sys.argv[1], newline='', encoding='utf-8-sig'), "
                                     "delimiter=';'))\n"
                                     "print(' '.join(r['row'] + ':' + r['status'] + ':' + r['udid'] + ':' + "
                                     "r['sent_modbus_address'] for r in rows))\n"),
                      path});
        QVERIFY(python.waitForFinished(20000));
        QCOMPARE(QString::fromUtf8(python.readAllStandardOutput()).trimmed(),
                 QStringLiteral("2:written:SIMPLAN2:21 3:written:SIMPLAN1:22 4:written:SIMPLAN3:23 5:pending::"));

        // The history's record of a monitor names the plan and row it was written from; once
        // the plan is deleted, still the row.
        const QList<std::pair<bool, QString>> origins = {
            {false, QStringLiteral("\"tower.csv\", Row 2: Room 201")},
            {true, QStringLiteral("Row 2 of a plan that is no longer stored")}};
        for (const auto &[deleted, expected] : origins) {
            if (deleted) {
                site.tool->press("deletePlanButton");
                QTRY_VERIFY(site.tool->item("confirmDeletePlan"));
                site.tool->press("confirmDeletePlan");
                QTRY_VERIFY(site.tool->item("plansEmpty"));
            }
            RecordView view;
            view.open(QStringLiteral("SIMPLAN2"));
            QTRY_VERIFY(view.loaded());
            QString origin;
            for (const QVariant &row : view.identity()) {
                if (row.toMap().value(QStringLiteral("label")).toString() == QLatin1String("Plan"))
                    origin = row.toMap().value(QStringLiteral("value")).toString();
            }
            QCOMPARE(origin, expected);
        }
    }

    // A site shared with two colleagues: the Share dialog used from the keyboard, the rows a
    // colleague wrote or took, a conflict between two colleagues' computers, the rows this
    // computer takes, and a write from the plan that is warned first of the value a colleague
    // gave, then goes to this computer's own file of the folder.
    void sharedSite()
    {
        Site site;
        site.importPlan();
        if (QTest::currentTestFailed())
            return;
        QTemporaryDir folder;
        const QString ben = QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
        const QString chloe = QStringLiteral("cccccccccccccccccccccccccccccccc");
        // Ben wrote Room 203 (row 4) with the BACnet instance that row 3 plans, and took row 5.
        colleagueWrites(folder.path(), ben, QStringLiteral("laptop-ben"), kPlanFile,
                        {{QStringLiteral("OTHER1"), 2002, 4, false}, {QString(), 0, 5, true}});

        QMetaObject::invokeMethod(site.tool->window(), "openRoute", Q_ARG(QString, QStringLiteral("/plans")));
        QTRY_VERIFY(site.tool->item("shareSiteButton"));
        QTRY_VERIFY(site.tool->item("planRow/5"));
        QVERIFY(!site.tool->item("takeRowsButton")); // nothing shared yet
        site.tool->press("shareSiteButton");
        QTRY_VERIFY(site.tool->item("siteFolderField") && site.tool->item("siteFolderField")->hasActiveFocus());
        typeText(site.tool->window(), folder.path());
        QTest::keyClick(site.tool->window(), Qt::Key_Tab);
        QVERIFY(site.tool->item("siteChooseFolder")->hasActiveFocus());
        QTest::keyClick(site.tool->window(), Qt::Key_Tab);
        typeText(site.tool->window(), QStringLiteral("1"));
        QTest::keyClick(site.tool->window(), Qt::Key_Tab);
        typeText(site.tool->window(), QStringLiteral("100"));
        // The name the team knows this computer by: the host name until another is typed.
        QTest::keyClick(site.tool->window(), Qt::Key_Tab);
        QVERIFY(site.tool->item("siteNameField")->hasActiveFocus());
        QCOMPARE(site.tool->item("siteNameField")->property("text").toString(), QSysInfo::machineHostName());
        QTest::keyClick(site.tool->window(), Qt::Key_A, Qt::ControlModifier);
        typeText(site.tool->window(), QStringLiteral("Anna"));
        QTest::keyClick(site.tool->window(), Qt::Key_Return);
        QTRY_VERIFY(!site.tool->item("siteShareDialog"));
        QTRY_VERIFY(site.tool->item("siteStatus"));

        // This computer's file, named by its id, and the plan for the team.
        BoxStore &store = AppContext::instance().store();
        const QString id = settings::installationId(store);
        QVERIFY(site::isInstallationId(id));
        QVERIFY(QFile::exists(QDir(folder.path()).filePath(site::fileNameOf(id))));
        QVERIFY(QFile::exists(QDir(folder.path()).filePath(QStringLiteral("tower.plan.csv"))));
        QCOMPARE(settings::siteFolder(store), folder.path());
        QCOMPARE(settings::numberBlock(store), std::optional(settings::NumberBlock{1, 100}));
        QCOMPARE(settings::siteName(store), QStringLiteral("Anna"));

        // Ben's work on the rows.
        QTRY_VERIFY(site.tool->text("planRowStatus/4").startsWith(QStringLiteral("Written on laptop-ben  ·  OTHER1")));
        QTRY_VERIFY(site.tool->text("planRowStatus/5").endsWith(QStringLiteral("Taken by laptop-ben")));
        QVERIFY(!site.tool->item("siteConflicts"));

        // Chloe's computer gives the same instance to another monitor: a conflict naming both.
        colleagueWrites(folder.path(), chloe, QStringLiteral("laptop-chloe"), kPlanFile,
                        {{QStringLiteral("OTHER2"), 2002, 0, false}});
        QTRY_VERIFY(site.tool->item("siteConflict"));
        QCOMPARE(site.tool->text("siteConflict"),
                 QStringLiteral("BACnet instance 2002 was given to two monitors: Room OTHER1 (OTHER1) on laptop-ben and "
                                "Room OTHER2 (OTHER2) on laptop-chloe."));

        // The free rows shown are this computer's: rows 2 and 3, not Ben's two.
        site.messages.clear();
        site.tool->press("takeRowsButton");
        QTRY_VERIFY(site.messages.contains(QStringLiteral("Rows taken by this computer: 2")));
        const site::FileRead own = site::readFile(QDir(folder.path()).filePath(site::fileNameOf(id)), id);
        QCOMPARE(own.entries.size(), size_t(2));
        QCOMPARE(own.entries[0].row, 2);
        QCOMPARE(own.entries[1].row, 3);
        QCOMPARE(own.entries[0].computerName, QStringLiteral("Anna"));
        QTRY_VERIFY(site.tool->text("planRowStatus/3").endsWith(QStringLiteral("Taken by this computer")));

        // The first monitor, through Apply plan: its row (3) plans the instance Ben gave.
        site.tool->press("backButton");
        QTRY_VERIFY(site.tool->item("configureButton"));
        site.openPlanMenu();
        if (QTest::currentTestFailed())
            return;
        QMetaObject::invokeMethod(site.tool->item("applyPlan/tower.csv"), "clicked");
        QTRY_COMPARE(site.tool->editor() ? site.tool->editor()->state().deviceName : QString(),
                     QStringLiteral("Room 202"));
        QTRY_VERIFY(site.tool->item("configureDeviceButton"));
        site.tool->press("configureDeviceButton");
        QTRY_VERIFY(site.tool->item("goOnDuplicates"));
        const QStringList clashes = SiteClashCheck().duplicates(site.tool->editor());
        QVERIFY2(clashes.contains(QStringLiteral("BACnet instance 2002 is already used by Room OTHER1 (OTHER1) in "
                                                 "project Tower B. (Written on laptop-ben.)")),
                 qPrintable(clashes.join(u'|')));
        site.messages.clear();
        site.tool->press("goOnDuplicates");
        QTRY_VERIFY_WITH_TIMEOUT(site.messages.contains(QStringLiteral("Your device has been configured.")), 10000);
        const site::FileRead after = site::readFile(QDir(folder.path()).filePath(site::fileNameOf(id)), id);
        QCOMPARE(after.entries.size(), size_t(3));
        const site::Entry &write = after.entries[2];
        QCOMPARE(write.kind, site::Entry::Kind::Write);
        QCOMPARE(write.plan, QStringLiteral("tower.plan.csv"));
        QCOMPARE(write.row, 3);
        QCOMPARE(write.record->udid, QStringLiteral("SIMPLAN1"));
        QCOMPARE(write.record->site.bacnetId, std::optional<int64_t>(2002));
        // Ben's and Chloe's files were only read.
        QCOMPARE(site::readFile(QDir(folder.path()).filePath(site::fileNameOf(ben)), ben).entries.size(), size_t(2));
    }

    // A plan taken from the site folder a colleague shared, and the rows this computer may
    // still write from it: neither those a colleague wrote or took nor those the plan assigns
    // to another technician. The plan menu and the next-monitor offer count them, and count
    // again when the team's files change.
    void rowsLeftInASharedSite()
    {
        Site site;
        QTemporaryDir folder;
        const QString ben = QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
        const QString chloe = QStringLiteral("cccccccccccccccccccccccccccccccc");
        // The plan as Ben's computer shared it: rows 2 to 7, row 5 assigned to Ben.
        {
            QFile f(QDir(folder.path()).filePath(kPlanFile));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("\xEF\xBB\xBFname;modbus_address;bacnet_instance;wifi_ip;technician\r\n"
                    "Room 201;21;2001;10.0.0.21;\r\n"
                    "Room 202;22;2002;10.0.0.22;\r\n"
                    "Room 203;23;2003;10.0.0.23;\r\n"
                    "Room 204;24;2004;10.0.0.24;laptop-ben\r\n"
                    "Room 205;25;2005;10.0.0.25;\r\n"
                    "Room 206;26;2006;10.0.0.26;\r\n");
        }
        // Ben wrote row 3 and took row 4.
        colleagueWrites(folder.path(), ben, QStringLiteral("laptop-ben"), kPlanFile,
                        {{QStringLiteral("OTHER1"), 2002, 3, false}, {QString(), 0, 4, true}});

        // Imported from the folder, it goes by the name it has on Ben's computer, and sharing
        // it writes the same file again.
        site.importFile(QDir(folder.path()).filePath(kPlanFile), 6);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE(site.tool->item("planChoice")->property("currentText").toString(), QStringLiteral("tower.csv"));
        site.tool->press("shareSiteButton");
        QTRY_VERIFY(site.tool->item("siteFolderField") && site.tool->item("siteFolderField")->hasActiveFocus());
        typeText(site.tool->window(), folder.path());
        QTest::keyClick(site.tool->window(), Qt::Key_Return);
        QTRY_VERIFY(!site.tool->item("siteShareDialog"));
        QTRY_VERIFY(site.tool->text("planRowStatus/3").startsWith(QStringLiteral("Written on laptop-ben")));
        QCOMPARE(QDir(folder.path()).entryList({QStringLiteral("*.csv")}, QDir::Files), QStringList{kPlanFile});
        // Pressed through the button itself: the message bar of the share may lie over it.
        QMetaObject::invokeMethod(site.tool->item("backButton"), "clicked");
        QTRY_VERIFY(site.tool->item("configureButton"));

        // The plan menu: rows 2, 6 and 7 are this computer's; Chloe's write of row 6, read
        // while the menu is open, leaves two.
        site.openPlanMenu();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(site.tool->text("applyPlan/tower.csv"), QStringLiteral("tower.csv  ·  Rows left: 3"));
        colleagueWrites(folder.path(), chloe, QStringLiteral("laptop-chloe"), kPlanFile,
                        {{QStringLiteral("OTHER2"), 2005, 6, false}});
        QTRY_COMPARE(site.tool->text("applyPlan/tower.csv"), QStringLiteral("tower.csv  ·  Rows left: 2"));

        // This computer writes row 2: one row left here, four held by the team.
        QMetaObject::invokeMethod(site.tool->item("applyPlan/tower.csv"), "clicked");
        site.writeShown(QStringLiteral("Room 201"));
        QCOMPARE(site.tool->text("nextMonitorOffer"),
                 QStringLiteral("Plan \"tower.csv\": rows left for this computer: 1; written, taken or assigned "
                                "elsewhere in the team: 4. The next monitor gets its own row."));
        // Ben takes the last one: nothing left to wait for here.
        colleagueWrites(folder.path(), ben, QStringLiteral("laptop-ben"), kPlanFile, {{QString(), 0, 7, true}});
        QTRY_COMPARE(site.tool->text("nextMonitorOffer"),
                     QStringLiteral("Plan \"tower.csv\": no row is left for this computer; written, taken or "
                                    "assigned elsewhere in the team: 5. There is no next monitor to wait for."));
        QVERIFY(!site.tool->item("waitNextButton"));
        AppContext::instance().siteShare().setFolder({});
    }

    // A conflict names the plan as the Plans screen shows it, not by its file in the folder.
    void conflictNamesThePlanAsShown_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("sentence");
        using K = site::Conflict::Kind;
        QTest::newRow("row") << int(K::Row)
                             << "Row 4 of tower.csv was written to two monitors: Room 1 (M1) on laptop-ben and "
                                "Room 2 (M2) on laptop-chloe.";
        QTest::newRow("claim") << int(K::Claim)
                               << "Row 4 of tower.csv was taken by two computers: laptop-ben and laptop-chloe.";
        QTest::newRow("claimed, written elsewhere")
            << int(K::ClaimWritten)
            << "Row 4 of tower.csv was taken by laptop-ben, but laptop-chloe wrote it to Room 2 (M2).";
    }
    void conflictNamesThePlanAsShown()
    {
        QFETCH(int, kind);
        QFETCH(QString, sentence);
        Site site; // the translations
        site::Conflict c;
        c.kind = site::Conflict::Kind(kind);
        c.plan = kPlanFile;
        c.row = 4;
        c.first = {QStringLiteral("M1"), QStringLiteral("Room 1"), QStringLiteral("b"), QStringLiteral("laptop-ben")};
        c.second = {QStringLiteral("M2"), QStringLiteral("Room 2"), QStringLiteral("c"), QStringLiteral("laptop-chloe")};
        if (c.kind == site::Conflict::Kind::Claim || c.kind == site::Conflict::Kind::ClaimWritten)
            c.first.udid = c.first.name = QString();
        if (c.kind == site::Conflict::Kind::Claim)
            c.second.udid = c.second.name = QString();
        QCOMPARE(SiteController::conflictText(c), sentence);
    }

    // A numbered profile in a shared site numbers within this computer's block; a block used
    // up fills nothing and says so. Without a shared site the block is not looked at.
    void numberBlock_data()
    {
        QTest::addColumn<bool>("share");
        QTest::addColumn<int>("next"); // the profile's counter before the fill
        QTest::addColumn<QString>("name");    // the form's name after the fill; "" for no fill
        QTest::addColumn<QString>("message"); // the fill's message
        QTest::newRow("not shared") << false << 1 << "Numbered 1" << "";
        QTest::newRow("below the block") << true << 1 << "Numbered 101" << "";
        QTest::newRow("within the block") << true << 150 << "Numbered 150" << "";
        QTest::newRow("block used up") << true << 201 << ""
                                       << "The profile \"Level 2\" was not applied: this computer's numbers, 101 to 200, "
                                          "are all given. Give it another block in Share this site.";
    }
    void numberBlock()
    {
        QFETCH(bool, share);
        QFETCH(int, next);
        QFETCH(QString, name);
        QFETCH(QString, message);
        Site site;
        QTemporaryDir folder;
        BoxStore &store = AppContext::instance().store();
        {
            ProfileStore profiles(store);
            auto entry = profiles.list().at(0);
            entry.profile.numbering.next = next;
            profiles.put(entry.id, entry.profile);
        }
        settings::setNumberBlock(store, settings::NumberBlock{101, 200});
        if (share)
            AppContext::instance().siteShare().setFolder(folder.path());
        site.tool->connectMonitor();
        QMetaObject::invokeMethod(site.tool->item("tab1"), "clicked");
        QTRY_VERIFY(site.tool->item("applyProfileButton"));
        const QString before = site.tool->editor()->state().deviceName;
        site.messages.clear();
        site.tool->press("applyProfileButton");
        QTRY_VERIFY(site.tool->item("applyProfile/Level 2"));
        QMetaObject::invokeMethod(site.tool->item("applyProfile/Level 2"), "clicked");
        if (name.isEmpty()) {
            QTRY_VERIFY(site.messages.contains(message));
            QCOMPARE(site.tool->editor()->state().deviceName, before);
        } else {
            QTRY_COMPARE(site.tool->editor()->state().deviceName, name);
        }
        AppContext::instance().siteShare().setFolder({});
    }

    // A write from a row that the monitor refuses marks the row failed, with the reason, and
    // leaves it to be written again.
    void failedWriteMarksTheRow()
    {
        Site site({{QStringLiteral("dconfig"), SimFault::Status500}});
        site.importPlan();
        if (QTest::currentTestFailed())
            return;
        site.openPlanMenu();
        if (QTest::currentTestFailed())
            return;
        QMetaObject::invokeMethod(site.tool->item("applyPlan/tower.csv"), "clicked");
        QTRY_COMPARE(site.tool->editor() ? site.tool->editor()->state().deviceName : QString(),
                     QStringLiteral("Room 202"));
        QTRY_VERIFY(site.tool->item("configureDeviceButton"));
        site.messages.clear();
        site.tool->press("configureDeviceButton");
        QTRY_VERIFY_WITH_TIMEOUT(site.messages.contains(QStringLiteral("The configuration couldn't be saved. Please check if the device is online.")), 10000);
        BoxStore &store = AppContext::instance().store();
        plans::PlanStore::init(store);
        const auto plan = plans::PlanStore(store).get(1);
        QVERIFY(plan);
        const plans::Row &row = plan->rows[1];
        QCOMPARE(row.row, 3);
        QCOMPARE(row.status, plans::Status::Failed);
        // The sentence the screen showed, not the link's own words.
        QCOMPARE(row.failure, QStringLiteral("The configuration couldn't be saved. Please check if the device is online."));
        QVERIFY(!row.written);
        // The same monitor comes back to the same row.
        QCOMPARE(plans::match(*plan, site.tool->editor()->device()).index, size_t(1));
    }

    // A monitor already written from the plan keeps its row: Apply plan tells so, and the
    // form is left as it was.
    void monitorWrittenKeepsItsRow()
    {
        Site site;
        site.importPlan();
        if (QTest::currentTestFailed())
            return;
        for (int pass = 0; pass < 2; ++pass) {
            site.tool->connectMonitor();
            QMetaObject::invokeMethod(site.tool->item("tab1"), "clicked");
            QTRY_VERIFY(site.tool->item("applyPlanButton"));
            site.messages.clear();
            site.tool->press("applyPlanButton");
            QTRY_VERIFY(site.tool->item("applyPlan/tower.csv"));
            QMetaObject::invokeMethod(site.tool->item("applyPlan/tower.csv"), "clicked");
            if (pass == 0) {
                site.writeShown(QStringLiteral("Room 202"));
            } else {
                QTRY_VERIFY(site.messages.contains(QStringLiteral(
                    "This monitor was already written from Row 3: Room 202; it gets no second row. Configure it "
                    "by hand if it must change.")));
                QCOMPARE(site.tool->text("planRowNote"), QString());
            }
        }
    }
    // A plan of 50,000 rows: reading, checking and storing it, and showing it on the Plans
    // screen, hold the window up for no longer than a frame or two; the screen says it is
    // busy meanwhile, and every row is there at the end.
    void largePlanNeverStalls_data()
    {
        QTest::addColumn<int>("refusedEvery"); // every n-th row clashes with the one before; 0 for none
        QTest::newRow("50,000 good rows") << 0;
        QTest::newRow("50,000 rows, one in ten refused") << 10;
    }
    void largePlanNeverStalls()
    {
        QFETCH(int, refusedEvery);
        constexpr int kRows = 50000;
        Site site;
        QByteArray csv = "name;bacnet_instance;note\r\n";
        for (int i = 1; i <= kRows; ++i) {
            const int bacnet = refusedEvery > 0 && i % refusedEvery == 0 ? i - 1 + 1000 : i + 1000;
            csv += "Room " + QByteArray::number(i) + ';' + QByteArray::number(bacnet) + ";floor " +
                   QByteArray::number(i / 100) + "\r\n";
        }
        const QString path = site.dir.filePath(QStringLiteral("campus.csv"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(csv);
        f.close();
        QMetaObject::invokeMethod(site.tool->window(), "openRoute", Q_ARG(QString, QStringLiteral("/plans")));
        QTRY_VERIFY(site.plans());
        QTRY_VERIFY(site.tool->item("plansEmpty"));
        const int refused = refusedEvery > 0 ? kRows / refusedEvery : 0;

        QElapsedTimer clock;
        clock.start();
        StallMeter importing;
        QVERIFY(QMetaObject::invokeMethod(site.plans(), "importFile", Q_ARG(QUrl, QUrl::fromLocalFile(path)),
                                          Q_ARG(int, 0)));
        QVERIFY(site.plans()->busy());
        QTRY_VERIFY_WITH_TIMEOUT(site.tool->item("acceptPlanImport"), 120000);
        QCOMPARE(site.plans()->goodRows(), kRows - refused);
        QCOMPARE(site.plans()->refusedRows(), refused);
        qInfo("Import of %d rows (%d refused): %lld ms, longest stall %.0f ms (%.0f ms of the thread's own work)",
              kRows, refused, clock.elapsed(), importing.longestWallMs(), importing.longestWorkMs());
        QVERIFY2(importing.longestWorkMs() < 100 * kSlowdown, qPrintable(QString::number(importing.longestWorkMs())));

        clock.restart();
        StallMeter storing;
        site.tool->press("acceptPlanImport");
        QTRY_VERIFY_WITH_TIMEOUT(site.tool->item("planRow/2"), 120000);
        QTRY_VERIFY_WITH_TIMEOUT(!site.plans()->busy(), 120000);
        QCOMPARE(site.plans()->plans().size(), 1);
        QCOMPARE(site.plans()->plans().at(0).toMap().value("rows").toInt(), kRows - refused);
        qInfo("Storing and showing it: %lld ms, longest stall %.0f ms (%.0f ms of the thread's own work)",
              clock.elapsed(), storing.longestWallMs(), storing.longestWorkMs());
        QVERIFY2(storing.longestWorkMs() < 100 * kSlowdown, qPrintable(QString::number(storing.longestWorkMs())));

        // Back on the screen: the stored plan is read again without holding the window up.
        site.tool->press("backButton");
        QTRY_VERIFY(!site.tool->item("plansPage"));
        StallMeter opening;
        QMetaObject::invokeMethod(site.tool->window(), "openRoute", Q_ARG(QString, QStringLiteral("/plans")));
        QTRY_VERIFY_WITH_TIMEOUT(site.tool->item("planRow/2"), 120000);
        qInfo("Opening the Plans screen on it: longest stall %.0f ms (%.0f ms of the thread's own work)",
              opening.longestWallMs(), opening.longestWorkMs());
        QVERIFY2(opening.longestWorkMs() < 100 * kSlowdown, qPrintable(QString::number(opening.longestWorkMs())));
    }
};

QTEST_MAIN(TestPlansScreen)
#include "test_plans_screen.moc"
