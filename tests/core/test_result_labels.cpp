/*
 * Feeds fixed JSON through the device parsers and controllers, then compares the resulting label
 * and value texts with complete expected lists. Raw readings take the path from DebugData to
 * DebugController::values, and the self-test takes the one from NetorkDiagnostics to
 * DiagnoseController::resultItems, whose variant maps are first flattened to strings by a local
 * helper. Because whole ordered lists are compared, a missing, extra or moved entry fails the test
 * just as a wrong label does.
 */
#include "device/debug_controller.h"
#include "device/diagnose_controller.h"
#include "test_support.h"

#include <QTest>

namespace {

// One line per item of the result view: kind, label (or translation key), then the value
// or the pass/fail mark.
QStringList lines(const QVariantList &items)
{
    QStringList out;
    for (const QVariant &v : items) {
        const QVariantMap item = v.toMap();
        // The raw item is left out of the comparison, so the expected list ends with the title
        // that introduces it.
        if (item.value(QStringLiteral("kind")) == QLatin1String("raw"))
            continue;
        // The key is only the fallback: an item holding both entries is shown by its label.
        QString line = item.value(QStringLiteral("kind")).toString() + u' ' +
                       item.value(QStringLiteral("label"), item.value(QStringLiteral("key"))).toString();
        // Presence is tested first because a missing entry would convert to false and mark titles
        // and plain fields as failed.
        if (item.contains(QStringLiteral("ok")))
            line += item.value(QStringLiteral("ok")).toBool() ? QStringLiteral(" ok") : QStringLiteral(" failed");
        // An entry that is present but empty still leaves a trailing "=", which keeps it distinct
        // from an item with no value.
        if (item.contains(QStringLiteral("value")))
            line += u'=' + item.value(QStringLiteral("value")).toString();
        out << line;
    }
    return out;
}

} // namespace

// From the monitor's keys to what the screens show under which label. Every value in the
// fixtures is distinct, so two keys or two labels that trade places show up.
class TestResultLabels : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void rawReadings()
    {
        // The j delimiter is needed because the key "rco2 (ppm)" contains a parenthesis followed
        // by a quote, which would end a plain R"( literal early.
        const DebugData reading = DebugData::fromJson(parseJson(
            R"j({"ts":1,"rpm25":1,"rpm25c":2,"rpm10":3,"rpm10c":4,"rtvoc_pred":5,"rtvoc":6,"rco2 (ppm)":7,"rco":8,)j"
            R"j("rtemp":9,"rhumid":10,"sgp_burn_complete":true,"sgp_exists":false})j"));
        QStringList shown;
        // Nothing is inserted between the two parts, so the colon in "rpm25:1" has to come from
        // the controller.
        for (const auto &[label, value] : DebugController::values(reading))
            shown << label + value;
        // Order matters here: rtvoc is expected before rtvoc_pred and rco before rco2, the reverse
        // of the JSON. The ts key has no line.
        QCOMPARE(shown, (QStringList{"rpm25:1", "rpm25c:2", "rpm10:3", "rpm10c:4", "rtvoc:6", "rtvoc_pred:5", "rco:8",
                                     "rco2:7", "rtemp:9", "rhumid:10", "sgp_burn_complete:true", "sgp_exists:false"}));
    }

    void selfTestResult()
    {
        const NetorkDiagnostics result = NetorkDiagnostics::fromJson(parseJson(
            R"({"ntp":{"c":0},"wifi":{"dns":"d0","dns1":"d1","dns2":"d2","gtw":"gw","ip":"ip","mac":"mc","mask":"mk",)"
            R"("ssid":"id","pwd":"abcd","mqtt0":{"c":0},"mqtt1":{"c":1},"api":{"c":0},"dl":{"c":2}},)"
            R"("eth":{"ip":"e-ip","mask":"e-mk","gtw":"e-gw"}})"));
        // Code 0 is expected as ok and other codes as failed: mqtt1 with 1 and dl with 2 both
        // fail. The password "abcd" must appear as four bullets, not as text.
        QCOMPARE(lines(DiagnoseController::resultItems(result)), (QStringList{"title /lib/pages/diagnose/general",
                                                                              "status NTP ok",
                                                                              "title /common/wifi",
                                                                              "status MQTT0 ok",
                                                                              "status MQTT1 failed",
                                                                              "status API ok",
                                                                              "status DL failed",
                                                                              "field SSID=id",
                                                                              "field Password=\u2022\u2022\u2022\u2022",
                                                                              "field Mac=mc",
                                                                              "field /common/static/ip=ip",
                                                                              "field /common/static/submask=mk",
                                                                              "field /common/static/gateway=gw",
                                                                              "field DNS=d0",
                                                                              "field DNS1=d1",
                                                                              "field DNS2=d2",
                                                                              "title /common/ethernet",
                                                                              "field /common/static/ip=e-ip",
                                                                              "field /common/static/submask=e-mk",
                                                                              "field /common/static/gateway=e-gw",
                                                                              "title /lib/pages/diagnose/raw_result"}));
    }
};

// The tests need no GUI application. The moc include below has to stay because the Q_OBJECT class
// is defined in this source file.
QTEST_GUILESS_MAIN(TestResultLabels)
#include "test_result_labels.moc"
