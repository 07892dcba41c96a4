#include "db/box_codec.h"
#include "db/settings.h"
#include "history/site_share.h"
#include "plans/plan.h"
#include "util/failure.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace site;

namespace {

// Three computers of one team, by installation id.
const QString kA = QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
const QString kB = QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
const QString kC = QStringLiteral("cccccccccccccccccccccccccccccccc");

QString nameOf(const QString &computer)
{
    return computer == kA ? QStringLiteral("laptop-anna") : computer == kB ? QStringLiteral("laptop-ben")
                                                                           : QStringLiteral("laptop-chloe");
}

struct Write {
    QString computer;
    QString udid;
    int64_t bacnet = 0;
    int64_t row = 0; // of plan "Tower B"; 0 for none
    int minute = 0;  // when, so that the order is known
    bool claim = false;
};

Entry entryOf(const Write &w)
{
    Entry e;
    e.kind = w.claim ? Entry::Kind::Claim : Entry::Kind::Write;
    e.computerName = nameOf(w.computer);
    e.at = QDateTime(QDate(2026, 5, 6), QTime(9, w.minute), Qt::UTC);
    if (w.row > 0) {
        e.plan = QStringLiteral("Tower B.plan.csv");
        e.row = w.row;
    }
    if (!w.claim) {
        commissioning::Record r;
        r.writtenAt = e.at;
        r.udid = w.udid;
        r.model = QStringLiteral("MR-410");
        r.sn = QStringLiteral("SN-") + w.udid;
        r.project = QStringLiteral("default");
        r.name = QStringLiteral("Room ") + w.udid;
        r.config = QStringLiteral("{\"dmodbus\":0}");
        if (w.bacnet)
            r.site.bacnetId = w.bacnet;
        r.planRow = w.row;
        e.record = r;
    }
    return e;
}

void writeAll(const QString &folder, const std::vector<Write> &writes)
{
    for (const QString &computer : {kA, kB, kC}) {
        std::unique_ptr<OwnFile> own;
        for (const Write &w : writes) {
            if (w.computer != computer)
                continue;
            if (!own)
                own = std::make_unique<OwnFile>(folder, computer, nameOf(computer));
            own->append(entryOf(w));
        }
    }
}

QString fileOf(const QString &folder, const QString &computer)
{
    return QDir(folder).filePath(fileNameOf(computer));
}

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void putBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// "kind value first-monitor@first-computer second-monitor@second-computer", one per conflict.
QStringList conflictsOf(const Snapshot &s)
{
    static const char *kinds[] = {"row", "claim", "modbus", "bacnet", "ip", "claimwritten"};
    QStringList out;
    for (const Conflict &c : s.conflicts) {
        const QString value = c.value.isEmpty() ? QString::number(c.row) : c.value;
        out << QStringLiteral("%1 %2 %3@%4 %5@%6")
                   .arg(QLatin1String(kinds[int(c.kind)]), value, c.first.udid, c.first.computerName, c.second.udid,
                        c.second.computerName);
    }
    return out;
}

} // namespace

Q_DECLARE_METATYPE(std::vector<Write>)

