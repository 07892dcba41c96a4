/*
 * Checks how deployment settings are turned into a Deployment, from text with fromJsonText and
 * from a file with load. The key and IV on one side and the dashboard address on the other fail
 * separately: each leaves its own value empty and describes the trouble in linkProblem or
 * dashboardProblem. Reading bad settings returns normally in these cases, and the trouble surfaces
 * later, when a DeviceLink given the empty link is asked for an exchange and throws.
 */
#include "deployment/deployment.h"
#include "net/device_link.h"
#include "test_support.h"

#include <QTemporaryDir>
#include <QTest>

class TestDeployment : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void goodFile()
    {
        // Key and IV are Base64 texts of 24 characters with two of padding, so 16 bytes each. They
        // encode the same pair that testSecret() returns, which is what the comparisons rely on.
        const Deployment d = Deployment::fromJsonText(
            R"({"linkKey":"AAECAwQFBgcICQoLDA0ODw==","linkIv":"EBESExQVFhcYGRobHB0eHw==","dashboardBaseUrl":"https://dash.example"})",
            QStringLiteral("test"));
        QVERIFY(d.link.has_value());
        QVERIFY(d.link->key == testSecret().key);
        QVERIFY(d.link->iv == testSecret().iv);
        QCOMPARE(d.dashboardBaseUrl, QStringLiteral("https://dash.example"));
        QVERIFY(d.linkProblem.isEmpty() && d.dashboardProblem.isEmpty());
    }

    void shippedExampleIsUsable()
    {
        // BRV_BIN_DIR has to be a string literal set by the build, as it is joined with the file
        // name at compile time. The settings file must already be in that directory when the test
        // runs.
        const Deployment d = Deployment::load(QStringLiteral(BRV_BIN_DIR "/deployment.json"));
        QVERIFY2(d.link.has_value(), qPrintable(d.linkProblem));
        QVERIFY(d.dashboardBaseUrl.startsWith(QLatin1String("https://")));
    }

    void badSettings_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("mentions");
        // The text after "not" in each expected message matters: rows check a fragment of
        // linkProblem, so wording may change around it but not within it.
        QTest::newRow("not JSON") << QByteArray("linkKey=1") << "not a JSON object";
        QTest::newRow("no key") << QByteArray(R"({"linkIv":"EBESExQVFhcYGRobHB0eHw=="})") << "\"linkKey\" is missing";
        QTest::newRow("key not text") << QByteArray(R"({"linkKey":5,"linkIv":"EBESExQVFhcYGRobHB0eHw=="})")
                                      << "\"linkKey\" in the deployment settings should be a text but is an integer";
        // A null is reported as a wrong type, not as a missing member; compare the next row.
        QTest::newRow("iv null") << QByteArray(R"({"linkKey":"AAECAwQFBgcICQoLDA0ODw==","linkIv":null})")
                                 << "\"linkIv\" in the deployment settings should be a text but is null";
        QTest::newRow("no iv") << QByteArray(R"({"linkKey":"AAECAwQFBgcICQoLDA0ODw=="})") << "\"linkIv\" is missing";
        // 100,000 nested arrays must end in a described problem, not in exhausted stack. The word
        // test in the message is the source name passed to fromJsonText.
        QTest::newRow("nested too deeply")
            << QByteArray(R"({"linkKey":"AAECAwQFBgcICQoLDA0ODw==","linkIv":"EBESExQVFhcYGRobHB0eHw==","x":)") +
                   QByteArray(100000, '[') + QByteArray(100000, ']') + '}'
            << "The deployment settings test are nested too deeply";
        // Valid JSON with a good key and IV, so the 2 MiB of filler is the sole reason to refuse
        // it.
        QTest::newRow("larger than a file of settings")
            << QByteArray(R"({"linkKey":"AAECAwQFBgcICQoLDA0ODw==","linkIv":"EBESExQVFhcYGRobHB0eHw==","x":")") +
                   QByteArray(2 * 1024 * 1024, 'x') + "\"}"
            << "The deployment settings file test is too large";
        // The same name is repeated 100,000 times, so members must be counted as they appear,
        // duplicates included; by distinct names there would be three. At 6 bytes each they come
        // to about 600 KB, well under the row above.
        QTest::newRow("object of 100,000 members")
            << QByteArray(R"({"linkKey":"AAECAwQFBgcICQoLDA0ODw==","linkIv":"EBESExQVFhcYGRobHB0eHw==")") +
                   QByteArray(",\"x\":0").repeated(100000) + '}'
            << "The deployment settings file test has an object of too many members";
        // The length is still 24 characters, but the exclamation mark lies outside the Base64
        // alphabet.
        QTest::newRow("bad base64")
            << QByteArray(R"({"linkKey":"AAECAwQFBgcICQoLDA0OD!==","linkIv":"EBESExQVFhcYGRobHB0eHw=="})")
            << "\"linkKey\" in the deployment settings is not";
        // 20 characters without padding decode to 15 bytes, one short of the 16 needed.
        QTest::newRow("key of 15 bytes")
            << QByteArray(R"({"linkKey":"AAECAwQFBgcICQoLDA0O","linkIv":"EBESExQVFhcYGRobHB0eHw=="})") << "\"linkKey\"";
        // 32 characters decode to 24 bytes. The encoding is valid, so the length is what must be
        // refused; it isn't cut down to 16.
        QTest::newRow("iv of 24 bytes")
            << QByteArray(R"({"linkKey":"AAECAwQFBgcICQoLDA0ODw==","linkIv":"EBESExQVFhcYGRobHB0eHxAREhMUFRYX"})")
            << "\"linkIv\"";
    }
    void badSettings()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, mentions);
        const Deployment d = Deployment::fromJsonText(text, QStringLiteral("test"));
        QVERIFY(!d.link.has_value());
        QVERIFY2(d.linkProblem.contains(mentions), qPrintable(d.linkProblem));
        // The problem names the setting, never its value.
        QVERIFY(!d.linkProblem.contains(QLatin1String("AAECAwQF")));
        // The two fragments are the beginnings of the encoded key and IV used throughout the
        // table.
        QVERIFY(!d.linkProblem.contains(QLatin1String("EBESExQV")));

        // An exchange then fails with that description and sends nothing.
        ScriptedServer server(ScriptedServer::encrypted(QStringLiteral("{}")));
        // The server is ready to answer, so an empty request list afterwards shows that the
        // exchange stopped before sending and not because of an unreachable endpoint.
        const DeviceLink link(server.endpoint(), TimeLimits{}, d.link, d.linkProblem);
        QVERIFY_THROWS_EXCEPTION(Failure, awaitTask(link._client(QStringLiteral("{}"))));
        QVERIFY(server.requests().isEmpty());
    }

    void missingFile()
    {
        QTemporaryDir dir;
        // The temporary directory is new and empty, so the file can't exist. load must return a
        // Deployment that describes this instead of throwing.
        const Deployment d = Deployment::load(dir.filePath(QStringLiteral("deployment.json")));
        QVERIFY(!d.link);
        QVERIFY(d.linkProblem.contains(QLatin1String("cannot be read")));
        QVERIFY(d.dashboardBaseUrl.isEmpty());
    }

    void dashboardMemberProblems_data()
    {
        QTest::addColumn<QByteArray>("member");
        QTest::addColumn<QString>("problem");
        QTest::newRow("wrong type")
            << QByteArray("\"dashboardBaseUrl\":[\"https://dash.example\"]")
            << "\"dashboardBaseUrl\" in the deployment settings should be a text but is an array";
        QTest::newRow("missing") << QByteArray("\"other\":1")
                                 << "\"dashboardBaseUrl\" is missing from the deployment settings";
    }
    void dashboardMemberProblems()
    {
        QFETCH(QByteArray, member);
        QFETCH(QString, problem);
        // The member is spliced in after a valid key and IV, so each row must supply one complete
        // name and value without a comma.
        const Deployment d = Deployment::fromJsonText(
            "{\"linkKey\":\"AAECAwQFBgcICQoLDA0ODw==\",\"linkIv\":\"EBESExQVFhcYGRobHB0eHw==\"," + member + '}',
            QStringLiteral("test"));
        QVERIFY(d.link.has_value());
        QVERIFY(d.dashboardBaseUrl.isEmpty());
        QCOMPARE(d.dashboardProblem, problem);
    }

    void dashboardMustBeHttps()
    {
        const Deployment d = Deployment::fromJsonText(
            R"({"linkKey":"AAECAwQFBgcICQoLDA0ODw==","linkIv":"EBESExQVFhcYGRobHB0eHw==","dashboardBaseUrl":"http://dash.example"})",
            QStringLiteral("test"));
        QVERIFY(d.link.has_value());
        // An address with the wrong scheme is not stored at all, while the link read from the same
        // text stays usable.
        QVERIFY(d.dashboardBaseUrl.isEmpty());
        QVERIFY(d.dashboardProblem.contains(QLatin1String("https")));
    }
};

QTEST_GUILESS_MAIN(TestDeployment)
#include "test_deployment.moc"
