/*
 * Exercises setup profiles end to end: reading them from JSON, numbering the next monitor,
 * applying values to a monitor's editor state, reviewing the resulting changes and keeping
 * profiles in a store. Most tests are table driven: a slot ending in _data fills rows, and the
 * slot of the same name runs once per row. The helpers at the top build profiles, monitors and
 * JSON text, so a row states just what makes it special. Tests that need a store create it in
 * their own temporary directory, so no state passes from one test to another.
 */
#include "profile_secret_cases.h"
#include "profiles/apply.h"
#include "profiles/profile.h"
#include "profiles/profile_store.h"
#include "test_support.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

using namespace profiles;

// These types appear as columns in the data tables, and QTest carries columns as QVariant, so each
// must be known to the meta-type system. The macro has to stand at global scope, outside any
// namespace.
Q_DECLARE_METATYPE(profiles::Problem::Kind)
Q_DECLARE_METATYPE(profiles::Profile)
Q_DECLARE_METATYPE(::Device)

namespace {

// Forces an integer literal to 64 bits. QTest rejects a row whose cell type differs from its
// column type, so a plain int in a qint64 column would abort the test, and in a QVariant this
// makes the stored type the 64-bit one.
qint64 n64(qint64 n)
{
    return n;
}

// "0,1,...": `count` values for a member this version does not know.
QByteArray unknownValues(int count)
{
    // A count of 3 gives "0,1,2", without brackets, so the caller must wrap it in an array. That
    // array counts as an unknown value too: 255 numbers in one array make 256.
    QByteArrayList numbers;
    for (int i = 0; i < count; ++i)
        numbers << QByteArray::number(i);
    return numbers.join(',');
}

// Builds a profile that always carries the same two fixed values, so a test can tell them apart
// from the numbered ones. An empty pattern means no device name is produced, and std::nullopt
// leaves that sequence out.
Profile numbered(const char *pattern, std::optional<Sequence> modbus, std::optional<Sequence> bacnet,
                 std::optional<AddressSequence> wifiIp, int64_t next)
{
    Profile p;
    p.name = QStringLiteral("Level 2");
    p.values = {{"wifiSubmask", QStringLiteral("255.255.255.0")}, {"ssid", QStringLiteral("site")}};
    p.numbering.deviceName = QString::fromUtf8(pattern);
    p.numbering.modbus = modbus;
    p.numbering.bacnetId = bacnet;
    p.numbering.wifiIp = wifiIp;
    p.numbering.next = next;
    return p;
}

::Device monitor(const char *model, const char *firmware, bool ethernet)
{
    ::Device d;
    // The id is the same for each monitor built here, which is fine as long as a test looks at one
    // monitor at a time.
    d.dudid = QStringLiteral("u1");
    d.dmodel = QString::fromLatin1(model);
    d.dfwv = QString::fromLatin1(firmware);
    // Ethernet support is expressed by the presence of an Ethernet MAC, not by the model name, so
    // the same model can be tested with and without it.
    if (ethernet)
        d.dethmac = QStringLiteral("a1b2c3d4e5f7");
    return d;
}

// A monitor's editor as it opens: values the profile will try to replace.
SetupState monitorState()
{
    // Each value set here differs from its counterpart in kProfileValues, so a test can tell a
    // replaced field from a kept one. The review rows also rely on the exact values, such as ssid
    // "old-net" and modbus 3, so change them together.
    SetupState s;
    s.ssid = QStringLiteral("old-net");
    s.password = QStringLiteral("old-secret");
    s.mqttUsername = QStringLiteral("old-user");
    s.bacnetId = 7;
    s.autoRebootPrimaryMqtt = false;
    s.preferredConnection = 2;
    s.ethernetDhcp = true;
    s.modbus = 3;
    return s;
}

// Mixes fields that any monitor in the rows takes (ssid, modbus) with fields that depend on model,
// firmware or Ethernet. A field added here is checked in each gating row, so the expected lists of
// kept fields may need it as well.
const QVariantMap kProfileValues = {
    {"ssid", QStringLiteral("site")},
    {"mqttUsername", QStringLiteral("fleet")},
    {"bacnetId", n64(1000)},
    {"autoRebootPrimaryMqtt", true},
    {"preferredConnection", n64(1)},
    {"ethernetDhcp", false},
    {"ethernetIp", QStringLiteral("10.0.1.5")},
    {"modbus", n64(10)},
};

// Keeps the order of the rows, so comparing the result also checks the order in which the review
// lists its fields.
QStringList fieldsOf(const std::vector<ReviewRow> &rows)
{
    QStringList out;
    for (const ReviewRow &r : rows)
        out << r.field;
    return out;
}

// A value nested `levels` deep: arrays, or objects each holding the next under "a".
QByteArray nestedArrays(int levels, const QByteArray &inner = {})
{
    // Two levels around "0" give "[[0]]", and without an inner text "[[]]", which is still valid
    // JSON. If the inner text is an array itself, it adds a further level that the caller has to
    // count.
    return QByteArray(levels, '[') + inner + QByteArray(levels, ']');
}

// Two levels give {"a":{"a":1}}. The innermost value is a number, so the depth equals the number
// of objects.
QByteArray nestedObjects(int levels)
{
    QByteArray out;
    for (int i = 0; i < levels; ++i)
        out += "{\"a\":";
    out += '1';
    out += QByteArray(levels, '}');
    return out;
}

// A profile file of schema `version` whose object at `path` ("" the top, or "values") gets a
// member "future" holding `value`.
QByteArray profileWith(const QByteArray &value, const char *path = "", int version = 1)
{
    // The value goes in as raw JSON text, so a string must bring its own quotes. At the top it
    // starts at the second level of the file, under "values" at the third.
    const QByteArray member = "\"future\":" + value;
    const QByteArray head = "{\"schemaVersion\":" + QByteArray::number(version) + ",\"name\":\"Hostile\",";
    // Wrapping the path in a QByteArray compares the text and not the pointer. A path other than
    // "values" puts the member at the top.
    if (QByteArray(path) == "values")
        return head + "\"values\":{\"ssid\":\"site\"," + member + "}}";
    return head + member + "}";
}

// Two members give {"schemaVersion":1,"name":"Wide","m0":0,"m1":1}. The object therefore holds n +
// 2 members, of which n are unknown to the reader.
QByteArray manyMembers(int n)
{
    QByteArray out = "{\"schemaVersion\":1,\"name\":\"Wide\"";
    for (int i = 0; i < n; ++i)
        out += ",\"m" + QByteArray::number(i) + "\":" + QByteArray::number(i);
    return out + '}';
}
} // namespace

