/*
 * Puts the setup form's state through its whole cycle: filling it from a monitor's configuration
 * and the recorded names, editing fields by name, and turning it back into the configuration to
 * send. Later tests cover the text checks and number conversions for typed input. The tests that
 * have a table take their input and expected result from the function of the same name ending in
 * _data. Each test builds its own SetupState, so no row depends on what another left behind. Most
 * results are compared as parsed JSON, but big integers are compared as text, where a lost digit
 * cannot hide.
 */
#include "setup/field_checks.h"
#include "setup/setup_state.h"
#include "test_support.h"

#include <QTest>

namespace {

// Empty bytes become nullopt, so a table row can tell a monitor that reported nothing from one
// whose configuration merely lacks members.
std::optional<Dconfig> dconfigOf(const QByteArray &text)
{
    if (text.isEmpty())
        return std::nullopt;
    return Dconfig::fromJson(Json::parse(text.toStdString()));
}

// A monitor's configuration with every part filled, one Wi-Fi network.
const char *kFull = R"j({
  "dwifi": {"networks": [{"ssid": "Office", "security": "wpa2_psk", "hidden_ssid": false}],
            "static": {"ip": "10.0.0.5", "submask": "255.0.0.0", "gateway": "10.0.0.1"},
            "passwords": {"Office": {"plaintext": " s3cret "}}},
  "dethernet": {"static": {"ip": "10.1.0.5", "submask": "255.255.0.0", "gateway": "10.1.0.1", "dns": "1.1.1.1"}},
  "dbroker_uri": "mqtt.example.org", "dbroker_port": 8883, "dbroker_ssl": true, "dbroker_freq_sec": 30,
  "dname": "Lobby", "dmodbus": 7, "dmodbus_rate": 19200, "dmodbus_parity": 1, "daqi_std": "cn",
  "dpm25_aqi_enabled": false, "dtvoc_aqi_enabled": true, "dco2_aqi_enabled": false, "dco_aqi_enabled": true,
  "dhcho_aqi_enabled": false, "dstandby": true, "preferred_connection": 2, "dauto_reboot_primary_mqtt": false,
  "bacnet": {"dbacnet_id": 77, "dbacnet_port": 47809},
  "dmqtt2nd": {"tls_enable": true, "tls_server_certificate": "CERT", "username": "u", "password": "p", "format": 2,
               "topic_data": "d/{udid}", "topic_info": "i/{sn}"}
})j";

} // namespace

