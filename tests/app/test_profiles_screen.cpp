#include "configure/setup_controller.h"
#include "configure/site_clash.h"
#include "demo/demo_monitor.h"
#include "fake_keyring.h"
#include "full_disk.h"
#include "history/commissioning.h"
#include "history/export.h"
#include "history/record_view.h"
#include "i18n/translation.h"
#include "profiles/profile_store.h"
#include "profiles/profiles_controller.h"
#include "session/app_context.h"
#include "session/app_controller.h"
#include "session/i18n.h"
#include "session/profile_services.h"
#include "slowdown.h"
#include "stall_meter.h"
#include "tool.h"

#include <QAccessible>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(BrvPlugin)

using namespace std::chrono_literals;

namespace {

// A secret store in memory that can be told to refuse, standing in for the desktop's
// (the real one is tested on a private bus by test_secret_store).
class MemorySecrets : public SecretStore
{
public:
    bool refuse = false;
    QHash<QString, QString> secrets;
    QCoro::Task<SecretAnswer> write(QString key, QString secret) override
    {
        if (refuse)
            co_return SecretAnswer::failed(QStringLiteral("refused"));
        secrets.insert(key, secret);
        co_return SecretAnswer::done();
    }
    QCoro::Task<SecretAnswer> read(QString key) override
    {
        if (refuse)
            co_return SecretAnswer::failed(QStringLiteral("refused"));
        if (!secrets.contains(key))
            co_return SecretAnswer::notFound();
        co_return SecretAnswer::done(secrets.value(key));
    }
    QCoro::Task<SecretAnswer> remove(QString key) override
    {
        if (refuse)
            co_return SecretAnswer::failed(QStringLiteral("refused"));
        co_return secrets.remove(key) > 0 ? SecretAnswer::done() : SecretAnswer::notFound();
    }
};

profiles::Profile levelTwo()
{
    profiles::Profile p;
    p.name = QStringLiteral("Level 2");
    p.values = {{"project", QStringLiteral("Tower B")},    {"ssid", QStringLiteral("site-net")},
                {"security", QStringLiteral("wpa2_psk")},  {"brokerUri", QStringLiteral("broker.example")},
                {"mqttUsername", QStringLiteral("fleet")}, {"bacnetPort", qint64(47809)}};
    p.numbering.deviceName = QStringLiteral("Level 2 - {n}");
    p.numbering.modbus = profiles::Sequence{10, 1};
    p.numbering.bacnetId = profiles::Sequence{5000, 1};
    return p;
}

struct Monitor {
    QString udid;
    QString firmware = QStringLiteral("2.2.2");
    QString fault; // MODE:NAME
    Monitor(QString u, QString f = QStringLiteral("2.2.2"), QString m = {})
        : udid(std::move(u)), firmware(std::move(f)), fault(std::move(m))
    {
    }
};

const QString kSaved = QStringLiteral("Your device has been configured.");

// What Save as profile says when the form was not filled from a profile: the monitor becomes
// the new profile's number 1.
QString savedCounted(const QString &name)
{
    return QStringLiteral("Profile \"%1\" saved. This monitor becomes its number 1 when you press Configure Device; "
                          "the next monitor gets number 2.")
        .arg(name);
}
const QString kSaveError = QStringLiteral("The configuration couldn't be saved. Please check if the device is online.");

// One tool and the simulated monitors it meets in turn, all on one loopback port.
struct Fleet {
    QTemporaryDir dir;
    quint16 port = closedPort();
    std::unique_ptr<SimServer> sim;
    std::unique_ptr<Tool> tool;
    QStringList commands;
    QStringList messages;
    MemorySecrets *secrets = nullptr;
    uint32_t profileId = 0;

    // `prepare` may damage the store's folder before the tool opens it.
    explicit Fleet(bool review = true, std::optional<profiles::Profile> profile = levelTwo(),
                   const std::function<void(const QString &)> &prepare = {})
    {
        seedSettings(dir.path(), true);
        if (prepare)
            prepare(dir.path());
        {
            BoxStore store(dir.path());
            ProfileStore profiles(store);
            profiles.setReviewEnabled(review);
            if (profile)
                profileId = profiles.add(*profile);
        }
        auto memory = std::make_unique<MemorySecrets>();
        secrets = memory.get();
        profile_services::setSecretStore(std::move(memory));
        tool = std::make_unique<Tool>(dir.path(), port);
        QObject::connect(AppController::instance(), &AppController::message,
                         [this](const QString &text) { messages << text; });
        tool->window()->requestActivate();
    }
    ~Fleet()
    {
        QObject::disconnect(AppController::instance(), &AppController::message, nullptr, nullptr);
        tool.reset();
        profile_services::setSecretStore(nullptr);
    }

    // Joins the next monitor and opens its configuration tab.
    void meet(const Monitor &m)
    {
        sim.reset();
        commands.clear();
        SimOptions options;
        options.identity = defaultSimIdentity();
        options.identity["dudid"] = json::toStd(m.udid);
        options.identity["dfwv"] = json::toStd(m.firmware);
        options.identity["dconfig"]["dmodbus"] = 3;
        options.identity["dconfig"]["bacnet"] = Json{{"dbacnet_id", 77}, {"dbacnet_port", 47808}};
        if (!m.fault.isEmpty())
            options.faults.insert(m.fault.section(u':', 1), *parseSimFault(m.fault.section(u':', 0, 0)));
        options.secret = *testDeployment().link;
        sim = std::make_unique<SimServer>(std::move(options));
        QVERIFY(sim->listen(QHostAddress::LocalHost, port));
        QObject::connect(sim.get(), &SimServer::commandReceived, [this](const QString &c) { commands << c; });
        QTRY_VERIFY(tool->item("configureButton"));
        tool->connectMonitor();
        QMetaObject::invokeMethod(tool->item("tab1"), "clicked");
        QTRY_VERIFY(tool->item("setupForm"));
    }
    SetupController *editor() const { return tool->editor(); }
    void setField(const char *name, const QString &text) const
    {
        QQuickItem *f = tool->item((QByteArray("setup/") + name).constData());
        QQuickItem *i = f ? Tool::find(f, "input", true) : nullptr;
        QVERIFY2(i, name);
        i->setProperty("text", text);
    }
    // Writes the form (the review off), and waits for the tool to say it is done.
    void write()
    {
        messages.clear();
        tool->press("configureDeviceButton");
        QTRY_VERIFY(messages.contains(kSaved));
    }
    QStringList duplicateRows() const
    {
        QStringList out;
        QObject *list = tool->item("duplicateRows");
        for (const QVariant &row : list ? list->property("model").toList() : QVariantList())
            out << row.toString();
        return out;
    }
    QString fieldText(const char *name) const
    {
        QQuickItem *f = tool->item((QByteArray("setup/") + name).constData());
        QQuickItem *i = f ? Tool::find(f, "input", true) : nullptr;
        return i ? i->property("text").toString() : QStringLiteral("<no field>");
    }
    void applyProfile(const QString &name)
    {
        tool->press("applyProfileButton");
        const QByteArray entry = ("applyProfile/" + name).toUtf8();
        QTRY_VERIFY(tool->item(entry.constData()));
        const qsizetype before = messages.size();
        QMetaObject::invokeMethod(tool->item(entry.constData()), "clicked");
        // Applying ends with a message, or with the form's notice of why it did not apply.
        QTRY_VERIFY(messages.size() > before || tool->item("fillNotice"));
        QTRY_VERIFY(tool->item("setupForm"));
    }
    // The review's rows: field to {current, next, note}.
    QHash<QString, QVariantMap> reviewRows() const
    {
        QHash<QString, QVariantMap> out;
        // The dialog is a popup, not an item: its list stands for it.
        QObject *list = tool->item("reviewRows");
        for (const QVariant &row : list ? list->property("model").toList() : QVariantList())
            out.insert(row.toMap().value("field").toString(), row.toMap());
        return out;
    }
    Json sentConfiguration() const
    {
        for (auto it = commands.crbegin(); it != commands.crend(); ++it) {
            const Json command = Json::parse(it->toStdString());
            if (command.contains("dconfig"))
                return command["dconfig"];
        }
        return Json();
    }
    int64_t next() const { return profile_services::profileStore().get(profileId)->profile.numbering.next; }
    // Saves the open form as a profile, with these passwords, through Save as profile.
    void saveForm(const QString &name, const QString &wifiPassword, const QString &brokerPassword)
    {
        SetupController *form = editor();
        form->state().ssid = QStringLiteral("office");
        form->state().password = wifiPassword;
        form->state().mqttPassword = brokerPassword;
        form->reshowForm();
        QTRY_VERIFY(tool->item("setupForm"));
        tool->press("saveAsProfileButton");
        QTRY_VERIFY(tool->item("profileNameField"));
        tool->item("profileNameField")->setProperty("text", name);
        tool->press("confirmSaveProfile");
        QTRY_VERIFY(messages.contains(savedCounted(name)));
    }
    // The profile's export with passwords, as the Profiles screen writes it.
    Json exportWithPasswords(uint32_t id) const
    {
        ProfilesController controller;
        QSignalSpy done(&controller, &ProfilesController::message);
        const QString path = dir.filePath(QStringLiteral("export-%1.json").arg(id));
        controller.exportTo(int(id), path, true);
        [&] { QTRY_COMPARE(done.size(), 1); }();
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? Json::parse(file.readAll().toStdString()) : Json();
    }
};

} // namespace

