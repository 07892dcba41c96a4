/*
 * Runs DeviceApi operations against a ScriptedServer on the local machine and checks results,
 * failures and the commands that arrived. A typical case creates the server, a DeviceLink to its
 * endpoint and a DeviceApi on that link, then completes the operation with awaitTask. Requests and
 * scripted replies are encrypted with testSecret(), so the server can give back the commands as
 * plain text. Where texts are compared, fixedNonce replaces the default nonce source to make them
 * predictable. StdoutCapture collects what the operations print.
 */
#include "net/commands.h"
#include "net/device_api.h"
#include "test_support.h"

#include <QTest>

using namespace std::chrono_literals;

namespace {

// 32 characters long, the same length the freshness test below expects of a generated nonce.
const QString kNonce = QStringLiteral("0123456789abcdef0123456789abcdef");

QString fixedNonce()
{
    return kNonce;
}

// Answers every command with the reply a table gives for its first name.
ScriptedServer::Responder replies(std::function<ScriptedServer::Responder(const QString &command)> pick)
{
    // pick is captured by value because the responder is used after this function has returned.
    // For each request, pick sees the whole decrypted command and returns a responder, which is
    // called at once with the same socket and request.
    return [pick](QTcpSocket *s, const QByteArray &request) {
        pick(decryptBody(bodyOf(request), testSecret()))(s, request);
    };
}

// Runs a task that is expected to fail and hands its Failure to the caller for inspection.
// Exceptions of other types pass through.
template <typename T>
Failure failureOf(QCoro::Task<T> task)
{
    try {
        awaitTask(std::move(task));
    } catch (const Failure &f) {
        return f;
    }
    // A task that succeeds leaves nothing to return, so the whole test program is aborted. qFatal
    // doesn't return, which is why no return statement follows.
    qFatal("the operation should have failed");
}

} // namespace