// Qt Test runs a slot once for each row that its _data partner adds. QFETCH finds a column by name
// and type, so a column renamed or retyped in one place must be changed in the other too.
class TestSetupState : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A row lists only the fields it is about. load() looks at nothing else, so a field missing
    // from the map is not checked by that row.
    void load_data()
    {
        QTest::addColumn<QByteArray>("dconfig"); // empty: the monitor reported none
        QTest::addColumn<bool>("recorded");      // the history knows the monitor
        QTest::addColumn<QVariantMap>("expected");
        // Pins the starting values when neither the monitor nor the history has anything to give.
        // The null preferredConnection is a real expectation: a QVariant made from nullptr is
        // valid, so it passes the isValid() test in load() and then has to compare equal.
        QTest::newRow("no configuration, first visit")
            << QByteArray() << false
            << QVariantMap{{"project", "default"},
                           {"deviceName", ""},
                           {"ssid", ""},
                           {"security", "wpawpa2_psk"},
                           {"wifiDhcp", true},
                           {"ethernetDhcp", true},
                           {"brokerPort", 5300LL},
                           {"brokerFreqSec", 60LL},
                           {"modbus", 1LL},
                           {"modbusRate", 9600LL},
                           {"modbusParity", 2LL},
                           {"aqiStd", "us"},
                           {"pm25AqiEnabled", true},
                           {"tvocAqiEnabled", true},
                           {"co2AqiEnabled", true},
                           {"coAqiEnabled", true},
                           {"hchoAqiEnabled", true},
                           {"standby", false},
                           {"autoRebootPrimaryMqtt", true},
                           {"preferredConnection", QVariant::fromValue(nullptr)},
                           {"bacnetId", 0LL},
                           {"bacnetPort", 47808LL},
                           {"mqttFormat", 1LL}};
        // Project and device name come from the history record, so they are filled even though the
        // monitor reported no configuration.
        QTest::newRow("no configuration, recorded names")
            << QByteArray() << true << QVariantMap{{"project", "Tower B"}, {"deviceName", "Room 4"}};
        // A static part in the configuration switches DHCP off for that interface, and the
        // password keeps its outer spaces. Members that are not in this map, such as dmodbus_rate,
        // are covered by the round trip in unchangedConfigurationGoesBackAsItCame().
        QTest::newRow("full") << QByteArray(kFull) << true
                              << QVariantMap{{"ssid", "Office"},
                                             {"security", "wpa2_psk"},
                                             {"password", " s3cret "},
                                             {"wifiDhcp", false},
                                             {"wifiIp", "10.0.0.5"},
                                             {"wifiGateway", "10.0.0.1"},
                                             {"ethernetDhcp", false},
                                             {"ethernetDns", "1.1.1.1"},
                                             {"brokerUri", "mqtt.example.org"},
                                             {"brokerPort", 8883LL},
                                             {"tlsEnable", true},
                                             {"tlsServerCertificate", "CERT"},
                                             {"mqttFormat", 2LL},
                                             {"topicInfo", "i/{sn}"},
                                             {"modbus", 7LL},
                                             {"modbusParity", 1LL},
                                             {"aqiStd", "cn"},
                                             {"pm25AqiEnabled", false},
                                             {"co2AqiEnabled", false},
                                             {"coAqiEnabled", true},
                                             {"standby", true},
                                             {"preferredConnection", 2LL},
                                             {"autoRebootPrimaryMqtt", false},
                                             {"bacnetId", 77LL},
                                             {"bacnetPort", 47809LL}};
        // The password is looked up by SSID and not by position: B's entry stands first in the
        // passwords object, yet network A must get "a". With no static part, DHCP stays on.
        QTest::newRow("two networks: the first one only")
            << QByteArray(
                   R"j({"dwifi": {"networks": [{"ssid": "A", "security": "wep"}, {"ssid": "B", "security": "none"}],
                               "passwords": {"B": {"plaintext": "b"}, "A": {"plaintext": "a"}}}})j")
            << false << QVariantMap{{"ssid", "A"}, {"security", "wep"}, {"password", "a"}, {"wifiDhcp", true}};
        // B's password must not be borrowed for A; a failed lookup leaves the field empty.
        QTest::newRow("no password under the SSID")
            << QByteArray(
                   R"j({"dwifi": {"networks": [{"ssid": "A", "security": "wep"}], "passwords": {"B": {"plaintext": "b"}}}})j")
            << false << QVariantMap{{"ssid", "A"}, {"password", ""}};
        // A password entry alone fills nothing: without a network in the list, "x" is not taken
        // and the security stays at its default.
        QTest::newRow("empty network list ignores passwords")
            << QByteArray(R"j({"dwifi": {"networks": [], "passwords": {"": {"plaintext": "x"}}}})j") << false
            << QVariantMap{{"ssid", ""}, {"security", "wpawpa2_psk"}, {"password", ""}};
        // The presence of the static part decides DHCP, not whether its addresses are complete, so
        // an empty gateway is loaded as it is.
        QTest::newRow("static part with an empty gateway")
            << QByteArray(R"j({"dwifi": {"static": {"ip": "1.2.3.4", "submask": "255.0.0.0", "gateway": ""}}})j")
            << false << QVariantMap{{"wifiDhcp", false}, {"wifiIp", "1.2.3.4"}, {"wifiGateway", ""}};
        // A missing preferred_connection is loaded as null and not as some number. The standby
        // value shows that the rest of the object was still read.
        QTest::newRow("no preferred connection")
            << QByteArray(R"j({"dstandby": true})j") << false
            << QVariantMap{{"preferredConnection", QVariant::fromValue(nullptr)}, {"standby", true}};
    }
    void load()
    {
        QFETCH(QByteArray, dconfig);
        QFETCH(bool, recorded);
        QFETCH(QVariantMap, expected);
        // Stays nullopt for a monitor the history does not know. The first two strings of the
        // record are the ones the tables expect back as project and deviceName.
        std::optional<db::Device> record;
        if (recorded)
            record = db::Device{
                QStringLiteral("Tower B"), QStringLiteral("Room 4"), {}, QStringLiteral("u1"), {}, {}, {}, {}};
        SetupState state;
        state.load(record, dconfigOf(dconfig));
        // QVERIFY2 leaves the function at the first failure, so a failing row names one field even
        // if several are wrong.
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            const QVariant actual = state.value(it.key());
            // Checked apart from the value, so that a field name SetupState cannot answer for is
            // reported by its name and not as a wrong value.
            QVERIFY2(actual.isValid(), qPrintable(it.key()));
            QVERIFY2(actual == *it, qPrintable(it.key() + QStringLiteral(": ") + actual.toString()));
        }
    }

    // The fields are set on a fresh SetupState, so whatever a row does not name goes out with its
    // default. An interface on DHCP sends an explicit "static":null; the member is not left out.
    void toDconfig_data()
    {
        QTest::addColumn<QVariantMap>("fields");
        QTest::addColumn<QByteArray>("dwifi");
        QTest::addColumn<QByteArray>("dethernet");
        QTest::newRow("defaults") << QVariantMap{} << QByteArray(R"j({"networks":[],"static":null})j")
                                  << QByteArray(R"j({"static":null})j");
        QTest::newRow("no SSID sends no network and no static part")
            << QVariantMap{{"ssid", ""}, {"wifiDhcp", false}, {"wifiIp", "1.2.3.4"}, {"password", "x"}}
            << QByteArray(R"j({"networks":[],"static":null})j") << QByteArray(R"j({"static":null})j");
        // For security "none" the passwords member is absent altogether, not an empty object, so a
        // password left from an earlier choice is not sent.
        QTest::newRow("open network sends no passwords")
            << QVariantMap{{"ssid", "Cafe"}, {"security", "none"}, {"password", "left over"}}
            << QByteArray(R"j({"networks":[{"ssid":"Cafe","security":"none","hidden_ssid":false}],"static":null})j")
            << QByteArray(R"j({"static":null})j");
        QTest::newRow("secured static network")
            << QVariantMap{{"ssid", "Lab"},     {"security", "wep"},           {"password", " p "},
                           {"wifiDhcp", false}, {"wifiIp", "192.168.000.020"}, {"wifiSubmask", "255.255.255.0"},
                           {"wifiGateway", ""}}
            << QByteArray(R"j({"networks":[{"ssid":"Lab","security":"wep","hidden_ssid":false}],
                    "static":{"ip":"192.168.000.020","submask":"255.255.255.0","gateway":""},
                    "passwords":{"Lab":{"plaintext":" p "}}})j")
            << QByteArray(R"j({"static":null})j");
        QTest::newRow("static Ethernet")
            << QVariantMap{{"ethernetDhcp", false}, {"ethernetIp", " 1.1.1.1"}, {"ethernetDns", "8.8.8.8"}}
            << QByteArray(R"j({"networks":[],"static":null})j")
            << QByteArray(R"j({"static":{"ip":" 1.1.1.1","submask":"","gateway":"","dns":"8.8.8.8"}})j");
        QTest::newRow("Ethernet DHCP drops the typed addresses")
            << QVariantMap{{"ethernetDhcp", true}, {"ethernetIp", "1.1.1.1"}}
            << QByteArray(R"j({"networks":[],"static":null})j") << QByteArray(R"j({"static":null})j");
    }
    void toDconfig()
    {
        QFETCH(QVariantMap, fields);
        QFETCH(QByteArray, dwifi);
        QFETCH(QByteArray, dethernet);
        SetupState state;
        // QVariantMap iterates in key order, so "password" is set before "security" and "ssid".
        // setValue() must therefore accept a field whatever the others hold at that moment, and
        // leaving out unwanted values is up to toDconfig().
        for (auto it = fields.begin(); it != fields.end(); ++it)
            QVERIFY2(state.setValue(it.key(), *it), qPrintable(it.key()));
        const Json sent = state.toDconfig().toJson();
        // The expected text is parsed first, so line breaks and indentation in the raw strings do
        // not count.
        COMPARE_JSON(sent["dwifi"], Json::parse(dwifi.toStdString()));
        COMPARE_JSON(sent["dethernet"], Json::parse(dethernet.toStdString()));
        // Neither the device name nor the primary broker's TLS is edited here.
        COMPARE_JSON(sent["dname"], Json(""));
        COMPARE_JSON(sent["dbroker_ssl"], Json(false));
    }

    // Loads the full example and sends it back without an edit, which catches a member that is
    // read but not written, or the reverse.
    void unchangedConfigurationGoesBackAsItCame()
    {
        SetupState state;
        const Dconfig loaded = Dconfig::fromJson(Json::parse(kFull));
        state.load(std::nullopt, loaded);
        // kFull has the name "Lobby" and dbroker_ssl true, but toDconfig() sends an empty name and
        // false. Without these two adjustments the comparison would fail.
        Dconfig expected = loaded;
        expected.dname.clear();
        expected.dbroker_ssl = false;
        QVERIFY(state.toDconfig() == expected);
        // Without a preferred connection the member is left out, unlike the static parts, which
        // are sent as null.
        state.preferredConnection.reset();
        QVERIFY(!state.toDconfig().toJson().contains("preferred_connection"));
    }

    // A section read only in part goes back exactly as it came until one of its fields
    // changes; then the changed fields go in, and what could not be read stays as it came.
    void partlyReadSectionsAreKeptUntilEdited_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QByteArray>("member");
        QTest::addColumn<QString>("field");  // edited field, "" for none
        QTest::addColumn<QVariant>("value"); // its new value
        QTest::addColumn<QByteArray>("sent");
        // The format is the text "2" where the full example has the number 2. That is the part
        // that cannot be read, and it has to return as text.
        const QByteArray mqtt = R"({"tls_enable":true,"username":"u","password":"p","format":"2","topic_data":"d"})";
        // Here the port is written as 47809.0 where the full example has a plain integer.
        const QByteArray bacnet = R"({"dbacnet_id":5,"dbacnet_port":47809.0})";
        QTest::newRow("broker untouched") << "dmqtt2nd" << mqtt << "" << QVariant() << mqtt;
        // setValue() accepts the call, but "u" is what was loaded, so this is no change and the
        // section goes back untouched.
        QTest::newRow("broker field set to its own value")
            << "dmqtt2nd" << mqtt << "mqttUsername" << QVariant(QStringLiteral("u")) << mqtt;
        // Only the username differs in the result: the format stays "2", and members the monitor
        // never sent, such as topic_info, are not added.
        QTest::newRow("broker edited")
            << "dmqtt2nd" << mqtt << "mqttUsername" << QVariant(QStringLiteral("v"))
            << QByteArray(R"({"tls_enable":true,"username":"v","password":"p","format":"2","topic_data":"d"})");
        // A number where the certificate's text belongs. The field cannot show it, so it must not
        // be overwritten unless that very field is edited.
        const QByteArray numberCertificate = R"({"tls_enable":true,"tls_server_certificate":12345,"username":"u"})";
        // The edited field is added although the section had no topic_info, while the certificate
        // beside it stays the number 12345.
        QTest::newRow("certificate sent as a number, another field edited")
            << "dmqtt2nd" << numberCertificate << "topicInfo" << QVariant(QStringLiteral("i"))
            << QByteArray(R"({"tls_enable":true,"tls_server_certificate":12345,"username":"u","topic_info":"i"})");
        // Editing the unreadable member itself replaces it: the text "PEM" takes the place of
        // 12345.
        QTest::newRow("certificate sent as a number, edited")
            << "dmqtt2nd" << numberCertificate << "tlsServerCertificate" << QVariant(QStringLiteral("PEM"))
            << QByteArray(R"({"tls_enable":true,"tls_server_certificate":"PEM","username":"u"})");
        QTest::newRow("broker not an object")
            << "dmqtt2nd" << QByteArray(R"("off")") << "" << QVariant() << QByteArray(R"("off")");
        // There is no object to put the change into, so the edit replaces "off" with a complete
        // section: the new username, and defaults for the other members, such as format 1.
        QTest::newRow("broker not an object, edited")
            << "dmqtt2nd" << QByteArray(R"("off")") << "mqttUsername" << QVariant(QStringLiteral("v"))
            << QByteArray(R"({"tls_enable":false,"tls_server_certificate":"","username":"v","password":"",)"
                          R"("format":1,"topic_data":"","topic_info":""})");
        QTest::newRow("BACnet untouched") << "bacnet" << bacnet << "" << QVariant() << bacnet;
        QTest::newRow("BACnet edited") << "bacnet" << bacnet << "bacnetId" << QVariant(qint64(6))
                                       << QByteArray(R"({"dbacnet_id":6,"dbacnet_port":47809.0})");
    }
    void partlyReadSectionsAreKeptUntilEdited()
    {
        QFETCH(QString, section);
        QFETCH(QByteArray, member);
        QFETCH(QString, field);
        QFETCH(QVariant, value);
        QFETCH(QByteArray, sent);
        // Holds just the section under test, so the other one is absent when loaded.
        Json object = Json::object();
        object[section.toStdString()] = Json::parse(member.toStdString());
        SetupState state;
        state.load(std::nullopt, Dconfig::fromJson(object));
        QVERIFY(state.kept(section));
        // Keeping is tracked per section: an absent section must not count as kept because its
        // neighbour is.
        QVERIFY(
            !state.kept(section == QLatin1String("bacnet") ? QStringLiteral("dmqtt2nd") : QStringLiteral("bacnet")));
        if (!field.isEmpty())
            QVERIFY(state.setValue(field, value));
        COMPARE_JSON(state.toDconfig().toJson()[section.toStdString()], Json::parse(sent.toStdString()));
    }

    // An integer beyond 64 bits in a kept section goes back with every digit, edited or not.
    void bigIntegersGoBackAsTheyCame_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QByteArray>("member");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QByteArray>("sent");
        // The format is 2^64 + 1, which a double would round to an even number and a 64-bit
        // integer would cut down to 1. The negative number sits in an array under x, so digits
        // must also survive deeper in the section.
        const QByteArray mqtt = R"({"format":18446744073709551617,"topic_data":"d","x":[-99999999999999999999]})";
        QTest::newRow("broker untouched") << "dmqtt2nd" << mqtt << "" << QVariant() << mqtt;
        QTest::newRow("broker edited")
            << "dmqtt2nd" << mqtt << "topicData" << QVariant(QStringLiteral("e"))
            << QByteArray(R"({"format":18446744073709551617,"topic_data":"e","x":[-99999999999999999999]})");
        // The port is 2^128 + 1 and must keep its digits while dbacnet_id beside it changes from 5
        // to 6.
        QTest::newRow("BACnet edited")
            << "bacnet" << QByteArray(R"({"dbacnet_id":5,"dbacnet_port":340282366920938463463374607431768211457})")
            << "bacnetId" << QVariant(qint64(6))
            << QByteArray(R"({"dbacnet_id":6,"dbacnet_port":340282366920938463463374607431768211457})");
    }
    void bigIntegersGoBackAsTheyCame()
    {
        QFETCH(QString, section);
        QFETCH(QByteArray, member);
        QFETCH(QString, field);
        QFETCH(QVariant, value);
        QFETCH(QByteArray, sent);
        // The reply is put together as text, so the digits reach the parser untouched. It must
        // outlive the parse call, which gets only a view of its bytes.
        const QByteArray reply = "{\"" + section.toUtf8() + "\":" + member + "}";
        json::ParseProblem problem;
        const Json object = json::parseOutside(std::string_view(reply.constData(), size_t(reply.size())), problem);
        QCOMPARE(int(problem), int(json::ParseProblem::None));
        SetupState state;
        state.load(std::nullopt, Dconfig::fromJson(object));
        QVERIFY(state.kept(section));
        if (!field.isEmpty())
            QVERIFY(state.setValue(field, value));
        // Compared as text because parsing the expected side could round both numbers alike and
        // hide a loss. The rows must therefore be written without spaces and with their members in
        // the order that compact() gives them.
        const std::string text = json::compact(state.toDconfig().toJson()[section.toStdString()]);
        QCOMPARE(QByteArray::fromStdString(text), sent);
    }

    void setValueRefusesMismatchedKinds_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("text") << "ssid" << QVariant("x") << true;
        QTest::newRow("number into text") << "ssid" << QVariant(3) << false;
        // A double is taken for an integer field when it has no fraction: 1883.0 passes, and 1.5
        // in the next row does not.
        QTest::newRow("whole double into integer") << "brokerPort" << QVariant(1883.0) << true;
        QTest::newRow("fraction into integer") << "brokerPort" << QVariant(1.5) << false;
        // 1e300 has no fraction either, so only a range check can refuse it. Converting a double
        // that does not fit into an integer is undefined behaviour in C++.
        QTest::newRow("huge double into integer") << "brokerPort" << QVariant(1e300) << false;
        // Text is not parsed into a number here, even when it consists of digits.
        QTest::newRow("text into integer") << "modbus" << QVariant("5") << false;
        // Null is a value only for the optional field; the plain integer "modbus" refuses it
        // below.
        QTest::newRow("null clears the preferred connection")
            << "preferredConnection" << QVariant::fromValue(nullptr) << true;
        QTest::newRow("null into integer") << "modbus" << QVariant::fromValue(nullptr) << false;
        QTest::newRow("unknown field") << "colour" << QVariant("red") << false;
    }
    void setValueRefusesMismatchedKinds()
    {
        QFETCH(QString, name);
        QFETCH(QVariant, value);
        QFETCH(bool, accepted);
        SetupState state;
        // Starts from a set value, so a refused call that cleared the field by accident would show
        // up against the copy taken next.
        state.preferredConnection = 1;
        const SetupState before = state;
        QCOMPARE(state.setValue(name, value), accepted);
        if (!accepted)
            QVERIFY(state == before);
    }

    // The check column holds the name by which setup::check() picks its rule, and an empty message
    // means that the text passes.
    void checks_data()
    {
        QTest::addColumn<QString>("check");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        const QString ok;
        const QString ip = QStringLiteral("invalid IP");
        const QString value = QStringLiteral("invalid value");
        // IPv4 needs four parts of one to three ASCII digits, at most 255 each: 010 passes, 0004
        // and 256 do not. Nothing is trimmed, so a space or line break at either end fails. Among
        // the IPv6 forms, an embedded IPv4 address, a ninth group and a "::" that ends the address
        // after a group are refused, though "::" alone passes.
        const std::pair<const char *, bool> addresses[] = {
            {"192.168.0.20", true},
            {"010.001.000.001", true},
            {"192.168.000.020", true},
            {"255.255.255.255", true},
            {"1.2.3.4", true},
            {"::", true},
            {"::1", true},
            {"fe80::1", true},
            {"2001:DB8:0:0:0:0:0:1", true},
            {"2001:db8::ff00:42:8329", true},
            {"", false},
            {"256.1.1.1", false},
            {"192.168.0.256", false},
            {"1.2.3", false},
            {"1.2.3.4.5", false},
            {" 1.2.3.4", false},
            {"1.2.3.4 ", false},
            {"1.2.3.4\n", false},
            {"1..3.4", false},
            {"1.2.3.0004", false},
            {"١.٢.٣.٤", false},
            {"::ffff:1.2.3.4", false},
            {"1:2:3:4:5:6:7:8:9", false},
            {"fe80::", false},
            {"g::1", false},
        };
        for (const auto &[text, passes] : addresses)
            QTest::addRow("ip '%s'", text) << "ip" << QString::fromUtf8(text) << (passes ? ok : ip);
        QTest::newRow("required: empty") << "required"
                                         << ""
                                         << "required";
        // Spaces alone count as empty, while " a " in the next row passes with its padding.
        QTest::newRow("required: spaces") << "required"
                                          << "   "
                                          << "required";
        QTest::newRow("required: padded") << "required"
                                          << " a " << ok;
        QTest::newRow("number: empty") << "number"
                                       << "" << value;
        QTest::newRow("number: 0") << "number"
                                   << "0" << ok;
        // The plain number rule has no port limit; only the size of a 64-bit integer bounds it.
        QTest::newRow("number: 99999") << "number"
                                       << "99999" << ok;
        QTest::newRow("number: int64 max") << "number"
                                           << "9223372036854775807" << ok;
        // One more than the largest int64, so the overflow has to be noticed and not wrap round to
        // a negative number.
        QTest::newRow("number: beyond int64") << "number"
                                              << "9223372036854775808" << value;
        // An empty ID passes, whereas an empty "number" or "bacnetPort" does not.
        QTest::newRow("bacnetId: empty") << "bacnetId"
                                         << "" << ok;
        QTest::newRow("bacnetId: 4194303") << "bacnetId"
                                           << "4194303" << ok;
        // The largest ID accepted is 4194303, which is 2^22 - 1; this is the first value beyond
        // it.
        QTest::newRow("bacnetId: 4194304") << "bacnetId"
                                           << "4194304" << value;
        QTest::newRow("bacnetId: 007") << "bacnetId"
                                       << "007" << value;
        QTest::newRow("bacnetId: 0") << "bacnetId"
                                     << "0" << value;
        QTest::newRow("bacnetId: 30 digits") << "bacnetId"
                                             << "123456789012345678901234567890" << value;
        QTest::newRow("bacnetPort: 47808") << "bacnetPort"
                                           << "47808" << ok;
        // Leading zeros are fine in a port but not in an ID or a Modbus address, where 007 is
        // refused.
        QTest::newRow("bacnetPort: 0080") << "bacnetPort"
                                          << "0080" << ok;
        QTest::newRow("bacnetPort: 0") << "bacnetPort"
                                       << "0" << value;
        // Together with the row for 0, this marks the ends of the accepted range, 1 to 65535.
        QTest::newRow("bacnetPort: 65536") << "bacnetPort"
                                           << "65536" << value;
        QTest::newRow("bacnetPort: empty") << "bacnetPort"
                                           << "" << value;
        QTest::newRow("modbus: empty") << "modbus"
                                       << "" << ok;
        QTest::newRow("modbus: 255") << "modbus"
                                     << "255" << ok;
        // A Modbus address may be empty or lie between 1 and 255.
        QTest::newRow("modbus: 256") << "modbus"
                                     << "256" << value;
        QTest::newRow("modbus: 0") << "modbus"
                                   << "0" << value;
        QTest::newRow("modbus: 007") << "modbus"
                                     << "007" << value;
        const QString cert = QStringLiteral("-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----");
        QTest::newRow("certificate") << "certificate" << cert << ok;
        // Blank lines and spaces around the certificate are ignored, as often come with pasted
        // text.
        QTest::newRow("certificate with blank lines") << "certificate"
                                                      << "\n\n  " + cert + "\n\n"
                                                      << ok;
        // The first 32 characters are the BEGIN line (27), its line break and "MIIB", so only the
        // END line is lost.
        QTest::newRow("certificate without end") << "certificate" << cert.left(32) << "Invalid certificate";
        QTest::newRow("certificate, lower case") << "certificate" << cert.toLower() << "Invalid certificate";
        QTest::newRow("certificate, empty") << "certificate"
                                            << ""
                                            << "Invalid certificate";
    }
    void checks()
    {
        QFETCH(QString, check);
        QFETCH(QString, text);
        QFETCH(QString, message);
        QCOMPARE(setup::check(check, text), message);
    }

    void conversions()
    {
        QCOMPARE(setup::digitsOnly(QStringLiteral("12a3")), QStringLiteral("123"));
        // The first character is an Arabic-Indic digit. Unicode counts it as a digit, but only 0
        // to 9 are kept, so the result is "45".
        QCOMPARE(setup::digitsOnly(QStringLiteral("٣4 5-")), QStringLiteral("45"));
        // Leading zeros do not switch to octal. Empty text and numbers beyond 64 bits give
        // nullopt, not 0.
        QCOMPARE(setup::readDecimal(QStringLiteral("0080")), std::optional<int64_t>(80));
        QCOMPARE(setup::readDecimal(QString()), std::optional<int64_t>());
        QCOMPARE(setup::readDecimal(QStringLiteral("99999999999999999999")), std::optional<int64_t>());
        // Zero is shown as an empty field, which the bacnetId and modbus checks accept, while a
        // typed "0" is refused.
        QCOMPARE(setup::showIfNotZero(0), QString());
        QCOMPARE(setup::showIfNotZero(4194303), QStringLiteral("4194303"));
        QVERIFY(setup::isInteger(QStringLiteral("-12")));
        QVERIFY(setup::isInteger(QStringLiteral("0")));
        QVERIFY(setup::isInteger(QStringLiteral("-0"))); // the pattern allows it; the ranges refuse it
        QVERIFY(!setup::isInteger(QStringLiteral("01")));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestSetupState)
#include "test_setup_state.moc"