// QTest finds the tests through the meta-object, so each must be a private slot and the class
// needs Q_OBJECT. A data slot is matched to its test by name alone: renaming one without the other
// leaves the test without rows.
class TestProfiles : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void numberedValues_data()
    {
        // Cells are matched to columns by position, so each row must stream its profile, expected
        // map and problem in this order.
        QTest::addColumn<Profile>("profile");
        QTest::addColumn<QVariantMap>("expected"); // the numbered fields only
        QTest::addColumn<QString>("problem");      // the member named by a refusal, "" for none

        const Sequence modbus{10, 1};
        const Sequence bacnet{4000, 1};
        const AddressSequence ip{QStringLiteral("10.0.0.20"), 5};
        // Monitor 1 takes each start value unchanged. A numbered address also brings wifiDhcp =
        // false, since a static address has no effect while DHCP is on.
        QTest::newRow("first monitor") << numbered("Level 2 - {n}", modbus, bacnet, ip, 1)
                                       << QVariantMap{{"deviceName", "Level 2 - 1"},
                                                      {"modbus", n64(10)},
                                                      {"bacnetId", n64(4000)},
                                                      {"wifiIp", "10.0.0.20"},
                                                      {"wifiDhcp", false}}
                                       << "";
        // {n:03} pads with zeros to three digits, so 3 becomes "003", while {n} gives the bare
        // number. Both may appear in one pattern.
        QTest::newRow("third monitor, padded") << numbered("R{n:03}-{n}", modbus, bacnet, ip, 3)
                                               << QVariantMap{{"deviceName", "R003-3"},
                                                              {"modbus", n64(12)},
                                                              {"bacnetId", n64(4002)},
                                                              {"wifiIp", "10.0.0.30"},
                                                              {"wifiDhcp", false}}
                                               << "";
        // A placeholder that is not understood stays in the name as typed. {n:3} has no leading
        // zero in its width and so counts as unknown, while {n:09} turns 12 into nine digits.
        QTest::newRow("unknown placeholder kept")
            << numbered("{m} {n:3} {n:09}", std::nullopt, std::nullopt, std::nullopt, 12)
            << QVariantMap{{"deviceName", "{m} {n:3} 000000012"}} << "";
        // 250 + (2 - 1) * 5 = 255, the highest Modbus address accepted. The next row takes one
        // more step, 250 + 2 * 5 = 260, and must be refused rather than wrapped or clamped.
        QTest::newRow("Modbus at its last address")
            << numbered("", Sequence{250, 5}, std::nullopt, std::nullopt, 2) << QVariantMap{{"modbus", n64(255)}} << "";
        QTest::newRow("Modbus past 255 stops")
            << numbered("", Sequence{250, 5}, std::nullopt, std::nullopt, 3) << QVariantMap{} << "modbus";
        // The second monitor would get 4194303 + 1 = 4194304, which no longer fits the 22 bits of
        // a BACnet instance number.
        QTest::newRow("BACnet past its range stops")
            << numbered("", std::nullopt, Sequence{4194303, 1}, std::nullopt, 2) << QVariantMap{} << "bacnetId";
        // 250 + 2 * 2 = 254, the last host address under 255.255.255.0. One more would be the
        // broadcast address.
        QTest::newRow("address at the subnet's end")
            << numbered("", std::nullopt, std::nullopt, AddressSequence{"10.0.0.250", 2}, 3)
            << QVariantMap{{"wifiIp", "10.0.0.254"}, {"wifiDhcp", false}} << "";
        // 250 + 5 = 255 is still inside the subnet but is its broadcast address, so no monitor may
        // have it.
        QTest::newRow("broadcast address stops")
            << numbered("", std::nullopt, std::nullopt, AddressSequence{"10.0.0.250", 5}, 2) << QVariantMap{}
            << "wifiIp";
        QTest::newRow("leaving the subnet stops")
            << numbered("", std::nullopt, std::nullopt, AddressSequence{"10.0.0.250", 10}, 2) << QVariantMap{}
            << "wifiIp";
        // Even number 1, which would use the start address as it is, is refused here: without a
        // submask the subnet's limits can't be worked out.
        Profile noMask = numbered("", std::nullopt, std::nullopt, AddressSequence{"10.0.0.20", 1}, 1);
        noMask.values.remove(QStringLiteral("wifiSubmask"));
        QTest::newRow("address without a submask stops") << noMask << QVariantMap{} << "wifiIp";
    }
    void numberedValues()
    {
        QFETCH(Profile, profile);
        QFETCH(QVariantMap, expected);
        QFETCH(QString, problem);
        const auto result = valuesForNext(profile);
        // A refusal replaces the whole result, so there are no partial values to compare and the
        // row's expected map is not used.
        if (!problem.isEmpty()) {
            const auto *p = std::get_if<Problem>(&result);
            QVERIFY(p);
            QCOMPARE(p->member, problem);
            return;
        }
        QVERIFY(std::holds_alternative<QVariantMap>(result));
        QVariantMap values = std::get<QVariantMap>(result);
        // Takes each fixed value out of the copy after checking that it came through unchanged.
        // What remains must be exactly the numbered fields, so an extra field fails the last
        // comparison just as a missing one does.
        for (auto it = profile.values.cbegin(); it != profile.values.cend(); ++it)
            QCOMPARE(values.take(it.key()), it.value());
        QCOMPARE(values, expected);
    }

    void applyKeepsGating_data()
    {
        // The kept lists must be in alphabetical order, because the test sorts the returned list
        // before comparing.
        QTest::addColumn<::Device>("device");
        QTest::addColumn<QStringList>("kept"); // fields that keep the monitor's value

        QTest::newRow("current firmware with Ethernet") << monitor("MR-410", "2.2.2", true) << QStringList{};
        // Same model and firmware as the row before, without the Ethernet MAC. The preferred
        // uplink is kept too, as there is no second connection to choose from.
        QTest::newRow("Wi-Fi only model")
            << monitor("MR-410", "2.2.2", false) << QStringList{"ethernetDhcp", "ethernetIp", "preferredConnection"};
        // At 2.1.0 the BACnet id and the automatic reboot are already applied, so each of these
        // features depends on its own firmware version and not on one common limit.
        QTest::newRow("firmware before credentials and preferred uplink")
            << monitor("MV-520", "2.1.0", true) << QStringList{"mqttUsername", "preferredConnection"};
        QTest::newRow("old firmware") << monitor("MR-410", "2.0.7", true)
                                      << QStringList{"autoRebootPrimaryMqtt", "bacnetId", "mqttUsername",
                                                     "preferredConnection"};
        // The firmware number is higher than in any other row, so it is the model that rules these
        // fields out. Only ssid and modbus are applied.
        QTest::newRow("model without optional features")
            << monitor("XK-100", "9.9.9", false)
            << QStringList{"autoRebootPrimaryMqtt", "bacnetId",           "ethernetDhcp", "ethernetIp",
                           "mqttUsername",          "preferredConnection"};
    }
    void applyKeepsGating()
    {
        QFETCH(::Device, device);
        QFETCH(QStringList, kept);
        const SetupState before = monitorState();
        SetupState state = before;
        // Changes the state in place and returns the names of the fields it did not apply.
        QStringList left = applyValues(state, kProfileValues, device);
        left.sort();
        QCOMPARE(left, kept);
        for (auto it = kProfileValues.cbegin(); it != kProfileValues.cend(); ++it) {
            // Checks the state itself and not just the returned list: a kept field must still have
            // the monitor's old value and each other field the profile's. A field reported as kept
            // but overwritten would fail here.
            const QVariant expected = kept.contains(it.key()) ? before.value(it.key()) : it.value();
            QCOMPARE(state.value(it.key()), expected);
        }
        // Passwords are not profile values: the monitor's stays.
        QCOMPARE(state.password, before.password);
    }

    // The review lists what the write changes on this monitor, and nothing else: settings its
    // firmware is not sent stay as they are, and values the form shows alike are no change.
    void review_data()
    {
        QTest::addColumn<::Device>("device");
        QTest::addColumn<QVariantMap>("changes");
        QTest::addColumn<QStringList>("fields");

        const ::Device current = monitor("MR-410", "2.2.2", true);
        QTest::newRow("nothing changed") << current << QVariantMap{} << QStringList{};
        // Uses the values monitorState() already holds: writing a field is not a change unless its
        // value differs.
        QTest::newRow("same value written again")
            << current << QVariantMap{{"ssid", "old-net"}, {"modbus", n64(3)}} << QStringList{};
        // The map iterates by key, which would put modbus before ssid. The expected list has ssid
        // first, so the review has to follow the form's order and not that of the changes.
        QTest::newRow("exactly the differing fields, in form order")
            << current
            << QVariantMap{{"modbus", n64(11)}, {"ssid", "new-net"}, {"deviceName", "Room 2"}, {"standby", true}}
            << QStringList{"deviceName", "ssid", "modbus", "standby"};
        // Both states leave DHCP on, so the typed addresses would have no effect. In the next row
        // the same Wi-Fi address is listed, because wifiDhcp is turned off along with it.
        QTest::newRow("static address under DHCP on both sides is unused")
            << current << QVariantMap{{"wifiIp", "10.0.0.9"}, {"ethernetIp", "10.0.1.9"}} << QStringList{};
        QTest::newRow("switching to a static address shows it")
            << current << QVariantMap{{"wifiDhcp", false}, {"wifiIp", "10.0.0.9"}} << QStringList{"wifiDhcp", "wifiIp"};
        // All three values differ from the monitor's, but only the broker address is sent to this
        // firmware. Listing the other two would promise a change that never reaches the monitor.
        QTest::newRow("old firmware is not sent BACnet and broker credentials")
            << monitor("MR-410", "2.0.7", false)
            << QVariantMap{{"bacnetId", n64(99)}, {"mqttUsername", "u"}, {"brokerUri", "b.example"}}
            << QStringList{"brokerUri"};
        QTest::newRow("2.0.6 is not sent the uplink, automatic or not")
            << monitor("MR-410", "2.0.6", true)
            << QVariantMap{{"preferredConnection", n64(0)}, {"autoRebootPrimaryMqtt", true}, {"modbus", n64(12)}}
            << QStringList{"modbus"};
        // Here 0 stands for Auto and the monitor holds 2, so choosing Auto is a real change.
        QTest::newRow("uplink set to Auto on firmware that takes it")
            << current << QVariantMap{{"preferredConnection", n64(0)}} << QStringList{"preferredConnection"};
        // A null uplink means "not set" and is different from 0. It is left out of the write, so
        // it is no change even though the monitor holds 2.
        QTest::newRow("uplink left unset is not sent")
            << current << QVariantMap{{"preferredConnection", QVariant::fromValue(nullptr)}} << QStringList{};
        QTest::newRow("model without Ethernet has no uplink to prefer")
            << monitor("MR-410", "2.2.2", false) << QVariantMap{{"preferredConnection", n64(1)}} << QStringList{};
    }
    void review()
    {
        QFETCH(::Device, device);
        QFETCH(QVariantMap, changes);
        QFETCH(QStringList, fields);
        const SetupState current = monitorState();
        SetupState next = current;
        // Each change must be accepted by the state. Otherwise a row expecting an empty review
        // could pass without having changed anything.
        for (auto it = changes.cbegin(); it != changes.cend(); ++it)
            QVERIFY(next.setValue(it.key(), it.value()));
        const auto rows = reviewChanges(current, next, device);
        QCOMPARE(fieldsOf(rows), fields);
        for (const ReviewRow &row : rows) {
            // The device name is the one field whose row is marked as reaching only the history.
            // Comparing the two conditions for equality checks both directions: no other field has
            // the mark, and the name is never without it.
            QCOMPARE(row.reach == ReviewRow::Reach::HistoryOnly, row.field == QLatin1String("deviceName"));
            QCOMPARE(row.current, current.value(row.field));
            QCOMPARE(row.next, next.value(row.field));
        }
    }

    // A monitor that never had a preferred uplink picks one itself: "Auto" is no change to it,
    // whichever side has none.
    void unsetUplinkIsAuto_data()
    {
        QTest::addColumn<QVariant>("before");
        QTest::addColumn<QVariant>("after");
        QTest::addColumn<bool>("listed");
        // A null QVariant stands for an uplink that was never set, while 0 is an explicit Auto.
        // The rows show that the review treats the two as equal but lists a step from either to a
        // definite uplink, or back.
        const QVariant none = QVariant::fromValue(nullptr);
        QTest::newRow("none to Auto") << none << QVariant(n64(0)) << false;
        QTest::newRow("none to Wi-Fi") << none << QVariant(n64(2)) << true;
        QTest::newRow("Ethernet to Auto") << QVariant(n64(1)) << QVariant(n64(0)) << true;
    }
    void unsetUplinkIsAuto()
    {
        QFETCH(QVariant, before);
        QFETCH(QVariant, after);
        QFETCH(bool, listed);
        SetupState current = monitorState();
        QVERIFY(current.setValue(QStringLiteral("preferredConnection"), before));
        SetupState next = current;
        QVERIFY(next.setValue(QStringLiteral("preferredConnection"), after));
        // The model and firmware take a preferred uplink and the monitor has Ethernet, so gating
        // can't hide the field. An empty review then means the two values count as the same.
        QCOMPARE(fieldsOf(reviewChanges(current, next, monitor("MV-520D", "2.2.2", true))),
                 listed ? QStringList{"preferredConnection"} : QStringList{});
    }

    void reviewShowsPasswordsOnlyAsChanged()
    {
        const ::Device device = monitor("MR-410", "2.2.2", true);
        SetupState current = monitorState();
        // Set before the copy, so both sides have the same broker and it doesn't appear as a
        // change of its own.
        current.brokerUri = QStringLiteral("b.example");
        SetupState next = current;
        QVERIFY(reviewChanges(current, next, device).empty());
        next.password = QStringLiteral("new-secret");
        next.mqttPassword = QStringLiteral("broker-secret");
        const auto rows = reviewChanges(current, next, device);
        QCOMPARE(fieldsOf(rows), (QStringList{"password", "mqttPassword"}));
        for (const ReviewRow &row : rows) {
            // A password row says that the value changed but holds neither the old nor the new
            // text. Both values are invalid variants, so a view that prints them has nothing to
            // reveal.
            QVERIFY(row.secret);
            QVERIFY(!row.current.isValid());
            QVERIFY(!row.next.isValid());
        }
    }

    void exportImportRoundTrip()
    {
        // Holds an unknown member at each level the reader goes through: top, values, numbering
        // and a single sequence. Each must survive a read, an edit and a write, or saving a
        // profile here would lose data that another version put there.
        const QByteArray file = R"({"schemaVersion": 1, "name": "Level 2", "vendorNote": {"by": "site office"},
            "values": {"ssid": "site", "modbusRate": 19200, "wifiDhcp": false, "preferredConnection": null,
                       "futureField": [1, 2]},
            "numbering": {"next": 4, "deviceName": "L2-{n:02}", "modbus": {"start": 10, "step": 1, "note": "x"},
                          "rooms": 12},
            "passwords": {"password": "wifi-secret"}})";
        auto read = Profile::fromText(file);
        QVERIFY(std::holds_alternative<Profile>(read));
        Profile p = std::get<Profile>(read);
        QCOMPARE(p.values.value("modbusRate"), QVariant(n64(19200)));
        // An explicit null is kept as a null value.
        QVERIFY(p.values.value("preferredConnection").isNull());
        QCOMPARE(p.numbering.next, 4);
        QCOMPARE(p.passwords.value("password").toString(), QStringLiteral("wifi-secret"));

        // Edits known fields after reading. The export has to combine these with the unknown
        // members from the original file, with the new values winning.
        p.name = QStringLiteral("Level 3");
        p.values.insert(QStringLiteral("ssid"), QStringLiteral("site-3"));
        const Json out = p.toJson(false);
        QVERIFY2(out["vendorNote"]["by"] == Json("site office"), out["vendorNote"]["by"].dump().c_str());
        QVERIFY2(out["values"]["futureField"] == Json::parse("[1,2]"), out["values"]["futureField"].dump().c_str());
        QVERIFY2(out["values"]["ssid"] == Json("site-3"), out["values"]["ssid"].dump().c_str());
        QVERIFY2(out["numbering"]["rooms"] == Json(12), out["numbering"]["rooms"].dump().c_str());
        QVERIFY2(out["numbering"]["modbus"]["note"] == Json("x"), out["numbering"]["modbus"]["note"].dump().c_str());
        QVERIFY2(out["name"] == Json("Level 3"), out["name"].dump().c_str());
        // Passwords leave the profile only when the caller asks for them with true. The text
        // search after this also catches a secret that ended up under some other member.
        QVERIFY(!out.contains("passwords"));
        QVERIFY(json::compact(out).find("wifi-secret") == std::string::npos);
        QVERIFY2(p.toJson(true)["passwords"]["password"] == Json("wifi-secret"),
                 p.toJson(true)["passwords"]["password"].dump().c_str());

        // Read back, it is the same profile.
        auto again = Profile::fromJson(out);
        QVERIFY(std::holds_alternative<Profile>(again));
        QCOMPARE(std::get<Profile>(again).values, p.values);
        QCOMPARE(std::get<Profile>(again).numbering, p.numbering);
    }

    void newerVersionIsReadOnly()
    {
        // The modbus value is a text, and "layers" is unknown to schema 1. A file with a higher
        // version is not checked field by field, because its members may have changed meaning.
        const QByteArray file = R"({"schemaVersion": 2, "name": "From the future",
            "values": {"modbus": "now a text"}, "layers": [{"a": 1}]})";
        auto read = Profile::fromText(file);
        QVERIFY(std::holds_alternative<Profile>(read));
        const Profile p = std::get<Profile>(read);
        QVERIFY(p.readOnly());
        QCOMPARE(p.name, QStringLiteral("From the future"));
        const Json out = p.toJson(false);
        // A read-only profile must be written back with the same content. The comparison is
        // between parsed JSON, so the spacing of the file doesn't matter.
        QVERIFY2(out == Json::parse(file.constData()), out.dump().c_str());
    }

    void badImportIsRefused_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<Problem::Kind>("kind");
        // The member is the dotted path of the offending entry, as in "numbering.modbus.start". It
        // is "(file)" when the file as a whole is at fault and empty when the text is not JSON at
        // all.
        QTest::addColumn<QString>("member");

        QTest::newRow("not JSON") << QByteArray("name: x") << Problem::Kind::NotJson << "";
        QTest::newRow("not an object") << QByteArray("[1]") << Problem::Kind::WrongType << "(file)";
        QTest::newRow("no version") << QByteArray(R"({"name":"a"})") << Problem::Kind::Missing << "schemaVersion";
        QTest::newRow("version as text") << QByteArray(R"({"schemaVersion":"1","name":"a"})")
                                         << Problem::Kind::WrongType << "schemaVersion";
        // A name of blanks alone counts as missing, not as a bad name.
        QTest::newRow("empty name") << QByteArray(R"({"schemaVersion":1,"name":"  "})") << Problem::Kind::Missing
                                    << "name";
        QTest::newRow("value of the wrong kind")
            << QByteArray(R"({"schemaVersion":1,"name":"a","values":{"wifiDhcp":1}})") << Problem::Kind::WrongType
            << "values.wifiDhcp";
        // The fraction must not be dropped: 1883.5 is refused instead of being read as 1883.
        QTest::newRow("real number for an integer")
            << QByteArray(R"({"schemaVersion":1,"name":"a","values":{"brokerPort":1883.5}})")
            << Problem::Kind::WrongType << "values.brokerPort";
        QTest::newRow("Modbus address out of range")
            << QByteArray(R"({"schemaVersion":1,"name":"a","values":{"modbus":300}})") << Problem::Kind::OutOfRange
            << "values.modbus";
        QTest::newRow("sequence start out of range")
            << QByteArray(R"({"schemaVersion":1,"name":"a","numbering":{"modbus":{"start":0,"step":1}}})")
            << Problem::Kind::OutOfRange << "numbering.modbus.start";
        QTest::newRow("zero step")
            << QByteArray(R"({"schemaVersion":1,"name":"a","numbering":{"bacnetId":{"start":5,"step":0}}})")
            << Problem::Kind::OutOfRange << "numbering.bacnetId.step";
        QTest::newRow("address that is not IPv4")
            << QByteArray(R"({"schemaVersion":1,"name":"a","numbering":{"wifiIp":{"start":"::1","step":1}}})")
            << Problem::Kind::OutOfRange << "numbering.wifiIp.start";
        QTest::newRow("next below 1") << QByteArray(R"({"schemaVersion":1,"name":"a","numbering":{"next":0}})")
                                      << Problem::Kind::OutOfRange << "numbering.next";
        QTest::newRow("password not a text")
            << QByteArray(R"({"schemaVersion":1,"name":"a","passwords":{"password":5}})") << Problem::Kind::WrongType
            << "passwords.password";
        // 2147483648 is one more than a signed 32-bit integer can hold. It has to be refused as
        // out of range and not wrap to a negative number.
        QTest::newRow("next beyond the last number")
            << QByteArray(R"({"schemaVersion":1,"name":"a","numbering":{"next":2147483648}})")
            << Problem::Kind::OutOfRange << "numbering.next";
        QTest::newRow("exhausted not a boolean")
            << QByteArray(R"({"schemaVersion":1,"name":"a","numbering":{"exhausted":1}})") << Problem::Kind::WrongType
            << "numbering.exhausted";
        // The doubled backslash leaves the escape for the JSON parser to decode. The resulting
        // name consists of characters that show nothing, so it would be a blank entry in a list.
        QTest::newRow("name of direction overrides")
            << QByteArray("{\"schemaVersion\":1,\"name\":\"\\u202e\\u202d\\u202e\"}") << Problem::Kind::BadName
            << "name";
        QTest::newRow("name of control characters")
            << QByteArray(R"({"schemaVersion":1,"name":"\u0001\u0007\u001b"})") << Problem::Kind::BadName << "name";
        QTest::newRow("name 10,000 characters long")
            << QByteArray(R"({"schemaVersion":1,"name":")" + QByteArray(10000, 'n') + R"("})") << Problem::Kind::BadName
            << "name";
        // 256 numbers plus the array that holds them make 257, one more than the limit. The
        // accepted counterpart, with 255 numbers, is in boundsStillRead_data().
        QTest::newRow("257 unknown members")
            << QByteArray(R"({"schemaVersion":1,"name":"a","x":[)" + unknownValues(256) + "]}")
            << Problem::Kind::TooManyUnknown << "(file)";
        // Neither part is over the limit alone: 201 under values and 101 under the sequence,
        // arrays included. Together they make 302, so the count has to run over the whole file and
        // not start again for each object.
        QTest::newRow("unknown members inside values and numbering")
            << QByteArray(R"({"schemaVersion":1,"name":"a","values":{"u":[)" + unknownValues(200) +
                          R"(]},"numbering":{"modbus":{"start":1,"step":1,"v":[)" + unknownValues(100) + "]}}}")
            << Problem::Kind::TooManyUnknown << "(file)";
        // The limit also holds for a newer schema, although its content is otherwise kept without
        // being checked.
        QTest::newRow("a later version's unknown members")
            << QByteArray(R"({"schemaVersion":2,"name":"a","values":[)" + unknownValues(300) + "]}")
            << Problem::Kind::TooManyUnknown << "(file)";
    }
    void badImportIsRefused()
    {
        QFETCH(QByteArray, file);
        QFETCH(Problem::Kind, kind);
        QFETCH(QString, member);
        const auto read = Profile::fromText(file);
        const auto *problem = std::get_if<Problem>(&read);
        QVERIFY(problem);
        QCOMPARE(problem->kind, kind);
        QCOMPARE(problem->member, member);
    }

    // Names and unknown members within the bounds still read; a later version keeps them.
    void boundsStillRead_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("name");
        QTest::newRow("255 unknown values")
            << QByteArray(R"({"schemaVersion":1,"name":"a","x":[)" + unknownValues(255) + "]}") << "a";
        QTest::newRow("100 characters") << QByteArray(R"({"schemaVersion":1,"name":")" + QByteArray(100, 'n') + R"("})")
                                        << QString(100, u'n');
        // A zero-width joiner is invisible, yet it is legitimate inside a name with visible
        // characters and must come back unchanged. Only names made up of nothing visible are
        // refused for such characters.
        QTest::newRow("Chinese name with a zero-width joiner inside")
            << QByteArray("{\"schemaVersion\":1,\"name\":\"\xe4\xbc\x9a\\u200d\xe8\xae\xae\"}")
            << QStringLiteral("\u4f1a\u200d\u8bae");
    }
    void boundsStillRead()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, name);
        const auto read = Profile::fromText(file);
        QVERIFY(std::holds_alternative<Profile>(read));
        QCOMPARE(std::get<Profile>(read).name, name);
    }

    // Writes near the end of the numbering: the counter never leaves the range the reader
    // takes, the last number marks the numbering exhausted, and the profile still reads and
    // lists.
    void counterAtTheEndOfItsRange_data()
    {
        QTest::addColumn<qint64>("next");
        QTest::addColumn<qint64>("written");
        QTest::addColumn<qint64>("after");
        QTest::addColumn<bool>("exhausted");
        // 2147483647 is the highest number the reader accepts. Writing 2147483646 moves the
        // counter to it, and that last number can still be used.
        QTest::newRow("one before the last") << n64(2147483646) << n64(2147483646) << n64(2147483647) << false;
        // After the last number the counter can't go up, so it stays and the exhausted flag is
        // set. Without the flag the last number would be handed out again and again.
        QTest::newRow("the last") << n64(2147483647) << n64(2147483647) << n64(2147483647) << true;
        // Writing number 5 again must not move the counter back or mark it exhausted, as the last
        // number has not been used yet.
        QTest::newRow("an earlier number again") << n64(2147483647) << n64(5) << n64(2147483647) << false;
    }
    void counterAtTheEndOfItsRange()
    {
        QFETCH(qint64, next);
        QFETCH(qint64, written);
        QFETCH(qint64, after);
        QFETCH(bool, exhausted);
        QTemporaryDir dir;
        BoxStore store(dir.path());
        ProfileStore profiles(store);
        const uint32_t id = profiles.add(numbered("L-{n}", std::nullopt, std::nullopt, std::nullopt, next));
        profiles.recordWrite(id, written);
        const auto e = profiles.get(id);
        QVERIFY(e);
        QCOMPARE(e->profile.numbering.next, after);
        QCOMPARE(e->profile.numbering.exhausted, exhausted);
        QCOMPARE(profiles.list().size(), size_t(1));
        const auto values = valuesForNext(e->profile);
        // Values for another monitor must be refused exactly when the numbering is exhausted. The
        // row with the counter at the last number but no flag still gets values.
        QCOMPARE(std::holds_alternative<Problem>(values), exhausted);
        if (exhausted) {
            QCOMPARE(std::get<Problem>(values).kind, Problem::Kind::Exhausted);
            // Once exhausted, nothing moves until the numbering is set again.
            profiles.recordWrite(id, 2147483647);
            QCOMPARE(profiles.get(id)->profile.numbering.next, 2147483647);
            Profile renumbered = e->profile;
            // Changes the JSON behind the profile, as an edited file would, and reads it again. A
            // lower counter without the flag makes the numbering usable again.
            renumbered.raw["numbering"]["next"] = 1;
            renumbered.raw["numbering"].erase("exhausted");
            const auto reread = Profile::fromJson(renumbered.raw);
            QVERIFY(std::holds_alternative<Profile>(reread));
            QVERIFY(!std::get<Profile>(reread).numbering.exhausted);
        }
    }

    // A stored profile that no longer reads is listed with its damage (and its name when the
    // text still shows one), never left out; get() gives none, and its name is free again.
    void damagedProfileIsListed_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("name");
        QTest::newRow("counter beyond the range")
            << R"({"schemaVersion":1,"name":"Level 3","numbering":{"next":2147483648}})"
            << "Level 3";
        QTest::newRow("not JSON") << "{\"schemaVersion\":1,\"name\":"
                                  << "";
        QTest::newRow("too many unknown members")
            << QString::fromLatin1(R"({"schemaVersion":1,"name":"Big","x":[)" + unknownValues(1000) + "]}") << "Big";
    }
    void damagedProfileIsListed()
    {
        QFETCH(QString, stored);
        QFETCH(QString, name);
        QTemporaryDir dir;
        BoxStore store(dir.path());
        ProfileStore profiles(store);
        const uint32_t good = profiles.add(numbered("L-{n}", std::nullopt, std::nullopt, std::nullopt, 1));
        // Writes straight into the box, past the checks that ProfileStore makes when adding,
        // because a damaged entry could not get in through add().
        store.box(QLatin1String(ProfileStore::kBox)).put(uint32_t(7), stored);
        const auto list = profiles.list();
        QCOMPARE(list.size(), size_t(2));
        const auto damaged = std::find_if(list.begin(), list.end(), [](const auto &e) { return e.id == 7; });
        // The entry reports its damage and still shows the name if the text parses as JSON. For
        // text that is cut off the name is empty.
        QVERIFY(damaged->damage);
        QCOMPARE(damaged->profile.name, name);
        QVERIFY(!profiles.get(7));
        QVERIFY(profiles.get(good));
        // A damaged entry must not block its name, or the user could not create a replacement
        // under it. Rows without a recoverable name skip this check.
        QVERIFY(name.isEmpty() || !profiles.nameTaken(name));
        // Read again from the cache, the same.
        const auto again = profiles.list();
        QCOMPARE(again.size(), size_t(2));
        // Removing by id needs no readable profile, so a damaged entry can still be cleared away.
        profiles.remove(7);
        QCOMPARE(profiles.list().size(), size_t(1));
    }

    // Files made to crash or stall the import, through the import's own path: the file read
    // within the limits, the profile stored and read back, then exported as the export writes
    // it. A refused file leaves the store as it was.
    void hostileFiles_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("refusedAs"); // a Problem::Kind, or -1 when the file is a profile
        QTest::addColumn<QString>("bound");

        // The column holds an int so that -1 can mean "accepted", which is not a value of the
        // enum. The expected kinds are converted to match.
        const auto kind = [](Problem::Kind k) { return int(k); };
        const json::ReadLimits &limits = json::kFileLimits;
        const QString depth = QString::number(limits.depth);
        // The file's object is the first level, so a member holds at most 63 more.
        QTest::newRow("unknown member 50,000 deep")
            << profileWith(nestedArrays(50000)) << kind(Problem::Kind::TooDeep) << depth;
        QTest::newRow("under values, 50,000 deep")
            << profileWith(nestedArrays(50000), "values") << kind(Problem::Kind::TooDeep) << depth;
        // 1,950,000 brackets each way make 3.9 MB, as large as the text in the next row, which is
        // refused for its size. Here the depth has to be what is reported.
        QTest::newRow("under values, 3.9 MB")
            << profileWith(nestedArrays(1950000), "values") << kind(Problem::Kind::TooDeep) << depth;
        QTest::newRow("3.9 MB of text") << profileWith('"' + QByteArray(3900000, 'x') + '"', "values")
                                        << kind(Problem::Kind::TooLarge) << QString::number(limits.bytes);
        // Blanks between values don't count towards the size limit but have an allowance of their
        // own, a multiple of it. This file goes past that allowance, while the next one has twice
        // the limit in line breaks and is accepted.
        QTest::newRow("layout beyond its allowance")
            << profileWith(QByteArray(limits.bytes * json::kLayoutAllowance, ' ') + "1")
            << kind(Problem::Kind::TooLarge) << QString::number(limits.bytes);
        QTest::newRow("laid out over 2 MB") << profileWith(QByteArray(2 * limits.bytes, '\n') + "1") << -1 << "";
        QTest::newRow("object chain 50,000 deep")
            << profileWith(nestedObjects(50000)) << kind(Problem::Kind::TooDeep) << depth;
        QTest::newRow("newer schema, 50,000 deep")
            << profileWith(nestedArrays(50000), "", 2) << kind(Problem::Kind::TooDeep) << depth;
        QTest::newRow("100,000 top-level members")
            << manyMembers(100000) << kind(Problem::Kind::TooManyValues) << QString::number(limits.objectMembers);
        // 99,999 repeats of "0," and a final 0 make 100,000 elements in a single array. This
        // reaches the limit on values, where the row before reached the one on members of an
        // object.
        QTest::newRow("100,000 array elements") << profileWith('[' + QByteArray("0,").repeated(99999) + "0]")
                                                << kind(Problem::Kind::TooManyValues) << QString::number(limits.values);
        // The file's object is level 1 and the 63 arrays bring it to 64, the deepest allowed. The
        // next row has one array more and must fail, so the two rows pin the limit from both
        // sides.
        QTest::newRow("64 levels in all") << profileWith(nestedArrays(limits.depth - 1)) << -1 << "";
        QTest::newRow("65 levels in all")
            << profileWith(nestedArrays(limits.depth)) << kind(Problem::Kind::TooDeep) << depth;
        QTest::newRow("newer schema, 64 levels") << profileWith(nestedArrays(limits.depth - 1), "", 2) << -1 << "";
        // Within the reader's bounds a file still keeps no more unknown values than a profile
        // may hold: the same files are refused for those.
        const QString unknownBound = QString::number(kMaxUnknownValues);
        // 62 outer arrays, the inner one and the file's object make 64 levels, so the depth is
        // accepted. The 19,001 numbers also pass the reader's limits, and only the profile's own
        // bound on unknown values stops them.
        QTest::newRow("19,000 values at the deepest level")
            << profileWith(nestedArrays(limits.depth - 2, QByteArray("[0") + QByteArray(",0").repeated(19000) + ']'))
            << kind(Problem::Kind::TooManyUnknown) << unknownBound;
        QTest::newRow("4,990 members") << manyMembers(4990) << kind(Problem::Kind::TooManyUnknown) << unknownBound;
        // The most an accepted file can make its indented export grow: every value it may hold
        // at the deepest level it may hold them (the arrays count as values too).
        QTest::newRow("values at the deepest level")
            << profileWith(
                   nestedArrays(limits.depth - 2,
                                QByteArray("[0") + QByteArray(",0").repeated(kMaxUnknownValues - limits.depth) + ']'))
            << -1 << "";
        QTest::newRow("members of the widest object") << manyMembers(kMaxUnknownValues) << -1 << "";
        QTest::newRow("one member more") << manyMembers(kMaxUnknownValues + 1) << kind(Problem::Kind::TooManyUnknown)
                                         << unknownBound;
    }
    void hostileFiles()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, refusedAs);
        QFETCH(QString, bound);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("hostile.json"));
        {
            // The block closes the file, so its content is written out before the import opens it.
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            QCOMPARE(out.write(file), file.size());
        }
        QElapsedTimer clock;
        clock.start();
        const auto read = readProfileFile(path);
        // An empty optional would mean the file gave no result at all. A refusal is a result and
        // comes as a Problem inside the optional.
        QVERIFY(read);
        const qint64 readMs = clock.elapsed();
        // Nested or oversized input must be turned down quickly, not just correctly. The limit is
        // 2 seconds, scaled by kSlowdown.
        QVERIFY2(readMs < 2000 * kSlowdown, qPrintable(QString::number(readMs)));

        BoxStore store(dir.filePath(QStringLiteral("store")));
        ProfileStore profiles(store);
        if (const auto *problem = std::get_if<Problem>(&*read)) {
            QCOMPARE(int(problem->kind), refusedAs);
            QCOMPARE(problem->range, bound);
            QVERIFY(profiles.list().empty());
            return;
        }
        // Reaching this point means the file was accepted, so a row that expected a refusal fails
        // here.
        QCOMPARE(refusedAs, -1);
        const uint32_t id = profiles.add(std::get<Profile>(*read));
        const auto stored = profiles.get(id);
        QVERIFY(stored);
        QCOMPARE(stored->profile.name, std::get<Profile>(*read).name);
        const std::string exported = stored->profile.toJson(true).dump(2);
        // Within the file's size and, per value it may hold, a line indented at the deepest level.
        const json::ReadLimits &limits = json::kFileLimits;
        // Allows each value its own line with two blanks per level and 32 characters more. At 64
        // levels that is 2 * 64 + 32 = 160 bytes per value, on top of the size of the file itself.
        const size_t most = limits.bytes + limits.values * (2 * size_t(limits.depth) + 32);
        QVERIFY2(exported.size() <= most, qPrintable(QString::number(exported.size())));
        // And the export is a file that imports again.
        QVERIFY(std::holds_alternative<Profile>(Profile::fromText(QByteArray::fromStdString(exported))));
    }

    void storeKeepsNoPasswordAndCountsWrites()
    {
        QTemporaryDir dir;
        // A text that appears nowhere else, so finding it in the box file can only mean that the
        // password was stored.
        const QString secret = QStringLiteral("never-in-the-box");
        uint32_t id = 0;
        {
            // The inner block destroys both stores at its end. The checks below then see what
            // reached the disk and not what was still in memory.
            BoxStore store(dir.path());
            ProfileStore profiles(store);
            Profile p = numbered("L-{n}", Sequence{10, 1}, std::nullopt, std::nullopt, 1);
            p.passwords.insert(QStringLiteral("password"), secret);
            id = profiles.add(p);
            // Records just the names of the passwords that are kept, not their values.
            profiles.setKeptPasswords(id, {QStringLiteral("password")});
            // Names are compared without regard to case or surrounding blanks. Passing the
            // profile's own id leaves it out of the comparison, so saving it under its current
            // name is no clash.
            QVERIFY(profiles.nameTaken(QStringLiteral(" level 2 ")));
            QVERIFY(!profiles.nameTaken(QStringLiteral("Level 2"), id));
            profiles.recordWrite(id, 1);
            profiles.recordWrite(id, 1); // the same monitor number again does not skip one
            QCOMPARE(profiles.get(id)->profile.numbering.next, 2);
            // Reviewing is on by default. It is switched off here so that the reopened store can
            // show that the setting was saved.
            QVERIFY(profiles.reviewEnabled());
            profiles.setReviewEnabled(false);
        }
        QFile file(dir.filePath(QStringLiteral("profiles.box")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(!bytes.contains(secret.toUtf8()));
        // Not even an empty passwords member may be written.
        QVERIFY(!bytes.contains(QStringLiteral("passwords").toUtf8()));
        file.close();

        // Opens the same directory again with new objects, so everything checked from here on was
        // read from the file.
        BoxStore store(dir.path());
        ProfileStore profiles(store);
        const auto e = profiles.get(id);
        QVERIFY(e);
        QCOMPARE(e->profile.name, QStringLiteral("Level 2"));
        QCOMPARE(e->keptPasswords, QStringList{QStringLiteral("password")});
        QVERIFY(e->profile.passwords.isEmpty());
        QVERIFY(!profiles.reviewEnabled());
        profiles.remove(id);
        QVERIFY(profiles.list().empty());
    }

    // The cases take the secret store as an argument, and this test runs them against one in
    // memory. The final size of 0 checks that no entry is left behind, so a case has to remove all
    // it adds.
    void passwordsKeepToTheirBox()
    {
        MemorySecretStore secrets;
        profile_secret_cases::twoBoxesSameNumber(secrets);
        QCOMPARE(secrets.size(), 0);
    }
    void olderKeysAreMovedOrForgotten()
    {
        MemorySecretStore secrets;
        profile_secret_cases::olderKeys(secrets);
        QCOMPARE(secrets.size(), 0);
    }
};

// Runs the tests with a core application only, so no display is needed. The moc file is included
// below because a Q_OBJECT class defined in a source file needs its generated code in the same
// file.
QTEST_GUILESS_MAIN(TestProfiles)
#include "test_profiles.moc"
