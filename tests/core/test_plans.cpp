/*
 * Follows an installation plan from CSV bytes to the as-built table. readCsv and importPlan turn
 * the bytes into rows and refusals, match picks the row for a monitor, editRow repeats the
 * import's checks on one row, PlanStore keeps plans in a box file, and asBuiltCsv writes the
 * outcome. The helpers above the test class build networks, rows, monitors and a sample plan, and
 * flatten refusals into short strings so that the data tables can state them in full. The last
 * test checks that a commissioning record keeps the plan row it came from and that records without
 * one still read.
 */
#include "history/commissioning.h"
#include "plans/as_built.h"
#include "plans/plan_store.h"
#include "test_support.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace plans;
using Reason = Refusal::Reason;

namespace {

// The profile of the tests: a Wi-Fi subnet 10.0.0.0/24 behind gateway 10.0.0.1, an Ethernet
// submask without an address or gateway, project "Tower".
Network towerNetwork()
{
    return Network::ofProfile({{"project", "Tower"},
                               {"wifiSubmask", "255.255.255.0"},
                               {"wifiGateway", "10.0.0.1"},
                               {"ethernetSubmask", "255.255.0.0"}});
}

// Runs both steps of an import, reading the table and then checking its rows. A problem with the
// file as a whole ends the program, as these tests expect none; refused rows come back inside the
// Import for the caller to compare. Without a second argument the commissioning record is left out
// of the checks.
Import imported(const QByteArray &csv, const RecordClashes &record = {}, const Network &network = towerNetwork())
{
    const auto table = readCsv(csv);
    if (const auto *p = std::get_if<FileProblem>(&table))
        qFatal("the table does not read: %d", int(p->kind));
    const auto result = importPlan(std::get<CsvTable>(table), network, record);
    if (const auto *p = std::get_if<FileProblem>(&result))
        qFatal("the plan does not import: %d", int(p->kind));
    return std::get<Import>(result);
}

// Gives the reason a file is refused as a whole, whether readCsv finds it (a quote left open) or
// importPlan does. A file that is accepted gives -1, which equals no expected kind, so the
// comparison in refusesBadFiles fails.
FileProblem::Kind problemOf(const QByteArray &csv)
{
    const auto table = readCsv(csv);
    if (const auto *p = std::get_if<FileProblem>(&table))
        return p->kind;
    const auto result = importPlan(std::get<CsvTable>(table), towerNetwork(), {});
    if (const auto *p = std::get_if<FileProblem>(&result))
        return p->kind;
    return FileProblem::Kind(-1);
}

// Writes a refusal as row, column, reason and detail, as in "2 modbus_address OutOfRange 1-255". A
// refusal of the whole row has an empty column, which leaves two spaces: "2  TooManyFields 6".
QString refusalText(const Refusal &r)
{
    // Indexed by the value of Refusal::Reason, so the names have to stand in the order of that
    // enum. A reason added in the middle of the enum needs its name at the same place here, or the
    // expected texts of the tables stop matching.
    static const char *names[] = {"Required",    "BadName",       "OutOfRange", "NotNumber", "InvalidIp", "NoSubnet",
                                  "NotInSubnet", "HostAddress",   "InvalidMac", "TooManyFields", "InPlan", "InRecord"};
    QString s = QStringLiteral("%1 %2 %3").arg(r.row).arg(r.column, QLatin1String(names[int(r.reason)]));
    if (!r.detail.isEmpty())
        s += u' ' + r.detail;
    return s;
}

QStringList refusalTexts(const std::vector<Refusal> &refusals)
{
    QStringList out;
    for (const Refusal &r : refusals)
        out << refusalText(r);
    return out;
}

::Device monitor(const QString &udid, const QString &mac, const QString &ethernetMac = {}, const QString &sn = {})
{
    ::Device d;
    d.dudid = udid;
    d.dmodel = QStringLiteral("MR-410");
    // Without a serial of its own each monitor gets one made from its udid, so that two test
    // monitors are not taken for the same one by serial.
    d.dsn = sn.isEmpty() ? QStringLiteral("SN-") + udid : sn;
    d.dmac = mac;
    if (!ethernetMac.isEmpty())
        d.dethmac = ethernetMac;
    return d;
}

// Builds a plan row that has only what match looks at: the status, the MAC and the serial that
// reserve it, and the monitor it was written to.
Row row(int number, const QString &name, const QString &mac = {}, const QString &serial = {},
        Status status = Status::Pending)
{
    Row r;
    r.row = number;
    r.name = name;
    r.mac = mac;
    r.serial = serial;
    r.status = status;
    // The monitor's udid is made from the row's name, so the row "Written" belongs to
    // "udid-Written"; matchesMonitors uses that udid for a monitor that comes back.
    if (status == Status::Written)
        r.written = Written{QDateTime(QDate(2026, 5, 1), QTime(9, 0), Qt::UTC), QStringLiteral("udid-") + name};
    return r;
}

QString field(const Json &row, const char *name)
{
    // at() throws when the column is missing, so a heading that asBuiltCsv no longer writes ends
    // the test and does not pass as an empty value.
    return json::toQString(row.at(name).get<std::string>());
}

struct Store {
    // Declared before store, so it is destroyed after it: the boxes are closed before their folder
    // is removed.
    QTemporaryDir dir;
    std::unique_ptr<BoxStore> store;
    Store() { reopen(); }
    // Opens the same folder again, as a restart of the tool would, so that what is read afterwards
    // comes from the file.
    void reopen()
    {
        // The old store has to go first; assigning the new one directly would open the folder
        // while the old store still had it open.
        store.reset();
        store = std::make_unique<BoxStore>(dir.path());
        PlanStore::init(*store);
    }
    QString boxPath() const { return dir.filePath(QStringLiteral("plans.box")); }
};

// Two rows, numbered 2 and 3, with values that lie in towerNetwork and do not clash. Only the
// first names a monitor, by its MAC, and the second has a separator inside a quoted field. No id
// is set, as PlanStore::add gives it.
Plan samplePlan()
{
    Import in = imported("name;modbus_address;bacnet_instance;wifi_ip;mac;room type\n"
                         "Level 2 - Room 204;12;1204;10.0.0.24;A1:B2:C3:D4:E5:F6;office\n"
                         "Level 2 - Room 205;13;1205;10.0.0.25;;\"meeting; large\"\n");
    Plan plan = in.plan;
    plan.name = QStringLiteral("tower.csv");
    plan.profileId = 3;
    plan.profileName = QStringLiteral("Level 2");
    plan.importedAt = QDateTime(QDate(2026, 5, 1), QTime(8, 0), Qt::UTC);
    return plan;
}

} // namespace

