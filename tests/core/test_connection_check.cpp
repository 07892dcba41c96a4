/*
 * Tests how the outcome of one device request becomes a layered diagnosis with one advice
 * sentence. Table rows hand-build outcomes and interface lists, pass them to diagnose(), and
 * compare a six-letter picture, the advice key and the message key. A second table gets its
 * outcomes from real requests to a scripted loopback server, which ties the failure kinds assumed
 * in the first table to what the client actually throws. The remaining tests cover which failure
 * kinds count as unreadable replies and whether the texts exist in three locales. Each _data slot
 * fills the rows that Qt Test then feeds, one at a time, to the slot of the same name.
 */
#include "i18n/translation.h"
#include "net/connection_check.h"
#include "net/device_api.h"
#include "support/device_support.h"
#include "test_support.h"

#include <QTest>

using namespace connection_check;
using namespace std::chrono_literals;

// QTest::addColumn and QFETCH carry these types through the meta-type system, so both are declared
// here at global scope, before the test class uses them.
Q_DECLARE_METATYPE(connection_check::Outcome)
Q_DECLARE_METATYPE(QList<connection_check::InterfaceAddress>)

namespace {

// The interface rows in layers_data are chosen relative to this address: whether a row's network
// layer passes depends on its prefix covering this host.
const QHostAddress kMonitor(QStringLiteral("192.168.10.1"));

// Takes plain literals so a table row stays on one line. The prefix is the network length in bits
// and decides which neighbours the interface can reach directly.
InterfaceAddress addr(const char *name, const char *ip, int prefix)
{
    return {QString::fromLatin1(name), QHostAddress(QString::fromLatin1(ip)), prefix};
}

// The wlan0 entry shares its first 24 bits with kMonitor, so it is the one that puts the computer
// on the monitor's network. The loopback entry is there as on a real machine and must not disturb
// the match.
const QList<InterfaceAddress> kOnAccessPoint = {addr("lo", "127.0.0.1", 8), addr("wlan0", "192.168.10.23", 24)};

// P passed, F failed, - not checked; one letter per layer from the network up.
QString picture(const Diagnosis &d)
{
    // Letters follow the order of d.lines, so a reordered, missing or extra line changes the
    // string and fails the comparison. For example, "PPF---" means the network and connection
    // layers passed, HTTP failed, and the three layers above were not checked.
    QString out;
    for (const Line &line : d.lines)
        out += line.state == State::Passed ? u'P' : (line.state == State::Failed ? u'F' : u'-');
    return out;
}

// Leaves the firmware text empty, as no version is known when the request failed.
Outcome failed(Failure::Kind kind)
{
    return {kind, {}};
}

// Listens on port 0 so the system picks a free port. The number is read before the local server is
// destroyed on return, which closes the socket, so a later connection to that port finds no
// listener and is refused.
quint16 closedPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

} // namespace

