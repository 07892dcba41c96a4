// The site run in the real screens: started from a plan or a numbered profile, reviewed
// once, then driven by the run over a Wi-Fi that hops between simulated monitors on
// loopback (each monitor a simulator of its own, reached through one port as the monitor's
// address is), with no press per monitor. Each write is checked on the wire and in the
// records, the failures with their sentences, the run's definition kept for a restart.
#include "db/settings.h"
#include "full_disk.h"
#include "history/commissioning.h"
#include "history/commissioning_log.h"
#include "history/site_share.h"
#include "plans/plan_store.h"
#include "profiles/profile_store.h"
#include "session/app_context.h"
#include "session/site_run_services.h"
#include "site_colleague.h"
#include "siterun/site_run_controller.h"
#include "tool.h"

#include <QDir>
#include <QQuickStyle>
#include <QSysInfo>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(BrvPlugin)

namespace {

// The monitor's address: each connection made to it goes on to the monitor joined last.
class Air : public QObject
{
public:
    Air() { m_server.listen(QHostAddress::LocalHost, 0); QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] { accept(); }); }
    quint16 port() const { return m_server.serverPort(); }
    quint16 joined = 0; // the port of the monitor joined; 0: nothing answers

private:
    void accept()
    {
        while (QTcpSocket *in = m_server.nextPendingConnection()) {
            in->setParent(this);
            if (joined == 0) {
                in->abort();
                in->deleteLater();
                continue;
            }
            auto *out = new QTcpSocket(this);
            QObject::connect(in, &QTcpSocket::readyRead, out, [in, out] { out->write(in->readAll()); });
            QObject::connect(out, &QTcpSocket::connected, out, [in, out] { out->write(in->readAll()); });
            QObject::connect(out, &QTcpSocket::readyRead, in, [in, out] { in->write(out->readAll()); });
            // The monitor's answer reaches the tool whole before its end does.
            QObject::connect(out, &QTcpSocket::disconnected, in, [in, out] {
                in->write(out->readAll());
                in->disconnectFromHost();
            });
            QObject::connect(in, &QTcpSocket::disconnected, out, [out] { out->disconnectFromHost(); });
            QObject::connect(out, &QTcpSocket::errorOccurred, in, [in](QAbstractSocket::SocketError e) {
                if (e != QAbstractSocket::RemoteHostClosedError)
                    in->abort();
            });
            out->connectToHost(QHostAddress::LocalHost, joined);
        }
    }
    QTcpServer m_server;
};

// One monitor in range: its access point, its simulator, and how often a join of it fails.
struct Monitor {
    QString suffix; // the end of its Wi-Fi MAC, as its network's name carries it
    int strength = 50;
    int joinFailures = 0;
    std::unique_ptr<SimServer> sim;
};

// The computer's Wi-Fi over the monitors of the test: a scan lists those in range, a join
// makes the monitor's address reach that monitor.
class FakeWifi : public siterun::Joiner
{
public:
    FakeWifi(Air &air, std::vector<Monitor> &monitors) : m_air(air), m_monitors(monitors) {}
    int remembered = 0;
    int restored = 0;
    QStringList joins;

    void remember(std::function<void()> done) override { later([this, done] { ++remembered; done(); }); }
    void scan(std::function<void(std::optional<std::vector<siterun::AccessPoint>>)> done) override
    {
        std::vector<siterun::AccessPoint> out;
        for (const Monitor &m : m_monitors)
            out.push_back({("Brisolet-AQ-" + m.suffix).toUtf8(), "Brisolet-AQ-" + m.suffix, m.strength, m.suffix,
                           QStringLiteral("/dev/wlan0"), "/ap/" + m.suffix});
        later([done, out] { done(out); });
    }
    void join(const siterun::AccessPoint &ap, std::function<void(bool)> done) override
    {
        joins << ap.macSuffix;
        for (Monitor &m : m_monitors) {
            if (m.suffix != ap.macSuffix)
                continue;
            const bool fails = m.joinFailures > 0;
            if (fails)
                --m.joinFailures;
            else
                m_air.joined = m.sim->port();
            later([done, fails] { done(!fails); });
            return;
        }
        later([done] { done(false); });
    }
    void waitForAddress(std::function<void(bool)> done) override { later([done] { done(true); }); }
    void restore(std::function<void()> done) override { later([this, done] { ++restored; done(); }); }
    void cancel() override { ++m_generation; }

private:
    void later(std::function<void()> fn)
    {
        QTimer::singleShot(0, &m_context, [this, generation = m_generation, fn] {
            if (generation == m_generation)
                fn();
        });
    }
    Air &m_air;
    std::vector<Monitor> &m_monitors;
    uint64_t m_generation = 0;
    QObject m_context; // its answers go with it
};