class TestPlans : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A plan as spreadsheets save it: either separator, with or without the byte-order
    // mark, CR LF, quoted fields (doubled quotes, separators and line breaks inside), the
    // header in any order and case; other columns kept; empty rows skipped; rows numbered
    // as the spreadsheet numbers them.
    void readsGoodPlans_data()
    {
        QTest::addColumn<QByteArray>("csv");
        // The first data row has doubled quotes in its name and a separator and a line break
        // inside its last field. Four empty fields in the second row check that a missing value
        // stays missing.
        const QByteArray semicolons = "Serial;NAME;Modbus_Address;bacnet_instance;Wifi_IP;ethernet_ip;Room type\r\n"
                                      "SN-1;\"Level 2 - Room \"\"204\"\"\";12;1204;10.0.0.24;;\"office;\r\nnorth\"\r\n"
                                      ";;;;;;\r\n"
                                      "SN-2;Level 2 - Room 205;;;;;\r\n";
        QByteArray commas = semicolons;
        commas.replace("office;", "office,");
        commas.replace(';', ',');
        // The replacement of all semicolons turned the one inside the quoted field into a comma
        // too. This gives it back, because readsGoodPlans expects the same value with either
        // separator.
        commas.replace("office,", "office;");
        QTest::newRow("semicolons, CR LF") << semicolons;
        QTest::newRow("semicolons, BOM") << QByteArray("\xEF\xBB\xBF") + semicolons;
        QTest::newRow("commas, line feeds") << QByteArray(commas).replace("\r\n", "\n");
        QTest::newRow("commas, BOM, CR LF") << QByteArray("\xEF\xBB\xBF") + commas;
    }
    void readsGoodPlans()
    {
        QFETCH(QByteArray, csv);
        const Import in = imported(csv);
        QCOMPARE(refusalTexts(in.refusals), QStringList());
        QCOMPARE(in.plan.extraColumns, QStringList{"Room type"});
        QCOMPARE(in.plan.rows.size(), size_t(2));
        const Row &a = in.plan.rows[0];
        // The header is row 1. The line break inside this row's quoted field does not add to the
        // count, or the next row would be 5 and not 4.
        QCOMPARE(a.row, 2);
        QCOMPARE(a.name, QStringLiteral("Level 2 - Room \"204\""));
        QCOMPARE(a.modbus, std::optional<int64_t>(12));
        QCOMPARE(a.bacnetId, std::optional<int64_t>(1204));
        QCOMPARE(a.wifiIp, QStringLiteral("10.0.0.24"));
        QCOMPARE(a.serial, QStringLiteral("SN-1"));
        QCOMPARE(a.extra.size(), 1); // the line break inside as the file has it
        QCOMPARE(a.extra[0], csv.contains("\r\n") ? QStringLiteral("office;\r\nnorth") : QStringLiteral("office;\nnorth"));
        const Row &b = in.plan.rows[1];
        QCOMPARE(b.row, 4); // the empty row 3 counts
        // An empty cell is no value at all, not 0, which would be out of range.
        QCOMPARE(b.modbus, std::nullopt);
        // The row has no project column to read, so it takes the project of the profile.
        QCOMPARE(projectOf(b, towerNetwork()), QStringLiteral("Tower"));
        QCOMPARE(rowLabel(a), QStringLiteral("Row 2: Level 2 - Room \"204\""));
    }

    // Files that are no plan get one reason and nothing of them is kept.
    void refusesBadFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("kind");
        using K = FileProblem::Kind;
        // The length is given because the literal holds NUL bytes: without it the array would end
        // at the first one, after 4 bytes of the 10.
        QTest::newRow("spreadsheet's own format") << QByteArray("PK\x03\x04\0\0name", 10) << int(K::NotText);
        QTest::newRow("UTF-16") << QByteArray("\xFF\xFEn\0a\0m\0e\0", 10) << int(K::NotText);
        QTest::newRow("Latin-1") << QByteArray("name\nCaf\xE9\n") << int(K::NotUtf8);
        // A byte-order mark and a line break count as nothing: the file is empty although it has 5
        // bytes.
        QTest::newRow("empty") << QByteArray("\xEF\xBB\xBF\r\n") << int(K::Empty);
        QTest::newRow("no name column") << QByteArray("room;modbus_address\nA;1\n") << int(K::NoNameColumn);
        // Headings are compared without regard to case, so name and Name are one column given
        // twice.
        QTest::newRow("a column twice") << QByteArray("name;Name\nA;B\n") << int(K::DuplicateColumn);
        QTest::newRow("quote never closed") << QByteArray("name\n\"Room 1\nRoom 2\n") << int(K::OpenQuote);
    }
    void refusesBadFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, kind);
        QCOMPARE(int(problemOf(bytes)), kind);
    }

    // A file beyond the bounds is refused without reading it all: a large one by its size
    // before a byte is read, a long one at the first row past the bound.
    void refusesFilesBeyondTheBounds()
    {
        QTemporaryDir dir;
        const QString large = dir.filePath(QStringLiteral("large.csv"));
        {
            // The inner block closes the file before readCsvFile opens it.
            QFile f(large);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("name\n");
            QVERIFY(f.resize(50 * 1024 * 1024)); // 50 MB, sparse
        }
        QElapsedTimer timer;
        timer.start();
        auto result = readCsvFile(large);
        QVERIFY(std::holds_alternative<FileProblem>(result));
        QCOMPARE(std::get<FileProblem>(result).kind, FileProblem::Kind::TooLarge);
        // The time is the evidence that the size is checked first: reading and splitting 50 MB
        // would be expected to take longer than 100 ms.
        QVERIFY2(timer.elapsed() < 100, qPrintable(QString::number(timer.elapsed())));

        QByteArray rows = "name\n";
        for (int i = 0; i < 100000; ++i)
            rows += "Room " + QByteArray::number(i) + '\n';
        result = readCsv(rows);
        QVERIFY(std::holds_alternative<FileProblem>(result));
        QCOMPARE(std::get<FileProblem>(result).kind, FileProblem::Kind::TooManyRows);
        // The header is row 1, so the last row allowed is kMaxRows + 1 and the first one past the
        // bound is kMaxRows + 2. The row number also shows that the reading stopped there and did
        // not go on to the end of the 100000.
        QCOMPARE(std::get<FileProblem>(result).row, kMaxRows + 2);

        const auto missing = readCsvFile(dir.filePath(QStringLiteral("none.csv")));
        QCOMPARE(std::get<FileProblem>(missing).kind, FileProblem::Kind::CannotOpen);
        QVERIFY(!std::get<FileProblem>(missing).reason.isEmpty());
    }

    // Every refused row is named with its row number, column and reason; the good rows are
    // kept. The editor's ranges, IPv4 addresses in the profile's subnet.
    void refusesBadRows_data()
    {
        QTest::addColumn<QByteArray>("line"); // name;modbus_address;bacnet_instance;wifi_ip;ethernet_ip;mac
        QTest::addColumn<QStringList>("refused");
        // 4194303 is the highest instance accepted, one below the refused value further down. The
        // MAC has only 6 digits, which is enough as the suffix of a whole one.
        QTest::newRow("good") << QByteArray("Room;1;4194303;10.0.0.2;;a1b2c3") << QStringList();
        // The name is a single space: spaces alone count as no name.
        QTest::newRow("no name") << QByteArray(" ;1;;;;") << QStringList{"2 name Required"};
        QTest::newRow("control character in the name") << QByteArray("\"Ro\nom\";1;;;;")
                                                       << QStringList{"2 name BadName"};
        QTest::newRow("Modbus 0") << QByteArray("Room;0;;;;") << QStringList{"2 modbus_address OutOfRange 1-255"};
        QTest::newRow("Modbus 256") << QByteArray("Room;256;;;;") << QStringList{"2 modbus_address OutOfRange 1-255"};
        QTest::newRow("Modbus not a number") << QByteArray("Room;12a;;;;")
                                             << QStringList{"2 modbus_address NotNumber"};
        // 012 is refused as no number, where a plain conversion would quietly make it 12.
        QTest::newRow("Modbus with a leading zero") << QByteArray("Room;012;;;;")
                                                    << QStringList{"2 modbus_address NotNumber"};
        QTest::newRow("BACnet beyond its range")
            << QByteArray("Room;;4194304;;;") << QStringList{"2 bacnet_instance OutOfRange 1-4194303"};
        QTest::newRow("address not IPv4") << QByteArray("Room;;;10.0.0.256;;") << QStringList{"2 wifi_ip InvalidIp"};
        QTest::newRow("IPv6 address") << QByteArray("Room;;;fe80::1;;") << QStringList{"2 wifi_ip InvalidIp"};
        QTest::newRow("outside the subnet")
            << QByteArray("Room;;;10.0.1.2;;") << QStringList{"2 wifi_ip NotInSubnet 10.0.0.0/24"};
        QTest::newRow("broadcast address") << QByteArray("Room;;;10.0.0.255;;") << QStringList{"2 wifi_ip HostAddress"};
        QTest::newRow("the gateway") << QByteArray("Room;;;10.0.0.1;;") << QStringList{"2 wifi_ip HostAddress"};
        // refusesBadRows looks for this tag by its first words, "no submask", and clears the
        // Ethernet submask for it; a new tag has to be changed there too.
        QTest::newRow("no submask for Ethernet") << QByteArray("Room;;;;10.0.0.9;")
                                                 << QStringList{"2 ethernet_ip NoSubnet"};
        // The profile has an Ethernet submask but no address or gateway, so there is no subnet to
        // compare with, and an address from any network is accepted.
        QTest::newRow("Ethernet's subnet is the submask's alone") << QByteArray("Room;;;;172.16.3.9;") << QStringList();
        QTest::newRow("MAC of 5 bytes") << QByteArray("Room;;;;;A1:B2:C3:D4:E5") << QStringList{"2 mac InvalidMac"};
        QTest::newRow("MAC not hex") << QByteArray("Room;;;;;A1B2G3") << QStringList{"2 mac InvalidMac"};
        QTest::newRow("more fields than the header")
            << QByteArray("Room;;;;;;extra") << QStringList{"2  TooManyFields 6"};
        // Eight fields under 6 columns, but the two extra ones are empty. They are ignored, as
        // they lose nothing.
        QTest::newRow("trailing empty fields") << QByteArray("Room;;;;;;;") << QStringList();
        // The checks do not stop at the first refusal. The empty Ethernet address between the two
        // bad values gives no reason, since the column may be left blank.
        QTest::newRow("every reason of a row, in column order")
            << QByteArray(";0;0;x;;y")
            << QStringList{"2 name Required", "2 modbus_address OutOfRange 1-255",
                           "2 bacnet_instance OutOfRange 1-4194303", "2 wifi_ip InvalidIp", "2 mac InvalidMac"};
    }
    void refusesBadRows()
    {
        QFETCH(QByteArray, line);
        QFETCH(QStringList, refused);
        Network network = towerNetwork();
        if (QByteArray(QTest::currentDataTag()).startsWith("no submask"))
            network.ethernetSubmask.clear();
        // A good row follows the one under test in each case, so that the checks below show the
        // import going on after a refusal.
        const Import in = imported("name;modbus_address;bacnet_instance;wifi_ip;ethernet_ip;mac\n" + line +
                                       "\nLast;;;;;\n",
                                   {}, network);
        QCOMPARE(refusalTexts(in.refusals), refused);
        // Counts rows and not reasons: the row with five reasons still counts as 1.
        QCOMPARE(in.refusedRows, refused.isEmpty() ? 0 : 1);
        QCOMPARE(in.plan.rows.size(), size_t(refused.isEmpty() ? 2 : 1));
        QCOMPARE(in.plan.rows.back().name, QStringLiteral("Last"));
    }

    // The same Modbus address or BACnet instance in one project, the same static address
    // anywhere, the same MAC or serial twice: the later row is refused, naming the earlier
    // one; a value the commissioning record gives another monitor is refused, naming it.
    void refusesClashes_data()
    {
        QTest::addColumn<QByteArray>("rows"); // name;project;modbus_address;bacnet_instance;wifi_ip;ethernet_ip;mac;serial
        QTest::addColumn<QStringList>("refused");
        // A leaves its project blank and so belongs to Tower, the profile's project; it clashes
        // with B, which names Tower itself.
        QTest::newRow("Modbus in one project")
            << QByteArray("A;;12;;;;;\nB;Tower;12;;;;;") << QStringList{"3 modbus_address InPlan 2"};
        QTest::newRow("Modbus in two projects") << QByteArray("A;;12;;;;;\nB;Annex;12;;;;;") << QStringList();
        QTest::newRow("BACnet") << QByteArray("A;;;7;;;;\nB;;;7;;;;") << QStringList{"3 bacnet_instance InPlan 2"};
        // Both address columns share one set of addresses, and unlike Modbus addresses these are
        // compared across projects.
        QTest::newRow("Wi-Fi address as another's Ethernet address, across projects")
            << QByteArray("A;Annex;;;10.0.0.7;;;\nB;;;;;10.0.0.7;;")
            << QStringList{"3 ethernet_ip InPlan 2"};
        // Row 2 is refused for its MAC, so its Modbus address 12 stays free. Row 3 takes it, and
        // row 4 is then refused against row 3 and not row 2.
        QTest::newRow("a refused row claims nothing")
            << QByteArray("A;;12;;;;zz;\nB;;12;;;;;\nC;;12;;;;;")
            << QStringList{"2 mac InvalidMac", "4 modbus_address InPlan 3"};
        QTest::newRow("MAC twice, written two ways")
            << QByteArray("A;;;;;;a1-b2-c3-d4-e5-f6;\nB;;;;;;A1B2C3D4E5F6;") << QStringList{"3 mac InPlan 2"};
        // d4e5f6 is the end of the MAC in row 2 and could mean the same monitor, so it clashes.
        // The case below has the two the other way round, since the check must not depend on which
        // comes first.
        QTest::newRow("suffix of an earlier whole MAC")
            << QByteArray("A;;;;;;A1:B2:C3:D4:E5:F6;\nB;;;;;;d4e5f6;") << QStringList{"3 mac InPlan 2"};
        QTest::newRow("whole MAC ending in an earlier suffix")
            << QByteArray("A;;;;;;D4E5F6;\nB;;;;;;A1:B2:C3:D4:E5:F6;") << QStringList{"3 mac InPlan 2"};
        QTest::newRow("serial twice, in another case")
            << QByteArray("A;;;;;;;sn-1\nB;;;;;;;SN-1") << QStringList{"3 serial InPlan 2"};
        QTest::newRow("the record's Modbus, same project")
            << QByteArray("A;;40;;;;;") << QStringList{"2 modbus_address InRecord Old 40"};
        QTest::newRow("the record's Modbus, another project") << QByteArray("A;Annex;40;;;;;") << QStringList();
        QTest::newRow("the record's static address")
            << QByteArray("A;Annex;;;10.0.0.40;;;") << QStringList{"2 wifi_ip InRecord Old 40"};
    }
    void refusesClashes()
    {
        QFETCH(QByteArray, rows);
        QFETCH(QStringList, refused);
        // Stands in for the commissioning record with one monitor, old-40, in project Tower, with
        // Modbus address 40, BACnet instance 4000 and a static Wi-Fi address.
        commissioning::Index index;
        index.put(QStringLiteral("old-40"), QStringLiteral("Old 40"), QStringLiteral("Tower"), {},
                  commissioning::SiteValues{40, 4000, QStringLiteral("10.0.0.40"), {}, {}});
        // The import asks the record through this function and does not know the index itself. The
        // lambda holds index by reference, which is sound because index lives until the test
        // function returns.
        const RecordClashes record = [&](const QString &udid, const QString &project,
                                         const commissioning::SiteValues &values) {
            return index.clashes(udid, {}, project, values);
        };
        const Import in = imported("name;project;modbus_address;bacnet_instance;wifi_ip;ethernet_ip;mac;serial\n" +
                                       rows + '\n',
                                   record);
        QCOMPARE(refusalTexts(in.refusals), refused);
        // The refusal carries the other monitor twice: detail has its name for the reader, other
        // its udid for finding it.
        if (!in.refusals.empty() && in.refusals[0].reason == Reason::InRecord)
            QCOMPARE(in.refusals[0].other, QStringLiteral("old-40"));
    }

    // The row a monitor gets: the one naming it by MAC (whole, Wi-Fi or Ethernet, or the
    // access point's suffix) or serial, whatever its place; else the first row neither done
    // nor naming a monitor. A monitor written from the plan keeps its row.
    void matchesMonitors_data()
    {
        QTest::addColumn<QString>("udid");
        QTest::addColumn<QString>("mac");
        QTest::addColumn<QString>("ethernetMac");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<int>("kind");
        // A position in plan.rows counted from 0, not a spreadsheet row number: index 3 is the row
        // numbered 5.
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("byIdentity");
        using K = Match::Kind;
        const QString none;
        // The monitor reports its MAC in lower case with colons and the plan has 0A0B0C0D0E01;
        // both have to be brought to one form before they are compared.
        QTest::newRow("whole Wi-Fi MAC") << "m1" << "0a:0b:0c:0d:0e:01" << none << none << int(K::Row) << 3 << true;
        QTest::newRow("whole Ethernet MAC")
            << "m1" << "0a:0b:0c:0d:0e:99" << "0A:0B:0C:0D:0E:01" << none << int(K::Row) << 3 << true;
        // The plan row has only 123456, the last 6 digits of this MAC.
        QTest::newRow("access point suffix") << "m2" << "ff:ff:ff:12:34:56" << none << none << int(K::Row) << 4 << true;
        QTest::newRow("serial") << "m3" << "ff:ff:ff:00:00:01" << none << "sn-77" << int(K::Row) << 5 << true;
        // Index 0 is written and index 1 skipped, so index 2 is the first free row. Nothing names
        // this monitor, so byIdentity is false.
        QTest::newRow("plan order, past done and reserved rows")
            << "m4" << "ff:ff:ff:00:00:02" << none << none << int(K::Row) << 2 << false;
        // Recognised by the udid stored when the row was written, although its MAC appears nowhere
        // in the plan.
        QTest::newRow("written from the plan") << "udid-Written" << "ff:ff:ff:00:00:03" << none << none
                                               << int(K::AlreadyWritten) << 0 << false;
        // The row names this monitor but was skipped. The answer is Skipped with that row, not the
        // next free row, which would give the monitor values meant for another room.
        QTest::newRow("named by a skipped row")
            << "m5" << "0a:0b:0c:0d:0e:02" << none << none << int(K::Skipped) << 6 << true;
        // The MAC is that of the row "Taken", whose stored udid is udid-Taken and not m6. The row
        // is not handed out a second time.
        QTest::newRow("named by a row written to another monitor")
            << "m6" << "0a:0b:0c:0d:0e:03" << none << none << int(K::Taken) << 7 << true;
    }
    void matchesMonitors()
    {
        QFETCH(QString, udid);
        QFETCH(QString, mac);
        QFETCH(QString, ethernetMac);
        QFETCH(QString, serial);
        QFETCH(int, kind);
        QFETCH(int, index);
        QFETCH(bool, byIdentity);
        Plan plan;
        // The order matters, as the table refers to these rows by index: two that are done, one
        // free, three reserved by a MAC, a suffix or a serial, then a skipped and a written row
        // that also name a monitor.
        plan.rows = {row(2, QStringLiteral("Written"), {}, {}, Status::Written),
                     row(3, QStringLiteral("Skipped"), {}, {}, Status::Skipped),
                     row(4, QStringLiteral("Next")),
                     row(5, QStringLiteral("By MAC"), QStringLiteral("0A0B0C0D0E01")),
                     row(6, QStringLiteral("By suffix"), QStringLiteral("123456")),
                     row(7, QStringLiteral("By serial"), {}, QStringLiteral("SN-77")),
                     row(8, QStringLiteral("Skipped by MAC"), QStringLiteral("0A0B0C0D0E02"), {}, Status::Skipped),
                     row(9, QStringLiteral("Taken"), QStringLiteral("0A0B0C0D0E03"), {}, Status::Written)};
        const Match m = match(plan, monitor(udid, mac, ethernetMac, serial));
        QCOMPARE(int(m.kind), kind);
        QCOMPARE(int(m.index), index);
        QCOMPARE(m.byIdentity, byIdentity);

        // Once every free row is done, a monitor no row names gets none.
        for (Row &r : plan.rows) {
            // A row that names a monitor is left as it is. Three of those are still pending, and
            // the check below shows that they stay reserved and are not given to a monitor they do
            // not name.
            if (r.mac.isEmpty() && r.serial.isEmpty() && r.status == Status::Pending)
                r.status = Status::Skipped;
        }
        QCOMPARE(match(plan, monitor(QStringLiteral("late"), QStringLiteral("ff:ff:ff:ff:ff:ff"))).kind,
                 Match::Kind::None);
    }

    // Editing a row runs the import's checks against the other rows and the record; the
    // monitor written from the row is no clash with itself, and an edit keeps the row's
    // status and what was written.
    void editsRows_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("modbus");
        QTest::addColumn<QString>("wifiIp");
        QTest::addColumn<QStringList>("refused");
        // The row written has its values in the record too, under its monitor.
        QTest::newRow("into another row's Modbus")
            << 1 << "12" << ""
            << QStringList{"3 modbus_address InPlan 2", "3 modbus_address InRecord Level 2 - Room 204"};
        QTest::newRow("into another row's address")
            << 1 << "" << "10.0.0.24" << QStringList{"3 wifi_ip InPlan 2", "3 wifi_ip InRecord Level 2 - Room 204"};
        QTest::newRow("into the record's Modbus") << 1 << "40" << "" << QStringList{"3 modbus_address InRecord Old 40"};
        QTest::newRow("into a bad value") << 1 << "300" << "" << QStringList{"3 modbus_address OutOfRange 1-255"};
        // The values are in the record under m-204, the monitor this row was written to. They are
        // no clash only because the check leaves that monitor out.
        QTest::newRow("a written row keeps its own values") << 0 << "12" << "10.0.0.24" << QStringList();
        QTest::newRow("a free value") << 1 << "14" << "10.0.0.26" << QStringList();
    }
    void editsRows()
    {
        QFETCH(int, index);
        QFETCH(QString, modbus);
        QFETCH(QString, wifiIp);
        QFETCH(QStringList, refused);
        Plan plan = samplePlan();
        plan.rows[0].status = Status::Written;
        plan.rows[0].written = Written{QDateTime::currentDateTimeUtc(), QStringLiteral("m-204")};
        commissioning::Index index2;
        index2.put(QStringLiteral("m-204"), QStringLiteral("Level 2 - Room 204"), QStringLiteral("Tower"), {},
                   commissioning::SiteValues{12, 1204, QStringLiteral("10.0.0.24"), {}, {}});
        index2.put(QStringLiteral("old-40"), QStringLiteral("Old 40"), QStringLiteral("Tower"), {},
                   commissioning::SiteValues{40, {}, {}, {}, {}});
        // The udid tells the index which monitor's entry to pass over. For a row that was written
        // it has to be that row's monitor, or saving the row unchanged would be refused.
        const RecordClashes record = [&](const QString &udid, const QString &project,
                                         const commissioning::SiteValues &values) {
            return index2.clashes(udid, {}, project, values);
        };
        // Starts from the row's present text, so the fields the table does not mention go through
        // the checks as they are. An empty string in the table clears that value.
        RowText text = textOf(plan.rows[size_t(index)]);
        text.modbus = modbus;
        text.wifiIp = wifiIp;
        const auto result = editRow(plan, size_t(index), text, towerNetwork(), record);
        if (refused.isEmpty()) {
            QVERIFY(std::holds_alternative<Row>(result));
            const Row &edited = std::get<Row>(result);
            // Status, written and extra are not part of what the user edits, so they have to be
            // carried over from the old row.
            QCOMPARE(edited.status, plan.rows[size_t(index)].status);
            QCOMPARE(edited.written, plan.rows[size_t(index)].written);
            QCOMPARE(edited.extra, plan.rows[size_t(index)].extra);
            QCOMPARE(edited.wifiIp, wifiIp);
        } else {
            QVERIFY(std::holds_alternative<std::vector<Refusal>>(result));
            QCOMPARE(refusalTexts(std::get<std::vector<Refusal>>(result)), refused);
        }
    }

    // The plans box keeps plans whole across a restart; a row's status is written alone; a
    // damaged tail loses only the frame it damaged and the box takes writes again.
    void storeKeepsPlans_data()
    {
        QTest::addColumn<int>("cut");
        QTest::addColumn<QByteArray>("junk");
        QTest::addColumn<bool>("rowUpdateKept");
        QTest::newRow("reopened") << 0 << QByteArray() << true;
        // The status update is the last frame in the file, so cutting 5 bytes damages that one
        // alone: both plans are still there, and row 3 reads as it did before the update.
        QTest::newRow("last frame cut short") << 5 << QByteArray() << false;
        QTest::newRow("junk after the last frame") << 0 << QByteArray("\x30\x00\x00\x00junk", 8) << true;
    }
    void storeKeepsPlans()
    {
        QFETCH(int, cut);
        QFETCH(QByteArray, junk);
        QFETCH(bool, rowUpdateKept);
        Store s;
        Plan first = samplePlan();
        Plan second = samplePlan();
        second.name = QStringLiteral("annex.csv");
        // A day later than the first, which puts the second plan at the top of the list.
        second.importedAt = first.importedAt.addDays(1);
        {
            PlanStore store(*s.store);
            // add also sets the id in the plan it is given; putRow, get and remove below use
            // first.id and second.id.
            QCOMPARE(store.add(first), 1u);
            QCOMPARE(store.add(second), 2u);
            Row written = first.rows[1];
            written.status = Status::Written;
            written.written = Written{QDateTime(QDate(2026, 5, 2), QTime(10, 0), Qt::UTC),
                                      QStringLiteral("udid-1"),
                                      QStringLiteral("MR-410"),
                                      QStringLiteral("SN1"),
                                      QStringLiteral("2.2.2"),
                                      QStringLiteral("A1:B2:C3:D4:E5:F6"),
                                      {},
                                      QStringLiteral("Level 2 - Room 205"),
                                      QStringLiteral("Tower"),
                                      commissioning::SiteValues{13, 1205, QStringLiteral("10.0.0.25"), {}, {}}};
            // The 1 is the position in the plan, here the row numbered 3. This has to be the last
            // write before the file is damaged, as the cut row depends on it.
            store.putRow(first.id, 1, written);
            // Keeps in first what the file should hold: the written row, or the row as it was
            // added if the cut destroys the update.
            first.rows[1] = rowUpdateKept ? written : first.rows[1];
        }
        // Closes the boxes before the file is changed behind their back; s.reopen() then reads it
        // as a fresh start would.
        s.store.reset();
        QFile f(s.boxPath());
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.resize(f.size() - cut));
        f.seek(f.size());
        f.write(junk);
        f.close();
        s.reopen();
        PlanStore store(*s.store);
        const auto headings = store.list();
        QCOMPARE(headings.size(), size_t(2));
        QCOMPARE(headings[0].name, QStringLiteral("annex.csv")); // newest first
        QCOMPARE(headings[1].rows, 2);
        const auto read = store.get(first.id);
        QVERIFY(read);
        QCOMPARE(read->rows, first.rows);
        QCOMPARE(*read, first);
        // Removing and adding after the damage shows that new frames are written where they can be
        // read again.
        store.remove(second.id);
        QCOMPARE(store.list().size(), size_t(1));
        QVERIFY(!store.get(second.id));
        // Ids are not given again.
        Plan third = samplePlan();
        // Plan 2 has just been removed, and still the new plan gets 3. A used id would let a
        // commissioning record that names plan 2 point to another plan.
        QCOMPARE(store.add(third), 3u);
        // Writing a row of a plan that is gone throws; it does not bring the plan back or pass
        // silently.
        QVERIFY_THROWS_EXCEPTION(Failure, store.putRow(second.id, 0, first.rows[0]));
    }

    // The as-built, read back by Python's csv module: one row per plan row with the plan's
    // values, what was sent and to which monitor; fields quoted where they need it, and a
    // value that a spreadsheet would run as a formula made plain text.
    void asBuiltReadsBack()
    {
        Plan plan = samplePlan();
        // Begins with an equals sign, which makes a spreadsheet treat the cell as a formula, and
        // holds quotes that have to be doubled in the file.
        plan.rows[0].name = QStringLiteral("=HYPERLINK(\"x\")");
        plan.rows[0].status = Status::Written;
        // The name sent differs from the plan's and has a separator in it, so the check can tell
        // the sent_ columns from the planned ones and sees the quoting work.
        plan.rows[0].written = Written{QDateTime(QDate(2026, 5, 2), QTime(10, 0), Qt::UTC),
                                       QStringLiteral("udid-1"),
                                       QStringLiteral("MR-410"),
                                       QStringLiteral("SN1"),
                                       QStringLiteral("2.2.2"),
                                       QStringLiteral("A1:B2:C3:D4:E5:F6"),
                                       QStringLiteral("A1:B2:C3:D4:E5:F7"),
                                       QStringLiteral("Room; 204"),
                                       QStringLiteral("Tower"),
                                       commissioning::SiteValues{12, 1204, QStringLiteral("10.0.0.24"), {},
                                                                 QStringLiteral("wifi")}};
        plan.rows[1].status = Status::Failed;
        plan.rows[1].failure = QStringLiteral("The monitor did not answer");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("as_built.csv"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(asBuiltCsv(plan, towerNetwork()));
        f.close();
        QProcess python;
        // The reader is a separate implementation, so a quoting mistake shared by asBuiltCsv and
        // readCsv would still show. utf-8-sig drops a leading byte-order mark, which would
        // otherwise become part of the first heading, and newline='' leaves line breaks to the csv
        // module.
        python.start(QStringLiteral("python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import csv, json, sys\n"
                                     "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                                     "    print(json.dumps(list(csv.DictReader(f, delimiter=';'))))\n"),
                      path});
        QVERIFY(python.waitForFinished(20000));
        QCOMPARE(python.exitCode(), 0);
        const Json rows = Json::parse(python.readAllStandardOutput().toStdString());
        QCOMPARE(rows.size(), size_t(2));
        const Json &a = rows[0];
        QCOMPARE(field(a, "row"), QStringLiteral("2"));
        QCOMPARE(field(a, "status"), QStringLiteral("written"));
        // An apostrophe in front makes the cell plain text. The name in the plan itself stays
        // without it.
        QCOMPARE(field(a, "name"), QStringLiteral("'=HYPERLINK(\"x\")"));
        QCOMPARE(field(a, "project"), QStringLiteral("Tower"));
        QCOMPARE(field(a, "modbus_address"), QStringLiteral("12"));
        // This is the plan's own MAC, in the form the import gives it, without separators. The
        // ethernet_mac below comes from the monitor and keeps its colons.
        QCOMPARE(field(a, "mac"), QStringLiteral("A1B2C3D4E5F6"));
        // A column the import does not know comes back under its own heading.
        QCOMPARE(field(a, "room type"), QStringLiteral("office"));
        QCOMPARE(field(a, "sent_name"), QStringLiteral("Room; 204"));
        QCOMPARE(field(a, "sent_modbus_address"), QStringLiteral("12"));
        QCOMPARE(field(a, "sent_wifi_ip"), QStringLiteral("10.0.0.24"));
        QCOMPARE(field(a, "udid"), QStringLiteral("udid-1"));
        QCOMPARE(field(a, "monitor_serial"), QStringLiteral("SN1"));
        QCOMPARE(field(a, "ethernet_mac"), QStringLiteral("A1:B2:C3:D4:E5:F7"));
        QCOMPARE(field(a, "firmware"), QStringLiteral("2.2.2"));
        QCOMPARE(field(a, "written_at"), QStringLiteral("2026-05-02T10:00:00Z"));
        const Json &b = rows[1];
        QCOMPARE(field(b, "status"), QStringLiteral("failed"));
        QCOMPARE(field(b, "room type"), QStringLiteral("meeting; large"));
        // No monitor was written, so its columns are blank but still present; the reason stands
        // under failure.
        QCOMPARE(field(b, "udid"), QStringLiteral(""));
        QCOMPARE(field(b, "failure"), QStringLiteral("The monitor did not answer"));
        // The date and time go into the name down to the minute: 2 May 2026, 10:03 becomes
        // 20260502_1003.
        QCOMPARE(asBuiltFileName(plan, QDateTime(QDate(2026, 5, 2), QTime(10, 3))),
                 QStringLiteral("as_built_tower_20260502_1003.csv"));
    }

    // A plan imported from a shared site's folder goes by the name it has on the computer that
    // shared it, and sharing it again writes the same file; other names stay as they are.
    void planNameOfItsFile_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("name");
        QTest::newRow("shared plan") << "tower-c.plan.csv" << "tower-c.csv";
        // Only the .PLAN part is taken out; the rest keeps its case.
        QTest::newRow("shared plan, upper case") << "Tower C.PLAN.CSV" << "Tower C.CSV";
        QTest::newRow("plain plan") << "tower-c.csv" << "tower-c.csv";
        QTest::newRow("plan in its name only") << "tower.plan-b.csv" << "tower.plan-b.csv";
        // Taking .plan out here would leave a file name that is only an extension, so the name
        // stays whole.
        QTest::newRow("no name before the extension") << ".plan.csv" << ".plan.csv";
        QTest::newRow("another extension") << "tower.plan.txt" << "tower.plan.txt";
    }
    void planNameOfItsFile()
    {
        QFETCH(QString, file);
        QFETCH(QString, name);
        QCOMPARE(planNameOfFile(file), name);
        Plan plan;
        plan.name = planNameOfFile(file);
        // ".plan.csv" is 9 characters, so a longer name has something before the extension. The
        // comparison ignores case because the case of the part taken out is not kept: "Tower
        // C.CSV" no longer tells that it was .PLAN.
        if (file.endsWith(QLatin1String(".plan.csv"), Qt::CaseInsensitive) && file.size() > 9)
            QCOMPARE(sharedPlanFileName(plan).toLower(), file.toLower());
    }

    // The commissioning record keeps the plan and row a write came from; a record written
    // before (without those fields) reads as before, with none.
    void recordKeepsPlanRow()
    {
        // The record as the tool wrote it before plans: the same fields without the last two.
        class EarlierAdapter : public commissioning::RecordAdapter
        {
        public:
            void write(BoxWriter &out, const std::any &value) const override
            {
                // The record is appended to whatever the writer already holds, so its first byte
                // has to be remembered before it is written.
                const qsizetype start = out.bytes().size();
                commissioning::RecordAdapter::write(out, value);
                // Drop the two last fields: number byte, then a number (type byte, 8 bytes).
                out.bytes().chop(2 * (2 + 8));
                // The first byte of a record is its number of fields. It goes down by 2 to fit the
                // 20 bytes removed, or a reader would look for two fields that are not there. This
                // holds as long as planId and planRow are the last two fields written.
                out.bytes()[start] = char(uint8_t(out.bytes()[start]) - 2);
            }
        };
        QTemporaryDir dir;
        ::Device d = monitor(QStringLiteral("u1"), QStringLiteral("A1:B2:C3:D4:E5:F6"));
        commissioning::Record r = commissioning::recordOf(d, QStringLiteral("Tower"), QStringLiteral("Room"), {}, {},
                                                         Json::object(), QDateTime::currentDateTime());
        r.planId = 4;
        r.planRow = 14;
        {
            // Each block closes its store before the next one opens the folder. This one registers
            // the earlier adapter and opens the box itself, where commissioning::init would set up
            // the present one.
            BoxStore store(dir.path());
            store.registerAdapter(std::make_unique<EarlierAdapter>());
            store.openBox(QLatin1String(commissioning::kBox));
            commissioning::save(store, r);
        }
        {
            BoxStore store(dir.path());
            commissioning::init(store);
            const auto earlier = commissioning::get(store, QStringLiteral("u1"));
            QVERIFY(earlier);
            // A field the record lacks reads as 0, which stands for no plan.
            QCOMPARE(earlier->planId, 0);
            QCOMPARE(earlier->planRow, 0);
            commissioning::Record same = r;
            same.planId = same.planRow = 0;
            QCOMPARE(*earlier, same);
            commissioning::save(store, r);
        }
        // A third opening, so that the record saved with both fields is read from the file and not
        // from what the last store had in memory.
        BoxStore store(dir.path());
        commissioning::init(store);
        QCOMPARE(*commissioning::get(store, QStringLiteral("u1")), r);
    }
};

QTEST_GUILESS_MAIN(TestPlans)
#include "test_plans.moc"
