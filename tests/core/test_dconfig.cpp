/*
 * Checks how a Dconfig is read from Json by fromJson, written back by toJson, and trimmed for a
 * given model and firmware by toJsonCleaned. Most cases are table driven: a slot ending in _data
 * fills the rows, and Qt Test runs the slot of the same name once per row, where QFETCH picks up
 * the columns by name. The rows separate three outcomes of reading: a missing member takes a
 * default, an unreadable part inside bacnet or dmqtt2nd is tolerated, and a wrong type in the
 * members listed under readingFailures throws a Failure. The slots share no state, so their order
 * doesn't matter.
 */
#include "models/dconfig.h"
#include "test_support.h"

#include <QTest>

// Lets Json be a column type: addColumn and QFETCH identify what a column holds by its meta type.
Q_DECLARE_METATYPE(Json)

class TestDconfig : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Reading an empty object must succeed and produce a complete record. The written form is
    // compared as text, not as a parsed value, so a changed default, a moved member or a stray
    // space would each show up.
    void emptyObjectReadsDefaultsAndWritesThemBack()
    {
        const Dconfig c = Dconfig::fromJson(Json::object());
        QVERIFY(!c.dwifi && !c.dethernet && !c.preferred_connection);
        QCOMPARE(c.dbroker_port, 1883);
        QCOMPARE(c.daqi_std, QStringLiteral("us"));
        QCOMPARE(c.dmqtt2nd, DconfigdMqtt2nd{});
        QCOMPARE(c.bacnet, DconfigBacnet{});
        // Member order, nulls for the absent nested records, no preferred_connection.
        QCOMPARE(QString::fromStdString(json::compact(c.toJson())),
                 QStringLiteral(R"({"dwifi":null,"dethernet":null,"dbroker_uri":"","dbroker_port":1883,"dbroker_ssl":false,)"
                                R"("dbroker_freq_sec":60,"dname":"","dmodbus":0,"dmodbus_rate":9600,"dmodbus_parity":2,)"
                                R"("daqi_std":"us","dpm25_aqi_enabled":true,"dtvoc_aqi_enabled":true,"dco2_aqi_enabled":true,)"
                                R"("dco_aqi_enabled":true,"dhcho_aqi_enabled":true,"dstandby":false,)"
                                R"("dauto_reboot_primary_mqtt":true,"bacnet":{"dbacnet_id":0,"dbacnet_port":47808},)"
                                R"("dmqtt2nd":{"tls_enable":false,"tls_server_certificate":"","username":"","password":"",)"
                                R"("format":1,"topic_data":"","topic_info":""}})"));
    }

    // A default-built Dconfig is not the same as one read from an empty object: here dethernet is
    // present with a null static part, while reading {} leaves it unset and writes null.
    void newRecordHasEthernetWithoutStatic()
    {
        const Json j = Dconfig().toJson();
        COMPARE_JSON(j["dethernet"], parseJson(R"({"static":null})"));
        QVERIFY(j["dwifi"].is_null());
    }

    void fullRoundTripKeepsEverything()
    {
        Json in = parseJson(
            R"({)"
            R"("dwifi":{"networks":[{"ssid":"Café Ω","security":"wpa2_psk","hidden_ssid":true}],)"
            R"("static":{"ip":"10.0.0.5","submask":"255.255.255.0","gateway":"10.0.0.1"},)"
            R"("passwords":{"Zed":{"plaintext":"z"},"Café Ω":{"plaintext":"to be replaced"}}},)"
            R"("dethernet":{"static":{"ip":"10.0.1.5","submask":"255.255.0.0","gateway":"10.0.0.1","dns":"0.0.0.0"}},)"
            R"("dbroker_uri":"mqtt://b","dbroker_port":8883,"dbroker_ssl":true,"dbroker_freq_sec":30,"dname":"n",)"
            R"("dmodbus":17,"dmodbus_rate":19200,"dmodbus_parity":0,"daqi_std":"cn","dpm25_aqi_enabled":false,)"
            R"("dtvoc_aqi_enabled":true,"dco2_aqi_enabled":false,"dco_aqi_enabled":true,"dhcho_aqi_enabled":false,)"
            R"("dstandby":true,"preferred_connection":2,"dauto_reboot_primary_mqtt":false,)"
            R"("bacnet":{"dbacnet_id":4194303,"dbacnet_port":47809},)"
            R"("dmqtt2nd":{"tls_enable":true,"tls_server_certificate":"-----BEGIN","username":"u","password":"p",)"
            R"("format":2,"topic_data":"d","topic_info":"i"}})");
        // Replaces the value in place, so the member keeps its position. The new password is the
        // letter p followed by a quote, a backslash and a newline, the characters that need
        // escaping when written.
        in["dwifi"]["passwords"]["Café Ω"]["plaintext"] = "p\"\\\n";
        const Dconfig c = Dconfig::fromJson(in);
        COMPARE_JSON(c.toJson(), in); // ordered comparison: same members in the same order
        // A second pass compares the records themselves, so a difference in the fields would be
        // found as well as one in the written Json.
        QCOMPARE(Dconfig::fromJson(c.toJson()), c);
        // Non-ASCII written as itself, control characters escaped.
        const std::string text = json::compact(c.toJson());
        QVERIFY(text.find("\"Café Ω\"") != std::string::npos);
        // Once the C++ escapes are resolved, the text looked for is "p\"\\\n" with its quotes:
        // each of the three special characters has become two.
        QVERIFY(text.find("\"p\\\"\\\\\\n\"") != std::string::npos);
    }

    // Each field that reads is kept; a member with any unreadable part is also kept whole,
    // as it came, and written back in place of the fields.
    void forgivingReaders_data()
    {
        // Each row gives an input object, the fields expected after reading, and what toJson must
        // write. The middle two columns hide the kept original and the last one shows it, so a row
        // can expect a default in the field and the unreadable value in the output.
        QTest::addColumn<Json>("object");
        QTest::addColumn<Json>("bacnet");   // the fields as read
        QTest::addColumn<Json>("mqtt");
        QTest::addColumn<Json>("written");  // the two members as written back
        // A row that touches one of the two records expects the other at its defaults, both as
        // read and as written.
        const Json defaultsBacnet = DconfigBacnet{}.toJson();
        const Json defaultsMqtt = DconfigdMqtt2nd{}.toJson();
        // Builds the last column. The order of the two members has no effect, as the test looks
        // them up by name.
        auto both = [](const Json &bacnet, const Json &mqtt) {
            Json j = Json::object();
            j["bacnet"] = bacnet;
            j["dmqtt2nd"] = mqtt;
            return j;
        };
        // The text "12" is not converted to a number: dbacnet_id reads as its default 0, while the
        // valid port 1 is kept. Writing gives back "12", not the 0.
        QTest::newRow("bacnet id as text")
            << parseJson(R"({"bacnet":{"dbacnet_id":"12","dbacnet_port":1}})")
            << parseJson(R"({"dbacnet_id":0,"dbacnet_port":1})") << defaultsMqtt
            << both(parseJson(R"({"dbacnet_id":"12","dbacnet_port":1})"), defaultsMqtt);
        // 47809.0 is a whole value but a real number in the JSON, so it doesn't count as an
        // integer. The port reads as 47808 and the original 47809.0 is written back.
        QTest::newRow("bacnet real port")
            << parseJson(R"({"bacnet":{"dbacnet_id":3,"dbacnet_port":47809.0}})")
            << parseJson(R"({"dbacnet_id":3,"dbacnet_port":47808})") << defaultsMqtt
            << both(parseJson(R"({"dbacnet_id":3,"dbacnet_port":47809.0})"), defaultsMqtt);
        // When the member isn't an object at all, no field can be read, so they all take defaults,
        // yet the 5 is still written back.
        QTest::newRow("bacnet as number") << parseJson(R"({"bacnet":5})") << defaultsBacnet << defaultsMqtt
                                          << both(Json(5), defaultsMqtt);
        // A missing member is not an unreadable one. Nothing is kept here, so the output is the
        // completed record with dbacnet_id 0 added.
        QTest::newRow("bacnet partial") << parseJson(R"({"bacnet":{"dbacnet_port":1}})")
                                        << parseJson(R"({"dbacnet_id":0,"dbacnet_port":1})") << defaultsMqtt
                                        << both(parseJson(R"({"dbacnet_id":0,"dbacnet_port":1})"), defaultsMqtt);
        const Json alice = parseJson(R"({"tls_enable":false,"tls_server_certificate":"","username":"alice",)"
                                     R"("password":"","format":2,"topic_data":"","topic_info":""})");
        QTest::newRow("mqtt username and format")
            << parseJson(R"({"dmqtt2nd":{"username":"alice","format":2}})") << defaultsBacnet << alice
            << both(defaultsBacnet, alice);
        // The fields read the same as in the row above, but the output differs: since tls_enable
        // is unreadable, the three members are written back as they came, without the defaults
        // filled in.
        QTest::newRow("mqtt one bad member keeps the valid ones")
            << parseJson(R"({"dmqtt2nd":{"username":"alice","tls_enable":"yes","format":2}})") << defaultsBacnet
            << alice << both(defaultsBacnet, parseJson(R"({"username":"alice","tls_enable":"yes","format":2})"));
        // The format "2" falls back to 1 in the field, while the readable password p next to it is
        // still taken.
        QTest::newRow("mqtt format as text")
            << parseJson(R"({"dmqtt2nd":{"format":"2","password":"p"}})") << defaultsBacnet
            << parseJson(R"({"tls_enable":false,"tls_server_certificate":"","username":"","password":"p",)"
                         R"("format":1,"topic_data":"","topic_info":""})")
            << both(defaultsBacnet, parseJson(R"({"format":"2","password":"p"})"));
        QTest::newRow("mqtt as list") << parseJson(R"({"dmqtt2nd":[1]})") << defaultsBacnet << defaultsMqtt
                                      << both(defaultsBacnet, parseJson("[1]"));
        // A null counts as absent: the defaults are written in its place, unlike the list above,
        // which is kept and returned.
        QTest::newRow("mqtt null") << parseJson(R"({"dmqtt2nd":null})") << defaultsBacnet << defaultsMqtt
                                   << both(defaultsBacnet, defaultsMqtt);
    }
    void forgivingReaders()
    {
        QFETCH(Json, object);
        QFETCH(Json, bacnet);
        QFETCH(Json, mqtt);
        QFETCH(Json, written);
        const Dconfig c = Dconfig::fromJson(object);
        // Work on copies with kept cleared, so that toJson shows the fields instead of the kept
        // original. The record c itself must stay untouched, because its own output is compared
        // below.
        DconfigBacnet readBacnet = c.bacnet;
        readBacnet.kept.reset();
        DconfigdMqtt2nd readMqtt = c.dmqtt2nd;
        readMqtt.kept.reset();
        COMPARE_JSON(readBacnet.toJson(), bacnet);
        COMPARE_JSON(readMqtt.toJson(), mqtt);
        const Json out = c.toJson();
        COMPARE_JSON(out["bacnet"], written["bacnet"]);
        COMPARE_JSON(out["dmqtt2nd"], written["dmqtt2nd"]);
    }

    void unsetAddressesMeanDhcp_data()
    {
        QTest::addColumn<Json>("object");
        QTest::addColumn<bool>("wifiStatic");
        QTest::addColumn<bool>("ethStatic");
        QTest::newRow("wifi submask unset") << parseJson(
            R"({"dwifi":{"static":{"ip":"10.0.0.5","submask":"0.0.0.0","gateway":"10.0.0.1"}}})") << false << false;
        QTest::newRow("wifi ip unset") << parseJson(
            R"({"dwifi":{"static":{"ip":"0.0.0.0","submask":"255.0.0.0","gateway":"10.0.0.1"}}})") << false << false;
        QTest::newRow("wifi valid") << parseJson(
            R"({"dwifi":{"static":{"ip":"10.0.0.5","submask":"255.0.0.0","gateway":"10.0.0.1"}}})") << true << false;
        QTest::newRow("eth gateway unset") << parseJson(
            R"({"dethernet":{"static":{"ip":"1.2.3.4","submask":"255.0.0.0","gateway":"0.0.0.0","dns":"1.1.1.1"}}})")
            << false << false;
        QTest::newRow("eth dns unset is kept") << parseJson(
            R"({"dethernet":{"static":{"ip":"1.2.3.4","submask":"255.0.0.0","gateway":"1.2.3.1","dns":"0.0.0.0"}}})")
            << false << true;
    }
    void unsetAddressesMeanDhcp()
    {
        QFETCH(Json, object);
        QFETCH(bool, wifiStatic);
        QFETCH(bool, ethStatic);
        const Dconfig c = Dconfig::fromJson(object);
        // The record is tested first because staticIp may be read only when it exists. A row that
        // gives just dwifi therefore expects false for ethernet, and the other way round.
        QCOMPARE(c.dwifi && c.dwifi->staticIp.has_value(), wifiStatic);
        QCOMPARE(c.dethernet && c.dethernet->staticIp.has_value(), ethStatic);
    }

    // A static part with members left out still loads; the absent ones are empty.
    void absentStaticMembersReadEmpty_data()
    {
        // A null in wifiStatic has two meanings that the test tells apart by the input: with dwifi
        // in the object, the static part must be written as null; without it, wifi isn't checked.
        // A null in ethStatic just means that ethernet isn't checked.
        QTest::addColumn<Json>("object");
        QTest::addColumn<Json>("wifiStatic");
        QTest::addColumn<Json>("ethStatic");
        QTest::newRow("wifi without gateway")
            << parseJson(R"({"dwifi":{"static":{"ip":"10.0.0.5","submask":"255.255.255.0"}}})")
            << parseJson(R"({"ip":"10.0.0.5","submask":"255.255.255.0","gateway":""})") << Json();
        // An explicit null reads like a missing member, as an empty text, whereas the number used
        // as gateway in readingFailures is refused.
        QTest::newRow("wifi gateway null")
            << parseJson(R"({"dwifi":{"static":{"ip":"10.0.0.5","submask":"255.255.255.0","gateway":null}}})")
            << parseJson(R"({"ip":"10.0.0.5","submask":"255.255.255.0","gateway":""})") << Json();
        QTest::newRow("wifi empty static")
            << parseJson(R"({"dwifi":{"static":{}}})") << parseJson(R"({"ip":"","submask":"","gateway":""})") << Json();
        QTest::newRow("eth without dns")
            << parseJson(R"({"dethernet":{"static":{"ip":"10.0.1.5","submask":"255.255.0.0","gateway":"10.0.0.1"}}})")
            << Json() << parseJson(R"({"ip":"10.0.1.5","submask":"255.255.0.0","gateway":"10.0.0.1","dns":""})");
        // The unset-address rule still sees an explicit 0.0.0.0 next to an absent member.
        QTest::newRow("wifi unset ip, no gateway")
            << parseJson(R"({"dwifi":{"static":{"ip":"0.0.0.0","submask":"255.255.255.0"}}})") << Json(nullptr)
            << Json();
    }
    void absentStaticMembersReadEmpty()
    {
        QFETCH(Json, object);
        QFETCH(Json, wifiStatic);
        QFETCH(Json, ethStatic);
        const Json written = Dconfig::fromJson(object).toJson();
        // Testing for dwifi in the input makes the last row count, where a null static part is the
        // expected result. The ethernet row has no dwifi, so there is no written record to look
        // into.
        if (!wifiStatic.is_null() || object.contains("dwifi"))
            COMPARE_JSON(written["dwifi"]["static"], wifiStatic.is_null() ? Json(nullptr) : wifiStatic);
        // A null is skipped here, since the rows about wifi write no ethernet record that could be
        // indexed.
        if (!ethStatic.is_null())
            COMPARE_JSON(written["dethernet"]["static"], ethStatic);
    }

    // An empty networks list and a missing one stay distinct: the first is written as [], the
    // second is left out. The static member is written as null in both cases although the input
    // lacks it.
    void wifiListsAndMaps()
    {
        const Dconfig empty = Dconfig::fromJson(parseJson(R"({"dwifi":{"networks":[]}})"));
        COMPARE_JSON(empty.toJson()["dwifi"], parseJson(R"({"networks":[],"static":null})"));
        const Dconfig absent = Dconfig::fromJson(parseJson(R"({"dwifi":{}})"));
        COMPARE_JSON(absent.toJson()["dwifi"], parseJson(R"({"static":null})"));
        // hidden_ssid may be left out and then reads as false. security may not: its absence is a
        // failure in the table below.
        const Dconfig hidden = Dconfig::fromJson(parseJson(R"({"dwifi":{"networks":[{"ssid":"a","security":"none"}]}})"));
        QCOMPARE(hidden.dwifi->networks->front().hidden_ssid, false);
    }

    void readingFailures_data()
    {
        // The second column is a piece of text the failure description must contain, here the name
        // of the member to blame.
        QTest::addColumn<Json>("object");
        QTest::addColumn<QString>("mentions");
        QTest::newRow("port as text") << parseJson(R"({"dbroker_port":"1883"})") << "dbroker_port";
        QTest::newRow("port as real") << parseJson(R"({"dbroker_port":1883.5})") << "dbroker_port";
        // Numbers and truth values are not interchangeable: 0 isn't taken as false here, nor true
        // as a text in the next row.
        QTest::newRow("bool as number") << parseJson(R"({"dstandby":0})") << "dstandby";
        QTest::newRow("text as bool") << parseJson(R"({"daqi_std":true})") << "daqi_std";
        QTest::newRow("preferred as text") << parseJson(R"({"preferred_connection":"1"})") << "preferred_connection";
        QTest::newRow("dwifi as array") << parseJson(R"({"dwifi":[]})") << "dwifi";
        QTest::newRow("networks as object") << parseJson(R"({"dwifi":{"networks":{}}})") << "networks";
        // A list element has no name of its own, so the failure has to name the list; a member
        // missing inside an element is named itself, as in the next row.
        QTest::newRow("network not object") << parseJson(R"({"dwifi":{"networks":["a"]}})") << "networks";
        QTest::newRow("network without security") << parseJson(R"({"dwifi":{"networks":[{"ssid":"a"}]}})") << "security";
        QTest::newRow("password not object") << parseJson(R"({"dwifi":{"passwords":{"a":"x"}}})") << "passwords";
        QTest::newRow("password without plaintext") << parseJson(R"({"dwifi":{"passwords":{"a":{}}}})") << "plaintext";
        QTest::newRow("wifi gateway as number")
            << parseJson(R"({"dwifi":{"static":{"ip":"1.1.1.1","submask":"255.0.0.0","gateway":1}}})") << "gateway";
        QTest::newRow("eth dns as object")
            << parseJson(R"({"dethernet":{"static":{"ip":"1","submask":"2","gateway":"3","dns":{}}}})") << "dns";
        QTest::newRow("eth static as text") << parseJson(R"({"dethernet":{"static":"dhcp"}})") << "static";
        // The value is 2 to the power 64 minus 1, beyond the signed 64-bit range. It must be
        // refused and not wrapped; cut down to a 32-bit int it would turn into -1.
        QTest::newRow("huge integer") << parseJson(R"({"dmodbus":18446744073709551615})") << "dmodbus";
    }
    void readingFailures()
    {
        QFETCH(Json, object);
        QFETCH(QString, mentions);
        try {
            Dconfig::fromJson(object);
            // Reached when reading succeeds; QFAIL records the failure and leaves the function. An
            // exception of another type passes the handler below and fails the test as unexpected.
            QFAIL("reading should fail");
        } catch (const Failure &f) {
            QVERIFY2(f.description().contains(mentions), qPrintable(f.description()));
        }
    }

    void cleaning_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<QStringList>("removed");
        // The four members that depend on model and firmware. The rows show the thresholds: bacnet
        // and dauto_reboot_primary_mqtt stay from 2.1.0, preferred_connection is there by 2.1.3,
        // and dmqtt2nd by 2.1.4.
        const QStringList all{"dmqtt2nd", "preferred_connection", "bacnet", "dauto_reboot_primary_mqtt"};
        // A high firmware version doesn't help a model that isn't known: all four are removed.
        QTest::newRow("unknown model") << "ZZ-1" << "9.9.9" << all;
        QTest::newRow("too old for any") << "MR-410" << "2.0.9" << all;
        QTest::newRow("2.1.0 keeps bacnet and reboot") << "MR-410" << "2.1.0"
                                                      << QStringList{"dmqtt2nd", "preferred_connection"};
        // The model is in lower case and must still be recognised; otherwise all four members
        // would go, as for an unknown model.
        QTest::newRow("2.1.3 adds preferred") << "mv-520d" << "2.1.3" << QStringList{"dmqtt2nd"};
        QTest::newRow("2.1.4 keeps all") << "MR-410P" << "2.1.4" << QStringList{};
    }
    void cleaning()
    {
        QFETCH(QString, model);
        QFETCH(QString, firmware);
        QFETCH(QStringList, removed);
        Dconfig c;
        // toJson leaves preferred_connection out while it is unset, so without a value the rows
        // couldn't tell whether cleaning removed it.
        c.preferred_connection = 1;
        const Json full = c.toJson();
        const Json cleaned = c.toJsonCleaned(model, firmware);
        Json expected = Json::object();
        // Derives the expected record from the full one by leaving out the removed names. This
        // keeps the order of toJson, and it also proves that no other member is lost or changed by
        // cleaning.
        for (auto it = full.begin(); it != full.end(); ++it) {
            if (!removed.contains(QString::fromStdString(it.key())))
                expected[it.key()] = it.value();
        }
        COMPARE_JSON(cleaned, expected);
    }
};

// Runs the slots under a QCoreApplication, with no GUI needed. The moc include that follows is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestDconfig)
#include "test_dconfig.moc"