Json identity(const QString &udid, const QString &suffix, const QString &firmware = QStringLiteral("2.2.2"))
{
    Json id = defaultSimIdentity();
    id["dudid"] = json::toStd(udid);
    id["dsn"] = json::toStd(QStringLiteral("SN-") + udid);
    const QString mac = QStringLiteral("0a:0b:0c:") + suffix.mid(0, 2) + u':' + suffix.mid(2, 2) + u':' + suffix.mid(4, 2);
    id["dmac"] = json::toStd(mac.toLower());
    id["dfwv"] = json::toStd(firmware);
    return id;
}

profiles::Profile siteProfile(bool numberedNames)
{
    profiles::Profile p;
    p.name = QStringLiteral("Level 3");
    p.values = {{"project", QStringLiteral("Tower C")},
                {"ssid", QStringLiteral("site-net")},
                {"wifiSubmask", QStringLiteral("255.255.255.0")},
                {"wifiGateway", QStringLiteral("10.0.0.1")}};
    if (numberedNames) {
        p.numbering.deviceName = QStringLiteral("Office {n:03}");
        p.numbering.modbus = profiles::Sequence{100, 1};
        p.numbering.next = 5;
    }
    return p;
}

plans::Row row(int number, const QString &name, int64_t modbus, const QString &mac = {})
{
    plans::Row r;
    r.row = number;
    r.name = name;
    r.modbus = modbus;
    r.mac = mac;
    return r;
}

// A site: the monitors in range, each its own simulator, the tool on the monitor's address.
struct Site {
    QTemporaryDir dir;
    Air air;
    std::vector<Monitor> monitors;
    FakeWifi *wifi = nullptr; // the run's, while it exists
    bool systemWifi = true;   // false: the run finds no Wi-Fi service
    std::unique_ptr<Tool> tool;
    QHash<QString, Json> written; // the configuration each monitor received, by suffix
    QList<QPair<QString, QString>> notices;
    uint32_t profileId = 0;
    uint32_t planId = 0;

    Site()
    {
        site_run_services::setPauseForTests(std::chrono::milliseconds(20));
        site_run_services::setNoticeSinkForTests(
            [this](const QString &title, const QString &body) { notices.append({title, body}); });
        site_run_services::setJoinerFactory([this](const QHostAddress &) -> std::unique_ptr<siterun::Joiner> {
            if (!systemWifi)
                return nullptr;
            auto made = std::make_unique<FakeWifi>(air, monitors);
            wifi = made.get();
            return made;
        });
        seedSettings(dir.path(), true);
        BoxStore store(dir.path());
        ProfileStore(store).setReviewEnabled(false);
    }
    ~Site()
    {
        tool.reset();
        site_run_services::setJoinerFactory({});
        site_run_services::setNoticeSinkForTests({});
        site_run_services::setPauseForTests(std::chrono::milliseconds(2000));
    }
    // A monitor in range, whose first `joinFailures` joins fail.
    void addMonitor(const QString &suffix, int strength, Json id, QHash<QString, SimFault> faults = {},
                    int joinFailures = 0)
    {
        SimOptions options;
        options.identity = std::move(id);
        options.faults = std::move(faults);
        options.secret = *testDeployment().link;
        Monitor m{suffix, strength, joinFailures, std::make_unique<SimServer>(std::move(options))};
        m.sim->listen(QHostAddress::LocalHost, 0);
        QObject::connect(m.sim.get(), &SimServer::commandReceived, [this, suffix](const QString &c) {
            // A monitor with another link key reads nonsense.
            const Json command = Json::parse(c.toStdString(), nullptr, false);
            if (!command.is_discarded() && command.is_object() && command.contains("dconfig"))
                written.insert(suffix, command["dconfig"]);
        });
        monitors.push_back(std::move(m));
    }
    void seedProfile(bool numbered)
    {
        BoxStore store(dir.path());
        profileId = ProfileStore(store).add(siteProfile(numbered));
    }
    void seedPlan(std::vector<plans::Row> rows, QStringList extraColumns = {})
    {
        BoxStore store(dir.path());
        plans::PlanStore::init(store);
        plans::Plan plan;
        plan.name = QStringLiteral("tower-c.csv");
        plan.profileId = profileId;
        plan.profileName = QStringLiteral("Level 3");
        plan.importedAt = QDateTime::currentDateTimeUtc();
        plan.rows = std::move(rows);
        plan.extraColumns = std::move(extraColumns);
        planId = plans::PlanStore(store).add(plan);
    }
    // The site shared through `folder` from the next start, as the Share dialog leaves it;
    // returns this computer's installation id.
    QString share(const QString &folder)
    {
        BoxStore store(dir.path());
        settings::initSettings(store);
        settings::setSiteFolder(store, folder);
        return settings::installationId(store);
    }
    // A monitor the commissioning record holds from an earlier write.
    void seedRecord(const Json &id)
    {
        BoxStore store(dir.path());
        commissioning::Log log(store);
        QVERIFY(log.waitReady());
        log.record(commissioning::recordOf(Device::fromJson(id), QStringLiteral("Tower C"), QStringLiteral("Earlier"),
                                           {}, {}, Json::object(), QDateTime::currentDateTime()),
                   Durability::Synced);
    }
    void start()
    {
        tool = std::make_unique<Tool>(dir.path(), air.port());
        QVERIFY(tool->started);
        tool->window()->requestActivate();
    }
    SiteRunController *run() const
    {
        QQuickItem *page = tool->item("siteRunPage");
        return page ? page->findChild<SiteRunController *>(QStringLiteral("siteRunController")) : nullptr;
    }
    void openRunFrom(const char *route, const char *button)
    {
        QMetaObject::invokeMethod(tool->window(), "openRoute", Q_ARG(QString, QString::fromLatin1(route)));
        QTRY_VERIFY(tool->item(button));
        QTRY_VERIFY(tool->item(button)->isEnabled());
        tool->press(button);
        QTRY_VERIFY(run());
        QTRY_VERIFY(tool->item("siteRunConfirm"));
    }
    // A control the progress screen has just shown, pressed once its layout has placed it:
    // the same place over two turns of the event loop.
    void pressPlaced(const char *name) const
    {
        QTRY_VERIFY2(tool->item(name), name);
        // The review closing still holds the input.
        QTRY_VERIFY(!popupShown());
        QPointF last(-1, -1);
        QTRY_VERIFY([&] {
            QQuickItem *i = tool->item(name);
            const QPointF at = i ? i->mapToScene(QPointF(0, 0)) : QPointF(-1, -1);
            return std::exchange(last, at) == at && i;
        }());
        tool->press(name);
    }
    bool popupShown() const
    {
        for (QQuickItem *child : tool->window()->contentItem()->childItems()) {
            if (!child->inherits("QQuickOverlay"))
                continue;
            for (QQuickItem *shown : child->childItems()) {
                if (shown->isVisible())
                    return true;
            }
        }
        return false;
    }
    BoxStore &store() const { return AppContext::instance().store(); }
    plans::Plan plan() const
    {
        plans::PlanStore::init(store());
        return *plans::PlanStore(store()).get(planId);
    }
};

} // namespace