class TestConnectionCheck : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Every layer's failure gives its own picture and sentence.
    void layers_data()
    {
        // The columns must be declared in the order in which each row streams its values, and with
        // the same types, or Qt Test aborts on the mismatch.
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QList<InterfaceAddress>>("interfaces");
        QTest::addColumn<QString>("lines");
        QTest::addColumn<QString>("advice");
        // What the message bar says: the checklist's sentence ("advice"), or the prompt's own
        // message where the checklist blames the Wi-Fi or the firmware's age.
        QTest::addColumn<QString>("message");
        const QList<InterfaceAddress> none;
        // Both of the lowest layers fail here, and the advice follows the network rather than the
        // refusal: without a route to the monitor, the connection error says nothing useful.
        QTest::newRow("no interface, refused") << failed(Failure::Kind::Refused) << none << "FF----"
                                               << "no_wifi"
                                               << "cant_connect";
        // Loopback with a /8 prefix does not cover kMonitor, so being the only interface it counts
        // the same as having none.
        QTest::newRow("only loopback, timeout")
            << failed(Failure::Kind::ConnectTimeout) << QList{addr("lo", "127.0.0.1", 8)} << "FF----"
            << "no_wifi"
            << "cant_connect";
        // Neither IPv6 address can match the monitor's IPv4 address, whatever its prefix.
        QTest::newRow("IPv6 only, unreachable")
            << failed(Failure::Kind::Connect) << QList{addr("wlan0", "fe80::1", 64), addr("wlan0", "2001:db8::5", 64)}
            << "FF----"
            << "no_wifi"
            << "cant_connect";
        // The first two octets agree with kMonitor but the third is 1 instead of 10, and a /24
        // compares all three. A looser check on private ranges would wrongly pass this row.
        QTest::newRow("other private subnet")
            << failed(Failure::Kind::Connect) << QList{addr("wlan0", "192.168.1.10", 24)} << "FF----"
            << "no_wifi"
            << "cant_connect";
        QTest::newRow("refused") << failed(Failure::Kind::Refused) << kOnAccessPoint << "PF----"
                                 << "refused"
                                 << "advice";
        QTest::newRow("timeout") << failed(Failure::Kind::ConnectTimeout) << kOnAccessPoint << "PF----"
                                 << "timeout"
                                 << "advice";
        QTest::newRow("unreachable") << failed(Failure::Kind::Connect) << kOnAccessPoint << "PF----"
                                     << "unreachable"
                                     << "advice";
        // Two interfaces cover the monitor at once. The network line still passes, and the timeout
        // is reported as it would be with a single match.
        QTest::newRow("several in the subnet")
            << failed(Failure::Kind::ConnectTimeout)
            << QList{addr("wlan0", "192.168.10.23", 24), addr("eth1", "192.168.10.99", 24)} << "PF----"
            << "timeout"
            << "advice";
        // A /32 covers exactly one address, here the monitor's own. The match is made on address
        // and prefix, so an interface named lo is not excluded.
        QTest::newRow("address on lo only (/32)")
            << failed(Failure::Kind::Refused) << QList{addr("lo", "192.168.10.1", 32)} << "PF----"
            << "refused"
            << "advice";
        // A connection that was made proves the way there, whatever the interface list says.
        QTest::newRow("non-2xx, no interface") << failed(Failure::Kind::Status) << none << "PPF---"
                                               << "status"
                                               << "advice";
        // A timeout while waiting for the reply comes after the connection was made, so it blames
        // HTTP. ConnectTimeout above stops one layer lower.
        QTest::newRow("no reply in time") << failed(Failure::Kind::HeadTimeout) << kOnAccessPoint << "PPF---"
                                          << "no_answer"
                                          << "advice";
        QTest::newRow("dropped") << failed(Failure::Kind::Dropped) << kOnAccessPoint << "PPF---"
                                 << "no_answer"
                                 << "advice";
        // A reply decrypted with the wrong key yields bytes that are not JSON, so NotJson points
        // at the link key and not at the identity.
        QTest::newRow("wrong key") << failed(Failure::Kind::NotJson) << kOnAccessPoint << "PPPF--"
                                   << "link_key"
                                   << "advice";
        QTest::newRow("bad length") << failed(Failure::Kind::Decrypt) << kOnAccessPoint << "PPPF--"
                                    << "link_key"
                                    << "advice";
        // Reaching this kind means that decryption and JSON parsing both worked, so the link key
        // has passed and only the content is at fault.
        QTest::newRow("not an identity") << failed(Failure::Kind::Record) << kOnAccessPoint << "PPPPF-"
                                         << "not_identity"
                                         << "advice";
        QTest::newRow("resp missing") << failed(Failure::Kind::Reply) << kOnAccessPoint << "PPPPF-"
                                      << "not_identity"
                                      << "advice";
        QTest::newRow("unreadable version") << failed(Failure::Kind::Version) << kOnAccessPoint << "PPPPPF"
                                            << "bad_version"
                                            << "advice";
        // The one row without a failure: the request succeeded and the version text alone makes
        // the firmware layer fail. It is also the only row where diagnose() must hand the version
        // back in d.firmware.
        QTest::newRow("old firmware") << Outcome{std::nullopt, QStringLiteral("1.0.24")} << kOnAccessPoint << "PPPPPF"
                                      << "old_firmware"
                                      << "old_firmware";
        // Nothing was sent without a link key; the network line still says what it can.
        QTest::newRow("no link key, off the Wi-Fi") << failed(Failure::Kind::Deployment) << none << "F--F--"
                                                    << "no_deployment"
                                                    << "advice";
    }
    void layers()
    {
        QFETCH(Outcome, outcome);
        QFETCH(QList<InterfaceAddress>, interfaces);
        QFETCH(QString, lines);
        QFETCH(QString, advice);
        QFETCH(QString, message);
        const Diagnosis d = diagnose(outcome, interfaces, kMonitor);
        QCOMPARE(picture(d), lines);
        QCOMPARE(d.adviceKey, QStringLiteral("/lib/main/doctor/advice/") + advice);
        // The message column is a shorthand for three cases: "advice" expects the checklist's own
        // key, "old_firmware" a key under /lib/main/error/, and anything else a key under
        // /common/error/. So "cant_connect" becomes "/common/error/cant_connect".
        const QString expected = message == QLatin1String("advice") ? d.adviceKey
                                 : message == QLatin1String("old_firmware")
                                     ? QStringLiteral("/lib/main/error/old_firmware")
                                     : QStringLiteral("/common/error/") + message;
        QCOMPARE(messageKey(d), expected);
        // The firmware text is expected only for outcomes without a failure; for the others it
        // must stay empty.
        QCOMPARE(d.firmware, outcome.failure ? QString() : outcome.firmware);
    }

    // The failure kind comes from the exchange itself: real exchanges against a loopback peer.
    void kindsComeFromTheExchange_data()
    {
        // The peer column holds a selector that the test slot compares literally to set up the
        // server, so a new row needs a matching branch there.
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QString>("lines");
        QTest::addColumn<QString>("advice");
        QTest::newRow("nobody listening") << "closed"
                                          << "PF----"
                                          << "refused";
        QTest::newRow("stalls") << "stall"
                                << "PPF---"
                                << "no_answer";
        QTest::newRow("HTTP 503") << "503"
                                  << "PPF---"
                                  << "status";
        QTest::newRow("another link key") << "other-key"
                                          << "PPPF--"
                                          << "link_key";
        QTest::newRow("JSON that is no identity") << "not-identity"
                                                  << "PPPPF-"
                                                  << "not_identity";
        // The largest double is about 1.8e308, so 1e400 cannot be represented. The reply did
        // decrypt, hence the link key passes and the identity layer takes the failure, with advice
        // of its own.
        QTest::newRow("a number beyond a double") << "huge-number"
                                                  << "PPPPF-"
                                                  << "unreadable_number";
        QTest::newRow("an integer of 5,000 digits") << "long-number"
                                                    << "PPPPF-"
                                                    << "unreadable_number";
        QTest::newRow("firmware 1.0.24") << "old"
                                         << "PPPPPF"
                                         << "old_firmware";
        QTest::newRow("firmware text unreadable") << "bad-version"
                                                  << "PPPPPF"
                                                  << "bad_version";
    }
    void kindsComeFromTheExchange()
    {
        QFETCH(QString, peer);
        QFETCH(QString, lines);
        QFETCH(QString, advice);
        LinkSecret other = testSecret();
        // XOR with a non-zero value always changes the byte, so this key is certain to differ from
        // testSecret().
        other.key[0] ^= 0x5a;
        // The %1 is filled with a firmware version per row. The other-key row sends an otherwise
        // complete identity, so the key is the only thing that can make it fail.
        const QString identity =
            QStringLiteral(R"({"resp":{"dudid":"u","dmodel":"mr410","dsn":"s","dmac":"a1b2c3d4e5f6","dfwv":"%1"}})");
        ScriptedServer server;
        // A local copy: the "closed" row changes only this port, while the scripted server keeps
        // listening on its own.
        Endpoint endpoint = server.endpoint();
        if (peer == QLatin1String("closed"))
            endpoint.port = closedPort();
        else if (peer == QLatin1String("stall"))
            server.setResponder(ScriptedServer::stall());
        else if (peer == QLatin1String("503"))
            server.setResponder(ScriptedServer::reply(503, {}));
        else if (peer == QLatin1String("other-key"))
            server.setResponder(ScriptedServer::encrypted(identity.arg(QStringLiteral("2.2.2")), other));
        else if (peer == QLatin1String("not-identity"))
            server.setResponder(ScriptedServer::encrypted(QStringLiteral(R"({"resp":{"ok":1}})")));
        else if (peer == QLatin1String("old"))
            server.setResponder(ScriptedServer::encrypted(identity.arg(QStringLiteral("1.0.24"))));
        else if (peer == QLatin1String("huge-number"))
            server.setResponder(ScriptedServer::encrypted(QStringLiteral(R"({"resp":{"dudid":"u","x":1e400}})")));
        else if (peer == QLatin1String("long-number"))
            server.setResponder(
                ScriptedServer::encrypted(QStringLiteral(R"({"resp":{"dudid":"u","x":%1}})").arg(QString(5000, u'7'))));
        else if (peer == QLatin1String("bad-version"))
            server.setResponder(ScriptedServer::encrypted(identity.arg(QStringLiteral("2.x"))));

        StdoutCapture quiet;
        // Built from endpoint, so the port change for the "closed" row has to come before this.
        const DeviceLink link = testLink(endpoint, 300ms);
        Outcome outcome;
        // Ends with either a failure kind or a firmware text in outcome, the same two shapes that
        // the layers table builds by hand.
        try {
            const Device device = awaitTask(DeviceApi(link).getDevice());
            // Rows that get this far must carry a version below the minimum. If one did not, the
            // test would stop here, before a healthy device reached the diagnosis.
            QVERIFY(!isMinimumFirmware(device.dfwv));
            outcome.firmware = device.dfwv;
        } catch (const Failure &f) {
            outcome.failure = f.kind();
        }
        // The peer is on loopback, so a lone /8 loopback interface is enough for the network line
        // to pass, including in the refused row where no connection proves the way.
        const Diagnosis d = diagnose(outcome, {addr("lo", "127.0.0.1", 8)}, QHostAddress(endpoint.host));
        QCOMPARE(picture(d), lines);
        QCOMPARE(d.adviceKey, QStringLiteral("/lib/main/doctor/advice/") + advice);
    }

    void unreadableReplies_data()
    {
        // The kind travels as an int because Failure::Kind is not declared as a meta-type here;
        // the test slot casts it back.
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("unreadable");
        // The true rows are those where something came back but could not be interpreted.
        // Refusals, timeouts, a plain HTTP error status and a missing link key are false.
        QTest::newRow("refused") << int(Failure::Kind::Refused) << false;
        QTest::newRow("timeout") << int(Failure::Kind::HeadTimeout) << false;
        QTest::newRow("status") << int(Failure::Kind::Status) << false;
        QTest::newRow("malformed HTTP") << int(Failure::Kind::Protocol) << true;
        QTest::newRow("bad length") << int(Failure::Kind::Decrypt) << true;
        QTest::newRow("not JSON") << int(Failure::Kind::NotJson) << true;
        QTest::newRow("no resp") << int(Failure::Kind::Reply) << true;
        QTest::newRow("record") << int(Failure::Kind::Record) << true;
        QTest::newRow("number beyond a double") << int(Failure::Kind::Number) << true;
        QTest::newRow("no link key") << int(Failure::Kind::Deployment) << false;
    }
    void unreadableReplies()
    {
        QFETCH(int, kind);
        QFETCH(bool, unreadable);
        QCOMPARE(isUnreadableReply(static_cast<Failure::Kind>(kind)), unreadable);
    }

    // Every line and sentence reads in the three languages; the firmware sentence names the version.
    void textsInEveryLanguage()
    {
        QStringList keys = {QStringLiteral("/lib/main/doctor/title"), QStringLiteral("/lib/main/doctor/not_checked"),
                            QStringLiteral("/common/error/unreadable_reply")};
        // Asks lineKey() for the keys instead of spelling them out, so the lookup uses the same
        // keys as the code under test.
        for (Layer l :
             {Layer::Network, Layer::Connection, Layer::Http, Layer::LinkKey, Layer::Identity, Layer::Firmware})
            keys << lineKey(l);
        for (const char *a : {"no_wifi", "refused", "timeout", "unreachable", "status", "no_answer", "link_key",
                              "no_deployment", "not_identity", "bad_version", "old_firmware"})
            keys << QStringLiteral("/lib/main/doctor/advice/") + QLatin1String(a);
        const Messages::Table &table = Messages::keys();
        for (const char *locale : {"en_US", "fr_FR", "zh_Hans"}) {
            const auto &texts = table.at(QString::fromLatin1(locale));
            for (const QString &key : keys)
                QVERIFY2(!texts.value(key).isEmpty(), qPrintable(QLatin1String(locale) + u' ' + key));
            // The placeholder has to survive translation in each locale, or the sentence would
            // lose the version it is meant to name.
            QVERIFY(texts.value(QStringLiteral("/lib/main/doctor/advice/old_firmware")).contains(u"@fwv"));
        }
        // The sentence also goes to the message bar on its own: whole sentences, each saying what to do.
        for (const char *locale : {"en_US", "fr_FR", "zh_Hans"}) {
            const auto &texts = table.at(QString::fromLatin1(locale));
            // The filter keeps only the advice sentences; titles and layer lines are labels and
            // need no closing punctuation.
            for (const QString &key : keys.filter(QStringLiteral("/advice/"))) {
                const QString text = texts.value(key);
                // Accepts the Latin full stop, the ideographic one used in Chinese, and an
                // ellipsis, which the Wi-Fi sentence needs because it ends on the start of a
                // network name.
                QVERIFY2(text.endsWith(u'.') || text.endsWith(u'\u3002') || text.endsWith(u'\u2026'),
                         qPrintable(QLatin1String(locale) + u' ' + key));
            }
        }
        // These two sentences are pinned word for word, so an edit to the English table has to be
        // repeated here.
        QCOMPARE(
            table.at(QStringLiteral("en_US")).value(QStringLiteral("/lib/main/doctor/advice/link_key")),
            QStringLiteral("The monitor answered, but this copy of the tool has different deployment settings from the "
                           "monitor's firmware. Ask the person who installed the tool for the deployment file made for "
                           "these monitors, then press Configure again."));
        QCOMPARE(
            table.at(QStringLiteral("en_US")).value(QStringLiteral("/lib/main/doctor/advice/no_wifi")),
            QStringLiteral("This computer is not connected to a monitor's Wi-Fi. Join the network named Brisolet-…"));
    }
};

QTEST_GUILESS_MAIN(TestConnectionCheck)
#include "test_connection_check.moc"
