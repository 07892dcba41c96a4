/*
 * Runs the operations of DeviceApi against a scripted server whose replies are damaged, oversized,
 * oddly framed or slow, and checks the value read or the failure reported. The helpers turn a
 * well-formed fixture into a spoiled JSON text, which is encrypted with the test secret and served
 * over HTTP. outcome() then runs one operation through a DeviceLink and reduces its result or its
 * Failure to a single string. The test functions compare that string by its beginning with the
 * row's expected text, so fixtures, summaries and expected texts have to change together. Framing
 * and time limits are tried with the device operation alone.
 */
#include "net/device_api.h"
#include "test_support.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;

namespace {

// Well-formed answers of a monitor; each row below spoils one part of one of them.
constexpr const char *kIdentity =
    R"({"resp":{"dudid":"U1","dsn":"S1","dmodel":"MR-410","dmac":"a1b2c3d4e5f6","dethmac":"a1b2c3d4e5f7",)"
    R"("dfwv":"2.2.2","slife":[{"life":87,"type":"pm"}],"dconfig":{"dwifi":{"networks":[{"ssid":"Office",)"
    R"("security":"wpa2","hidden_ssid":false}],"static":{"ip":"10.0.0.5","submask":"255.0.0.0","gateway":"10.0.0.1"},)"
    R"("passwords":{"Office":{"plaintext":"pw"}}},"dethernet":{"static":{"ip":"10.1.0.5","submask":"255.0.0.0",)"
    R"("gateway":"10.1.0.1","dns":"1.1.1.1"}},"dbroker_uri":"mqtt.example","dbroker_port":1883,"dbroker_ssl":false,)"
    R"("dbroker_freq_sec":60,"dname":"n","dmodbus":0,"dmodbus_rate":9600,"dmodbus_parity":2,"daqi_std":"us",)"
    R"("dpm25_aqi_enabled":true,"dtvoc_aqi_enabled":true,"dco2_aqi_enabled":true,"dco_aqi_enabled":true,)"
    R"("dhcho_aqi_enabled":true,"dstandby":false,"preferred_connection":1,"dauto_reboot_primary_mqtt":true,)"
    R"("bacnet":{"dbacnet_id":5,"dbacnet_port":47808},"dmqtt2nd":{"format":2}}}})";
// Blocks such as "eth" and "mqtt0" carry a single member here, and the "whole self-test" row still
// expects a successful read, so the members they leave out must stay optional for the reader.
constexpr const char *kSelfTest =
    R"({"resp":{"autotest_state":2,"autotest_resp":{"ntp":{"c":0,"h":"pool","p":123},"wifi":{"dns":"a","dns1":"b",)"
    R"("dns2":"c","gtw":"d","ip":"e","mac":"f","mask":"g","ssid":"h","pwd":"i","mqtt0":{"c":0},"mqtt1":{"c":0},)"
    R"("api":{"c":0},"dl":{"c":0}},"eth":{"ip":"j"}}}})";
// The raw strings need the delimiter j because the key "rco2 (ppm)" contains a closing parenthesis
// followed by a quote, which would end a plain R"(...)" literal in the middle of the text.
constexpr const char *kReading =
    R"j({"resp":{"ts":1700000000,"rpm25":1,"rpm25c":2,"rpm10":3,"rpm10c":4,"rtvoc_pred":5,"rtvoc":6,"rco2 (ppm)":7,)j"
    R"j("rco":8,"rtemp":9,"rhumid":10,"sgp_burn_complete":true,"sgp_exists":false}})j";

// The quotes belong to the marker: replacing it removes the quotes of the JSON string as well, so
// the value lands as bare JSON. With the value 1, "dsn":"@deep@" becomes "dsn":1.
constexpr const char *kDeepMarker = "\"@deep@\"";

// Gives arrays inside one another and nothing else: nested(2) is [[]]. The count must be at least
// 1, as nested(0) is an empty text and would leave a member without a value.
QByteArray nested(int levels)
{
    return QByteArray(levels, '[') + QByteArray(levels, ']');
}

// The fixture of an operation with the member at `pointer` replaced by `value` (JSON text).
// Deep values are spliced in as text: the test must not build them itself.
QByteArray spoiled(const char *fixture, const char *pointer, const QByteArray &value)
{
    Json reply = Json::parse(fixture);
    // The non-const operator[] creates a last member that is not there yet. The row for /resp/mac
    // relies on this, since the identity fixture has no "mac". A number in the pointer, as in
    // /resp/slife/0/life, picks an array element.
    reply[Json::json_pointer(pointer)] = "@deep@";
    // The value goes in only after dump(), so it need not be anything Json could hold. Invalid
    // UTF-8 would make dump() throw, and 1e400 could not be parsed into a Json in the first place.
    QByteArray text = QByteArray::fromStdString(reply.dump());
    // This replaces every occurrence of the marker, so no fixture may contain that text itself.
    return text.replace(kDeepMarker, value);
}

// An unknown member holding `value`, placed before every known member of the object at
// `pointer`, so that the reader's object grows after it.
QByteArray unknownFirst(const char *fixture, const char *pointer, const QByteArray &value)
{
    const Json reply = Json::parse(fixture);
    // The object is rebuilt because a member added to the existing one would come last. The order
    // depends on Json keeping members as inserted: an object type that sorts its keys would move
    // "zz_unknown" behind the known ones.
    Json object = Json::object();
    object["zz_unknown"] = "@deep@";
    // The pointer must name an object that exists in the fixture, because the const operator[]
    // used here cannot create one.
    for (const auto &[key, member] : reply[Json::json_pointer(pointer)].items())
        object[key] = member;
    Json whole = reply;
    // An empty pointer means the whole document, so for "" this replaces the root and "zz_unknown"
    // ends up beside "resp".
    whole[Json::json_pointer(pointer)] = object;
    QByteArray text = QByteArray::fromStdString(whole.dump());
    return text.replace(kDeepMarker, value);
}

// Maps the same operation names as outcome(), and both treat any other name as a reading. A new
// operation has to be added to both, otherwise its rows would quietly test the reading.
const char *fixtureOf(const QString &operation)
{
    if (operation == QLatin1String("device"))
        return kIdentity;
    if (operation == QLatin1String("diagnostic"))
        return kSelfTest;
    return kReading;
}

// What an operation gave, in a few words, or its failure's description after "failure: ".
QString outcome(const QString &operation, const DeviceLink &link)
{
    const DeviceApi api(link);
    // Only Failure becomes a text. An exception of another type leaves this function and is not
    // counted as a described failure, even in rows that expect one.
    try {
        if (operation == QLatin1String("device")) {
            const Device d = awaitTask(api.getDevice());
            // Only two members are summed up, so a row that spoils a forgiving place such as
            // "bacnet" shows that the rest was still read, not what became of the spoiled member.
            return d.dudid + u' ' + d.dmodel;
        }
        if (operation == QLatin1String("diagnostic")) {
            const auto result = awaitTask(api.getDiagnostic());
            // This text matches no row's expected beginning, so a self-test without an "ntp"
            // result fails the row instead of dereferencing an empty value.
            if (!result || !result->ntp)
                return QStringLiteral("no result");
            // The comparison is made on text, so the member order c, h, p and the absence of
            // spaces are part of what kReadSelfTest expects.
            return json::toQString(json::compact(result->ntp->toJson()));
        }
        const DebugData d = awaitTask(api.debugData());
        // A missing rpm10c shows up as -1, giving "1700000000 -1" instead of the "1700000000 4"
        // that the fixture should produce.
        return QString::number(d.ts.toSecsSinceEpoch()) + u' ' + QString::number(d.rpm10c.value_or(-1));
    } catch (const Failure &f) {
        // The prefix keeps a failure apart from a value that was read: none of the successful
        // summaries expected below begins with it.
        return QStringLiteral("failure: ") + f.description();
    }
}

// Built from "dudid" and "dmodel" of kIdentity. As expected texts are compared by their beginning,
// this one would also accept a longer model name.
constexpr const char *kReadDevice = "U1 MR-410";
// The "ntp" block of kSelfTest, written out again in compact form.
constexpr const char *kReadSelfTest = R"({"c":0,"h":"pool","p":123})";
// The "ts" and "rpm10c" values of kReading.
constexpr const char *kReadReading = "1700000000 4";

} // namespace