class TestSiteRunScreen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Material")); }

    // A plan's run from the Plans screen: one press to start, none per monitor. Every case
    // of a monitor the run meets, in one walk: the row named by its MAC, a join that fails
    // once, another link key, old firmware, a monitor written before, a write the monitor
    // refuses; the run ends by itself when the plan has no row left.
    void planRunWritesEveryMonitorInRange()
    {
        Site site;
        site.seedProfile(false);
        site.seedPlan({row(2, "Room 301", 31), row(3, "Room 302", 32, "0A0B0C000006"), row(4, "Room 303", 33)});
        // Strongest first: the order the run takes them in.
        site.addMonitor("000001", 90, identity("RUNA", "000001"), {}, 1);
        // Another link key: its answers read as nonsense.
        site.addMonitor("000002", 80, identity("RUNB", "000002"), {{"", SimFault::Garbage}});
        site.addMonitor("000003", 70, identity("RUNC", "000003", "1.0.3"));
        const Json before = identity("RUND", "000004");
        site.addMonitor("000004", 60, before);
        site.addMonitor("000005", 50, identity("RUNE", "000005"), {{"dconfig", SimFault::Status500}});
        site.addMonitor("000006", 40, identity("RUNF", "000006"));
        site.addMonitor("000007", 30, identity("RUNG", "000007"));
        site.seedRecord(before);
        site.start();
        site.openRunFrom("/plans", "startSiteRunButton");
        SiteRunController *run = site.run();
        // The review: the profile's settings and the three pending rows.
        QCOMPARE(run->title(), QStringLiteral("tower-c.csv"));
        QCOMPARE(run->monitors().size(), 3);
        QVERIFY(run->common().size() >= 3);
        QCOMPARE(run->pending(), 3);
        site.tool->press("siteRunConfirm");
        QTRY_COMPARE_WITH_TIMEOUT(run->phase(), QStringLiteral("ended"), 30000);
        QVERIFY(!run->stopped());

        QCOMPARE(run->written(), 3);
        QCOMPARE(run->failed(), 3);
        QCOMPARE(run->skipped(), 1);
        QCOMPARE(run->pending(), 0);
        // Each written monitor got its own row, the profile's settings around it; the row
        // that names a monitor waited for it. The name is the tool's, in its records.
        struct Expected {
            const char *suffix;
            const char *udid;
            int modbus;
            const char *name;
            int row;
        };
        const Expected expected[] = {{"000001", "RUNA", 31, "Room 301", 2},
                                     {"000006", "RUNF", 32, "Room 302", 3},
                                     {"000007", "RUNG", 33, "Room 303", 4}};
        QCOMPARE(site.written.size(), 4); // the refused write reached its monitor too
        commissioning::Log &log = AppContext::instance().commissioning();
        for (const Expected &e : expected) {
            QVERIFY2(site.written.contains(e.suffix), e.suffix);
            QCOMPARE(site.written[e.suffix]["dmodbus"].get<int>(), e.modbus);
            QCOMPARE(json::toQString(site.written[e.suffix]["dwifi"]["networks"][0]["ssid"].get<std::string>()),
                     QStringLiteral("site-net"));
            const auto record = log.latest(QString::fromLatin1(e.udid));
            QVERIFY2(record, e.udid);
            QCOMPARE(record->name, QString::fromLatin1(e.name));
            QCOMPARE(record->project, QStringLiteral("Tower C"));
            QCOMPARE(record->planId, int64_t(site.planId));
            QCOMPARE(record->planRow, int64_t(e.row));
        }
        QVERIFY(!site.written.contains("000004"));
        // The failures, each with the checklist's sentence.
        QStringList reasons;
        for (const QVariant &f : run->failures())
            reasons << f.toMap().value("key").toString();
        QCOMPARE(reasons, (QStringList{"/lib/main/doctor/advice/link_key", "/lib/main/doctor/advice/old_firmware",
                                       "/lib/main/doctor/advice/status"}));
        QCOMPARE(run->failures().at(1).toMap().value("fwv").toString(), QStringLiteral("1.0.3"));
        QTRY_VERIFY(site.tool->item("runFailureReason/0"));
        QCOMPARE(site.tool->text("runFailureReason/1"),
                 AppContext::instance().translator().translateWith("/lib/main/doctor/advice/old_firmware",
                                                                   {{"fwv", "1.0.3"}}));
        // A failed join was tried once more; the Wi-Fi of before is back.
        QCOMPARE(site.wifi->joins.count("000001"), 2);
        QCOMPARE(site.wifi->remembered, 1);
        QCOMPARE(site.wifi->restored, 1);

        // The records, as Configure Device keeps them.
        const plans::Plan plan = site.plan();
        for (const plans::Row &r : plan.rows) {
            QCOMPARE(r.status, plans::Status::Written);
            QVERIFY(r.written);
        }
        QCOMPARE(plan.rows[1].written->udid, QStringLiteral("RUNF"));
        QVERIFY(!log.has(QStringLiteral("RUNE")));
        // The run is over: nothing is offered at the next start, and the desktop was told.
        QVERIFY(!settings::getSiteRun(site.store()));
        QVERIFY(!site.notices.isEmpty());
        QCOMPARE(site.notices.last().first, AppContext::translated("/lib/pages/siterun/notice/ended_title"));
        QVERIFY(site.tool->item("runEnded"));
        site.pressPlaced("runCloseButton");
        QTRY_VERIFY(!site.tool->item("siteRunPage"));
        // The Plans screen shows the rows as the run left them.
        for (const char *status : {"planRowStatus/2", "planRowStatus/3", "planRowStatus/4"})
            QTRY_VERIFY2(site.tool->text(status).startsWith(AppContext::translated("/lib/pages/plans/status/written")),
                         status);
    }

    // What the review refuses before anything starts, and Escape that leaves it unstarted.
    void reviewRefusesWhatCannotRun_data()
    {
        QTest::addColumn<bool>("numbered");
        QTest::addColumn<bool>("planDone");
        QTest::addColumn<QString>("problem");
        QTest::newRow("plan without pending row") << false << true << "/lib/pages/siterun/problem/plan_done";
        QTest::newRow("profile without numbering") << false << false << "/lib/pages/siterun/problem/not_numbered";
        QTest::newRow("numbered profile") << true << false << "";
    }
    void reviewRefusesWhatCannotRun()
    {
        QFETCH(bool, numbered);
        QFETCH(bool, planDone);
        QFETCH(QString, problem);
        Site site;
        site.seedProfile(numbered);
        site.addMonitor("000001", 90, identity("RUNA", "000001"));
        if (planDone) {
            plans::Row r = row(2, "Room 301", 31);
            r.status = plans::Status::Skipped;
            site.seedPlan({r});
        }
        site.start();
        auto *run = new SiteRunController(site.tool->window());
        if (planDone)
            run->preparePlan(int(site.planId));
        else
            run->prepareProfile(int(site.profileId));
        QTRY_COMPARE(run->phase(), QStringLiteral("review"));
        QCOMPARE(run->problem(), problem);
        run->start();
        QCOMPARE(run->phase(), problem.isEmpty() ? QStringLiteral("running") : QStringLiteral("review"));
        if (!problem.isEmpty())
            QVERIFY(!run->engine());
        delete run;
    }

    void escapeLeavesTheRunUnstarted()
    {
        Site site;
        site.seedProfile(true);
        site.addMonitor("000001", 90, identity("RUNA", "000001"));
        site.start();
        site.openRunFrom("/profiles", "siterun/Level 3");
        QTRY_VERIFY(site.tool->window()->activeFocusItem());
        QTRY_COMPARE(site.tool->window()->activeFocusItem()->objectName(), QStringLiteral("siteRunConfirm"));
        QTest::keyClick(site.tool->window(), Qt::Key_Escape);
        QTRY_VERIFY(!site.tool->item("siteRunPage"));
        QVERIFY(site.written.isEmpty());
        QVERIFY(!settings::getSiteRun(site.store()));
    }

    // A numbered profile's run, with Return on the review: each monitor written gets the next
    // number and the counter moves; a failure gives its number to the next monitor. With no
    // monitor left in range the run waits and says so; Retry failed takes the failed monitor
    // up again; Pause holds the run, Resume goes on, Stop ends it.
    void numberedRunWaitsForMoreMonitorsUntilStopped()
    {
        Site site;
        site.seedProfile(true);
        site.addMonitor("000001", 90, identity("RUNA", "000001"), {}, 2); // both joins fail
        site.addMonitor("000002", 80, identity("RUNB", "000002"));
        site.start();
        site.openRunFrom("/profiles", "siterun/Level 3");
        SiteRunController *run = site.run();
        QCOMPARE(run->monitors().size(), 10);
        QVERIFY(run->moreMonitors());
        QTRY_COMPARE(site.tool->window()->activeFocusItem()->objectName(), QStringLiteral("siteRunConfirm"));
        QTest::keyClick(site.tool->window(), Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(run->step(), QStringLiteral("waiting"), 20000);
        QCOMPARE(run->written(), 1);
        QCOMPARE(run->failed(), 1);
        QCOMPARE(run->failures().at(0).toMap().value("key").toString(), QStringLiteral("/lib/main/run/failure/join"));
        QCOMPARE(run->pending(), -1);
        QCOMPARE(site.written["000002"]["dmodbus"].get<int>(), 104);
        QCOMPARE(AppContext::instance().commissioning().latest("RUNB")->name, QStringLiteral("Office 005"));
        QCOMPARE(AppContext::instance().commissioning().latest("RUNB")->profile, QStringLiteral("Level 3"));
        QCOMPARE(ProfileStore(site.store()).get(site.profileId)->profile.numbering.next, 6);
        QTRY_VERIFY(site.tool->item("runWaiting"));
        QCOMPARE(site.tool->text("runWaiting"), AppContext::translated("/lib/main/run/waiting"));
        QVERIFY(settings::getSiteRun(site.store()));

        site.pressPlaced("runRetryButton");
        QTRY_COMPARE_WITH_TIMEOUT(run->written(), 2, 10000);
        QCOMPARE(run->failed(), 0);
        QCOMPARE(site.written["000001"]["dmodbus"].get<int>(), 105);
        QTRY_COMPARE_WITH_TIMEOUT(run->step(), QStringLiteral("waiting"), 10000);

        site.pressPlaced("runPauseButton");
        QTRY_COMPARE(run->step(), QStringLiteral("paused"));
        site.addMonitor("000003", 70, identity("RUNC", "000003"));
        QTest::qWait(200);
        QVERIFY(!site.written.contains("000003")); // nothing moves while paused
        site.pressPlaced("runResumeButton");
        QTRY_COMPARE_WITH_TIMEOUT(run->written(), 3, 10000);
        QCOMPARE(site.written["000003"]["dmodbus"].get<int>(), 106);
        QCOMPARE(ProfileStore(site.store()).get(site.profileId)->profile.numbering.next, 8);
        QTRY_COMPARE_WITH_TIMEOUT(run->step(), QStringLiteral("waiting"), 10000);
        site.pressPlaced("runStopButton");
        QTRY_COMPARE(run->phase(), QStringLiteral("ended"));
        QVERIFY(run->stopped());
        QCOMPARE(site.wifi->restored, 1);
        QVERIFY(!settings::getSiteRun(site.store()));
    }

    // Per-monitor confirmation: the run stops at each monitor until Write or Skip.
    void confirmEachWaitsForAPressPerMonitor()
    {
        Site site;
        site.seedProfile(false);
        site.seedPlan({row(2, "Room 301", 31), row(3, "Room 302", 32)});
        site.addMonitor("000001", 90, identity("RUNA", "000001"));
        site.addMonitor("000002", 80, identity("RUNB", "000002"));
        site.start();
        site.openRunFrom("/plans", "startSiteRunButton");
        site.tool->press("siteRunConfirmEach");
        QTRY_VERIFY(site.run()->confirmEach());
        site.tool->press("siteRunConfirm");
        SiteRunController *run = site.run();
        QTRY_COMPARE_WITH_TIMEOUT(run->step(), QStringLiteral("confirming"), 10000);
        QCOMPARE(run->currentLabel(), QStringLiteral("Row 2: Room 301"));
        QVERIFY(site.written.isEmpty());
        site.pressPlaced("runWriteButton");
        QTRY_COMPARE_WITH_TIMEOUT(run->written(), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(run->step(), QStringLiteral("confirming"), 10000);
        site.pressPlaced("runSkipButton");
        QTRY_COMPARE_WITH_TIMEOUT(run->skipped(), 1, 10000);
        QCOMPARE(site.written.keys(), QStringList{"000001"});
        QVERIFY(!site.notices.isEmpty());
        QCOMPARE(site.notices.first().first, AppContext::translated("/lib/pages/siterun/notice/needs_title"));
    }

    // The tool closed during a run: the run stops first (the Wi-Fi of before the run back) and
    // the window closes once it has; the next start offers the run again, and it goes on
    // where the plan and the record say it stopped.
    void runClosedMidwayIsOfferedAgain()
    {
        Site site;
        site.seedProfile(false);
        site.seedPlan({row(2, "Room 301", 31), row(3, "Room 302", 32, "0A0B0C000002")});
        site.addMonitor("000001", 90, identity("RUNA", "000001"));
        site.start();
        site.openRunFrom("/plans", "startSiteRunButton");
        site.tool->press("siteRunConfirm");
        QTRY_COMPARE_WITH_TIMEOUT(site.run()->written(), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(site.run()->step(), QStringLiteral("waiting"), 10000);
        QQuickWindow *window = site.tool->window();
        window->close();
        QVERIFY(window->isVisible()); // not before the run has stopped
        QTRY_COMPARE_WITH_TIMEOUT(site.run()->phase(), QStringLiteral("ended"), 10000);
        QTRY_VERIFY(!window->isVisible());
        QCOMPARE(site.wifi->restored, 1);
        QVERIFY(settings::getSiteRun(site.store())); // kept for the next start
        site.tool.reset();

        site.addMonitor("000002", 80, identity("RUNB", "000002"));
        site.start();
        QTRY_VERIFY_WITH_TIMEOUT(site.tool->item("resumeSiteRunButton"), 10000);
        QVERIFY(site.tool->text("siteRunOfferText").contains(QStringLiteral("tower-c.csv")));
        site.tool->press("resumeSiteRunButton");
        QTRY_VERIFY(site.run());
        QTRY_VERIFY(site.tool->item("siteRunConfirm"));
        SiteRunController *run = site.run();
        QVERIFY(run->resumed());
        QCOMPARE(run->monitors().size(), 1); // the row written before the close is done
        site.tool->press("siteRunConfirm");
        QTRY_COMPARE_WITH_TIMEOUT(run->phase(), QStringLiteral("ended"), 20000);
        QCOMPARE(run->written(), 1);
        QCOMPARE(run->skipped(), 1); // the monitor written before the close
        QCOMPARE(site.plan().rows[1].written->udid, QStringLiteral("RUNB"));
        QVERIFY(!settings::getSiteRun(site.store()));
    }

    // Without a Wi-Fi service the technician joins each monitor by hand: the run says so,
    // and takes each monitor that answers on the monitor's address.
    void withoutWifiServiceTheTechnicianJoinsEachMonitor()
    {
        Site site;
        site.systemWifi = false;
        site.seedProfile(false);
        site.seedPlan({row(2, "Room 301", 31), row(3, "Room 302", 32)});
        site.addMonitor("000001", 90, identity("RUNA", "000001"));
        site.addMonitor("000002", 80, identity("RUNB", "000002"));
        site.start();
        site.openRunFrom("/plans", "startSiteRunButton");
        site.tool->press("siteRunConfirm");
        SiteRunController *run = site.run();
        QTRY_COMPARE_WITH_TIMEOUT(run->step(), QStringLiteral("waiting"), 10000);
        QVERIFY(run->byHand());
        QTRY_COMPARE(site.tool->text("runWaiting"), AppContext::translated("/lib/pages/siterun/join_next"));
        site.air.joined = site.monitors[0].sim->port(); // the technician joins the first monitor
        QTRY_COMPARE_WITH_TIMEOUT(run->written(), 1, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(run->step(), QStringLiteral("waiting"), 15000);
        site.air.joined = site.monitors[1].sim->port();
        QTRY_COMPARE_WITH_TIMEOUT(run->phase(), QStringLiteral("ended"), 15000);
        QCOMPARE(run->written(), 2);
        QCOMPARE(site.written["000002"]["dmodbus"].get<int>(), 32);
    }

    // A plan's run in a site shared with a colleague, Ben: the run takes only this computer's
    // rows (unassigned, assigned to its name, or taken by it before), claims the unassigned
    // ones in its own file before its first write, and writes nothing of Ben's: not the
    // monitor he wrote, nor the one named by the row he took, which is skipped with a
    // sentence naming his computer. The plan's rows Ben holds are left as they were.
    void sharedSiteRunTakesOnlyThisComputersRows()
    {
        Site site;
        QTemporaryDir folder;
        const QString own = site.share(folder.path());
        const QString ownName = QSysInfo::machineHostName();
        const QString ben = QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
        const QString planFile = QStringLiteral("tower-c.plan.csv");
        const auto assigned = [](plans::Row r, const QString &technician) {
            r.extra = {technician};
            return r;
        };
        site.seedProfile(false);
        site.seedPlan({assigned(row(2, "Room 301", 31), {}), assigned(row(3, "Room 302", 32), ownName.toUpper()),
                       assigned(row(4, "Room 303", 33), QStringLiteral("laptop-ben")),
                       assigned(row(5, "Room 304", 34, "0A0B0C000004"), {}), assigned(row(6, "Room 305", 35), {}),
                       assigned(row(7, "Room 306", 36), {})},
                      {QStringLiteral("Technician")});
        // Ben took row 5 and wrote row 6 to his monitor; this computer took row 7 before.
        colleagueWrites(folder.path(), ben, QStringLiteral("laptop-ben"), planFile,
                        {{QString(), 0, 5, true}, {QStringLiteral("BEN1"), 0, 6, false}});
        colleagueWrites(folder.path(), own, ownName, planFile, {{QString(), 0, 7, true}});
        // Strongest first: Ben's monitor, the monitor his row names, then three for this computer.
        site.addMonitor("000009", 95, identity("BEN1", "000009"));
        site.addMonitor("000004", 90, identity("RUND", "000004"));
        site.addMonitor("000001", 80, identity("RUNA", "000001"));
        site.addMonitor("000002", 70, identity("RUNB", "000002"));
        site.addMonitor("000003", 60, identity("RUNC", "000003"));
        site.start();
        site.openRunFrom("/plans", "startSiteRunButton");
        SiteRunController *run = site.run();

        // The review: this computer's three rows, and one line for the team.
        QVERIFY(run->shared());
        QStringList rows;
        for (const QVariant &m : run->monitors())
            rows << m.toMap().value("row").toString();
        QCOMPARE(rows, (QStringList{"2", "3", "7"}));
        QCOMPARE(run->teamLeft(), 2);   // rows 4 (Ben's by the plan) and 5 (taken by Ben)
        QCOMPARE(run->teamClaims(), 1); // row 2: row 3 is this computer's by name, row 7 taken already
        QCOMPARE(site.tool->text("siteRunTeam"),
                 AppContext::instance().translator().translateWith("/lib/pages/siterun/review/team",
                                                                   {{"left", "2"}, {"claims", "1"}}));
        site.tool->press("siteRunConfirm");
        QTRY_COMPARE_WITH_TIMEOUT(run->phase(), QStringLiteral("ended"), 30000);
        QCOMPARE(run->written(), 3);
        QCOMPARE(run->skipped(), 2);
        QCOMPARE(run->failed(), 0);
        QStringList got = site.written.keys();
        got.sort();
        QCOMPARE(got, (QStringList{"000001", "000002", "000003"}));
        QCOMPARE(site.written["000001"]["dmodbus"].get<int>(), 31);
        QCOMPARE(site.written["000002"]["dmodbus"].get<int>(), 32);
        QCOMPARE(site.written["000003"]["dmodbus"].get<int>(), 36);

        // The monitor of Ben's row: skipped, naming his computer; his own monitor skipped as written.
        QCOMPARE(run->held().size(), 1);
        const QVariantMap held = run->held().at(0).toMap();
        QCOMPARE(held.value("name").toString(), QStringLiteral("Brisolet-AQ-000004"));
        QCOMPARE(held.value("key").toString(), QLatin1String(siterun::reason::kHeld));
        QCOMPARE(held.value("computer").toString(), QStringLiteral("laptop-ben"));
        QTRY_VERIFY(site.tool->item("runFailureReason/0"));
        QCOMPARE(site.tool->text("runFailureReason/0"),
                 AppContext::instance().translator().translateWith(siterun::reason::kHeld,
                                                                   {{"computer", "laptop-ben"}}));

        // This computer's file: its earlier claim, the run's claim, then the run's three writes.
        const site::FileRead file = site::readFile(QDir(folder.path()).filePath(site::fileNameOf(own)), own);
        QStringList entries;
        for (const site::Entry &e : file.entries)
            entries << (e.kind == site::Entry::Kind::Claim ? QStringLiteral("claim ") : QStringLiteral("write ")) +
                           QString::number(e.row);
        QCOMPARE(entries, (QStringList{"claim 7", "claim 2", "write 2", "write 3", "write 7"}));
        // Ben's file was only read; the plan keeps his rows as they were.
        QCOMPARE(site::readFile(QDir(folder.path()).filePath(site::fileNameOf(ben)), ben).entries.size(), size_t(2));
        const plans::Plan plan = site.plan();
        for (const size_t i : {size_t(2), size_t(3), size_t(4)})
            QCOMPARE(plan.rows[i].status, plans::Status::Pending);
        QVERIFY(!AppContext::instance().commissioning().has(QStringLiteral("BEN1")));
        QVERIFY(!AppContext::instance().commissioning().has(QStringLiteral("RUND")));
    }

    // A shared site's run taken up after the tool was closed during it looks at the team's
    // files again: the row a colleague wrote meanwhile is done, its monitor is not written
    // again, and the rows claimed at the first start are not claimed twice.
    void sharedSiteRunResumedLooksAtTheTeamAgain()
    {
        Site site;
        QTemporaryDir folder;
        const QString own = site.share(folder.path());
        const QString ben = QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
        site.seedProfile(false);
        site.seedPlan({row(2, "Room 301", 31), row(3, "Room 302", 32, "0A0B0C000002"), row(4, "Room 303", 33)});
        site.addMonitor("000001", 90, identity("RUNA", "000001"));
        site.start();
        site.openRunFrom("/plans", "startSiteRunButton");
        QCOMPARE(site.run()->teamClaims(), 3);
        site.tool->press("siteRunConfirm");
        QTRY_COMPARE_WITH_TIMEOUT(site.run()->written(), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(site.run()->step(), QStringLiteral("waiting"), 10000);
        QQuickWindow *window = site.tool->window();
        window->close();
        QTRY_VERIFY_WITH_TIMEOUT(!window->isVisible(), 10000);
        site.tool.reset();

        // Meanwhile Ben wrote the monitor that row 3 names; it is in range now, with another.
        colleagueWrites(folder.path(), ben, QStringLiteral("laptop-ben"), QStringLiteral("tower-c.plan.csv"),
                        {{QStringLiteral("RUNB"), 0, 3, false}});
        site.addMonitor("000002", 80, identity("RUNB", "000002"));
        site.addMonitor("000003", 70, identity("RUNC", "000003"));
        site.start();
        QTRY_VERIFY_WITH_TIMEOUT(site.tool->item("resumeSiteRunButton"), 10000);
        site.tool->press("resumeSiteRunButton");
        QTRY_VERIFY(site.run());
        QTRY_VERIFY(site.tool->item("siteRunConfirm"));
        SiteRunController *run = site.run();
        QVERIFY(run->resumed());
        QCOMPARE(run->monitors().size(), 1); // row 4: row 2 was written here, row 3 by Ben
        QCOMPARE(run->teamClaims(), 0);
        site.tool->press("siteRunConfirm");
        QTRY_COMPARE_WITH_TIMEOUT(run->phase(), QStringLiteral("ended"), 20000);
        QCOMPARE(run->written(), 1);
        QVERIFY(!site.written.contains("000002"));
        QCOMPARE(site.written["000003"]["dmodbus"].get<int>(), 33);
        const site::FileRead file = site::readFile(QDir(folder.path()).filePath(site::fileNameOf(own)), own);
        QStringList entries;
        for (const site::Entry &e : file.entries)
            entries << (e.kind == site::Entry::Kind::Claim ? QStringLiteral("claim ") : QStringLiteral("write ")) +
                           QString::number(e.row);
        QCOMPARE(entries, (QStringList{"claim 2", "claim 3", "claim 4", "write 2", "write 4"}));
    }

    // A site shared through a folder that cannot be reached now (a share not mounted): the
    // team's rows are not known, and the run does not start rather than take them.
    void sharedSiteOutOfReachRefusesTheRun()
    {
        Site site;
        QTemporaryDir folder;
        site.share(folder.filePath(QStringLiteral("not-mounted")));
        site.seedProfile(false);
        site.seedPlan({row(2, "Room 301", 31)});
        site.addMonitor("000001", 90, identity("RUNA", "000001"));
        site.start();
        auto *run = new SiteRunController(site.tool->window());
        run->preparePlan(int(site.planId));
        QTRY_COMPARE_WITH_TIMEOUT(run->phase(), QStringLiteral("review"), 15000);
        QCOMPARE(run->problem(), QStringLiteral("/lib/pages/siterun/problem/site_unread"));
        run->start();
        QVERIFY(!run->engine());
        QVERIFY(site.written.isEmpty());
        delete run;
    }

    // The claim of the run's rows refused by the site folder's disk: the run does not start,
    // the review shows again and says why, and no row is claimed.
    void sharedSiteRunRefusedWhenItsRowsCannotBeClaimed()
    {
        SmallDisk disk(256);
        if (!disk.mounted())
            QSKIP("no tmpfs can be mounted here");
        Site site;
        const QString own = site.share(disk.path());
        site.seedProfile(false);
        site.seedPlan({row(2, "Room 301", 31), row(3, "Room 302", 32)});
        site.addMonitor("000001", 90, identity("RUNA", "000001"));
        site.start();
        site.openRunFrom("/plans", "startSiteRunButton");
        SiteRunController *run = site.run();
        QCOMPARE(run->teamClaims(), 2);
        disk.fill();
        site.tool->press("siteRunConfirm");
        QTRY_COMPARE(run->problem(), QStringLiteral("/lib/pages/siterun/problem/claim"));
        QVERIFY(!run->problemDetail().isEmpty());
        QCOMPARE(run->phase(), QStringLiteral("review"));
        QVERIFY(!run->engine());
        QTRY_VERIFY(site.tool->item("siteRunProblem") && site.tool->item("siteRunProblem")->isVisible());
        QVERIFY(site.tool->text("siteRunProblem").startsWith(AppContext::translated("/lib/pages/siterun/problem/claim")));
        QVERIFY(!site.tool->item("siteRunConfirm")->isEnabled());
        QCOMPARE(site::readFile(disk.filePath(site::fileNameOf(own)), own).entries.size(), size_t(0));
        QVERIFY(site.written.isEmpty());
        QVERIFY(!settings::getSiteRun(site.store()));
    }
};

QTEST_MAIN(TestSiteRunScreen)
#include "test_site_run_screen.moc"
