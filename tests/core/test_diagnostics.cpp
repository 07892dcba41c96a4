/*
 * Checks how a monitor's JSON answers are read into NetorkDiagnostics and DebugData, and how the
 * former is written back. Valid input goes through fromJson() and toJson() and is compared with
 * the expected JSON, so reader and writer are tested in one pass. Input with a wrong type, a
 * missing required member or a number out of range must end in a Failure, not in a default value.
 */
#include "models/diagnostics.h"
#include "test_support.h"

#include <QTest>
#include <QTimeZone>

// Lets Json be a test data column; it has to stand before the first addColumn<Json> or QFETCH of
// that type.
Q_DECLARE_METATYPE(Json)

class TestDiagnostics : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void roundTrips_data()
    {
        QTest::addColumn<Json>("in");
        QTest::addColumn<Json>("out");
        QTest::newRow("ntp only") << parseJson(R"({"ntp":{"c":0}})") << parseJson(R"({"ntp":{"c":0,"h":null,"p":null}})");
        // An absent "ntp" is written as null, whereas absent "wifi" and "eth" are left out
        // altogether.
        QTest::newRow("empty") << Json::object() << parseJson(R"({"ntp":null})");
        // The unknown "extra" is dropped. Of the members not given, "dns", "ssid" and "pwd" stay
        // out of the result, while the others appear as null.
        QTest::newRow("interface with ip")
            << parseJson(R"({"wifi":{"ip":"192.0.2.20"},"extra":1})")
            << parseJson(R"({"ntp":null,"wifi":{"dns1":null,"dns2":null,"gtw":null,"ip":"192.0.2.20","mac":null,)"
                         R"("mask":null,"mqtt0":null,"mqtt1":null,"api":null,"dl":null}})");
        // The input names "eth" first, but the expected text starts with "ntp".
        QTest::newRow("eth without wifi keeps order")
            << parseJson(R"({"eth":{"dns":"d","ssid":"s","pwd":"p","mqtt0":{"c":-3,"h":"h","p":1883}},"ntp":{"c":1,"p":123}})")
            << parseJson(R"({"ntp":{"c":1,"h":null,"p":123},"eth":{"dns":"d","dns1":null,"dns2":null,"gtw":null,"ip":null,)"
                         R"("mac":null,"mask":null,"ssid":"s","pwd":"p","mqtt0":{"c":-3,"h":"h","p":1883},"mqtt1":null,)"
                         R"("api":null,"dl":null}})");
        // Distinct values, given in another order than the writer's: a reader or writer that
        // takes one key for another (gateway and mask, say) shows here.
        QTest::newRow("every interface member")
            << parseJson(R"({"wifi":{"mask":"mk","gtw":"gw","ip":"ip","mac":"mc","dns2":"d2","dns1":"d1","dns":"d0",)"
                         R"("pwd":"pw","ssid":"id","dl":{"c":4},"api":{"c":3},"mqtt1":{"c":2},"mqtt0":{"c":1}}})")
            << parseJson(
                   R"({"ntp":null,"wifi":{"dns":"d0","dns1":"d1","dns2":"d2","gtw":"gw","ip":"ip","mac":"mc",)"
                   R"("mask":"mk","ssid":"id","pwd":"pw","mqtt0":{"c":1,"h":null,"p":null},)"
                   R"("mqtt1":{"c":2,"h":null,"p":null},"api":{"c":3,"h":null,"p":null},"dl":{"c":4,"h":null,"p":null}}})");
        // This is -2^63, the lowest signed 64-bit number, so the code can't be held in 32 bits.
        QTest::newRow("64-bit code") << parseJson(R"({"ntp":{"c":-9223372036854775808}})")
                                     << parseJson(R"({"ntp":{"c":-9223372036854775808,"h":null,"p":null}})");
    }
    void roundTrips()
    {
        QFETCH(Json, in);
        QFETCH(Json, out);
        COMPARE_JSON(NetorkDiagnostics::fromJson(in).toJson(), out);
    }

    void failures_data()
    {
        QTest::addColumn<Json>("in");
        // The type counts, not the value: 0.0 is a whole number but is still refused as a real.
        QTest::newRow("c real") << parseJson(R"({"ntp":{"c":0.0}})");
        // "c" is required as soon as "ntp" is an object; "h" and "p" may be missing, as the "ntp
        // only" row shows.
        QTest::newRow("c missing") << parseJson(R"({"ntp":{"h":"x"}})");
        QTest::newRow("c text") << parseJson(R"({"ntp":{"c":"0"}})");
        QTest::newRow("h number") << parseJson(R"({"ntp":{"c":0,"h":1}})");
        QTest::newRow("p real") << parseJson(R"({"ntp":{"c":0,"p":1.5}})");
        QTest::newRow("ntp text") << parseJson(R"({"ntp":"ok"})");
        QTest::newRow("wifi array") << parseJson(R"({"wifi":[]})");
        QTest::newRow("ip number") << parseJson(R"({"eth":{"ip":10}})");
        QTest::newRow("nested field bad") << parseJson(R"({"wifi":{"api":{"c":true}}})");
        // 2^64 - 1 fits only an unsigned number; it must be refused, not wrapped to -1.
        QTest::newRow("c beyond 64 bits") << parseJson(R"({"ntp":{"c":18446744073709551615}})");
    }
    void failures()
    {
        QFETCH(Json, in);
        QVERIFY_THROWS_EXCEPTION(Failure, NetorkDiagnostics::fromJson(in));
    }

    void debugData()
    {
        // The raw string needs the delimiter j because the key "rco2 (ppm)" contains a closing
        // bracket followed by a quote, which would end a plain R"( literal.
        const DebugData d = DebugData::fromJson(parseJson(
            R"j({"ts":0,"rpm25":12,"rco2 (ppm)":612.5,"rtvoc_pred":null,"sgp_exists":true,"sgp_burn_complete":false,"x":"y"})j"));
        QCOMPARE(d.ts, QDateTime(QDate(1970, 1, 1), QTime(0, 0), QTimeZone::utc()));
        // QDateTime compares instants, so the line above would also pass for a local time; the UTC
        // spec needs its own check.
        QCOMPARE(d.ts.timeSpec(), Qt::UTC);
        QCOMPARE(d.rpm25, std::optional(12.0));
        QCOMPARE(d.rco2, std::optional(612.5));
        // A null reading (rtvoc_pred) and absent ones (rco, rtemp) both come out as empty
        // optionals.
        QVERIFY(!d.rtvocPred && !d.rco && !d.rtemp);
        QCOMPARE(d.sgpExists, std::optional(true));
        QCOMPARE(d.sgpBurnComplete, std::optional(false));
        // "ts" counts seconds, not milliseconds.
        QCOMPARE(DebugData::fromJson(parseJson(R"({"ts":1765000000})")).ts.toSecsSinceEpoch(), qint64(1765000000));
    }

    void everyReadingFromItsOwnKey()
    {
        // The readings are numbered 1 to 10 and the two flags differ, so a member filled from
        // another one's key shows up. The list below names the members in that same numbering.
        const DebugData d = DebugData::fromJson(parseJson(
            R"j({"ts":5,"rco":1,"rco2 (ppm)":2,"rpm10":3,"rpm10c":4,"rpm25":5,"rpm25c":6,"rtemp":7,"rhumid":8,"rtvoc":9,)j"
            R"j("rtvoc_pred":10,"sgp_burn_complete":true,"sgp_exists":false})j"));
        const QList<std::optional<double>> numbers{d.rco,    d.rco2,  d.rpm10,  d.rpm10c, d.rpm25,
                                                   d.rpm25c, d.rtemp, d.rhumid, d.rtvoc,  d.rtvocPred};
        QCOMPARE(numbers, (QList<std::optional<double>>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
        QCOMPARE(d.sgpBurnComplete, std::optional(true));
        QCOMPARE(d.sgpExists, std::optional(false));
    }

    void debugDataFailures_data()
    {
        QTest::addColumn<Json>("in");
        QTest::newRow("no ts") << parseJson(R"({"rpm25":1})");
        QTest::newRow("ts real") << parseJson(R"({"ts":1.5})");
        QTest::newRow("ts text") << parseJson(R"({"ts":"0"})");
        // Fits 64 bits as seconds, but QDateTime works in milliseconds and times 1000 overflows;
        // this must fail instead of giving a wrapped date.
        QTest::newRow("ts overflowing") << parseJson(R"({"ts":9223372036854775807})");
        QTest::newRow("reading as text") << parseJson(R"({"ts":0,"rpm25":"12"})");
        // A flag has to be a JSON boolean; 1 is not taken as true.
        QTest::newRow("flag as number") << parseJson(R"({"ts":0,"sgp_exists":1})");
        QTest::newRow("not an object") << parseJson(R"([0])");
    }
    void debugDataFailures()
    {
        QFETCH(Json, in);
        QVERIFY_THROWS_EXCEPTION(Failure, DebugData::fromJson(in));
    }
};

QTEST_GUILESS_MAIN(TestDiagnostics)
#include "test_diagnostics.moc"