// Whatever a monitor sends back, each operation either reads it or fails with a
// description that says what was wrong; the process never dies.
class TestHostileReplies : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this once to build the table and then runs replyTexts() for each row; the
    // _data suffix links the two.
    void replyTexts_data()
    {
        // The stream operators must supply values of exactly the column types. Qt Test stores a
        // plain C string as a QString, which suits this column and "expected".
        QTest::addColumn<QString>("operation");
        // Raw bytes rather than a QString, so that invalid UTF-8 reaches the server unchanged. A C
        // string must therefore be wrapped in QByteArray before it is streamed into this column.
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QString>("expected"); // what was read, or a part of the failure

        // 400,000 bytes of brackets. Code that called itself once per level would need 200,000
        // stack frames to parse, copy or destroy such a value.
        const QByteArray tooDeep = nested(200000);
        const QString deepFailure = QStringLiteral("failure: The monitor's reply is refused: reply nested too deeply");
        // Deep nesting in each member, and in an unknown member followed by other keys.
        const struct {
            const char *operation;
            const char *pointer;
        } members[] = {
            {"device", "/resp/dudid"},
            {"device", "/resp/dsn"},
            {"device", "/resp/dmodel"},
            {"device", "/resp/dmac"},
            {"device", "/resp/dethmac"},
            {"device", "/resp/dfwv"},
            {"device", "/resp/slife"},
            {"device", "/resp/slife/0/life"},
            {"device", "/resp/dconfig"},
            {"device", "/resp/dconfig/dwifi/networks"},
            {"device", "/resp/dconfig/dwifi/passwords/Office"},
            {"device", "/resp/dconfig/dethernet/static"},
            {"device", "/resp/dconfig/dbroker_port"},
            {"device", "/resp/dconfig/bacnet"},
            {"device", "/resp/dconfig/bacnet/dbacnet_port"},
            {"device", "/resp/dconfig/dmqtt2nd"},
            {"device", "/resp/dconfig/dmqtt2nd/format"},
            {"diagnostic", "/resp/autotest_resp"},
            {"diagnostic", "/resp/autotest_resp/ntp"},
            {"diagnostic", "/resp/autotest_resp/wifi/gtw"},
            {"diagnostic", "/resp/autotest_resp/wifi/mqtt0/c"},
            {"reading", "/resp/ts"},
            {"reading", "/resp/rpm10c"},
            {"reading", "/resp/sgp_exists"},
        };
        // The same refusal is expected wherever the nesting sits, including "slife", "bacnet" and
        // "dmqtt2nd", where a wrong type alone is forgiven. The depth check must therefore not
        // depend on which member is read.
        for (const auto &m : members)
            QTest::addRow("deep %s %s", m.operation, m.pointer)
                << m.operation << spoiled(fixtureOf(QLatin1String(m.operation)), m.pointer, tooDeep) << deepFailure;
        const struct {
            const char *operation;
            const char *pointer;
        } objects[] = {
            {"device", ""},
            {"device", "/resp"},
            {"device", "/resp/dconfig"},
            {"device", "/resp/dconfig/bacnet"},
            {"device", "/resp/dconfig/dmqtt2nd"},
            {"diagnostic", "/resp"},
            {"diagnostic", "/resp/autotest_resp"},
            {"diagnostic", "/resp/autotest_resp/wifi"},
            {"reading", "/resp"},
        };
        // These members are ones no reader asks for, so ignoring an unknown key is not enough: the
        // depth must be checked for the whole reply.
        for (const auto &o : objects)
            QTest::addRow("deep unknown member first in %s %s", o.operation, o.pointer)
                << o.operation << unknownFirst(fixtureOf(QLatin1String(o.operation)), o.pointer, tooDeep)
                << deepFailure;

        // The limit itself: 64 levels in all are read, 65 are not. The reply and "resp" are
        // two of them.
        QTest::newRow("64 levels") << "device" << unknownFirst(kIdentity, "/resp", nested(62)) << kReadDevice;
        // The reply, "resp" and 63 arrays make 65 levels, one too many, while the row above has 2
        // + 62 = 64. Together they catch a limit that is off by one in either direction.
        QTest::newRow("65 levels") << "device" << unknownFirst(kIdentity, "/resp", nested(63)) << deepFailure;
        // An object the reader would fill one member at a time, each looked for among all
        // before it: refused before it is read, whatever the link lets through.
        QTest::newRow("object of 100,000 members")
            << "device" << unknownFirst(kIdentity, "/resp", '{' + QByteArray("\"k\":0,").repeated(99999) + "\"k\":0}")
            << "failure: The monitor's reply is refused: the reply has an object of too many members";
        // The array is flat and sits at the third level, so the depth limit cannot refuse it; only
        // the count of values can.
        QTest::newRow("array of 200,000 values")
            << "reading" << unknownFirst(kReading, "/resp", '[' + QByteArray("0,").repeated(199999) + "0]")
            << "failure: The monitor's reply is refused: the reply holds too many values";
        // Each run of 1,000 brackets is far beyond 64 levels if counted. The escaped quote between
        // them checks that it does not end the text: a scan that stopped there would count the
        // braces after it as nesting.
        QTest::newRow("brackets inside texts do not count")
            << "device"
            << unknownFirst(kIdentity, "/resp", '"' + QByteArray(1000, '[') + "\\\"" + QByteArray(1000, '{') + '"')
            << kReadDevice;

        // Invalid UTF-8: inside a text it reads as U+FFFD, elsewhere it is no JSON.
        QTest::newRow("invalid UTF-8 in a text")
            << "device" << spoiled(kIdentity, "/resp/dmodel", "\"MR-410\xff\xfe\"") << "U1 MR-410\ufffd\ufffd";
        // The stray byte is put between the colon and the number by editing the text directly, as
        // a Json object could not hold it.
        QTest::newRow("invalid UTF-8 outside texts")
            << "reading" << QByteArray(kReading).replace("\"ts\":", "\"ts\":\xc3")
            << "failure: The monitor's reply is not JSON";

        // Numbers beyond 64 bits.
        QTest::newRow("port beyond 64 bits")
            << "device" << spoiled(kIdentity, "/resp/dconfig/dbroker_port", "99999999999999999999")
            << "failure: \"dbroker_port\" is out of range";
        // This is 2^64 - 1, which still fits an unsigned 64-bit integer but is above the signed
        // maximum of 9223372036854775807. A plain conversion to a signed type would turn it into
        // -1 instead of failing.
        QTest::newRow("code above the signed range")
            << "diagnostic" << spoiled(kSelfTest, "/resp/autotest_resp/ntp/c", "18446744073709551615")
            << "failure: \"c\" is out of range";
        // Below the signed minimum of -9223372036854775808. The failure must speak of the range
        // and not call the value a real number, even if the parser falls back to a double for it.
        QTest::newRow("negative time beyond 64 bits")
            << "reading" << spoiled(kReading, "/resp/ts", "-99999999999999999999") << "failure: \"ts\" is out of range";
        // Numbers beyond a double: JSON still, but no reader here can take them.
        const QString tooLarge = QStringLiteral("failure: The monitor's reply holds a number this tool cannot read");
        // A double ends near 1.8e308, so 1e400 has no finite value. The failure concerns the reply
        // as a whole and names no member.
        QTest::newRow("time of 1e400") << "reading" << spoiled(kReading, "/resp/ts", "1e400") << tooLarge;
        // Written as an integer, but with 5,000 digits it too is beyond a double, so it gives this
        // failure and not the "out of range" of the 20-digit numbers above.
        QTest::newRow("code of 5,000 digits")
            << "diagnostic" << spoiled(kSelfTest, "/resp/autotest_resp/ntp/c", QByteArray(5000, '9')) << tooLarge;
        // Nothing reads this member, yet the reply is refused, because the number already fails
        // while the text is being parsed.
        QTest::newRow("unknown member of -1e400") << "device" << unknownFirst(kIdentity, "/resp", "-1e400") << tooLarge;

        // Every member with a wrong type: a failure that names it, except in the forgiving
        // places ("slife", "bacnet", "dmqtt2nd").
        const struct {
            const char *operation;
            // A failure names the nearest member with a fixed name. An array element or a
            // network's entry has none, so /networks/0 is reported as "networks" and
            // /passwords/Office as "passwords".
            const char *pointer;
            // JSON text, not a C++ value: "\"1\"" is a text, "1" an integer and "1883.0" a real
            // number, even though the last one is whole.
            const char *value;
            // Only the beginning has to match, so many rows stop at "should be a text" and leave
            // out the type that was found.
            const char *expected;
        } wrongTypes[] = {
            {"device", "/resp", "[]", "failure: The monitor's \"resp\" is an array, not an object"},
            {"device", "/resp/dudid", "1", "failure: \"dudid\" should be a text but is an integer"},
            {"device", "/resp/dsn", "true", "failure: \"dsn\" should be a text but is a boolean"},
            {"device", "/resp/dmodel", "{}", "failure: \"dmodel\" should be a text but is an object"},
            {"device", "/resp/dmac", "1.5", "failure: \"dmac\" should be a text but is a real number"},
            {"device", "/resp/mac", "7", "failure: \"mac\" should be a text but is an integer"},
            {"device", "/resp/dethmac", "[]", "failure: \"dethmac\" should be a text but is an array"},
            {"device", "/resp/dfwv", "2", "failure: \"dfwv\" should be a text but is an integer"},
            {"device", "/resp/slife", "\"x\"", kReadDevice},
            {"device", "/resp/slife/0/life", "\"x\"", kReadDevice},
            {"device", "/resp/dconfig", "\"x\"", "failure: \"dconfig\" should be an object but is a text"},
            {"device", "/resp/dconfig/dwifi", "1", "failure: \"dwifi\" should be an object but is an integer"},
            {"device", "/resp/dconfig/dwifi/networks", "{}",
             "failure: \"networks\" should be an array but is an object"},
            {"device", "/resp/dconfig/dwifi/networks/0", "1",
             "failure: \"networks\" should be an object but is an integer"},
            {"device", "/resp/dconfig/dwifi/networks/0/ssid", "1", "failure: \"ssid\" should be a text"},
            {"device", "/resp/dconfig/dwifi/networks/0/security", "1", "failure: \"security\" should be a text"},
            {"device", "/resp/dconfig/dwifi/networks/0/hidden_ssid", "0",
             "failure: \"hidden_ssid\" should be a boolean"},
            {"device", "/resp/dconfig/dwifi/static", "[]", "failure: \"static\" should be an object but is an array"},
            {"device", "/resp/dconfig/dwifi/static/ip", "1", "failure: \"ip\" should be a text"},
            {"device", "/resp/dconfig/dwifi/static/submask", "1", "failure: \"submask\" should be a text"},
            {"device", "/resp/dconfig/dwifi/static/gateway", "1", "failure: \"gateway\" should be a text"},
            {"device", "/resp/dconfig/dwifi/passwords", "[]",
             "failure: \"passwords\" should be an object but is an array"},
            {"device", "/resp/dconfig/dwifi/passwords/Office", "\"pw\"", "failure: \"passwords\" should be an object"},
            {"device", "/resp/dconfig/dwifi/passwords/Office/plaintext", "1",
             "failure: \"plaintext\" should be a text"},
            {"device", "/resp/dconfig/dethernet", "true",
             "failure: \"dethernet\" should be an object but is a boolean"},
            {"device", "/resp/dconfig/dethernet/static", "1", "failure: \"static\" should be an object"},
            {"device", "/resp/dconfig/dethernet/static/dns", "1", "failure: \"dns\" should be a text"},
            {"device", "/resp/dconfig/dbroker_uri", "1", "failure: \"dbroker_uri\" should be a text"},
            {"device", "/resp/dconfig/dbroker_port", "1883.0",
             "failure: \"dbroker_port\" should be an integer but is a real number"},
            {"device", "/resp/dconfig/dbroker_ssl", "1", "failure: \"dbroker_ssl\" should be a boolean"},
            {"device", "/resp/dconfig/dbroker_freq_sec", "\"60\"",
             "failure: \"dbroker_freq_sec\" should be an integer"},
            {"device", "/resp/dconfig/dname", "[]", "failure: \"dname\" should be a text"},
            {"device", "/resp/dconfig/dmodbus", "false", "failure: \"dmodbus\" should be an integer"},
            {"device", "/resp/dconfig/dmodbus_rate", "\"9600\"", "failure: \"dmodbus_rate\" should be an integer"},
            {"device", "/resp/dconfig/dmodbus_parity", "2.5", "failure: \"dmodbus_parity\" should be an integer"},
            {"device", "/resp/dconfig/daqi_std", "1", "failure: \"daqi_std\" should be a text"},
            {"device", "/resp/dconfig/dpm25_aqi_enabled", "1", "failure: \"dpm25_aqi_enabled\" should be a boolean"},
            {"device", "/resp/dconfig/dtvoc_aqi_enabled", "1", "failure: \"dtvoc_aqi_enabled\" should be a boolean"},
            {"device", "/resp/dconfig/dco2_aqi_enabled", "1", "failure: \"dco2_aqi_enabled\" should be a boolean"},
            {"device", "/resp/dconfig/dco_aqi_enabled", "1", "failure: \"dco_aqi_enabled\" should be a boolean"},
            {"device", "/resp/dconfig/dhcho_aqi_enabled", "1", "failure: \"dhcho_aqi_enabled\" should be a boolean"},
            {"device", "/resp/dconfig/dstandby", "\"no\"", "failure: \"dstandby\" should be a boolean"},
            {"device", "/resp/dconfig/preferred_connection", "\"1\"",
             "failure: \"preferred_connection\" should be an integer"},
            {"device", "/resp/dconfig/dauto_reboot_primary_mqtt", "1",
             "failure: \"dauto_reboot_primary_mqtt\" should be a boolean"},
            {"device", "/resp/dconfig/bacnet", "1", kReadDevice},
            {"device", "/resp/dconfig/bacnet/dbacnet_port", "47809.0", kReadDevice},
            {"device", "/resp/dconfig/dmqtt2nd", "[]", kReadDevice},
            {"device", "/resp/dconfig/dmqtt2nd/format", "\"2\"", kReadDevice},
            {"diagnostic", "/resp", "[]", "failure: The monitor's \"resp\" is an array, not an object"},
            {"diagnostic", "/resp/autotest_resp", "\"done\"",
             "failure: \"autotest_resp\" should be an object but is a text"},
            {"diagnostic", "/resp/autotest_state", "\"x\"", kReadSelfTest},
            {"diagnostic", "/resp/autotest_resp/ntp", "1", "failure: \"ntp\" should be an object"},
            {"diagnostic", "/resp/autotest_resp/wifi", "1", "failure: \"wifi\" should be an object"},
            {"diagnostic", "/resp/autotest_resp/eth", "[]", "failure: \"eth\" should be an object"},
            {"diagnostic", "/resp/autotest_resp/ntp/c", "0.0",
             "failure: \"c\" should be an integer but is a real number"},
            {"diagnostic", "/resp/autotest_resp/ntp/h", "1", "failure: \"h\" should be a text"},
            {"diagnostic", "/resp/autotest_resp/ntp/p", "\"123\"", "failure: \"p\" should be an integer"},
            {"diagnostic", "/resp/autotest_resp/wifi/dns", "1", "failure: \"dns\" should be a text"},
            {"diagnostic", "/resp/autotest_resp/wifi/dns1", "1", "failure: \"dns1\" should be a text"},
            {"diagnostic", "/resp/autotest_resp/wifi/dns2", "1", "failure: \"dns2\" should be a text"},
            {"diagnostic", "/resp/autotest_resp/wifi/gtw", "1", "failure: \"gtw\" should be a text"},
            {"diagnostic", "/resp/autotest_resp/wifi/ip", "1", "failure: \"ip\" should be a text"},
            {"diagnostic", "/resp/autotest_resp/wifi/mac", "1", "failure: \"mac\" should be a text"},
            {"diagnostic", "/resp/autotest_resp/wifi/mask", "1", "failure: \"mask\" should be a text"},
            {"diagnostic", "/resp/autotest_resp/wifi/ssid", "1", "failure: \"ssid\" should be a text"},
            {"diagnostic", "/resp/autotest_resp/wifi/pwd", "1", "failure: \"pwd\" should be a text"},
            {"diagnostic", "/resp/autotest_resp/wifi/mqtt0", "1", "failure: \"mqtt0\" should be an object"},
            {"diagnostic", "/resp/autotest_resp/wifi/mqtt1", "1", "failure: \"mqtt1\" should be an object"},
            {"diagnostic", "/resp/autotest_resp/wifi/api", "1", "failure: \"api\" should be an object"},
            {"diagnostic", "/resp/autotest_resp/wifi/dl", "1", "failure: \"dl\" should be an object"},
            {"reading", "/resp", "\"x\"", "failure: The monitor's \"resp\" is a text, not an object"},
            {"reading", "/resp/ts", "1.5", "failure: \"ts\" should be an integer but is a real number"},
            {"reading", "/resp/rco", "\"1\"", "failure: \"rco\" should be a number"},
            {"reading", "/resp/rco2 (ppm)", "\"1\"", "failure: \"rco2 (ppm)\" should be a number"},
            {"reading", "/resp/rpm10", "\"1\"", "failure: \"rpm10\" should be a number"},
            {"reading", "/resp/rpm10c", "true", "failure: \"rpm10c\" should be a number"},
            {"reading", "/resp/rpm25", "[]", "failure: \"rpm25\" should be a number"},
            {"reading", "/resp/rpm25c", "{}", "failure: \"rpm25c\" should be a number"},
            {"reading", "/resp/rtemp", "\"1\"", "failure: \"rtemp\" should be a number"},
            {"reading", "/resp/rhumid", "\"1\"", "failure: \"rhumid\" should be a number"},
            {"reading", "/resp/rtvoc", "\"1\"", "failure: \"rtvoc\" should be a number"},
            {"reading", "/resp/rtvoc_pred", "\"1\"", "failure: \"rtvoc_pred\" should be a number"},
            {"reading", "/resp/sgp_burn_complete", "1", "failure: \"sgp_burn_complete\" should be a boolean"},
            {"reading", "/resp/sgp_exists", "\"true\"", "failure: \"sgp_exists\" should be a boolean"},
        };
        for (const auto &w : wrongTypes)
            QTest::addRow("%s %s = %s", w.operation, w.pointer, w.value)
                << w.operation << spoiled(fixtureOf(QLatin1String(w.operation)), w.pointer, w.value)
                << QString::fromUtf8(w.expected);

        // The three untouched fixtures serve as a control. If one of these rows fails, the fixture
        // or the reader has changed, and the spoiled rows of that operation say little.
        QTest::newRow("whole identity") << "device" << QByteArray(kIdentity) << kReadDevice;
        QTest::newRow("whole self-test") << "diagnostic" << QByteArray(kSelfTest) << kReadSelfTest;
        QTest::newRow("whole reading") << "reading" << QByteArray(kReading) << kReadReading;
    }
    void replyTexts()
    {
        QFETCH(QString, operation);
        QFETCH(QByteArray, plain);
        QFETCH(QString, expected);
        // The status is 200 and the encryption is right, so the link gets as far as the decrypted
        // text and the damage in it is what decides the outcome. The server must stay in scope
        // until outcome() returns.
        ScriptedServer server(ScriptedServer::reply(200, opensslEncrypt(plain, testSecret())));
        StdoutCapture quiet;
        const QString got = outcome(operation, testLink(server.endpoint()));
        // The message is cut to 300 characters because a result could carry along part of a reply
        // that is hundreds of thousands of bytes long.
        QVERIFY2(got.startsWith(expected), qPrintable(got.left(300)));
    }

    // What small firmware servers do to HTTP, and what they must not do.
    void framings_data()
    {
        // Each "%1" in a head is replaced, so a head that repeats the header repeats the same
        // number.
        QTest::addColumn<QByteArray>("head"); // %1 stands for the body's length
        QTest::addColumn<QString>("expected");
        QTest::newRow("bare LF line ends") << QByteArray("HTTP/1.1 200 OK\ncontent-length: %1\n\n") << kReadDevice;
        QTest::newRow("bare LF after CRLF lines")
            << QByteArray("HTTP/1.1 200 OK\r\nserver: tiny\ncontent-length: %1\r\n\n") << kReadDevice;
        // The names differ in case and the second value has an extra space, so the two headers are
        // equal only after the name is compared without case and the value is trimmed.
        QTest::newRow("repeated identical Content-Length")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: %1\r\ncontent-length:  %1\r\n\r\n") << kReadDevice;
        QTest::newRow("repeated length and bare LF")
            << QByteArray("HTTP/1.1 200 OK\ncontent-length: %1\ncontent-length: %1\n\n") << kReadDevice;
        // The encrypted identity is far longer than 16 bytes, so the two lengths do disagree.
        QTest::newRow("conflicting Content-Length")
            << QByteArray("HTTP/1.1 200 OK\r\ncontent-length: %1\r\ncontent-length: 16\r\n\r\n")
            << "failure: Malformed HTTP reply: Duplicate Content-Length";
        // The two headers give different rules for where the body ends, so the reply must be
        // refused rather than read by either one.
        QTest::newRow("length and chunked together")
            << QByteArray("HTTP/1.1 200 OK\r\ncontent-length: %1\r\ntransfer-encoding: chunked\r\n\r\n")
            << "failure: Malformed HTTP reply: Content-Length can't be present with Transfer-Encoding";
        // The only line feed is the very last byte. The reply has to be refused as malformed, not
        // held until the time limit as an unfinished head.
        QTest::newRow("bare CR line ends")
            << QByteArray("HTTP/1.1 200 OK\rcontent-length: %1\r\r\n") << "failure: Malformed HTTP reply";
        // The letter after \x01 matters: a hex escape takes in all hex digits that follow, so a
        // letter from a to f in place of z would become part of the number.
        QTest::newRow("control character in a header")
            << QByteArray("HTTP/1.1 200 OK\r\nx: a\x01z\r\ncontent-length: %1\r\n\r\n")
            << "failure: Malformed HTTP reply";
        // HTTP allows no space between a header's name and its colon.
        QTest::newRow("space before the colon")
            << QByteArray("HTTP/1.1 200 OK\r\ncontent-length : %1\r\n\r\n") << "failure: Malformed HTTP reply";
        // The "x" header alone is longer than 65,536 bytes, so the limit is passed before the
        // length header or the end of the head arrives.
        QTest::newRow("oversized head") << QByteArray("HTTP/1.1 200 OK\r\nx: " + QByteArray(70000, 'a') +
                                                      "\r\ncontent-length: %1\r\n\r\n")
                                        << "failure: The reply's head is larger than 65536 bytes";
    }
    void framings()
    {
        QFETCH(QByteArray, head);
        QFETCH(QString, expected);
        // Declared before the server, whose handler refers to it, so it is destroyed after the
        // server.
        const QByteArray body = encryptBody(QString::fromUtf8(kIdentity), testSecret());
        ScriptedServer server([&](QTcpSocket *s, const QByteArray &) {
            // replace() changes the array in place, so it works on a copy and the row's head keeps
            // its "%1". The body is appended afterwards, so its bytes cannot be taken for the
            // marker.
            s->write(QByteArray(head).replace("%1", QByteArray::number(body.size())) + body);
            // Qt closes the connection only after the pending bytes have been written, so the body
            // is not cut off.
            s->disconnectFromHost();
        });
        StdoutCapture quiet;
        const QString got = outcome(QStringLiteral("device"), testLink(server.endpoint()));
        QVERIFY2(got.startsWith(expected), qPrintable(got));
    }

    // Time and memory stay bounded: a drip ends at the phase limits, an endless body at
    // the size cap.
    void bounded_data()
    {
        // Selects the handler's behaviour in bounded(). There "huge" and "drip body" are compared
        // by name, and any other text drips from the first byte of the head.
        QTest::addColumn<QString>("what");
        QTest::addColumn<QString>("expected");
        QTest::newRow("head one byte at a time") << "drip head"
                                                 << "failure: No reply from";
        QTest::newRow("body one byte at a time") << "drip body"
                                                 << "failure: Reply body from";
        QTest::newRow("oversized body") << "huge"
                                        << "failure: Reply from";
    }
    void bounded()
    {
        QFETCH(QString, what);
        QFETCH(QString, expected);
        const QByteArray body = encryptBody(QString::fromUtf8(kIdentity), testSecret());
        // For "huge" the head is given 64 MiB as the length, far more than is ever sent. For the
        // drips it is given the true length, so that only the pace is wrong.
        const QByteArray whole = httpHead(200, what == QLatin1String("huge") ? 64 * 1024 * 1024 : body.size()) + body;
        ScriptedServer server([&](QTcpSocket *s, const QByteArray &) {
            if (what == QLatin1String("huge")) {
                // Cuts the real body off again and leaves only the head.
                s->write(whole.left(whole.size() - body.size()));
                // 16 bytes past the cap, and the handler neither sends more nor closes the
                // connection. The link has to end the exchange itself, as the declared length is
                // never reached.
                s->write(QByteArray(DeviceLink::kMaxReplyBody + 16, 'x'));
                return;
            }
            // One byte every 20 ms (more in a sanitizer build, so that the head still takes
            // longer than its limit), from the head on or from the body on.
            auto *timer = new QTimer(s);
            // The number of bytes already sent, shared so that it outlives this handler. For "drip
            // body" it starts just after the blank line: the index of its four bytes plus 4 is the
            // first byte of the body. For "drip head" it starts at 0.
            auto sent =
                std::make_shared<qsizetype>(what == QLatin1String("drip body") ? whole.indexOf("\r\n\r\n") + 4 : 0);
            s->write(whole.left(*sent));
            // The handler returns long before the timer is done, so the lambda holds its own
            // copies of "sent" and "whole". With the socket as context and as the timer's parent,
            // nothing fires after the socket is destroyed.
            QObject::connect(timer, &QTimer::timeout, s, [s, sent, whole] {
                if (*sent < whole.size())
                    s->write(whole.mid((*sent)++, 1));
            });
            // At one byte per 20 ms, a limit of 300 ms lets about 15 bytes through, which is no
            // more than "HTTP/1.1 200 OK". The body of several hundred bytes would take many
            // seconds. Both times grow with kSlowdown, so the ratio holds.
            timer->start(20ms * kSlowdown);
        });
        StdoutCapture quiet;
        // Pushing 8 MiB through loopback in this one thread is slow on a loaded machine.
        const auto limit = (what == QLatin1String("huge") ? 4000ms : 300ms) * kSlowdown;
        // Started just before the request, so it measures the exchange and not the encryption.
        // With a kSlowdown of 1 the bound below is 2 * 300 + 1000 = 1600 ms for the drips and 9000
        // ms for "huge".
        QElapsedTimer clock;
        clock.start();
        const QString got = outcome(QStringLiteral("device"), testLink(server.endpoint(), limit));
        QVERIFY2(got.startsWith(expected), qPrintable(got));
        // Each phase ends at its own limit: head and body together take at most two.
        QVERIFY2(clock.elapsed() < 2 * limit.count() + 1000 * kSlowdown, qPrintable(QString::number(clock.elapsed())));
    }
};

// Makes a main() with a QCoreApplication, which sockets and timers need, and without a GUI. The
// .moc include that follows is needed because the Q_OBJECT class is defined in a source file and
// not in a header.
QTEST_GUILESS_MAIN(TestHostileReplies)
#include "test_hostile_replies.moc"
