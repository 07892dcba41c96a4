/*
 * Checks how a device record is read from JSON and how the texts around it are formed: addresses,
 * module types, access-point names and network names made fit to show. Most tests are tables whose
 * rows go through one function, with no network involved. The text rules come first because the
 * record tests rely on them: Device::fromJson is expected to return addresses and types already in
 * that form. A record that cannot be read must throw a Failure of kind Record that names the
 * field.
 */
#include "models/device.h"
#include "test_support.h"

#include <QTest>

// Lets Json be a column type for addColumn and QFETCH. It has to stand at global scope, ahead of
// the first use.
Q_DECLARE_METATYPE(Json)

class TestDeviceRecord : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The mac rule upper-cases and puts a colon between pairs of characters; the type rule
    // upper-cases and puts a dash before a run of digits.
    void textRules_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("output");
        QTest::newRow("mac") << "mac"
                             << "a1b2c3d4e5f6"
                             << "A1:B2:C3:D4:E5:F6";
        QTest::newRow("mac empty") << "mac"
                                   << ""
                                   << "";
        // An odd last character stands alone after its colon; it is neither dropped nor padded.
        QTest::newRow("mac odd") << "mac"
                                 << "abc"
                                 << "AB:C";
        // Pairs are counted without regard to what the characters are: a1, :b and 2 are joined to
        // A1::B:2. Applying the rule to an address that already has separators therefore spoils
        // it.
        QTest::newRow("mac with separators gets more") << "mac"
                                                       << "a1:b2"
                                                       << "A1::B:2";
        QTest::newRow("type") << "type"
                              << "ab12"
                              << "AB-12";
        // The dash goes before a run of digits and not after it, so "12c" becomes -12C.
        QTest::newRow("type two runs") << "type"
                                       << "ab12c3"
                                       << "AB-12C-3";
        QTest::newRow("type letters only") << "type"
                                           << "abcd"
                                           << "ABCD";
        // A run at the very start gets its dash too, although nothing comes before it.
        QTest::newRow("type leading digits") << "type"
                                             << "40sgp"
                                             << "-40SGP";
        QTest::newRow("type empty") << "type"
                                    << ""
                                    << "";
    }
    void textRules()
    {
        QFETCH(QString, rule);
        QFETCH(QString, input);
        QFETCH(QString, output);
        // Whatever is not "mac" is tested as a type, so a third rule would need its own branch
        // here.
        QCOMPARE(rule == QLatin1String("mac") ? toMac(input) : toType(input), output);
    }

    void apName_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("mac");
        QTest::addColumn<QString>("name");
        // The name ends in the last six digits of the address without colons: A1:B2:C3:D4:E5:F6
        // gives D4E5F6.
        QTest::newRow("normalised") << "MR-410"
                                    << "A1:B2:C3:D4:E5:F6"
                                    << "Brisolet-MR-410-D4E5F6";
        // With no address the suffix is six zeros, so the name keeps its shape.
        QTest::newRow("empty address") << "MR-410"
                                       << ""
                                       << "Brisolet-MR-410-000000";
        QTest::newRow("unseparated") << "MR-410P"
                                     << "001122AABBCC"
                                     << "Brisolet-MR-410P-AABBCC";
        // Only the suffix is upper-cased; the model goes into the name exactly as stored.
        QTest::newRow("model kept as stored") << "mr-410p"
                                              << "001122aabbcc"
                                              << "Brisolet-mr-410p-AABBCC";
    }
    void apName()
    {
        QFETCH(QString, model);
        QFETCH(QString, mac);
        QFETCH(QString, name);
        // The fields are set directly and not through fromJson, so addresses without separators
        // reach apName() as they are.
        Device d;
        d.dmodel = model;
        d.dmac = mac;
        QCOMPARE(d.apName(), name);
    }

    // Reading a name back: model and address suffix, or nothing for another shape.
    void parseApName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("model"); // empty: not a monitor's name
        QTest::addColumn<QString>("suffix");
        // The model contains a dash itself, so the name has to be divided at the last one: MR-410
        // and D4E5F6.
        QTest::newRow("model with a dash") << "Brisolet-MR-410-D4E5F6"
                                           << "MR-410"
                                           << "D4E5F6";
        // The suffix comes back in upper case, the same form that apName() produces.
        QTest::newRow("lower-case suffix") << "Brisolet-MV520D-aabbcc"
                                           << "MV520D"
                                           << "AABBCC";
        QTest::newRow("suffix too short") << "Brisolet-MR-410-D4E5F"
                                          << ""
                                          << "";
        QTest::newRow("suffix not hex") << "Brisolet-MR-410-D4E5FG"
                                        << ""
                                        << "";
        // The suffix is valid here, but an empty model is refused. The test also relies on this,
        // as an empty model column means that no result is expected.
        QTest::newRow("no model") << "Brisolet--D4E5F6"
                                  << ""
                                  << "";
        QTest::newRow("prefix only") << "Brisolet-"
                                     << ""
                                     << "";
        // The byte is not valid UTF-8, so fromUtf8 puts a replacement character in its place. The
        // model may contain it; only the suffix is held to hex digits.
        QTest::newRow("odd bytes") << QString::fromUtf8("Brisolet-MR\xff-D4E5F6") << QString::fromUtf8("MR\xff")
                                   << "D4E5F6";
        QTest::newRow("another network") << "Office-MR-410-D4E5F6"
                                         << ""
                                         << "";
    }
    void parseApName()
    {
        QFETCH(QString, name);
        QFETCH(QString, model);
        QFETCH(QString, suffix);
        // The leading :: is needed because the test slot of the same name hides the free function.
        const auto parts = ::parseApName(name);
        QCOMPARE(parts.has_value(), !model.isEmpty());
        if (parts)
            QCOMPARE(*parts, (ApNameParts{model, suffix}));
    }

    // Names that look like a monitor's but hold invisible or direction characters show
    // those as escapes; a real monitor's name shows as it is.
    void visibleNetworkName_data()
    {
        // The last column says whether the function must report that it escaped something.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("escaped");
        QTest::newRow("a monitor's name") << "Brisolet-MR-410-A1B2C3"
                                          << "Brisolet-MR-410-A1B2C3" << false;
        // Shown raw, the override would display the characters after it from right to left, so
        // 3C2B1A would look like A1B2C3.
        QTest::newRow("right-to-left override") << QStringLiteral("Brisolet-MR-410-\u202E3C2B1A")
                                                << QStringLiteral("Brisolet-MR-410-\\u202E3C2B1A") << true;
        QTest::newRow("zero-width space") << QStringLiteral("Brisolet-MR-410\u200B-A1B2C3")
                                          << QStringLiteral("Brisolet-MR-410\\u200B-A1B2C3") << true;
        QTest::newRow("byte-order mark at the end") << QStringLiteral("Brisolet-MR-410-A1B2C3\uFEFF")
                                                    << QStringLiteral("Brisolet-MR-410-A1B2C3\\uFEFF") << true;
        QTest::newRow("no-break space") << QStringLiteral("Brisolet-MR\u00A0410-A1B2C3")
                                        << QStringLiteral("Brisolet-MR\\u00A0410-A1B2C3") << true;
        QTest::newRow("line feed") << QStringLiteral("Brisolet-MR-410-A1B2C3\n")
                                   << QStringLiteral("Brisolet-MR-410-A1B2C3\\u000A") << true;
        // This character takes two UTF-16 units in a QString. They must be read as one code point
        // and written with a capital U and eight digits, not as two four-digit escapes.
        QTest::newRow("tag character beyond U+FFFF")
            << QStringLiteral("Brisolet-MR-410-A1B2C3") + QString::fromUcs4(U"\U000E0041")
            << QStringLiteral("Brisolet-MR-410-A1B2C3\\U000E0041") << true;
        // The backslash itself is escaped as 005C. Otherwise a name with these characters typed
        // out would look the same as one where a real character had been escaped.
        QTest::newRow("a backslash that could pass for an escape")
            << QStringLiteral("Brisolet-\\u0041") << QStringLiteral("Brisolet-\\u005Cu0041") << true;
    }
    void visibleNetworkName()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QFETCH(bool, escaped);
        // Starts as the opposite of the expected value, so the test fails if the function leaves
        // the flag untouched in either case.
        bool any = !escaped;
        QCOMPARE(::visibleNetworkName(name, &any), shown);
        QCOMPARE(any, escaped);
    }

    void minimalDeviceFromMac()
    {
        // The address comes only from "mac" here, and the version is absent, so 1.0.0 is the
        // default.
        const Device d =
            Device::fromJson(parseJson(R"({"dudid":"u1","dmodel":"MR-410","dsn":"s1","mac":"a1b2c3d4e5f6"})"));
        QCOMPARE(d.dudid, QStringLiteral("u1"));
        QCOMPARE(d.dmac, QStringLiteral("A1:B2:C3:D4:E5:F6"));
        QCOMPARE(d.dfwv, QStringLiteral("1.0.0"));
        QVERIFY(!d.dethmac && !d.slife && !d.dconfig);
    }

    void fullDevice()
    {
        const Device d = Device::fromJson(parseJson(R"({"dudid":"u1","dmodel":"MV-520","dsn":"s1","dmac":"aabbccddeeff",
            "mac":"001122334455","dethmac":"a1b2c3d4e5f7","dfwv":"2.2.2",
            "slife":[{"life":87,"type":"ab12"},5,{"type":"x"},{"life":"9","type":"y"},{"life":12.5,"type":"pm25"}],
            "dconfig":{"dmodbus":7}})"));
        QCOMPARE(d.dmac, QStringLiteral("00:11:22:33:44:55")); // "mac" wins over "dmac"
        QCOMPARE(d.dethmac, std::optional(QStringLiteral("A1:B2:C3:D4:E5:F7")));
        QCOMPARE(d.dfwv, QStringLiteral("2.2.2"));
        // Entries keep their positions: the second is not an object, the third has no life and the
        // fourth has its life as text, so each becomes an empty slot and not a failure. Types go
        // through the type rule, so pm25 becomes PM-25.
        const SensorLife expected{ModuleLife{87.0, QStringLiteral("AB-12")}, std::nullopt, std::nullopt, std::nullopt,
                                  ModuleLife{12.5, QStringLiteral("PM-25")}};
        QVERIFY(d.slife.has_value());
        QVERIFY(*d.slife == expected);
        QVERIFY(d.dconfig.has_value());
        QCOMPARE(d.dconfig->dmodbus, 7);
    }

    void slifeShapes_data()
    {
        QTest::addColumn<Json>("value");
        QTest::addColumn<int>("count"); // -1: none
        // A value that is not an array gives no list, which differs from an empty list with a
        // count of 0.
        QTest::newRow("object") << parseJson(R"({"life":1,"type":"a"})") << -1;
        QTest::newRow("text") << Json("abc") << -1;
        QTest::newRow("null") << Json(nullptr) << -1;
        QTest::newRow("empty array") << Json::array() << 0;
        // Unusable entries still count: three go in and three empty slots come out.
        QTest::newRow("array of junk") << parseJson(R"([null, [], "x"])") << 3;
    }
    void slifeShapes()
    {
        QFETCH(Json, value);
        QFETCH(int, count);
        const auto list = Device::parseSLife(value);
        // -1 stands for "no list", a value that a real size cannot take.
        QCOMPARE(list ? int(list->size()) : -1, count);
        if (list) {
            for (const auto &e : *list)
                QVERIFY(!e.has_value());
        }
    }

    void readingFailures_data()
    {
        QTest::addColumn<Json>("object");
        QTest::addColumn<QString>("mentions");
        // A record that reads without failure, so a row fails only because of the one field it
        // changes.
        const char *base = R"({"dudid":"u","dmodel":"m","dsn":"s","dmac":"aa"})";
        // Returns a copy of the base record with one field replaced or added; a discarded value is
        // the marker for removing the field.
        auto with = [&](const char *key, Json v) {
            Json j = parseJson(base);
            if (v.is_discarded())
                j.erase(key);
            else
                j[key] = v;
            return j;
        };
        QTest::newRow("dsn missing") << with("dsn", Json(Json::value_t::discarded)) << "dsn";
        // A null is refused in a required field, whereas the optional ones treat it as absent.
        QTest::newRow("dudid null") << with("dudid", Json(nullptr)) << "dudid";
        QTest::newRow("dmodel number") << with("dmodel", Json(410)) << "dmodel";
        // The base record has no "mac", so removing "dmac" leaves no address at all.
        QTest::newRow("dmac missing") << with("dmac", Json(Json::value_t::discarded)) << "dmac";
        // The base still has a usable "dmac", but a "mac" of the wrong type fails and does not
        // fall back to it.
        QTest::newRow("mac not text") << with("mac", Json(5)) << "mac";
        QTest::newRow("dfwv number") << with("dfwv", Json(2.1)) << "dfwv";
        QTest::newRow("dethmac bool") << with("dethmac", Json(true)) << "dethmac";
        QTest::newRow("dconfig array") << with("dconfig", Json::array()) << "dconfig";
        // A failure inside the nested object must name the inner field, here a port given as text.
        QTest::newRow("dconfig inner failure")
            << with("dconfig", parseJson(R"({"dbroker_port":"1883"})")) << "dbroker_port";
        // With no field to blame, the message has to mention "resp" instead.
        QTest::newRow("not an object") << Json::array() << "resp";
    }
    void readingFailures()
    {
        QFETCH(Json, object);
        QFETCH(QString, mentions);
        try {
            Device::fromJson(object);
            QFAIL("reading should fail");
        } catch (const Failure &f) {
            QCOMPARE(f.kind(), Failure::Kind::Record);
            // Looks only for the field's name, so the rest of the message can be reworded freely.
            QVERIFY2(f.description().contains(mentions), qPrintable(f.description()));
        }
    }

    void nullOptionalsAreNone()
    {
        const Device d = Device::fromJson(parseJson(
            R"({"dudid":"u","dmodel":"m","dsn":"s","dmac":"aa","mac":null,"dethmac":null,"dfwv":null,"dconfig":null,"slife":null})"));
        // A null "mac" counts as absent, so the address comes from "dmac" and still gets the usual
        // form: aa becomes AA.
        QCOMPARE(d.dmac, QStringLiteral("AA"));
        QCOMPARE(d.dfwv, QStringLiteral("1.0.0"));
        QVERIFY(!d.dethmac && !d.dconfig && !d.slife);
    }
};

// The functions under test need no GUI, so a main without one is enough.
QTEST_GUILESS_MAIN(TestDeviceRecord)
#include "test_device_record.moc"
