#include "controllers/app_controller.h"
#include "controllers/i18n.h"
#include "controllers/profile_services.h"
#include "controllers/profiles_controller.h"
#include "controllers/record_controller.h"
#include "controllers/setup_controller.h"
#include "history/commissioning.h"
#include "profiles/profile_store.h"
#include "tool.h"

#include <QDir>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(BrvPlugin)

namespace {

// A secret store in memory that can be told to refuse, standing in for the desktop's
// (the real one is tested on a private bus by test_secret_store).
class MemorySecrets : public SecretStore
{
public:
    bool refuse = false;
    QHash<QString, QString> secrets;
    QCoro::Task<bool> write(QString key, QString secret) override
    {
        if (refuse)
            co_return false;
        secrets.insert(key, secret);
        co_return true;
    }
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        if (refuse || !secrets.contains(key))
            co_return std::nullopt;
        co_return secrets.value(key);
    }
    QCoro::Task<bool> remove(QString key) override { co_return !refuse && secrets.remove(key) > 0; }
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
    SetupController *editor() const { return SetupController::registered(); }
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
        QTRY_VERIFY(messages.size() > before); // applying ends with a message, done or not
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

    void numberOutOfRangeStops()
    {
        profiles::Profile p = levelTwo();
        p.numbering.modbus = profiles::Sequence{255, 1};
        p.numbering.next = 2;
        Fleet fleet(true, p);
        fleet.meet(Monitor(QStringLiteral("SIMRANGE")));
        fleet.applyProfile(QStringLiteral("Level 2"));
        QTRY_VERIFY(!fleet.messages.isEmpty());
        QVERIFY2(fleet.messages.last().contains(QStringLiteral("Monitor number 2")), qPrintable(fleet.messages.last()));
        QVERIFY(fleet.messages.last().contains(QStringLiteral("1-255")));
        // Nothing was filled in.
        QCOMPARE(fleet.fieldText("modbus"), QStringLiteral("3"));
        QCOMPARE(fleet.fieldText("deviceName"), QString());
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
        QTRY_VERIFY(fleet.messages.contains(QStringLiteral("Profile \"Office\" saved.")));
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

    // Export without and with passwords, and an import that is refused changes nothing.
    void exportAndImport()
    {
        Fleet fleet(true, levelTwo());
        fleet.secrets->secrets.insert(ProfileStore::secretKey(fleet.profileId, "password"), "wifi-secret");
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
        QCOMPARE(fleet.secrets->secrets.value(ProfileStore::secretKey(copy->id, "password")), "wifi-secret");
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

    // A record that cannot be opened never stands in the way of configuring a monitor.
    void writeSucceedsWithoutTheRecord()
    {
        Fleet fleet(false, levelTwo(), [](const QString &dir) {
            QVERIFY(QDir(dir).mkpath(QStringLiteral("commissioning.box"))); // a folder where the file goes
        });
        fleet.meet(Monitor(QStringLiteral("SIMNOREC")));
        fleet.applyProfile(QStringLiteral("Level 2"));
        fleet.write();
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