class TestDeviceApi : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Spacing is part of what is compared: the first three commands have blanks after colons and
    // an uneven one before a comma, while set and debugData are compact. Tidying a format would
    // change the text sent to the device.
    void commandTexts()
    {
        QCOMPARE(commands::getDevice(kNonce),
                 QStringLiteral(R"({"key": "0123456789abcdef0123456789abcdef", "get": ["dudid", "dsn" ,"dmodel", "dmac", )"
                                R"("dethmac", "dfwv", "slife", "dconfig"]})"));
        QCOMPARE(commands::startDiagnostic(kNonce),
                 QStringLiteral(R"({"key": "0123456789abcdef0123456789abcdef", "set": {"autotest": 1}})"));
        QCOMPARE(commands::getDiagnostic(kNonce),
                 QStringLiteral(R"({"key": "0123456789abcdef0123456789abcdef", "get": ["autotest_state", "autotest_resp"]})"));
        QCOMPARE(commands::set(kNonce, "dapoff"),
                 QStringLiteral(R"({"key":"0123456789abcdef0123456789abcdef","set":{"dapoff":1}})"));
        // The second part uses the raw string delimiter j because the name rco2 (ppm) is followed
        // by a quote, and that pair of characters would end a plain raw string early.
        QCOMPARE(commands::debugData(kNonce),
                 QStringLiteral(R"({"key":"0123456789abcdef0123456789abcdef","get":["rpm25","rpm25c","rpm10","rpm10c",)"
                                R"j("rtvoc_pred","rtvoc","rco2 (ppm)","rco","rtemp","rhumid","sgp_burn_complete","sgp_exists"]})j"));
    }

    void operationsSendTheirCommands()
    {
        // The choice rests on a name that occurs in just one kind of command here: dudid in
        // getDevice and rpm25 in debugData. The remaining commands get the plain ok.
        ScriptedServer server(replies([](const QString &c) {
            if (c.contains(QLatin1String("dudid")))
                return ScriptedServer::encrypted(QStringLiteral(R"({"resp":{"dudid":"u","dmodel":"MR-410","dsn":"s","dmac":"a1b2c3d4e5f6","dfwv":"2.2.2"}})"));
            if (c.contains(QLatin1String("rpm25")))
                return ScriptedServer::encrypted(QStringLiteral(R"({"resp":{"ts":10,"rpm25":3}})"));
            return ScriptedServer::encrypted(QStringLiteral(R"({"resp":"ok"})"));
        }));
        StdoutCapture out;
        const DeviceLink link = testLink(server.endpoint());
        const DeviceApi api(link, fixedNonce);
        const Device d = awaitTask(api.getDevice());
        // The reply carries the address as bare lower-case digits; the record holds it in upper
        // case with colons.
        QCOMPARE(d.dmac, QStringLiteral("A1:B2:C3:D4:E5:F6"));
        QCOMPARE(awaitTask(api.startDiagnostic()), QStringLiteral(R"({"resp":"ok"})"));
        // The reply has the integer 3, which must be accepted for a field that holds a real
        // number.
        QCOMPARE(awaitTask(api.debugData()).rpm25, std::optional(3.0));
        awaitTask(api.resetCO2());
        awaitTask(api.resetTVOC());
        awaitTask(api.disableAP());
        // The expected list follows the order of the calls above, since each was awaited before
        // the next began.
        QCOMPARE(server.commands(testSecret()),
                 (QStringList{commands::getDevice(kNonce), commands::startDiagnostic(kNonce), commands::debugData(kNonce),
                              commands::set(kNonce, "dco2_cali"), commands::set(kNonce, "dsgp_reset"),
                              commands::set(kNonce, "dapoff")}));
        // The calibration lines come before their endpoint lines.
        const QString endpoint = QStringLiteral("Endpoint: ") + server.endpoint().text();
        // Six operations print six endpoint lines and the two resets add one each, which makes
        // eight. The final newline gives the empty ninth entry when the text is split.
        QCOMPARE(out.text().split(u'\n'),
                 (QStringList{endpoint, endpoint, endpoint, QStringLiteral("reset co2"), endpoint,
                              QStringLiteral("reset tvoc"), endpoint, endpoint, QString()}));
    }

    void everyCommandHasAFreshNonce()
    {
        ScriptedServer server(ScriptedServer::encrypted(QStringLiteral(R"({"resp":{}})")));
        StdoutCapture quiet;
        const DeviceLink link = testLink(server.endpoint());
        // No nonce function is passed, so the default source is what gets tested.
        const DeviceApi api(link);
        awaitTask(api.startDiagnostic());
        awaitTask(api.startDiagnostic());
        const QStringList sent = server.commands(testSecret());
        QCOMPARE(sent.size(), 2);
        QVERIFY(sent[0] != sent[1]);
        // The text before the nonce, {"key": ", is 9 characters long, so the nonce starts at index
        // 9 and this piece covers it.
        QCOMPARE(sent[0].mid(9, 32).size(), 32);
        // The raw bodies differ as well, already within their first 16 bytes.
        QVERIFY(bodyOf(server.requests()[0]).left(16) != bodyOf(server.requests()[1]).left(16));
    }

    void saveSendsCleanedConfigThenSwitchesTheAccessPointOff_data()
    {
        // The second column says whether the four members that depend on firmware are expected in
        // the saved configuration: all of them for 2.2.2, none for 2.0.7.
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<bool>("gatedMembersSent");
        QTest::newRow("current firmware") << "2.2.2" << true;
        QTest::newRow("firmware without features") << "2.0.7" << false;
    }
    void saveSendsCleanedConfigThenSwitchesTheAccessPointOff()
    {
        QFETCH(QString, firmware);
        QFETCH(bool, gatedMembersSent);
        ScriptedServer server(ScriptedServer::encrypted(QStringLiteral("{}")));
        StdoutCapture quiet;
        const DeviceLink link = testLink(server.endpoint());
        const DeviceApi api(link, fixedNonce);
        Dconfig config;
        // Without a value this member would be left out for 2.2.2 too, and the check of the gated
        // members would fail there.
        config.preferred_connection = 1;
        // The name has blanks and a non-ASCII letter, so it tests the encoding of the sent text as
        // well.
        config.dname = QStringLiteral("Salle \u00e0 manger");
        awaitTask(api.saveDconfig(QStringLiteral("MR-410"), firmware, config));
        const QStringList sent = server.commands(testSecret());
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[0], commands::saveDconfig(kNonce, config.toJsonCleaned(QStringLiteral("MR-410"), firmware)));
        // The name is taken out first because its own blanks are legitimate; a blank left after
        // that would come from the formatting.
        QVERIFY(!QString(sent[0]).remove(QStringLiteral("Salle \u00e0 manger")).contains(u' ')); // compact
        for (const char *member : {"\"dmqtt2nd\"", "\"preferred_connection\"", "\"bacnet\"", "\"dauto_reboot_primary_mqtt\""})
            QCOMPARE(sent[0].contains(QLatin1String(member)), gatedMembersSent);
        // Switching the access point off must come second, after the configuration has been
        // delivered.
        QCOMPARE(sent[1], commands::set(kNonce, "dapoff"));
    }

    void saveFailsWithoutTheAccessPointCommandWhenTheFirstExchangeFails()
    {
        ScriptedServer server(ScriptedServer::reply(500, {}));
        StdoutCapture quiet;
        const DeviceLink link = testLink(server.endpoint());
        const DeviceApi api(link, fixedNonce);
        // The 500 status has to reach the caller as a Failure of kind Status.
        QCOMPARE(failureOf(api.saveDconfig(QStringLiteral("MR-410"), QStringLiteral("2.2.2"), Dconfig())).kind(),
                 Failure::Kind::Status);
        // A single request proves that the access point command was not sent after the failed
        // save; the device stays reachable for another try.
        QCOMPARE(server.requests().size(), 1);
    }

    void saveSucceedsWhenTheAccessPointCommandTimesOut()
    {
        // The save itself is answered normally; just the command with dapoff is left to stall, so
        // the 300 ms limit below decides how long this test waits.
        ScriptedServer server(replies([](const QString &c) {
            return c.contains(QLatin1String("dapoff")) ? ScriptedServer::stall() : ScriptedServer::encrypted(QStringLiteral("{}"));
        }));
        StdoutCapture quiet;
        const DeviceLink link = testLink(server.endpoint(), 300ms);
        const DeviceApi api(link, fixedNonce);
        awaitTask(api.saveDconfig(QStringLiteral("MR-410"), QStringLiteral("2.2.2"), Dconfig()));
        // The save returned without a Failure although both commands were sent, so the outcome of
        // the second one is not passed on.
        QCOMPARE(server.requests().size(), 2);
        // And disableAP alone never fails, even with nobody listening.
        const DeviceLink nowhere = testLink({QStringLiteral("127.0.0.1"), 1}, 300ms);
        // Returning at all is the check, as awaitTask would rethrow a Failure. The temporary
        // DeviceApi lives until the end of this statement, so it is still there while the task
        // runs.
        awaitTask(DeviceApi(nowhere).disableAP());
    }

    void diagnosticResults_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("result"); // "none", "fail" or the written result
        // For getDiagnostic, a missing or null resp or result means that there is no result yet,
        // which is not an error. Something present with the wrong type is one.
        QTest::newRow("resp null") << R"({"resp":null})" << "none";
        QTest::newRow("resp absent") << R"({"other":1})" << "none";
        QTest::newRow("still running") << R"({"resp":{"autotest_state":1}})" << "none";
        QTest::newRow("result null") << R"({"resp":{"autotest_state":1,"autotest_resp":null}})" << "none";
        // Parts missing from the reply, h and p here, are written as null in the result.
        QTest::newRow("result") << R"({"resp":{"autotest_state":2,"autotest_resp":{"ntp":{"c":0}}}})"
                                << R"({"ntp":{"c":0,"h":null,"p":null}})";
        QTest::newRow("resp not object") << R"({"resp":[1]})" << "fail";
        QTest::newRow("result not object") << R"({"resp":{"autotest_resp":"done"}})" << "fail";
        // The text "0" isn't converted to a number, so the whole result is refused.
        QTest::newRow("result unreadable") << R"({"resp":{"autotest_resp":{"ntp":{"c":"0"}}}})" << "fail";
        QTest::newRow("not JSON") << R"({"resp":)" << "fail";
        QTest::newRow("not an object") << R"([1,2])" << "fail";
    }
    void diagnosticResults()
    {
        QFETCH(QString, reply);
        QFETCH(QString, result);
        ScriptedServer server(ScriptedServer::encrypted(reply));
        StdoutCapture quiet;
        const DeviceLink link = testLink(server.endpoint());
        const DeviceApi api(link);
        // Handled first because the plain awaitTask below would let the Failure escape and end the
        // test as an unexpected exception.
        if (result == QLatin1String("fail")) {
            QVERIFY(!failureOf(api.getDiagnostic()).description().isEmpty());
            return;
        }
        const auto got = awaitTask(api.getDiagnostic());
        if (result == QLatin1String("none"))
            QVERIFY(!got.has_value());
        else
            QCOMPARE(QString::fromStdString(got->toJson().dump()), result);
    }

    // Replies that both getDevice and debugData must refuse. Unlike getDiagnostic, these two need
    // a record, so an absent or null resp is a failure here.
    void replyFailures_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::newRow("not JSON") << "hello";
        QTest::newRow("empty") << "";
        QTest::newRow("top level array") << "[]";
        QTest::newRow("resp absent") << "{}";
        QTest::newRow("resp null") << R"({"resp":null})";
        QTest::newRow("resp text") << R"({"resp":"x"})";
        // One reply serves both operations: dudid as a number spoils the device record, and ts as
        // a text spoils the debug record.
        QTest::newRow("record unreadable") << R"({"resp":{"dudid":1,"ts":"x"}})";
        // The character is valid in UTF-8 but can't start a JSON value outside a string.
        QTest::newRow("replacement character in JSON") << "{\"resp\":\uFFFD}";
    }
    void replyFailures()
    {
        QFETCH(QString, reply);
        // The same responder answers both requests made below.
        ScriptedServer server(ScriptedServer::encrypted(reply));
        StdoutCapture quiet;
        const DeviceLink link = testLink(server.endpoint());
        const DeviceApi api(link);
        QVERIFY(!failureOf(api.getDevice()).description().isEmpty());
        QVERIFY(!failureOf(api.debugData()).description().isEmpty());
    }

    void deepNestingFailsWithoutCrashing()
    {
        // 200,000 nested arrays inside an otherwise well-formed reply. A reader that recursed once
        // per level could run out of stack and end the test program, so it has to give up with a
        // Failure of kind Reply.
        const QString deep = QStringLiteral("{\"resp\":") + QString(200000, u'[') + QString(200000, u']') + u'}';
        ScriptedServer server(ScriptedServer::encrypted(deep));
        StdoutCapture quiet;
        const DeviceLink link = testLink(server.endpoint());
        QCOMPARE(failureOf(DeviceApi(link).getDevice()).kind(), Failure::Kind::Reply);
    }
};

// The QCoreApplication made here provides the event loop that the sockets and awaited tasks depend
// on.
QTEST_GUILESS_MAIN(TestDeviceApi)
#include "test_device_api.moc"
