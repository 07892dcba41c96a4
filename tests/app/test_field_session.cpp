// The field session carries what the next editor is filled from (a profile, a recorded
// configuration) and the last write made from a profile, across the screens; each
// application context has its own, so the demo never reaches the real one.

#include "configure/setup_controller.h"
#include "connect/connect_controller.h"
#include "demo/demo_monitor.h"
#include "profiles/profile_store.h"
#include "session/app_context.h"
#include "session/app_controller.h"
#include "tool.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(BrvPlugin)

namespace {

enum class Source { None, Profile, Record };

profiles::Profile levelTwo()
{
    profiles::Profile p;
    p.name = QStringLiteral("Level 2");
    p.values = {{"project", QStringLiteral("Tower B")}};
    p.numbering.deviceName = QStringLiteral("Level 2 - {n}");
    p.numbering.modbus = profiles::Sequence{10, 1};
    return p;
}

// The profile "Level 2" in the store the tool uses now (the demo's, in the demo), with the
// review off so that Configure Device writes at once.
uint32_t addProfile()
{
    ProfileStore profiles(AppContext::instance().store());
    profiles.setReviewEnabled(false);
    return profiles.add(levelTwo());
}

} // namespace

class TestFieldSession : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fillsTheEditorAndKeepsTheOffer_data()
    {
        QTest::addColumn<Source>("source");
        QTest::addColumn<bool>("editorShown"); // the Configure tab was open before the fill came
        QTest::addColumn<bool>("demo");
        for (bool demo : {false, true}) {
            for (bool shown : {false, true}) {
                const QByteArray where =
                    QByteArray(demo ? "demo" : "real") + (shown ? ", editor shown" : ", editor later");
                QTest::newRow("none, " + where) << Source::None << shown << demo;
                QTest::newRow("profile, " + where) << Source::Profile << shown << demo;
                QTest::newRow("record, " + where) << Source::Record << shown << demo;
            }
        }
    }

    void fillsTheEditorAndKeepsTheOffer()
    {
        QFETCH(Source, source);
        QFETCH(bool, editorShown);
        QFETCH(bool, demo);

        QTemporaryDir dir;
        seedSettings(dir.path(), true);
        SimOptions options;
        options.identity = defaultSimIdentity();
        options.identity["dfwv"] = "2.2.2";
        options.identity["dconfig"]["dmodbus"] = 3;
        auto sim = startSim(options);
        Tool tool(dir.path(), sim->port());
        QVERIFY(tool.started);
        QStringList messages;
        AppController *app = AppController::instance();
        const auto listening = connect(app, &AppController::message, this, [&](const QString &t) { messages << t; });
        AppContext &real = AppContext::instance();
        // An offer made before: a demo write must leave it as it was.
        real.fieldSession().setLastProfileWrite(ProfileWrite{99, QStringLiteral("EARLIER")});

        if (demo) {
            QVERIFY(ConnectController::startDemo(0));
            QTRY_VERIFY(tool.item("infoPage"));
        } else {
            tool.connectMonitor();
        }
        const uint32_t profile = addProfile();
        const QString udid = app->device()->dudid;

        if (editorShown) {
            QMetaObject::invokeMethod(tool.item("tab1"), "clicked");
            QTRY_VERIFY(tool.item("setupForm"));
        }
        switch (source) {
        case Source::None:
            break;
        case Source::Profile:
            app->fillEditor(ProfileFill{profile});
            break;
        case Source::Record:
            app->fillEditor(RecordFill{{{"deviceName", QStringLiteral("Room 204")}, {"modbus", 77}},
                                       QStringLiteral("BROKENUNIT"),
                                       QStringLiteral("Room 204"),
                                       false});
            break;
        }
        // A fill opens the Configure tab by itself; without one the user opens it.
        if (source == Source::None)
            QMetaObject::invokeMethod(tool.item("tab1"), "clicked");
        QTRY_VERIFY(tool.item("setupForm"));
        SetupController *editor = tool.editor();
        QVERIFY(editor);
        QTRY_VERIFY(!editor->filling());

        switch (source) {
        case Source::None:
            if (!demo)
                QCOMPARE(editor->state().modbus, 3); // the monitor's own
            QCOMPARE(editor->state().deviceName, QString());
            QVERIFY(!editor->appliedProfile());
            QCOMPARE(editor->replaces(), QString());
            break;
        case Source::Profile:
            QTRY_COMPARE(editor->state().deviceName, QStringLiteral("Level 2 - 1"));
            QCOMPARE(editor->state().modbus, 10);
            QVERIFY(editor->appliedProfile());
            QCOMPARE(editor->appliedProfile()->id, profile);
            QCOMPARE(editor->appliedProfile()->number, 1);
            break;
        case Source::Record:
            QCOMPARE(editor->state().deviceName, QStringLiteral("Room 204"));
            QCOMPARE(editor->state().modbus, 77);
            QCOMPARE(editor->replaces(), QStringLiteral("BROKENUNIT"));
            QVERIFY(messages.contains(QStringLiteral(
                "The configuration of Room 204 is in the form: check it, then press Configure Device.")));
            break;
        }
        // The fill was taken once: nothing waits for this or a later editor.
        QVERIFY(!AppContext::instance().fieldSession().hasFill(app->connection()));
        QVERIFY(!app->editorFillWaiting());

        FieldSession &session = AppContext::instance().fieldSession();
        QTRY_VERIFY(tool.item("configureDeviceButton"));
        tool.press("configureDeviceButton");
        QTRY_VERIFY(messages.contains(QStringLiteral("Your device has been configured.")));
        QTRY_VERIFY(!app->connected());

        if (demo) {
            // The demo's session offers nothing; the real one still holds the offer made
            // before the demo, for when the demo ends.
            QVERIFY(!session.lastProfileWrite());
            QVERIFY(&session != &real.fieldSession());
            QVERIFY(real.fieldSession().lastProfileWrite());
            QCOMPARE(real.fieldSession().lastProfileWrite()->udid, QStringLiteral("EARLIER"));
            app->leaveDemo();
            QCOMPARE(&AppContext::instance(), &real);
        } else if (source == Source::Profile) {
            QVERIFY(session.lastProfileWrite());
            QCOMPARE(session.lastProfileWrite()->profileId, profile);
            QCOMPARE(session.lastProfileWrite()->udid, udid);
        } else {
            // Any other write withdraws the offer.
            QVERIFY(!session.lastProfileWrite());
        }
        disconnect(listening);
    }

    // A fill left for a connection that ended is not given to the next monitor's editor.
    void aFillDoesNotOutliveItsConnection()
    {
        FieldSession session;
        session.offerFill(ProfileFill{7}, 3);
        QVERIFY(session.hasFill(3));
        QVERIFY(!session.takeFill(2)); // an earlier connection's editor: not its fill
        QVERIFY(session.hasFill(3));
        QVERIFY(!session.takeFill(4)); // a later connection: the fill was for another monitor
        QVERIFY(!session.hasFill(3));
        session.offerFill(RecordFill{{}, QStringLiteral("U"), QStringLiteral("N"), true}, 5);
        const auto taken = session.takeFill(5);
        QVERIFY(taken && std::holds_alternative<RecordFill>(*taken));
        QVERIFY(!session.takeFill(5)); // once
    }
};

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    TestFieldSession test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_field_session.moc"