class TestProfilesScreen : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Material")); }

    // Three monitors in a row from one profile: each gets the next name, Modbus address and
    // BACnet instance, after a review that shows them.
    void threeMonitorsInARow()
    {
        Fleet fleet;
        for (int k = 1; k <= 3; ++k) {
            fleet.meet(Monitor(QStringLiteral("SIMFLEET%1").arg(k)));
            fleet.applyProfile(QStringLiteral("Level 2"));
            QCOMPARE(fleet.fieldText("deviceName"), QStringLiteral("Level 2 - %1").arg(k));
            QCOMPARE(fleet.fieldText("modbus"), QString::number(9 + k));
            QCOMPARE(fleet.fieldText("ssid"), QStringLiteral("site-net"));
            fleet.tool->press("configureDeviceButton");
            QTRY_VERIFY(fleet.tool->item("confirmReview"));
            const auto rows = fleet.reviewRows();
            QCOMPARE(rows.value("modbus").value("current").toString(), QStringLiteral("3"));
            QCOMPARE(rows.value("modbus").value("next").toString(), QString::number(9 + k));
            QCOMPARE(rows.value("bacnetId").value("next").toString(), QString::number(4999 + k));
            QCOMPARE(rows.value("deviceName").value("next").toString(), QStringLiteral("Level 2 - %1").arg(k));
            QVERIFY(!rows.contains("bacnetPort") || rows.value("bacnetPort").value("next") == "47809");
            QVERIFY(fleet.sentConfiguration().is_null()); // nothing sent before Confirm
            fleet.tool->press("confirmReview");
            QTRY_VERIFY(fleet.messages.contains(kSaved));
            fleet.messages.clear();
            const Json sent = fleet.sentConfiguration();
            QVERIFY2(sent["dmodbus"] == Json(9 + k), sent["dmodbus"].dump().c_str());
            QVERIFY2(sent["bacnet"]["dbacnet_id"] == Json(4999 + k), sent["bacnet"]["dbacnet_id"].dump().c_str());
            QVERIFY2(sent["dwifi"]["networks"][0]["ssid"] == Json("site-net"),
                     sent["dwifi"]["networks"][0]["ssid"].dump().c_str());
            const auto record = db::getDevice(AppContext::instance().store(), QStringLiteral("SIMFLEET%1").arg(k));
            QVERIFY(record);
            QCOMPARE(record->name, QStringLiteral("Level 2 - %1").arg(k));
            QCOMPARE(record->project, QStringLiteral("Tower B"));
            QCOMPARE(fleet.next(), k + 1);
        }
    }

    void failedOrCancelledWriteKeepsTheCounter_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("cancel");
        QTest::newRow("monitor refuses the configuration") << "refuse:dconfig" << false;
        QTest::newRow("monitor answers 500") << "status500:dconfig" << false;
        QTest::newRow("review cancelled") << "" << true;
    }
    void failedOrCancelledWriteKeepsTheCounter()
    {
        QFETCH(QString, fault);
        QFETCH(bool, cancel);
        Fleet fleet;
        fleet.meet(Monitor(QStringLiteral("SIMFAIL1"), QStringLiteral("2.2.2"), fault));
        fleet.applyProfile(QStringLiteral("Level 2"));
        fleet.tool->press("configureDeviceButton");
        QTRY_VERIFY(fleet.tool->item("confirmReview"));
        if (cancel) {
            fleet.tool->press("cancelReview");
            QTRY_VERIFY(!fleet.tool->item("confirmReview"));
            QVERIFY(!fleet.editor()->busy());
            QTest::qWait(200);
            QVERIFY(fleet.sentConfiguration().is_null());
        } else {
            fleet.tool->press("confirmReview");
            QTRY_VERIFY(fleet.messages.contains(kSaveError));
        }
        QCOMPARE(fleet.next(), 1); // the next monitor gets the same number again
    }

    // A monitor whose firmware is too old for BACnet and broker credentials keeps its own
    // values there, with the form's note.
    void gatedFieldsKeepTheMonitorsValues()
    {
        Fleet fleet;
        fleet.meet(Monitor(QStringLiteral("SIMOLD1"), QStringLiteral("2.0.7")));
        fleet.applyProfile(QStringLiteral("Level 2"));
        QCOMPARE(fleet.fieldText("bacnetId"), QStringLiteral("77"));
        QCOMPARE(fleet.fieldText("modbus"), QStringLiteral("10"));
        QCOMPARE(fleet.editor()->state().mqttUsername, QString());
        QCOMPARE(fleet.editor()->state().bacnetId, 77);
        QQuickItem *bacnet = fleet.tool->item("setup/bacnetId");
        QVERIFY(!bacnet->property("supported").toBool());
    }

    // A number that the profile's numbering cannot give stops the fill, whichever numbered
    // field leaves its range: the form keeps the monitor's own values, nothing says the profile
    // was applied, and a notice that names the field and its range stays until it is closed.
    void numberOutOfRangeStops_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("said"); // the field and its range, as the notice names them
        QTest::newRow("Modbus address") << "modbus"
                                        << "\"Modbus · Address\" outside its range (1-255)";
        QTest::newRow("BACnet instance") << "bacnetId"
                                         << "\"BACnet · BACnet ID\" outside its range (1-4194303)";
        QTest::newRow("Wi-Fi address") << "wifiIp"
                                       << "\"Wi-Fi · IP Address\" outside the subnet of mask 255.255.255.0";
        QTest::newRow("Ethernet address") << "ethernetIp"
                                          << "\"Ethernet · IP Address\" outside the subnet of mask 255.255.255.0";
    }
    void numberOutOfRangeStops()
    {
        QFETCH(QString, field);
        QFETCH(QString, said);
        // Monitor number 3: only the field of the row leaves its range (Modbus 246 + 2 * 5).
        profiles::Profile p = levelTwo();
        p.numbering.next = 3;
        p.values.insert(QStringLiteral("wifiSubmask"), QStringLiteral("255.255.255.0"));
        p.values.insert(QStringLiteral("ethernetSubmask"), QStringLiteral("255.255.255.0"));
        if (field == QLatin1String("modbus"))
            p.numbering.modbus = profiles::Sequence{246, 5};
        else if (field == QLatin1String("bacnetId"))
            p.numbering.bacnetId = profiles::Sequence{4194300, 2};
        else if (field == QLatin1String("wifiIp"))
            p.numbering.wifiIp = profiles::AddressSequence{QStringLiteral("10.0.0.253"), 1}; // .255 is the broadcast
        else
            p.numbering.ethernetIp = profiles::AddressSequence{QStringLiteral("10.0.1.253"), 1};
        Fleet fleet(false, p);
        fleet.meet(Monitor(QStringLiteral("SIMRANGE")));
        fleet.applyProfile(QStringLiteral("Level 2"));
        QTRY_VERIFY(fleet.tool->item("fillNotice"));
        const QString notice = fleet.tool->text("fillNoticeText");
        QVERIFY2(notice.startsWith(QStringLiteral("Profile \"Level 2\" was not applied: the form keeps this monitor's "
                                                  "own values. Monitor number 3 would get ")),
                 qPrintable(notice));
        QVERIFY2(notice.contains(said), qPrintable(notice));
        // Not a message bar that goes, and no word of the profile applied.
        QVERIFY2(fleet.messages.isEmpty(), qPrintable(fleet.messages.join(u'|')));
        // Nothing was filled in, and the monitor is not counted as the profile's.
        QCOMPARE(fleet.fieldText("modbus"), QStringLiteral("3"));
        QCOMPARE(fleet.fieldText("deviceName"), QString());
        QCOMPARE(fleet.fieldText("ssid"), QStringLiteral("Office"));
        QVERIFY(!fleet.editor()->appliedProfile());
        // Closed from the keyboard: it opened with the keyboard on its one button.
        QQuickWindow *window = fleet.tool->window();
        QTRY_COMPARE(window->activeFocusItem(), fleet.tool->item("closeFillNotice"));
        QTest::keyClick(window, Qt::Key_Space);
        QTRY_VERIFY(!fleet.tool->item("fillNotice"));
        QCOMPARE(fleet.fieldText("modbus"), QStringLiteral("3"));
        // Written as it is, the monitor does not move the counter.
        fleet.write();
        QCOMPARE(fleet.next(), 3);
    }

    // A monitor that the record shows written from the profile is not given the next number
    // without the user's word: the form keeps what it holds and a notice offers to keep the
    // values it was written with (no number used) or to write it again as the next number. A
    // monitor written by hand before is filled at once.
    void monitorWrittenBeforeIsOffered_data()
    {
        QTest::addColumn<QString>("choice"); // "keep", "again", or "" when nothing is offered
        QTest::addColumn<bool>("keyboard");  // chosen with the keyboard alone
        QTest::newRow("keep its values") << "keep" << false;
        QTest::newRow("write it again") << "again" << false;
        QTest::newRow("keep its values, by keyboard") << "keep" << true;
        QTest::newRow("write it again, by keyboard") << "again" << true;
        QTest::newRow("written by hand before") << "" << false;
    }
    void monitorWrittenBeforeIsOffered()
    {
        QFETCH(QString, choice);
        QFETCH(bool, keyboard);
        Fleet fleet(false);
        const QString seen = QStringLiteral("SIMSEEN1");
        // Monitors 1 and 2 written, the first from the profile unless by hand.
        for (const char *udid : {"SIMSEEN1", "SIMSEEN2"}) {
            fleet.meet(Monitor(QLatin1String(udid)));
            if (!choice.isEmpty() || QLatin1String(udid) != seen)
                fleet.applyProfile(QStringLiteral("Level 2"));
            fleet.write();
        }
        const int64_t next = fleet.next();
        QCOMPARE(next, choice.isEmpty() ? 2 : 3);
        const auto before = AppContext::instance().commissioning().latest(seen);
        QVERIFY(before);

        // The first monitor comes back (reset: its own Modbus address is 3 again).
        fleet.meet(Monitor(seen));
        fleet.messages.clear();
        fleet.applyProfile(QStringLiteral("Level 2"));
        const QString applied = QStringLiteral("Profile \"Level 2\" applied: monitor number %1.").arg(next);
        if (choice.isEmpty()) {
            QTRY_VERIFY(fleet.messages.contains(applied));
            QVERIFY(!fleet.tool->item("fillNotice"));
            QCOMPARE(fleet.fieldText("deviceName"), QStringLiteral("Level 2 - 2"));
            return;
        }
        QTRY_VERIFY(fleet.tool->item("fillNotice"));
        QCOMPARE(fleet.tool->text("fillNoticeText"),
                 QStringLiteral("This monitor was written before from profile \"Level 2\", as \"Level 2 - 1\" on %1. "
                                "Keep the values it was written with, or write it again as number 3? Written again, it "
                                "takes number 3's name and addresses in the history and the report once you press "
                                "Configure Device.")
                     .arg(history::tableTime(before->writtenAt)));
        QVERIFY(!fleet.messages.contains(applied));
        QVERIFY(!fleet.editor()->appliedProfile());
        QCOMPARE(fleet.fieldText("modbus"), QStringLiteral("3")); // as the monitor has it
        QCOMPARE(fleet.tool->text("keepRecordedButton"), QStringLiteral("Keep its values"));
        QCOMPARE(fleet.tool->text("writeAgainButton"), QStringLiteral("Write it again as number 3"));
        QVERIFY(!fleet.tool->item("closeFillNotice"));
        // The keyboard starts on the choice that uses no number; Tab reaches the other.
        QQuickWindow *window = fleet.tool->window();
        QTRY_COMPARE(window->activeFocusItem(), fleet.tool->item("keepRecordedButton"));
        if (keyboard) {
            if (choice == QLatin1String("again")) {
                QTest::keyClick(window, Qt::Key_Tab);
                QTRY_COMPARE(window->activeFocusItem(), fleet.tool->item("writeAgainButton"));
            }
            QTest::keyClick(window, Qt::Key_Space);
        } else {
            fleet.tool->press(choice == QLatin1String("keep") ? "keepRecordedButton" : "writeAgainButton");
        }
        QTRY_VERIFY(!fleet.tool->item("fillNotice"));
        const bool keep = choice == QLatin1String("keep");
        if (keep) {
            QTRY_VERIFY(fleet.messages.contains(
                QStringLiteral("The values \"Level 2 - 1\" was written with are in the form, and no new number is "
                               "used: check them, then press Configure Device.")));
        } else {
            QTRY_VERIFY(fleet.messages.contains(applied));
        }
        QTRY_COMPARE(fleet.fieldText("deviceName"),
                     keep ? QStringLiteral("Level 2 - 1") : QStringLiteral("Level 2 - 3"));
        QCOMPARE(fleet.fieldText("modbus"), keep ? QStringLiteral("10") : QStringLiteral("12"));
        QCOMPARE(fleet.fieldText("ssid"), QStringLiteral("site-net"));

        fleet.write();
        const Json sent = fleet.sentConfiguration();
        QVERIFY2(sent["dmodbus"] == Json(keep ? 10 : 12), sent.dump().c_str());
        QVERIFY2(sent["bacnet"]["dbacnet_id"] == Json(keep ? 5000 : 5002), sent.dump().c_str());
        // Kept, it used no number; written again, it took number 3 and its new name.
        QCOMPARE(fleet.next(), keep ? 3 : 4);
        const QString name = keep ? QStringLiteral("Level 2 - 1") : QStringLiteral("Level 2 - 3");
        QCOMPARE(db::getDevice(AppContext::instance().store(), seen)->name, name);
        const auto after = AppContext::instance().commissioning().latest(seen);
        QVERIFY(after);
        QCOMPARE(after->name, name);
        QCOMPARE(after->profile, QStringLiteral("Level 2"));
        // Either way the wait for the next monitor goes on from the profile, past this one.
        const auto &offer = AppContext::instance().fieldSession().lastProfileWrite();
        QVERIFY(offer);
        QCOMPARE(offer->profileId, fleet.profileId);
        QCOMPARE(offer->udid, seen);
    }

    // Saving a profile from a monitor's own form makes that monitor the profile's number 1:
    // once it is written the counter moves on, and the next monitor gets number 2's values
    // (numbered on the Profiles screen after the save). A write that fails counts nothing, and
    // a form filled from another profile stays that profile's monitor.
    void savedFormCountsAsNumberOne_data()
    {
        QTest::addColumn<bool>("fromOther"); // the form was filled from the profile "Level 2"
        QTest::addColumn<bool>("refused");   // the monitor refuses the configuration
        QTest::newRow("own values, written") << false << false;
        QTest::newRow("own values, write refused") << false << true;
        QTest::newRow("filled from another profile") << true << false;
    }
    void savedFormCountsAsNumberOne()
    {
        QFETCH(bool, fromOther);
        QFETCH(bool, refused);
        Fleet fleet(false);
        fleet.meet(Monitor(QStringLiteral("SIMFIRST"), QStringLiteral("2.2.2"),
                           refused ? QStringLiteral("refuse:dconfig") : QString()));
        if (fromOther)
            fleet.applyProfile(QStringLiteral("Level 2"));
        fleet.setField("modbus", QStringLiteral("20"));
        fleet.tool->press("saveAsProfileButton");
        QTRY_VERIFY(fleet.tool->item("profileNameField"));
        fleet.tool->item("profileNameField")->setProperty("text", QStringLiteral("Office"));
        fleet.tool->press("confirmSaveProfile");
        QTRY_VERIFY(fleet.messages.contains(fromOther ? QStringLiteral("Profile \"Office\" saved.")
                                                      : savedCounted(QStringLiteral("Office"))));
        uint32_t office = 0;
        for (const auto &e : profile_services::profileStore().list()) {
            if (e.profile.name == QLatin1String("Office"))
                office = e.id;
        }
        QVERIFY(office);
        // Numbered as the Profiles screen numbers it, from this monitor's values.
        ProfilesController screen;
        QCOMPARE(screen.setNumbering(int(office), {{"next", "1"},
                                                   {"deviceName", "Office - {n}"},
                                                   {"modbusStart", "20"},
                                                   {"modbusStep", "1"},
                                                   {"bacnetStart", "77"},
                                                   {"bacnetStep", "1"}}),
                 QString());

        fleet.messages.clear();
        fleet.tool->press("configureDeviceButton");
        QTRY_VERIFY(fleet.messages.contains(refused ? kSaveError : kSaved));
        const auto counter = [](uint32_t id) {
            return profile_services::profileStore().get(id)->profile.numbering.next;
        };
        QCOMPARE(counter(office), !refused && !fromOther ? 2 : 1);
        QCOMPARE(counter(fleet.profileId), fromOther ? 2 : 1);
        if (refused)
            return;
        const auto record = AppContext::instance().commissioning().latest(QStringLiteral("SIMFIRST"));
        QVERIFY(record);
        QCOMPARE(record->profile, fromOther ? QStringLiteral("Level 2") : QStringLiteral("Office"));
        if (fromOther)
            return;
        QCOMPARE(AppContext::instance().fieldSession().lastProfileWrite()->profileId, office);
        // The next monitor gets number 2, which the record does not hold yet.
        fleet.meet(Monitor(QStringLiteral("SIMSECOND")));
        fleet.applyProfile(QStringLiteral("Office"));
        QTRY_VERIFY(fleet.messages.contains(QStringLiteral("Profile \"Office\" applied: monitor number 2.")));
        QCOMPARE(fleet.fieldText("modbus"), QStringLiteral("21"));
        QCOMPARE(fleet.fieldText("bacnetId"), QStringLiteral("78"));
        QCOMPARE(fleet.fieldText("deviceName"), QStringLiteral("Office - 2"));
        QVERIFY(SiteClashCheck().duplicates(fleet.editor()).isEmpty());
    }

    // Save as profile keeps passwords in the secret store only; a store that refuses still
    // saves the profile, without passwords, and the form says so.
    void saveAsProfile_data()
    {
        QTest::addColumn<bool>("refuse");
        QTest::newRow("secret store answers") << false;
        QTest::newRow("secret store refuses") << true;
    }
    void saveAsProfile()
    {
        QFETCH(bool, refuse);
        Fleet fleet(false, std::nullopt);
        fleet.secrets->refuse = refuse;
        fleet.meet(Monitor(QStringLiteral("SIMSAVE")));
        SetupController *editor = fleet.editor();
        editor->state().ssid = QStringLiteral("office");
        editor->state().password = QStringLiteral("wifi-pass-123");
        editor->reshowForm();
        QTRY_VERIFY(fleet.tool->item("setupForm"));
        fleet.tool->press("saveAsProfileButton");
        QTRY_VERIFY(fleet.tool->item("profileNameField"));
        fleet.tool->item("profileNameField")->setProperty("text", QStringLiteral("Office"));
        fleet.tool->press("confirmSaveProfile");
        QTRY_VERIFY(fleet.messages.contains(savedCounted(QStringLiteral("Office"))));
        const auto list = profile_services::profileStore().list();
        QCOMPARE(list.size(), size_t(1));
        QCOMPARE(list[0].profile.values.value("ssid").toString(), QStringLiteral("office"));
        QVERIFY(!list[0].profile.values.contains("deviceName"));
        QCOMPARE(list[0].keptPasswords.isEmpty(), refuse);
        QCOMPARE(fleet.secrets->secrets.values().contains(QStringLiteral("wifi-pass-123")), !refuse);
        QQuickItem *note = fleet.tool->item("profileNote");
        QCOMPARE(note != nullptr, refuse);
        QFile box(fleet.dir.filePath("profiles.box"));
        QVERIFY(box.open(QIODevice::ReadOnly));
        QVERIFY(!box.readAll().contains("wifi-pass-123"));
        // Writing the monitor is not blocked either way.
        fleet.tool->press("configureDeviceButton");
        QTRY_VERIFY(fleet.messages.contains(kSaved));
    }

    // Saving and applying a profile with the desktop's keyring behind them. A locked keyring
    // asks for its password in a window of its own: the tool waits as long as it takes, says
    // so with Cancel, and takes the answer; Cancel saves or applies nothing; a keyring that
    // refuses still lets the profile be saved, without passwords, and says why.
    void keyringWaitsWhilePrompting_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("keyring");
        QTest::addColumn<QString>("message");
        for (const char *keyring : {"answers at once", "answers after a long prompt", "fails", "user cancels"}) {
            const bool cancelled = QLatin1String(keyring) == QLatin1String("user cancels");
            QTest::addRow("save, %s", keyring)
                << "save" << keyring
                << (cancelled ? "Profile \"Office\" not saved: the keyring was not unlocked. Unlock it, then save again."
                              : "Profile \"Office\" saved. This monitor becomes its number 1 when you press "
                                "Configure Device; the next monitor gets number 2.");
            QTest::addRow("apply, %s", keyring)
                << "apply" << keyring
                << (cancelled ? "Profile \"Level 2\" not applied: the keyring was not unlocked. The form is unchanged."
                              : "Profile \"Level 2\" applied: monitor number 1.");
        }
    }
    void keyringWaitsWhilePrompting()
    {
        QFETCH(QString, action);
        QFETCH(QString, keyring);
        QFETCH(QString, message);
        const bool prompts = keyring == QLatin1String("answers after a long prompt");
        const bool cancels = keyring == QLatin1String("user cancels");
        const bool fails = keyring == QLatin1String("fails");

        Fleet fleet(false, levelTwo());
        auto desktop = std::make_shared<FakeKeyring>();
        ProfileStore profiles = profile_services::profileStore();
        desktop->secrets.insert(profiles.secretKey(fleet.profileId, "password"), QStringLiteral("wifi-secret"));
        profiles.setKeptPasswords(fleet.profileId, {QStringLiteral("password")});
        // Anything later than 250 ms is the keyring asking; its user takes ten times that.
        profile_services::setSecretStore(
            std::make_unique<KeychainSecretStore>(desktop, profile_services::secretPrompt(), 250ms));
        fleet.meet(Monitor(QStringLiteral("SIMKEYRING")));
        SetupController *editor = fleet.editor();
        editor->state().ssid = QStringLiteral("office");
        editor->state().password = QStringLiteral("typed-wifi");
        editor->reshowForm();
        QTRY_VERIFY(fleet.tool->item("setupForm"));
        desktop->locked = prompts || cancels;
        desktop->refuses = fails;
        if (prompts)
            desktop->userAnswersAfter = 2500ms;
        QList<bool> asking;
        QObject::connect(&profile_services::secretPrompt(), &SecretPrompt::askingChanged, fleet.tool->window(),
                         [&asking] { asking << profile_services::secretPrompt().asking(); });

        fleet.messages.clear();
        if (action == QLatin1String("save")) {
            fleet.tool->press("saveAsProfileButton");
            QTRY_VERIFY(fleet.tool->item("profileNameField"));
            fleet.tool->item("profileNameField")->setProperty("text", QStringLiteral("Office"));
            fleet.tool->press("confirmSaveProfile");
        } else {
            fleet.tool->press("applyProfileButton");
            QTRY_VERIFY(fleet.tool->item("applyProfile/Level 2"));
            QMetaObject::invokeMethod(fleet.tool->item("applyProfile/Level 2"), "clicked");
        }
        if (prompts || cancels) {
            // The tool says what it waits for, and nothing ends meanwhile.
            QTRY_VERIFY(fleet.tool->item("keyringWaitText"));
            QCOMPARE(fleet.tool->text("keyringWaitText"), QStringLiteral("Unlock your keyring in the window it opened."));
            QVERIFY(fleet.tool->item("cancelKeyringWait"));
            QVERIFY(fleet.messages.isEmpty());
            if (cancels)
                fleet.tool->press("cancelKeyringWait");
        }
        QTRY_VERIFY_WITH_TIMEOUT(fleet.messages.contains(message), 10000);
        QTRY_VERIFY(!fleet.tool->item("keyringWaitText"));
        QCOMPARE(asking, (prompts || cancels ? QList<bool>{true, false} : QList<bool>{}));

        QQuickItem *note = fleet.tool->item("profileNote");
        if (action == QLatin1String("save")) {
            const auto saved = profile_services::profileStore().list();
            const auto office = std::find_if(saved.begin(), saved.end(),
                                             [](const auto &e) { return e.profile.name == QLatin1String("Office"); });
            QCOMPARE(office != saved.end(), !cancels);
            if (office != saved.end()) {
                QCOMPARE(office->keptPasswords.isEmpty(), fails);
                QCOMPARE(desktop->secrets.value(profiles.secretKey(office->id, "password")),
                         fails ? QString() : QStringLiteral("typed-wifi"));
            }
            // Only the refusal leaves a note on the form, and it gives the keyring's reason.
            QCOMPARE(note != nullptr, fails);
            if (note)
                QVERIFY2(note->property("message").toString().contains("the keyring refused"),
                         qPrintable(note->property("message").toString()));
        } else {
            // Applied with the profile's password, or the monitor's own when the keyring refuses;
            // the form is untouched when the user cancelled.
            QCOMPARE(editor->state().password, fails || cancels ? QStringLiteral("typed-wifi") : QStringLiteral("wifi-secret"));
            QCOMPARE(fleet.fieldText("deviceName"), cancels ? QString() : QStringLiteral("Level 2 - 1"));
            QCOMPARE(note != nullptr, fails);
        }
        if (cancels) {
            // The user answers the keyring's window after all: nothing of the cancelled save
            // stays in the keyring.
            desktop->unlock();
            QTRY_COMPARE(desktop->secrets.size(), 1);
        }
    }

    // The Profiles screen marks each profile that holds no passwords, for the eye and for a
    // screen reader.
    void profilesWithoutPasswordsAreMarked()
    {
        Fleet fleet(false, levelTwo());
        ProfileStore profiles = profile_services::profileStore();
        profiles::Profile open = levelTwo();
        open.name = QStringLiteral("Open site");
        profiles.add(open);
        profiles.setKeptPasswords(fleet.profileId, {QStringLiteral("password")});
        QMetaObject::invokeMethod(fleet.tool->window(), "openRoute", Q_ARG(QString, QStringLiteral("/profiles")));
        QTRY_VERIFY(fleet.tool->item("profile/Open site"));
        QVERIFY(fleet.tool->item("profile/Level 2"));
        QVERIFY(!fleet.tool->item("noPasswords/Level 2"));
        QQuickItem *mark = fleet.tool->item("noPasswords/Open site");
        QVERIFY(mark && mark->width() > 0 && mark->height() > 0);
        QCOMPARE(fleet.tool->text("noPasswordsText/Open site"), QStringLiteral("No passwords"));
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(mark);
        QVERIFY(a);
        QCOMPARE(a->text(QAccessible::Name),
                 QStringLiteral("No passwords saved: applying this profile keeps each monitor's own passwords."));
    }

    // Export without and with passwords, and an import that is refused changes nothing.
    void exportAndImport()
    {
        Fleet fleet(true, levelTwo());
        fleet.secrets->secrets.insert(profile_services::profileStore().secretKey(fleet.profileId, "password"),
                                      "wifi-secret");
        profile_services::profileStore().setKeptPasswords(fleet.profileId, {"password"});
        ProfilesController controller;
        QSignalSpy done(&controller, &ProfilesController::message);
        const QString plain = fleet.dir.filePath("plain.json");
        const QString withSecrets = fleet.dir.filePath("secrets.json");
        controller.exportTo(int(fleet.profileId), plain, false);
        QTRY_COMPARE(done.size(), 1);
        controller.exportTo(int(fleet.profileId), withSecrets, true);
        QTRY_COMPARE(done.size(), 2);
        QFile a(plain), b(withSecrets);
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        const QByteArray plainBytes = a.readAll();
        QVERIFY(!plainBytes.contains("wifi-secret"));
        QVERIFY(plainBytes.contains("\"schemaVersion\": 1"));
        QVERIFY(b.readAll().contains("wifi-secret"));

        QFile bad(fleet.dir.filePath("bad.json"));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write(R"({"schemaVersion":1,"name":"Bad","numbering":{"modbus":{"start":300,"step":1}}})");
        bad.close();
        controller.importPath(bad.fileName());
        QTRY_COMPARE(done.size(), 3);
        QCOMPARE(done.last().at(0).toBool(), false);
        QVERIFY2(done.last().at(1).toString().contains("numbering.modbus.start"),
                 qPrintable(done.last().at(1).toString()));
        QCOMPARE(controller.profiles().size(), 1);

        // The export with passwords comes back as a second profile, its password in the store.
        controller.importPath(withSecrets);
        QTRY_COMPARE(done.size(), 4);
        QCOMPARE(done.last().at(0).toBool(), true);
        QCOMPARE(controller.profiles().size(), 2);
        const auto list = profile_services::profileStore().list();
        const auto copy =
            std::find_if(list.begin(), list.end(), [&](const auto &e) { return e.id != fleet.profileId; });
        QCOMPARE(copy->profile.name, QStringLiteral("Level 2 (copy)"));
        QCOMPARE(copy->keptPasswords, QStringList{"password"});
        QCOMPARE(fleet.secrets->secrets.value(profile_services::profileStore().secretKey(copy->id, "password")),
                 "wifi-secret");
    }

    // A profile saved in the demo under the same number as a real one, with other passwords,
    // leaves the real one's passwords as they were, and none of the demo's reaches the
    // desktop's store; deleting the real profile takes its passwords with it.
    void demoBesideARealProfile()
    {
        Fleet fleet(false, std::nullopt);
        fleet.meet(Monitor(QStringLiteral("SIMREAL")));
        fleet.saveForm(QStringLiteral("Real"), QStringLiteral("real-wifi"), QStringLiteral("real-broker"));
        const auto real = profile_services::profileStore().list();
        QCOMPARE(real.size(), size_t(1));
        const uint32_t realId = real[0].id;
        QCOMPARE(fleet.secrets->secrets.size(), 2);

        QVERIFY(Shell::startDemo(0));
        QTRY_VERIFY(fleet.tool->item("infoPage"));
        QMetaObject::invokeMethod(fleet.tool->item("tab1"), "clicked");
        QTRY_VERIFY(fleet.tool->item("setupForm"));
        fleet.saveForm(QStringLiteral("Demo"), QStringLiteral("demo-wifi"), QString());
        const auto demo = profile_services::profileStore().list();
        QCOMPARE(demo.size(), size_t(1));
        QCOMPARE(demo[0].id, realId); // the same number in the demo's own box
        const Json inDemo = fleet.exportWithPasswords(demo[0].id);
        QVERIFY2(inDemo["passwords"] == Json({{"password", "demo-wifi"}}), inDemo.dump().c_str());
        QCOMPARE(DemoMonitor::instance()->secrets().size(), 1);
        AppController::instance()->leaveDemo();
        QTRY_VERIFY(fleet.tool->item("configureButton"));
        QCOMPARE(DemoMonitor::instance()->secrets().size(), 0);

        QCOMPARE(fleet.secrets->secrets.size(), 2);
        QVERIFY(!fleet.secrets->secrets.values().contains(QStringLiteral("demo-wifi")));
        const Json exported = fleet.exportWithPasswords(realId);
        QVERIFY2(exported["name"] == Json("Real"), exported.dump().c_str());
        QVERIFY2(exported["passwords"] == Json({{"mqttPassword", "real-broker"}, {"password", "real-wifi"}}),
                 exported.dump().c_str());

        ProfilesController controller;
        controller.remove(int(realId));
        QTRY_COMPARE(fleet.secrets->secrets.size(), 0);
    }

    // The last number a profile can give is written like any other; then the offer says the
    // numbering is exhausted instead of offering a wait, the Profiles screen says so too, and
    // applying the profile again is refused with the same reason.
    void lastNumberIsWrittenThenExhausted()
    {
        profiles::Profile p = levelTwo();
        p.numbering.modbus.reset();
        p.numbering.bacnetId.reset();
        p.numbering.next = 2147483647;
        Fleet fleet(false, p);
        fleet.meet(Monitor(QStringLiteral("SIMLAST1")));
        fleet.applyProfile(QStringLiteral("Level 2"));
        QCOMPARE(fleet.fieldText("deviceName"), QStringLiteral("Level 2 - 2147483647"));
        fleet.write();
        QTRY_VERIFY(fleet.tool->item("nextMonitorOffer"));
        QCOMPARE(fleet.tool->text("nextMonitorOffer"),
                 QStringLiteral("Profile \"Level 2\": its numbering is exhausted, monitor number 2147483647 was its "
                                "last. Set a new next monitor number on the Profiles screen before configuring another "
                                "monitor from it."));
        QVERIFY(!fleet.tool->item("waitNextButton"));
        const auto stored = profile_services::profileStore().get(fleet.profileId);
        QVERIFY(stored);
        QCOMPARE(stored->profile.numbering.next, 2147483647);
        QVERIFY(stored->profile.numbering.exhausted);

        QMetaObject::invokeMethod(fleet.tool->window(), "openRoute", Q_ARG(QString, QStringLiteral("/profiles")));
        QTRY_VERIFY(fleet.tool->item("profileNext/Level 2"));
        QVERIFY(fleet.tool->text("profileNext/Level 2").startsWith(QStringLiteral("Numbering exhausted")));
        fleet.tool->press("backButton");
        QTRY_VERIFY(!fleet.tool->item("profilesPage"));

        fleet.meet(Monitor(QStringLiteral("SIMLAST2")));
        fleet.applyProfile(QStringLiteral("Level 2"));
        QTRY_VERIFY(fleet.tool->item("fillNotice"));
        QCOMPARE(fleet.tool->text("fillNoticeText"),
                 QStringLiteral("Profile \"Level 2\" was not applied: the form keeps this monitor's own values. The "
                                "numbering of this profile is exhausted: monitor number 2147483647 was its last. Set a "
                                "new next monitor number on the Profiles screen."));
        QCOMPARE(fleet.fieldText("deviceName"), QString());
    }

    // A stored profile that no longer reads is listed as damaged and can only be deleted;
    // the others list as usual.
    void damagedProfileIsListed()
    {
        Fleet fleet(true, levelTwo());
        AppContext::instance()
            .store()
            .openBox(QLatin1String(ProfileStore::kBox)) // the tool opens it on first use
            .put(uint32_t(7),
                 QStringLiteral(R"({"schemaVersion":1,"name":"Level 3","numbering":{"next":2147483648}})"));
        QMetaObject::invokeMethod(fleet.tool->window(), "openRoute", Q_ARG(QString, QStringLiteral("/profiles")));
        QTRY_VERIFY(fleet.tool->item("profileState/Level 3"));
        QCOMPARE(fleet.tool->text("profileState/Level 3"),
                 QStringLiteral("Damaged: this profile can no longer be read. It can only be deleted."));
        QVERIFY(fleet.tool->item("profileNext/Level 2"));
        for (const char *action : {"rename", "numbering", "duplicate", "export"})
            QVERIFY2(!fleet.tool->item((QByteArray(action) + "/Level 3").constData())->isEnabled(), action);
        QVERIFY(fleet.tool->item("delete/Level 3")->isEnabled());
        QVERIFY(fleet.tool->item("rename/Level 2")->isEnabled());
    }

    // A stored profile of 1.4 MB with 100,000 members the format does not know: the Profiles
    // screen lists it (as damaged: beyond the bound on unknown members) without holding the
    // window up, the first time and every time after; importing such a file is refused.
    void largeProfileNeverStalls()
    {
        Fleet fleet(true, levelTwo());
        QByteArray big = R"({"schemaVersion":1,"name":"Big","values":{"ssid":"site")";
        for (int i = 0; i < 100000; ++i)
            big += ",\"extra" + QByteArray::number(i) + "\":" + QByteArray::number(i);
        big += "}}";
        QVERIFY(big.size() > 1400000);
        AppContext::instance()
            .store()
            .openBox(QLatin1String(ProfileStore::kBox))
            .put(uint32_t(9), QString::fromUtf8(big));
        for (int round = 0; round < 2; ++round) {
            StallMeter meter;
            QMetaObject::invokeMethod(fleet.tool->window(), "openRoute", Q_ARG(QString, QStringLiteral("/profiles")));
            QTRY_VERIFY_WITH_TIMEOUT(fleet.tool->item("profileState/Big"), 30000);
            QVERIFY(fleet.tool->item("profileNext/Level 2"));
            qInfo("Profiles screen with a 1.4 MB profile, round %d: longest stall %.0f ms", round + 1,
                  meter.longestWorkMs());
            QVERIFY2(meter.longestWorkMs() < 300 * kSlowdown, qPrintable(QString::number(meter.longestWorkMs())));
            fleet.tool->press("backButton");
            QTRY_VERIFY(!fleet.tool->item("profilesPage"));
        }
        QFile file(fleet.dir.filePath("big.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(big);
        file.close();
        ProfilesController controller;
        QSignalSpy done(&controller, &ProfilesController::message);
        QElapsedTimer clock;
        clock.start();
        controller.importPath(file.fileName());
        QTRY_COMPARE(done.size(), 1);
        QVERIFY2(clock.elapsed() < 2000 * kSlowdown, qPrintable(QString::number(clock.elapsed())));
        // The bounded reader refuses it before the profile format looks at its members.
        const QString refusal = done.last().at(1).toString();
        QVERIFY2(refusal.startsWith(u'"' + QFileInfo(file.fileName()).fileName() +
                                    QStringLiteral("\" is not imported: it holds more than ")),
                 qPrintable(refusal));
    }

    // Names that show nothing, turn the text around or run for pages are refused with a
    // message, by renaming and by importing.
    void lookAlikeNamesAreRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("direction overrides only") << QStringLiteral("\u202E\u202D\u202E");
        QTest::newRow("control characters only") << QStringLiteral("\u0001\u0007\u001B");
        QTest::newRow("zero-width characters only") << QStringLiteral("\u200B\u200C\uFEFF");
        QTest::newRow("an override inside") << QStringLiteral("Level \u202E2");
        QTest::newRow("10,000 characters") << QString(10000, u'n');
    }
    void lookAlikeNamesAreRefused()
    {
        QFETCH(QString, name);
        const QString refusal = QStringLiteral("Enter a name of at most 100 characters, with visible characters and "
                                               "without control or text-direction characters.");
        Fleet fleet(true, levelTwo());
        ProfilesController controller;
        QSignalSpy done(&controller, &ProfilesController::message);
        QCOMPARE(controller.rename(int(fleet.profileId), name), refusal);
        QCOMPARE(profile_services::profileStore().get(fleet.profileId)->profile.name, QStringLiteral("Level 2"));
        QFile file(fleet.dir.filePath("named.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(json::compact(Json{{"schemaVersion", 1}, {"name", json::toStd(name)}})));
        file.close();
        controller.importPath(file.fileName());
        QTRY_COMPARE(done.size(), 1);
        QCOMPARE(done.last().at(0).toBool(), false);
        QCOMPARE(done.last().at(1).toString(), refusal);
        QCOMPARE(profile_services::profileStore().list().size(), size_t(1));
    }

    // An export to a full disk says so, and why, and leaves no file, and an earlier export of
    // the same name stays as it was.
    void exportToFullDisk_data()
    {
        QTest::addColumn<bool>("earlierFile");
        QTest::newRow("no earlier file") << false;
        QTest::newRow("earlier file") << true;
    }
    void exportToFullDisk()
    {
        QFETCH(bool, earlierFile);
        SmallDisk disk(64);
        if (!disk.mounted())
            QSKIP("no tmpfs can be mounted here");
        Fleet fleet(true, levelTwo());
        ProfilesController controller;
        QSignalSpy done(&controller, &ProfilesController::message);
        const QString path = disk.filePath(QStringLiteral("profile_Level_2.json"));
        if (earlierFile) {
            QFile earlier(path);
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            earlier.write("earlier");
        }
        disk.fill();
        controller.exportTo(int(fleet.profileId), path, false);
        QTRY_COMPARE(done.size(), 1);
        QCOMPARE(done.last().at(0).toBool(), false);
        const QString said = QStringLiteral("The file cannot be written: No space left on device.");
        QCOMPARE(done.last().at(1).toString(), said);
        QCOMPARE(fleet.messages.last(), said);
        QCOMPARE(disk.filesIn(disk.path()), earlierFile ? QStringList{"profile_Level_2.json"} : QStringList());
        if (earlierFile) {
            QFile earlier(path);
            QVERIFY(earlier.open(QIODevice::ReadOnly));
            QCOMPARE(earlier.readAll(), QByteArray("earlier"));
        }
    }

    // A file made to crash or stall the import is refused with a message that names it and
    // its bound, in the screen's language, and the stored profiles stay as they were.
    void hostileImportRefused_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("mentions");
        const QByteArray head = R"({"schemaVersion":1,"name":"Hostile","future":)";
        QTest::newRow("nested 50,000 deep")
            << head + QByteArray(50000, '[') + QByteArray(50000, ']') + '}' << "more than 64 levels deep";
        QTest::newRow("100,000 members") << R"({"schemaVersion":1,"name":"Wide")" +
                                                QByteArray(",\"m\":0").repeated(100000) + '}'
                                         << "more than 5000 values";
        QTest::newRow("4 MB of text") << head + '"' + QByteArray(4000000, 'x') + "\"}"
                                      << "larger than 1048576 bytes";
    }
    void hostileImportRefused()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, mentions);
        Fleet fleet(true, levelTwo());
        ProfilesController controller;
        QSignalSpy done(&controller, &ProfilesController::message);
        const QString path = fleet.dir.filePath("hostile-profile.json");
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(file);
        out.close();
        const QByteArray boxBefore = [&] {
            QFile box(fleet.dir.filePath("profiles.box"));
            return box.open(QIODevice::ReadOnly) ? box.readAll() : QByteArray();
        }();
        controller.importPath(path);
        QTRY_COMPARE(done.size(), 1);
        QCOMPARE(done.last().at(0).toBool(), false);
        const QString message = done.last().at(1).toString();
        QVERIFY2(message.contains(QLatin1String("\"hostile-profile.json\" is not imported")) &&
                     message.contains(mentions),
                 qPrintable(message));
        QCOMPARE(controller.profiles().size(), 1);
        QFile box(fleet.dir.filePath("profiles.box"));
        QVERIFY(box.open(QIODevice::ReadOnly));
        QCOMPARE(box.readAll(), boxBefore);
    }

    // Every write is recorded with its profile; a monitor given a value the record holds is
    // warned with the monitor that has it named: Cancel sends nothing, going on writes.
    void writesRecordedAndDuplicatesWarned()
    {
        Fleet fleet(false);
        for (int k = 1; k <= 2; ++k) {
            const QString udid = QStringLiteral("SIMFLEET%1").arg(k);
            fleet.meet(Monitor(udid));
            fleet.applyProfile(QStringLiteral("Level 2"));
            fleet.write();
            const auto r = commissioning::get(AppContext::instance().store(), udid);
            QVERIFY(r);
            QCOMPARE(r->name, QStringLiteral("Level 2 - %1").arg(k));
            QCOMPARE(r->profile, QStringLiteral("Level 2"));
            QCOMPARE(r->site.bacnetId, 4999 + k);
        }
        fleet.meet(Monitor(QStringLiteral("SIMFLEET3")));
        fleet.setField("project", QStringLiteral("Tower B"));
        fleet.setField("bacnetId", QStringLiteral("5001"));
        for (const char *button : {"cancelDuplicates", "goOnDuplicates"}) {
            fleet.messages.clear();
            fleet.tool->press("configureDeviceButton");
            QTRY_VERIFY(fleet.tool->item("duplicateRows"));
            QCOMPARE(
                fleet.duplicateRows(),
                QStringList{"BACnet instance 5001 is already used by Level 2 - 2 (SIMFLEET2) in project Tower B."});
            QVERIFY(fleet.sentConfiguration().is_null());
            fleet.tool->press(button);
            QTRY_VERIFY(!fleet.tool->item("duplicateRows"));
        }
        QTRY_VERIFY(fleet.messages.contains(kSaved));
        QVERIFY(fleet.sentConfiguration()["bacnet"]["dbacnet_id"] == Json(5001));
    }

    // A record that cannot be opened never stands in the way of configuring a monitor, and
    // the screen says that the write was not recorded.
    void writeSucceedsWithoutTheRecord()
    {
        Fleet fleet(false, levelTwo(), [](const QString &dir) {
            QVERIFY(QDir(dir).mkpath(QStringLiteral("commissioning.box"))); // a folder where the file goes
        });
        fleet.meet(Monitor(QStringLiteral("SIMNOREC")));
        fleet.applyProfile(QStringLiteral("Level 2"));
        fleet.messages.clear();
        fleet.tool->press("configureDeviceButton");
        QTRY_VERIFY(fleet.messages.contains(
            QStringLiteral("Your device has been configured, but the write could not be recorded: The commissioning "
                           "record is not open. The record is kept and written as soon as the disk allows.")));
        QTRY_VERIFY(fleet.tool->item("configureButton"));
        QVERIFY(fleet.tool->item("retryRecordsButton"));
        QVERIFY(fleet.sentConfiguration()["dmodbus"] == Json(10));
        QVERIFY(db::getDevice(AppContext::instance().store(), QStringLiteral("SIMNOREC")));
        QCOMPARE(fleet.next(), 2);
    }

    // A broken unit's record re-applied to its replacement, an older firmware without
    // BACnet: the form takes the unit's values but BACnet keeps the monitor's own; the
    // broken unit's values do not count as duplicates, and the new record names it.
    void reapplyToAReplacement()
    {
        Fleet fleet(false);
        fleet.meet(Monitor(QStringLiteral("SIMBROKEN")));
        fleet.applyProfile(QStringLiteral("Level 2"));
        fleet.write();
        fleet.meet(Monitor(QStringLiteral("SIMSPARE"), QStringLiteral("2.0.9")));
        QMetaObject::invokeMethod(fleet.tool->window(), "openRoute", Q_ARG(QString, QStringLiteral("/history")));
        QTRY_VERIFY(fleet.tool->item("openRecord"));
        fleet.tool->press("openRecord");
        QTRY_VERIFY(fleet.tool->item("recordRows"));
        fleet.tool->press("reapplyRecord");
        QTRY_VERIFY(!fleet.tool->item("historyPage"));
        QTRY_COMPARE(fleet.fieldText("deviceName"), QStringLiteral("Level 2 - 1"));
        QCOMPARE(fleet.fieldText("modbus"), QStringLiteral("10"));
        QCOMPARE(fleet.editor()->state().bacnetId, 77); // not on this firmware: the monitor's own
        fleet.write();
        QVERIFY(!fleet.tool->item("duplicateRows"));
        QVERIFY(fleet.sentConfiguration()["dmodbus"] == Json(10));
        const auto r = commissioning::get(AppContext::instance().store(), QStringLiteral("SIMSPARE"));
        QVERIFY(r);
        QCOMPARE(r->replaces, QStringLiteral("SIMBROKEN"));
        QCOMPARE(r->name, QStringLiteral("Level 2 - 1"));
    }

    // The review on the screen: one row per setting the write changes on this monitor, each
    // named once, in every language; what the firmware is not sent is not offered as a change.
    void reviewListsOnlyWhatIsSent_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<QStringList>("fields");
        const QStringList always{"project", "deviceName", "ssid", "brokerUri", "modbus"};
        QTest::newRow("2.0.6, en") << "en_US"
                                   << "2.0.6" << always;
        QTest::newRow("2.0.6, fr") << "fr_FR"
                                   << "2.0.6" << always;
        QTest::newRow("2.2.2, zh") << "zh_Hans"
                                   << "2.2.2" << QStringList{"project",   "deviceName",   "ssid",
                                                             "brokerUri", "mqttUsername", "modbus",
                                                             "bacnetId",  "bacnetPort",   "autoRebootPrimaryMqtt"};
    }
    void reviewListsOnlyWhatIsSent()
    {
        QFETCH(QString, language);
        QFETCH(QString, firmware);
        QFETCH(QStringList, fields);
        // The monitor's uplink is already "Auto": the profile's changes nothing anywhere.
        profiles::Profile profile = levelTwo();
        profile.values.insert("preferredConnection", qint64(0));
        profile.values.insert("autoRebootPrimaryMqtt", false);
        Fleet fleet(true, profile);
        I18n::instance()->chooseLanguage(language);
        fleet.meet(Monitor(QStringLiteral("SIMREVIEW"), firmware));
        fleet.applyProfile(QStringLiteral("Level 2"));
        fleet.tool->press("configureDeviceButton");
        QTRY_VERIFY(fleet.tool->item("confirmReview"));
        QObject *list = fleet.tool->item("reviewRows");
        QStringList shown;
        for (const QVariant &v : list->property("model").toList()) {
            const QVariantMap row = v.toMap();
            shown << row.value("field").toString();
            const QString label = row.value("label").toString();
            QStringList parts = label.split(QStringLiteral(" · "));
            QVERIFY2(parts.removeDuplicates() == 0, qPrintable(label));
            QVERIFY2(row.value("current") != row.value("next"), qPrintable(label));
        }
        QCOMPARE(shown, fields);
        QVERIFY(fleet.reviewRows().value("project").value("label") ==
                Messages::keys().at(language).value(QStringLiteral("/common/project")));
        fleet.tool->press("cancelReview");
        QTRY_VERIFY(!fleet.tool->item("confirmReview"));
        I18n::instance()->chooseLanguage(QStringLiteral("en_US"));
    }

    // Import opens Qt's file window in the folder Export writes to. Where a module that window
    // needs is missing, Qt 6.4 crashes as it opens; the screen names the module instead, in a
    // message that stays until closed, and the window is never made.
    void importWindow_data()
    {
        QTest::addColumn<QByteArray>("probe"); // empty: Qt's own window
        QTest::addColumn<QString>("missing");  // the module the message names; empty: the window opens
        QTest::newRow("Qt's window and its modules") << QByteArray() << QString();
        QTest::newRow("a module of the window missing")
            << QByteArray("import QtQml\nimport Qt.labs.notthere\nQtObject {}\n") << QStringLiteral("Qt.labs.notthere");
    }
    void importWindow()
    {
        QFETCH(QByteArray, probe);
        QFETCH(QString, missing);
        QTemporaryDir downloads;
        ProfilesController::setExportDirectoryForTests(downloads.path());
        if (!probe.isEmpty())
            ProfilesController::setFileDialogProbeForTests(probe);
        Fleet fleet;
        QMetaObject::invokeMethod(fleet.tool->window(), "openRoute", Q_ARG(QString, QStringLiteral("/profiles")));
        QTRY_VERIFY(fleet.tool->item("profilesPage"));
        fleet.tool->press("importProfileButton");
        QObject *loader = fleet.tool->object("importLoader");
        QVERIFY(loader);
        if (missing.isEmpty()) {
            QObject *dialog = loader->property("item").value<QObject *>();
            QVERIFY(dialog);
            QTRY_VERIFY(dialog->property("visible").toBool());
            QCOMPARE(dialog->property("currentFolder").toUrl(), QUrl::fromLocalFile(downloads.path()));
            QVERIFY(!fleet.tool->item("importProblem"));
            QMetaObject::invokeMethod(dialog, "reject");
            QTRY_VERIFY(!dialog->property("visible").toBool());
        } else {
            QTRY_VERIFY(fleet.tool->item("importProblemText"));
            const QString message = fleet.tool->text("importProblemText");
            QVERIFY2(message.contains(missing), qPrintable(message));
            QVERIFY(!loader->property("item").value<QObject *>());
            QTest::qWait(4000); // longer than a message bar stays
            QVERIFY(fleet.tool->item("importProblemText"));
            fleet.tool->press("closeImportProblem");
            QTRY_VERIFY(!fleet.tool->item("importProblemText"));
        }
        QVERIFY(fleet.tool->item("profilesPage"));
        ProfilesController::setFileDialogProbeForTests(std::nullopt);
        ProfilesController::setExportDirectoryForTests(std::nullopt);
    }

    // Pictures of the Profiles screen and the review in each language, when asked for
    // (BRV_SHOTS_DIR; run under a display with OpenGL for the real look).
    void screenshots()
    {
        const QString out = qEnvironmentVariable("BRV_SHOTS_DIR");
        if (out.isEmpty())
            QSKIP("BRV_SHOTS_DIR is not set");
        profiles::Profile second = levelTwo();
        second.name = QStringLiteral("Parking");
        second.numbering = {};
        Fleet fleet(true, levelTwo());
        profile_services::profileStore().add(second);
        fleet.meet(Monitor(QStringLiteral("SIMSHOTS")));
        fleet.applyProfile(QStringLiteral("Level 2"));
        for (const char *language : {"en_US", "fr_FR", "zh_Hans"}) {
            I18n::instance()->chooseLanguage(QLatin1String(language));
            fleet.tool->press("configureDeviceButton");
            QTRY_VERIFY(fleet.tool->item("confirmReview"));
            QTest::qWait(400);
            QVERIFY(fleet.tool->window()->grabWindow().save(out + QStringLiteral("/review-%1.png").arg(language)));
            fleet.tool->press("cancelReview");
            QTRY_VERIFY(!fleet.tool->item("confirmReview"));
            QMetaObject::invokeMethod(fleet.tool->window(), "openRoute", Q_ARG(QVariant, QStringLiteral("/profiles")));
            QTRY_VERIFY(fleet.tool->item("profilesPage"));
            QTest::qWait(400);
            QVERIFY(fleet.tool->window()->grabWindow().save(out + QStringLiteral("/profiles-%1.png").arg(language)));
            fleet.tool->press("backButton");
            QTRY_VERIFY(!fleet.tool->item("profilesPage"));
        }
        I18n::instance()->chooseLanguage(QStringLiteral("en_US"));
    }
};

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    TestProfilesScreen test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_profiles_screen.moc"