class TestSiteFolder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void names_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("computer");
        QTest::newRow("a computer's file") << kA + QStringLiteral(".brvsite") << kA;
        QTest::newRow("upper-case id") << kA.toUpper() + QStringLiteral(".brvsite") << QString();
        QTest::newRow("short id") << QStringLiteral("abc.brvsite") << QString();
        QTest::newRow("a synchroniser's conflict copy")
            << kA + QStringLiteral(".sync-conflict-20260506-101010-XYZ.brvsite") << QString();
        QTest::newRow("a plan") << QStringLiteral("Tower B.plan.csv") << QString();
        QTest::newRow("a temporary copy") << QStringLiteral(".syncthing.") + kA + QStringLiteral(".brvsite.tmp")
                                          << QString();
    }
    void names()
    {
        QFETCH(QString, file);
        QFETCH(QString, computer);
        QCOMPARE(computerOfFile(file).value_or(QString()), computer);
    }

    // The union of two and three computers' files, and what each must show as a conflict.
    void unionOfComputers_data()
    {
        QTest::addColumn<std::vector<Write>>("writes");
        QTest::addColumn<int>("monitors");
        QTest::addColumn<QStringList>("conflicts");
        QTest::newRow("two computers, no conflict")
            << std::vector<Write>{{kA, "m1", 1001, 1, 1}, {kA, "m2", 1002, 2, 2}, {kB, "m3", 1003, 3, 3}} << 3
            << QStringList();
        QTest::newRow("two computers write one value")
            << std::vector<Write>{{kA, "m1", 1001, 1, 1}, {kB, "m3", 1001, 3, 2}} << 2
            << QStringList{"bacnet 1001 m1@laptop-anna m3@laptop-ben"};
        QTest::newRow("one row written by two computers")
            << std::vector<Write>{{kA, "m1", 1001, 4, 1}, {kB, "m3", 1003, 4, 2}} << 2
            << QStringList{"row 4 m1@laptop-anna m3@laptop-ben"};
        QTest::newRow("two claims of one row")
            << std::vector<Write>{{kA, {}, 0, 7, 1, true}, {kB, {}, 0, 7, 2, true}, {kC, {}, 0, 8, 3, true}} << 0
            << QStringList{"claim 7 @laptop-anna @laptop-ben"};
        QTest::newRow("a claim made twice by one computer")
            << std::vector<Write>{{kA, {}, 0, 7, 1, true}, {kA, {}, 0, 7, 2, true}} << 0 << QStringList();
        QTest::newRow("three computers, a value and a row")
            << std::vector<Write>{{kA, "m1", 1001, 1, 1}, {kB, "m2", 1002, 2, 2}, {kC, "m3", 1001, 2, 3}} << 3
            << QStringList{"row 2 m2@laptop-ben m3@laptop-chloe", "bacnet 1001 m1@laptop-anna m3@laptop-chloe"};
        QTest::newRow("a row taken by one computer, written by another")
            << std::vector<Write>{{kA, {}, 0, 7, 1, true}, {kB, "m3", 1003, 7, 2}} << 1
            << QStringList{"claimwritten 7 @laptop-anna m3@laptop-ben"};
        QTest::newRow("a row written, then taken by another computer")
            << std::vector<Write>{{kB, "m3", 1003, 7, 1}, {kA, {}, 0, 7, 2, true}} << 1
            << QStringList{"claimwritten 7 @laptop-anna m3@laptop-ben"};
        QTest::newRow("a row taken and written by one computer")
            << std::vector<Write>{{kA, {}, 0, 7, 1, true}, {kA, "m1", 1001, 7, 2}} << 1 << QStringList();
        QTest::newRow("the computer that took the row wrote it too")
            << std::vector<Write>{{kA, {}, 0, 7, 1, true}, {kA, "m1", 1001, 7, 2}, {kB, "m3", 1003, 7, 3}} << 2
            << QStringList{"row 7 m1@laptop-anna m3@laptop-ben"};
        QTest::newRow("the other computer wrote the row twice: told once")
            << std::vector<Write>{{kA, {}, 0, 7, 1, true}, {kB, "m3", 1003, 7, 2}, {kB, "m4", 1004, 7, 3}} << 2
            << QStringList{"claimwritten 7 @laptop-anna m3@laptop-ben"};
        QTest::newRow("taken by two, written by a third")
            << std::vector<Write>{{kA, {}, 0, 7, 1, true}, {kB, {}, 0, 7, 2, true}, {kC, "m3", 1003, 7, 3}} << 1
            << QStringList{"claim 7 @laptop-anna @laptop-ben", "claimwritten 7 @laptop-anna m3@laptop-chloe"};
        QTest::newRow("a row taken by one computer, another written by another")
            << std::vector<Write>{{kA, {}, 0, 7, 1, true}, {kB, "m3", 1003, 8, 2}} << 1 << QStringList();
        QTest::newRow("a monitor written again by another computer")
            << std::vector<Write>{{kA, "m1", 1001, 1, 1}, {kB, "m1", 1005, 1, 2}, {kC, "m3", 1001, 3, 3}} << 2
            << QStringList();
    }
    void unionOfComputers()
    {
        QFETCH(std::vector<Write>, writes);
        QFETCH(int, monitors);
        QFETCH(QStringList, conflicts);
        QTemporaryDir dir;
        writeAll(dir.path(), writes);
        const Snapshot s = readFolder(dir.path());
        QCOMPARE(int(s.monitors()), monitors);
        QCOMPARE(conflictsOf(s), conflicts);
    }

    // The check before a write sees what the other computers wrote, and names the computer.
    void clashesNameTheComputer()
    {
        QTemporaryDir dir;
        writeAll(dir.path(), {{kA, "m1", 1001, 1, 1}, {kA, "m2", 1002, 2, 2}, {kB, "m3", 1003, 3, 3}});
        const Snapshot s = readFolder(dir.path());
        commissioning::SiteValues values;
        values.bacnetId = 1002;
        const auto clashes = s.clashes(QStringLiteral("m4"), {}, QStringLiteral("default"), values);
        QCOMPARE(clashes.size(), size_t(1));
        QCOMPARE(clashes[0].udid, QStringLiteral("m2"));
        QCOMPARE(clashes[0].name, QStringLiteral("Room m2"));
        QCOMPARE(clashes[0].computer, QStringLiteral("laptop-anna"));
        // The monitor itself, written again, is no clash.
        QVERIFY(s.clashes(QStringLiteral("m2"), {}, QStringLiteral("default"), values).empty());
        const RowSite *row = s.row(QStringLiteral("Tower B.plan.csv"), 3);
        QVERIFY(row && row->written);
        QCOMPARE(row->written->computer, kB);
        QCOMPARE(row->written->record->udid, QStringLiteral("m3"));
        QVERIFY(!s.row(QStringLiteral("Tower B.plan.csv"), 9));
    }

    // The plan as this computer (A) sees it in a shared site: for the as-built, the rows the
    // team wrote; for a fill, also the rows taken by another computer or assigned by the
    // plan's technician column to another technician, set aside.
    void planWithTheTeam_data()
    {
        QTest::addColumn<bool>("forFill");
        QTest::addColumn<QString>("statuses"); // row:status[:udid] of rows 2 to 7
        QTest::newRow("as-built") << false << "2:pending 3:written:m3 4:pending 5:pending 6:pending 7:written:m1";
        QTest::newRow("fill") << true << "2:pending 3:written:m3 4:skipped 5:pending 6:skipped 7:written:m1";
    }
    void planWithTheTeam()
    {
        QFETCH(bool, forFill);
        QFETCH(QString, statuses);
        QTemporaryDir dir;
        // B wrote row 3 and took row 4; A took row 5 and wrote row 7, which its own plan
        // already shows written.
        writeAll(dir.path(), {{kB, "m3", 1003, 3, 1}, {kB, {}, 0, 4, 2, true}, {kA, {}, 0, 5, 3, true},
                              {kA, "m1", 1001, 7, 4}});
        const Snapshot s = readFolder(dir.path());
        plans::Plan plan;
        plan.name = QStringLiteral("Tower B.csv");
        plan.extraColumns = {QStringLiteral("Technician")};
        for (int row = 2; row <= 7; ++row) {
            plans::Row r;
            r.row = row;
            r.name = QStringLiteral("Room %1").arg(row);
            r.extra = {row == 6 ? QStringLiteral("laptop-ben") : row == 5 ? QStringLiteral("LAPTOP-ANNA") : QString()};
            if (row == 7) {
                r.status = plans::Status::Written;
                r.written = plans::Written{};
                r.written->udid = QStringLiteral("m1");
            }
            plan.rows.push_back(r);
        }
        // Who holds each row, as the site run names it for a monitor it leaves to the team.
        QStringList holders;
        for (const plans::Row &r : plan.rows)
            holders << heldBy(plan, r, s, kA, nameOf(kA));
        QCOMPARE(holders, (QStringList{{}, "laptop-ben", "laptop-ben", {}, "laptop-ben", {}}));
        if (forFill)
            keepOwnRows(plan, s, kA, nameOf(kA));
        else
            withTeamWrites(plan, s, kA);
        QStringList got;
        for (const plans::Row &r : plan.rows)
            got << QStringLiteral("%1:%2").arg(r.row).arg(QLatin1String(plans::statusName(r.status))) +
                       (r.written ? u':' + r.written->udid : QString());
        QCOMPARE(got.join(u' '), statuses);
        QCOMPARE(technicianOf(plan, plan.rows[4]), QStringLiteral("laptop-ben"));
    }

    // A row written on another computer is handed over (the as-built) with that monitor's
    // model, firmware and addresses, which the union's quick read leaves out.
    void teamRowHandedOverWhole()
    {
        QTemporaryDir dir;
        Entry e = entryOf({kB, "m3", 1003, 3, 1});
        e.record->firmware = QStringLiteral("2.2.2");
        e.record->wifiMac = QStringLiteral("0a:0b:0c:00:00:03");
        e.record->ethernetMac = QStringLiteral("0a:0b:0c:00:01:03");
        OwnFile(dir.path(), kB, nameOf(kB)).append(e);
        const Snapshot s = readFolder(dir.path());
        plans::Plan plan;
        plan.name = QStringLiteral("Tower B.csv");
        plans::Row r;
        r.row = 3;
        plan.rows.push_back(r);
        plans::Plan quick = plan;
        QCOMPARE(withTeamWrites(quick, s, kA), 1);
        QVERIFY(quick.rows[0].written->wifiMac.isEmpty()); // what the union holds
        const auto whole = teamWrites(dir.path(), kA);
        QCOMPARE(withTeamWrites(plan, s, kA, &whole), 1);
        const plans::Written &w = *plan.rows[0].written;
        QCOMPARE(w.udid, QStringLiteral("m3"));
        QCOMPARE(w.model, QStringLiteral("MR-410"));
        QCOMPARE(w.firmware, QStringLiteral("2.2.2"));
        QCOMPARE(w.wifiMac, QStringLiteral("0a:0b:0c:00:00:03"));
        QCOMPARE(w.ethernetMac, QStringLiteral("0a:0b:0c:00:01:03"));
        QCOMPARE(w.site.bacnetId, std::optional<int64_t>(1003));
    }

    // The rows left for this computer (A) of a plan whose row 3 is pending and row 2 is what
    // the case makes of it: what the team did with row 2, and the technician it is assigned to.
    void rowsLeftForThisComputer_data()
    {
        QTest::addColumn<std::vector<Write>>("writes");
        QTest::addColumn<QString>("technician"); // row 2's
        QTest::addColumn<bool>("shared");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("team");
        const std::vector<Write> none;
        QTest::newRow("not shared, a colleague's write ignored")
            << std::vector<Write>{{kB, "m2", 1002, 2, 1}} << "laptop-ben" << false << 2 << 0;
        QTest::newRow("shared, nobody touched it") << none << "" << true << 2 << 0;
        QTest::newRow("written on another computer") << std::vector<Write>{{kB, "m2", 1002, 2, 1}} << "" << true << 1
                                                     << 1;
        QTest::newRow("written here") << std::vector<Write>{{kA, "m2", 1002, 2, 1}} << "" << true << 2 << 0;
        QTest::newRow("taken by another computer") << std::vector<Write>{{kB, {}, 0, 2, 1, true}} << "" << true << 1
                                                   << 1;
        QTest::newRow("taken here") << std::vector<Write>{{kA, {}, 0, 2, 1, true}} << "" << true << 2 << 0;
        QTest::newRow("taken here and by another") << std::vector<Write>{{kA, {}, 0, 2, 1, true}, {kB, {}, 0, 2, 2, true}}
                                                   << "" << true << 2 << 0;
        QTest::newRow("assigned to another technician") << none << "laptop-ben" << true << 1 << 1;
        QTest::newRow("assigned to this one") << none << "Laptop-Anna" << true << 2 << 0;
        QTest::newRow("a write from no plan") << std::vector<Write>{{kB, "m2", 1002, 0, 1}} << "" << true << 2
                                                    << 0;
    }
    void rowsLeftForThisComputer()
    {
        QFETCH(std::vector<Write>, writes);
        QFETCH(QString, technician);
        QFETCH(bool, shared);
        QFETCH(int, left);
        QFETCH(int, team);
        QTemporaryDir dir;
        writeAll(dir.path(), writes);
        const Snapshot s = readFolder(dir.path());
        plans::Plan plan;
        plan.name = QStringLiteral("Tower B.csv");
        plan.extraColumns = {QStringLiteral("technician")};
        for (int row = 2; row <= 4; ++row) {
            plans::Row r;
            r.row = row;
            r.name = QStringLiteral("Room %1").arg(row);
            r.extra = {row == 2 ? technician : QString()};
            r.status = row == 2 ? plans::Status::Failed : row == 3 ? plans::Status::Pending : plans::Status::Skipped;
            plan.rows.push_back(r);
        }
        int held = -1;
        QCOMPARE(rowsLeft(plan, shared ? &s : nullptr, kA, nameOf(kA), &held), left);
        QCOMPARE(held, team);
        // The plan given is a copy: what it held stays.
        QCOMPARE(plan.rows[0].status, plans::Status::Failed);
    }

    // What the report takes from the team: each monitor's latest write on the other computers,
    // read whole; this computer's own file and the claims are left out.
    void teamWritesForTheReport()
    {
        QTemporaryDir dir;
        writeAll(dir.path(), {{kA, "m1", 1001, 1, 1},
                              {kB, "m1", 1011, 1, 2},
                              {kB, "m2", 1002, 2, 3},
                              {kC, "m2", 1012, 2, 4},
                              {kB, "m3", 1003, 3, 6},
                              {kC, "m3", 1013, 3, 5},
                              {kA, "m4", 1004, 4, 7},
                              {kC, {}, 0, 5, 8, true}});
        const auto team = teamWrites(dir.path(), kA);
        QStringList got;
        for (const QString &udid : QStringList{"m1", "m2", "m3", "m4"}) {
            if (team.contains(udid))
                got << udid + u':' + QString::number(team.value(udid).site.bacnetId.value_or(0));
        }
        QCOMPARE(got, (QStringList{"m1:1011", "m2:1012", "m3:1003"}));
        // The model the union's read leaves out is there; the configuration's text is not kept.
        QCOMPARE(team.value(QStringLiteral("m2")).model, QStringLiteral("MR-410"));
        QCOMPARE(team.value(QStringLiteral("m2")).config, QString());
        // A cancelled read stops before the first file.
        QVERIFY(teamWrites(dir.path(), kA, [] { return true; }).isEmpty());
    }

    // A file as the synchroniser leaves it in the folder: whatever its state, every other
    // computer's file still reads, and a file is read again whole once it is whole.
    void filesInTransit_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("monitorsThen");
        QTest::addColumn<int>("monitorsAfter"); // once B's whole file is back
        QTest::newRow("cut in the middle of its last frame") << "truncate" << 3 << 4;
        QTest::newRow("cut in the middle of its length") << "truncate-length" << 3 << 4;
        QTest::newRow("last frame's bytes damaged") << "damage" << 3 << 4;
        QTest::newRow("deleted") << "delete" << 2 << 4;
        QTest::newRow("empty") << "empty" << 2 << 4;
        QTest::newRow("a foreign file beside it") << "foreign" << 4 << 4;
        QTest::newRow("a file of garbage named like a computer's") << "garbage" << 4 << 4;
    }
    void filesInTransit()
    {
        QFETCH(QString, change);
        QFETCH(int, monitorsThen);
        QFETCH(int, monitorsAfter);
        QTemporaryDir dir;
        writeAll(dir.path(), {{kA, "m1", 1001, 1, 1}, {kA, "m2", 1002, 2, 2}, {kB, "m3", 1003, 3, 3},
                              {kB, "m4", 1004, 4, 4}});
        const QString b = fileOf(dir.path(), kB);
        const QByteArray whole = bytesOf(b);
        QCOMPARE(readFile(b, kB).wholeBytes, qint64(whole.size()));
        const qsizetype firstFrame = qsizetype(boxframe::readLength(whole.constData()));
        if (change == QLatin1String("truncate"))
            putBytes(b, whole.left(whole.size() - 20));
        else if (change == QLatin1String("truncate-length"))
            putBytes(b, whole.left(firstFrame + 2));
        else if (change == QLatin1String("damage")) {
            QByteArray damaged = whole;
            damaged[damaged.size() - 30] = char(damaged[damaged.size() - 30] ^ 0x55);
            putBytes(b, damaged);
        } else if (change == QLatin1String("delete"))
            QVERIFY(QFile::remove(b));
        else if (change == QLatin1String("empty"))
            putBytes(b, {});
        else if (change == QLatin1String("foreign")) {
            putBytes(QDir(dir.path()).filePath(QStringLiteral("notes.txt")), "not a record");
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral(".stfolder")));
        } else if (change == QLatin1String("garbage"))
            putBytes(fileOf(dir.path(), kC), QByteArray(300, 'x'));
        const QByteArray before = bytesOf(b);
        const Snapshot then = readFolder(dir.path());
        QCOMPARE(int(then.monitors()), monitorsThen);
        // Reading never changes a file: the rest of it may still be on its way.
        QCOMPARE(bytesOf(b), before);
        if (change.startsWith(QLatin1String("truncate")) || change == QLatin1String("damage")) {
            const FileRead read = readFile(b, kB);
            QCOMPARE(read.entries.size(), size_t(1));
            QVERIFY(read.wholeBytes < read.size);
        }
        // The rest arrives: a newer copy replaces the file.
        putBytes(b, whole);
        QCOMPARE(int(readFolder(dir.path()).monitors()), monitorsAfter);
    }

    // A file replaced by a newer copy (a rename, as synchronisers do) with more entries.
    void newerCopy()
    {
        QTemporaryDir dir;
        QTemporaryDir other; // B's own folder, where B works offline
        writeAll(dir.path(), {{kA, "m1", 1001, 1, 1}, {kB, "m3", 1003, 3, 2}});
        QVERIFY(QFile::copy(fileOf(dir.path(), kB), fileOf(other.path(), kB)));
        writeAll(other.path(), {{kB, "m5", 1001, 5, 3}});
        const QString temporary = QDir(dir.path()).filePath(QStringLiteral(".incoming.tmp"));
        QVERIFY(QFile::copy(fileOf(other.path(), kB), temporary));
        QVERIFY(std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(fileOf(dir.path(), kB)).constData()) == 0);
        const Snapshot s = readFolder(dir.path());
        QCOMPARE(int(s.monitors()), 3);
        QCOMPARE(conflictsOf(s), QStringList{"bacnet 1001 m1@laptop-anna m5@laptop-ben"});
    }

    // This computer's file is only ever written under its own id.
    void ownFileIsOwn()
    {
        QTemporaryDir dir;
        writeAll(dir.path(), {{kA, "m1", 1001, 1, 1}});
        // A's file copied under B's name (a data directory copied to a second laptop).
        QVERIFY(QFile::copy(fileOf(dir.path(), kA), fileOf(dir.path(), kB)));
        const QByteArray copied = bytesOf(fileOf(dir.path(), kB));
        QVERIFY_THROWS_EXCEPTION(Failure, OwnFile(dir.path(), kB, nameOf(kB)));
        QCOMPARE(bytesOf(fileOf(dir.path(), kB)), copied);
        // Its entries are not taken for B's.
        const FileRead read = readFile(fileOf(dir.path(), kB), kB);
        QVERIFY(read.entries.empty());
        QCOMPARE(read.unreadable, 1);
        // An entry handed in with another computer's id is written under this one's.
        QVERIFY(QFile::remove(fileOf(dir.path(), kB)));
        OwnFile own(dir.path(), kB, nameOf(kB));
        Entry e = entryOf({kB, "m3", 1003, 3, 2});
        e.computer = kA;
        own.append(e);
        QCOMPARE(readFile(fileOf(dir.path(), kB), kB).entries.at(0).computer, kB);
        QCOMPARE(readFile(fileOf(dir.path(), kA), kA).entries.size(), size_t(1));
        QVERIFY_THROWS_EXCEPTION(Failure, OwnFile(dir.path(), QStringLiteral("not-an-id"), {}));
    }

    // A write that did not end (the power went) leaves a tail that only the owner cuts off;
    // the next write follows the last whole one.
    void ownTailCutOnOpen()
    {
        QTemporaryDir dir;
        writeAll(dir.path(), {{kA, "m1", 1001, 1, 1}});
        const QString a = fileOf(dir.path(), kA);
        const QByteArray whole = bytesOf(a);
        putBytes(a, whole + QByteArray("\x40\x00\x00\x00partial", 11));
        writeAll(dir.path(), {{kA, "m2", 1002, 2, 2}});
        const FileRead read = readFile(a, kA);
        QCOMPARE(read.entries.size(), size_t(2));
        QCOMPARE(read.wholeBytes, read.size);
        QVERIFY(bytesOf(a).startsWith(whole));
    }

    // Rows taken together are written together: all of them, or none.
    void batchIsAllOrNothing()
    {
        QTemporaryDir dir;
        OwnFile own(dir.path(), kA, nameOf(kA));
        own.append(std::vector<Entry>{entryOf({kA, {}, 0, 2, 1, true}), entryOf({kA, {}, 0, 3, 1, true})});
        const QByteArray before = bytesOf(fileOf(dir.path(), kA));
        Entry broken = entryOf({kA, "m9", 1009, 4, 2});
        broken.record.reset();
        QVERIFY_THROWS_EXCEPTION(Failure, own.append(std::vector<Entry>{entryOf({kA, {}, 0, 5, 2, true}), broken}));
        QCOMPARE(bytesOf(fileOf(dir.path(), kA)), before);
        own.append(entryOf({kA, {}, 0, 6, 3, true}));
        QStringList rows;
        for (const Entry &e : readFile(fileOf(dir.path(), kA), kA).entries)
            rows << QString::number(e.row);
        QCOMPARE(rows, QStringList({"2", "3", "6"}));
    }

    // The union is read again off the window's thread when a file of the folder changes.
    void rebuiltWhenAFileChanges()
    {
        QTemporaryDir dir;
        writeAll(dir.path(), {{kB, "m3", 1003, 3, 1}});
        Share share([] { return kA; }, nameOf(kA));
        share.setTiming(50, 60000); // the timer's check would hide a watcher that says nothing
        QSignalSpy changed(&share, &Share::changed);
        share.setFolder(dir.path());
        QTRY_COMPARE(int(share.snapshot()->monitors()), 1);
        QVERIFY(QFile::exists(fileOf(dir.path(), kA)));

        // B's synchroniser appends to B's file; then delivers C's.
        writeAll(dir.path(), {{kB, "m4", 1004, 4, 2}});
        QTRY_COMPARE(int(share.snapshot()->monitors()), 2);
        const auto fileOfB = [&] {
            for (const auto &f : share.snapshot()->files) {
                if (f->computer == kB)
                    return f;
            }
            return std::shared_ptr<const FileRead>();
        };
        const auto bBefore = fileOfB();
        QVERIFY(bBefore);
        writeAll(dir.path(), {{kC, "m5", 1004, 5, 3}});
        QTRY_COMPARE(int(share.snapshot()->monitors()), 3);
        // B's file did not change: it was not read again.
        QCOMPARE(fileOfB(), bBefore);
        QCOMPARE(share.snapshot()->conflicts.size(), size_t(1));
        // This computer's own write.
        share.append(entryOf({kA, "m1", 1001, 1, 4}));
        QTRY_COMPARE(int(share.snapshot()->monitors()), 4);
        QCOMPARE(share.snapshot()->computerName(kA), nameOf(kA));
        // C's file deleted.
        QVERIFY(QFile::remove(fileOf(dir.path(), kC)));
        QTRY_COMPARE(int(share.snapshot()->monitors()), 3);
        QVERIFY(share.snapshot()->conflicts.empty());

        share.setFolder({});
        QVERIFY(!share.sharing());
        QCOMPARE(int(share.snapshot()->monitors()), 0);
        QVERIFY_THROWS_EXCEPTION(Failure, share.append(entryOf({kA, "m6", 1006, 6, 5})));
    }

    // The timer finds a change that no watcher told (a network share).
    void timerFindsAChange()
    {
        QTemporaryDir dir;
        Share share([] { return kA; }, nameOf(kA));
        share.setTiming(50, 100);
        share.setFolder(dir.path());
        QTRY_VERIFY(share.reads() >= 1);
        const int reads = share.reads();
        QTest::qWait(350);
        QVERIFY(share.reads() > reads); // looked at again, though nothing changed
        QCOMPARE(int(share.snapshot()->monitors()), 0);
        writeAll(dir.path(), {{kB, "m3", 1003, 3, 1}});
        QTRY_COMPARE(int(share.snapshot()->monitors()), 1);
    }

    // This computer's file is written to where it is, whatever became of it since it was
    // opened: put back whole when it went or an older copy replaced it, left alone (and the
    // write refused) when another file took its place or the folder cannot be reached.
    void ownFileAfterAChange_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("written");
        QTest::newRow("deleted") << "deleted" << true;
        QTest::newRow("older copy put back") << "older" << true;
        QTest::newRow("emptied by a new file") << "empty" << true;
        QTest::newRow("replaced by another computer's file") << "foreign" << false;
        QTest::newRow("folder gone") << "folder" << false;
    }
    void ownFileAfterAChange()
    {
        QFETCH(QString, change);
        QFETCH(bool, written);
        QTemporaryDir parent;
        const QString folder = parent.filePath(QStringLiteral("site"));
        QVERIFY(QDir().mkpath(folder));
        const QString a = fileOf(folder, kA);
        OwnFile own(folder, kA, nameOf(kA));
        own.append(entryOf({kA, "m1", 1001, 1, 1}));
        const QByteArray first = bytesOf(a);
        own.append(entryOf({kA, "m2", 1002, 2, 2}));
        QByteArray there;
        if (change == QLatin1String("deleted")) {
            QVERIFY(QFile::remove(a));
        } else if (change == QLatin1String("older")) {
            QVERIFY(QFile::remove(a));
            putBytes(a, first);
        } else if (change == QLatin1String("empty")) {
            QVERIFY(QFile::remove(a));
            putBytes(a, {});
        } else if (change == QLatin1String("foreign")) {
            writeAll(parent.path(), {{kB, "m7", 1007, 7, 1}});
            QVERIFY(QFile::remove(a));
            QVERIFY(QFile::copy(fileOf(parent.path(), kB), a));
        } else {
            QVERIFY(QDir().rename(folder, folder + QStringLiteral(".away")));
        }
        there = bytesOf(a);
        if (!written) {
            QVERIFY_THROWS_EXCEPTION(Failure, own.append(entryOf({kA, "m3", 1003, 3, 3})));
            QCOMPARE(bytesOf(a), there);
            if (change != QLatin1String("folder"))
                return;
            // Back again: the refused write goes in after the two before it.
            QVERIFY(QDir().rename(folder + QStringLiteral(".away"), folder));
        }
        own.append(entryOf({kA, "m3", 1003, 3, 3}));
        QStringList udids;
        for (const Entry &e : readFile(a, kA).entries)
            udids << e.record->udid;
        QCOMPARE(udids, QStringList({"m1", "m2", "m3"}));
        // And it is that file that the next write goes to.
        own.append(entryOf({kA, "m4", 1004, 4, 4}));
        QCOMPARE(readFile(a, kA).entries.size(), size_t(4));
    }

    // A folder shared before that cannot be reached at the start (a share not mounted yet)
    // is tried again until it is there; a write meanwhile is refused with the reason.
    void unreachableFolderIsTriedAgain()
    {
        QTemporaryDir parent;
        const QString folder = parent.filePath(QStringLiteral("site"));
        Share share([] { return kA; }, nameOf(kA));
        share.setTiming(50, 100);
        QSignalSpy told(&share, &Share::folderChanged);
        const QString problem = share.resumeFolder(folder);
        QVERIFY(problem.contains(folder));
        QCOMPARE(share.problem(), problem);
        QVERIFY(share.folderMissing());
        QVERIFY(!share.sharing());
        QCOMPARE(share.wanted(), folder);
        try {
            share.append(entryOf({kA, "m1", 1001, 1, 1}));
            QFAIL("a write to a folder out of reach was taken");
        } catch (const Failure &e) {
            QCOMPARE(QString::fromUtf8(e.what()), problem);
        }
        QTest::qWait(250); // still not there: no word of it again
        QCOMPARE(told.size(), 1);
        QVERIFY(QDir().mkpath(folder));
        QTRY_VERIFY(share.sharing());
        QVERIFY(share.problem().isEmpty());
        QCOMPARE(share.folder(), folder);
        share.setComputerName(QStringLiteral("Anna"));
        share.append(entryOf({kA, "m1", 1001, 1, 1}));
        const FileRead read = readFile(fileOf(folder, kA), kA);
        QCOMPARE(read.entries.size(), size_t(1));
        QCOMPARE(read.entries[0].computerName, QStringLiteral("laptop-anna")); // the entry's own name stands
        Entry unnamed = entryOf({kA, "m2", 1002, 2, 2});
        unnamed.computerName.clear();
        share.append(unnamed);
        QCOMPARE(readFile(fileOf(folder, kA), kA).entries.at(1).computerName, QStringLiteral("Anna"));

        // Another folder asked for by the user that cannot be used stops the tries.
        Share other([] { return kA; }, nameOf(kA));
        other.setTiming(50, 100);
        other.resumeFolder(parent.filePath(QStringLiteral("later")));
        QVERIFY_THROWS_EXCEPTION(Failure, other.setFolder(QStringLiteral("/nonexistent/site")));
        QVERIFY(other.problem().isEmpty());
        QVERIFY(QDir().mkpath(parent.filePath(QStringLiteral("later"))));
        QTest::qWait(300);
        QVERIFY(!other.sharing());
    }

    // What this computer writes while the folder cannot be reached waits on its disk, and
    // goes to that folder, and no other, once it is shared again.
    void writesWaitForTheFolder_data()
    {
        QTest::addColumn<QString>("then");
        QTest::newRow("back in the same run") << "same run";
        QTest::newRow("back after a restart") << "restart";
        QTest::newRow("another folder shared meanwhile") << "other folder";
    }
    void writesWaitForTheFolder()
    {
        QFETCH(QString, then);
        QTemporaryDir parent;
        const QString folder = parent.filePath(QStringLiteral("site"));
        const QString outbox = parent.filePath(QStringLiteral("store/site-outbox"));
        const auto open = [&] {
            auto share = std::make_unique<Share>([] { return kA; }, nameOf(kA));
            share->setTiming(50, 100);
            share->setOutbox(outbox);
            return share;
        };
        auto share = open();
        QVERIFY(!share->resumeFolder(folder).isEmpty());
        share->append(entryOf({kA, "m1", 1001, 1, 1}));
        share->append(std::vector<Entry>{entryOf({kA, "m2", 1002, 2, 2}), entryOf({kA, {}, 0, 3, 2, true})});
        QCOMPARE(share->waiting(), size_t(3));
        if (then == QLatin1String("restart")) {
            share = open();
            QVERIFY(!share->resumeFolder(folder).isEmpty());
        } else if (then == QLatin1String("other folder")) {
            const QString other = parent.filePath(QStringLiteral("other-site"));
            QVERIFY(QDir().mkpath(other));
            share->setFolder(other);
            QCOMPARE(readFile(fileOf(other, kA), kA).entries.size(), size_t(0));
            share->setFolder({});
            QVERIFY(!share->resumeFolder(folder).isEmpty());
        }
        QCOMPARE(share->waiting(), size_t(3));
        QVERIFY(QDir().mkpath(folder));
        QTRY_VERIFY(share->sharing());
        const FileRead read = readFile(fileOf(folder, kA), kA);
        QStringList got;
        for (const Entry &e : read.entries)
            got << (e.record ? e.record->udid + u' ' + e.record->config : QStringLiteral("claim %1").arg(e.row));
        QCOMPARE(got, QStringList({"m1 {\"dmodbus\":0}", "m2 {\"dmodbus\":0}", "claim 3"}));
        QCOMPARE(share->waiting(), size_t(0));
        QVERIFY(QDir(outbox).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
        // Shared again later: nothing is given twice.
        share->setFolder({});
        share->setFolder(folder);
        QCOMPARE(readFile(fileOf(folder, kA), kA).entries.size(), size_t(3));
    }

    void folderThatCannotHoldTheFile()
    {
        Share share([] { return kA; }, nameOf(kA));
        QVERIFY_THROWS_EXCEPTION(Failure, share.setFolder(QStringLiteral("/nonexistent/site")));
        QVERIFY(!share.sharing());
        QVERIFY(share.folder().isEmpty());
        QCOMPARE(share.wanted(), QStringLiteral("/nonexistent/site")); // offered again in the dialog
        share.setFolder({});
        QVERIFY(share.wanted().isEmpty());
    }

    // The installation id is made once and kept; the block of numbers is checked.
    void installationSettings()
    {
        QTemporaryDir dir;
        QString id;
        {
            BoxStore store(dir.path());
            settings::initSettings(store);
            id = settings::installationId(store);
            QVERIFY(isInstallationId(id));
            QCOMPARE(settings::installationId(store), id);
            QCOMPARE(settings::siteFolder(store), QString());
            settings::setSiteFolder(store, QStringLiteral("/srv/site"));
            settings::setNumberBlock(store, settings::NumberBlock{101, 200});
            QVERIFY_THROWS_EXCEPTION(Failure, settings::setNumberBlock(store, settings::NumberBlock{50, 10}));
        }
        BoxStore store(dir.path());
        settings::initSettings(store);
        QCOMPARE(settings::installationId(store), id);
        QCOMPARE(settings::siteFolder(store), QStringLiteral("/srv/site"));
        QCOMPARE(settings::numberBlock(store), std::optional(settings::NumberBlock{101, 200}));
        settings::setSiteFolder(store, {});
        settings::setNumberBlock(store, std::nullopt);
        QCOMPARE(settings::siteFolder(store), QString());
        QCOMPARE(settings::numberBlock(store), std::nullopt);
        // Another installation gets another id.
        QTemporaryDir other;
        BoxStore second(other.path());
        settings::initSettings(second);
        QVERIFY(settings::installationId(second) != id);
    }
};

QTEST_GUILESS_MAIN(TestSiteFolder)
#include "test_site_folder.moc"
