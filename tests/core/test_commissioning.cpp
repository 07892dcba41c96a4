/*
 * Checks the record of configured monitors from the stored box up to the CSV report. The helpers
 * follow the tool's own path: monitor() makes a device, sentFor() turns setting values into the
 * JSON sent to it, and record() wraps both into a Record with a fixed time. Tests then save
 * records in a Store, often close and reopen it, and compare what is read, which addresses clash,
 * or which rows a report holds. Whole-box reads and reports run as jobs on the store's worker. For
 * shared sites, colleagueWrote() plays a second computer writing into the common folder.
 */
#include "db/devices.h"
#include "history/commissioning_log.h"
#include "history/report.h"
#include "history/site_folder.h"
#include "profiles/apply.h"
#include "test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>

using namespace commissioning;

namespace {

::Device monitor(const QString &udid, const QString &firmware = QStringLiteral("2.2.2"), bool ethernet = true)
{
    ::Device d;
    d.dudid = udid;
    d.dmodel = QStringLiteral("MR-410");
    // The serial number follows from the udid, so "u1" has SN-u1; the expected report rows rely on
    // this.
    d.dsn = QStringLiteral("SN-") + udid;
    d.dfwv = firmware;
    d.dmac = QStringLiteral("A1:B2:C3:D4:E5:F6");
    // Without this address the device counts as a model with no Ethernet port, which
    // reapplyKeepsGating uses.
    if (ethernet)
        d.dethmac = QStringLiteral("A1:B2:C3:D4:E5:F7");
    return d;
}

// The configuration the editor sends for these values, as it goes to the monitor.
Json sentFor(const ::Device &device, const QVariantMap &values)
{
    // Settings not named in values keep the defaults of SetupState, so a test lists only what
    // matters to it. The result depends on the device's model and firmware, which toJsonCleaned is
    // given.
    SetupState s;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        s.setValue(it.key(), it.value());
    return s.toDconfig().toJsonCleaned(device.dmodel, device.dfwv);
}

// Each record gets the same fixed time, 4 March 2026 05:06 UTC, so report rows can be compared as
// exact text and a colleague's writes can be placed before or after it.
Record record(const QString &udid, const QString &project, const QString &name, const QVariantMap &values,
              const QString &replaces = {})
{
    const ::Device d = monitor(udid);
    return recordOf(d, project, name, QStringLiteral("Level 2"), replaces, sentFor(d, values),
                    QDateTime(QDate(2026, 3, 4), QTime(5, 6), Qt::UTC));
}

// A temporary directory with an open store on it. The directory is declared first and so destroyed
// last, after the store has closed its files.
struct Store {
    QTemporaryDir dir;
    std::unique_ptr<BoxStore> store;
    Store() { reopen(); }
    void reopen()
    {
        // The old store is closed before the new one is built. Assigning directly would build the
        // new store while the old one still holds the boxes.
        store.reset();
        store = std::make_unique<BoxStore>(dir.path());
        // A new store knows nothing of the one before, so both set-up calls are repeated at each
        // reopening.
        db::initDevice(*store);
        init(*store);
    }
    QString boxPath() const { return dir.filePath(QStringLiteral("commissioning.box")); }
};

// A colleague's computer of a shared site, and what it wrote there.
const QString kColleague = QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
const QString kThisComputer = QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
const QDateTime kWrittenHere = QDateTime(QDate(2026, 3, 4), QTime(5, 6), Qt::UTC); // record()'s time

struct TeamWrite {
    QString udid;
    QString name;
    int minutes = 0; // after this computer's writes; before them when negative
};

// Writes entries to the colleague's own file in the shared folder, the way another computer would,
// without any box on this side. The vector's order is the order of appending; the times come from
// minutes and may run the other way.
void colleagueWrote(const QString &folder, const std::vector<TeamWrite> &writes)
{
    site::OwnFile own(folder, kColleague, QStringLiteral("laptop-ben"));
    for (const TeamWrite &w : writes) {
        Record r;
        // A value of -5 gives 05:01 UTC, before this computer's records, and 5 gives 05:11, after
        // them.
        r.writtenAt = kWrittenHere.addSecs(60LL * w.minutes);
        r.udid = w.udid;
        r.model = QStringLiteral("MR-410");
        r.sn = QStringLiteral("SN-") + w.udid;
        r.firmware = QStringLiteral("2.3.0");
        r.project = QStringLiteral("Tower");
        r.name = w.name;
        r.config = QStringLiteral("{\"dmodbus\":9}");
        // The record is put together by hand and not by recordOf(), so the site values that the
        // report prints have to be filled in here.
        r.site.modbus = 9;
        r.site.bacnetId = 2009;
        r.site.wifiIp = QStringLiteral("10.0.0.9");
        r.site.uplink = QStringLiteral("wifi");
        site::Entry e;
        // The entry carries its own time next to the record's; both are set alike so that a test
        // cannot depend on which one is compared.
        e.at = r.writtenAt;
        e.record = r;
        own.append(e);
    }
}

// A file that cannot be opened gives a marker text, so a failed comparison shows that the file is
// missing and does not look like an empty report.
QString fileText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<no file>");
}

QStringList udidsOf(const std::vector<Record> &records)
{
    QStringList out;
    for (const Record &r : records)
        out << r.udid;
    return out;
}

} // namespace

// Lets a QTest data column hold the vector, as reportWithTheTeam needs. The macro has to stand
// outside any namespace and after the type is complete.
Q_DECLARE_METATYPE(std::vector<TeamWrite>)

class TestCommissioning : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // The record reads back whole after a restart; a damaged tail loses only what it
    // damaged, and the record opens (and takes new writes) afterwards.
    void survivesReopenAndDamagedTail_data()
    {
        QTest::addColumn<int>("cut");         // bytes cut off the end
        QTest::addColumn<QByteArray>("junk"); // then appended
        QTest::addColumn<QStringList>("kept");
        QTest::newRow("reopened") << 0 << QByteArray() << QStringList{"a", "b", "c"};
        // Seven bytes take the four-byte checksum and the last three bytes before it, so only the
        // frame of "c" is damaged.
        QTest::newRow("last frame cut short") << 7 << QByteArray() << QStringList{"a", "b"};
        // The junk starts like a frame of 0x40, 64 bytes, but only 11 are there. The size is
        // passed explicitly because the zero bytes would otherwise end the array after one
        // character.
        QTest::newRow("half a frame of junk")
            << 0 << QByteArray("\x40\x00\x00\x00garbage", 11) << QStringList{"a", "b", "c"};
    }
    void survivesReopenAndDamagedTail()
    {
        QFETCH(int, cut);
        QFETCH(QByteArray, junk);
        QFETCH(QStringList, kept);
        Store s;
        std::vector<Record> written;
        for (const char *udid : {"a", "b", "c"}) {
            // The project and name hold a semicolon, quotes and Chinese characters, so the
            // comparison after the restart also covers text that is easily mangled. All three
            // monitors share Modbus 7 and BACnet 1000, which the clash check below uses.
            written.push_back(record(QLatin1String(udid), QStringLiteral("Tower; \"A\""),
                                     QStringLiteral("名字 ") + udid, {{"modbus", 7}, {"bacnetId", 1000}}));
            save(*s.store, written.back());
        }
        // The store must be closed before its file is changed from outside.
        s.store.reset();
        QFile f(s.boxPath());
        QVERIFY(f.open(QIODevice::ReadWrite));
        // Cuts first and appends afterwards, so one code path serves all the rows: a cut of 0 or
        // an empty junk changes nothing.
        QVERIFY(f.resize(f.size() - cut));
        f.seek(f.size());
        f.write(junk);
        f.close();

        s.reopen();
        const auto read = s.store->worker().run([&] { return readAll(*s.store); });
        QCOMPARE(udidsOf(read), kept);
        for (size_t i = 0; i < read.size(); ++i)
            QCOMPARE(read[i], written[i]);
        // The index, read without the configurations, holds the same monitors and values.
        const Index index = s.store->worker().run([&] { return readIndex(*s.store); });
        QStringList clashing;
        // Asked on behalf of a monitor that is not in the record, with the values all the others
        // share, so each surviving monitor must turn up. With "a" and "b" left, the list is a, b,
        // a, b.
        for (const Clash &c : index.clashes(QStringLiteral("new"), {}, written[0].project, written[0].site))
            clashing << c.udid;
        QCOMPARE(clashing, QStringList(kept) << kept); // Modbus, then BACnet
        // Recovered, it records again.
        save(*s.store, record(QStringLiteral("d"), QStringLiteral("p"), QStringLiteral("d"), {}));
        s.reopen();
        // Reopened once more, to see that the new record was written where the next opening finds
        // it and not behind damaged bytes.
        QCOMPARE(udidsOf(s.store->worker().run([&] { return readAll(*s.store); })), kept << QStringLiteral("d"));
    }

    // A record file that cannot be opened leaves the record off; checks find nothing and a
    // write is refused with a failure the caller prints, never a hang.
    void recordOffWhenTheBoxCannotOpen()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("commissioning.box"))); // a folder in its place
        BoxStore store(dir.path());
        Log log(store);
        // The log is built without an error even though its box cannot be opened. waitReady() is
        // where the caller learns of it, by getting false.
        QVERIFY(!log.waitReady());
        // A check against an unavailable record answers with no clashes instead of failing, so a
        // caller who needs to know whether the check meant anything must look at waitReady().
        QVERIFY(log.clashes(QStringLiteral("x"), {}, QStringLiteral("p"), SiteValues{5, 9, {}, {}, {}}).empty());
        QVERIFY_THROWS_EXCEPTION(Failure, log.record(record(QStringLiteral("a"), QStringLiteral("p"), {}, {})));
    }

    // A monitor write's history entry and record are on the disk before the write returns:
    // one sync each. A sync that fails fails the write and leaves the box as it was (the
    // earlier entry of that monitor stays); buffered writes never sync.
    void monitorWriteIsSynced_data()
    {
        QTest::addColumn<QString>("box"); // "devices": the history; "commissioning": the record
        QTest::addColumn<bool>("synced");
        QTest::addColumn<bool>("syncFails");
        // Eight rows: two boxes, synced or buffered, sync working or failing. The rows with a
        // buffered write and a failing sync matter as well, as they must succeed without calling
        // the sync at all.
        for (const char *box : {"devices", "commissioning"}) {
            for (const bool synced : {false, true}) {
                for (const bool fails : {false, true})
                    QTest::addRow("%s, %s, sync %s", box, synced ? "synced" : "buffered", fails ? "fails" : "works")
                        << QString::fromLatin1(box) << synced << fails;
            }
        }
    }
    void monitorWriteIsSynced()
    {
        QFETCH(QString, box);
        QFETCH(bool, synced);
        QFETCH(bool, syncFails);
        QTemporaryDir dir;
        // The stores as the tool opens them: the history, then the record's log.
        std::unique_ptr<BoxStore> store;
        std::unique_ptr<Log> log;
        // The log works on the store, so it goes first when closing and comes last when opening.
        // Each call gives a new store, on which the sync hook set below is no longer installed.
        const auto open = [&] {
            log.reset();
            store.reset();
            store = std::make_unique<BoxStore>(dir.path());
            db::initDevice(*store);
            log = std::make_unique<Log>(*store);
            return log->waitReady();
        };
        const bool history = box == QLatin1String("devices");
        const QString udid = QStringLiteral("u1");
        // Sends the same name down one of two paths, the device history or the commissioning
        // record, so that the checks below hold for both without being written twice.
        const auto write = [&](const QString &name, Durability durability) {
            if (history)
                db::saveDevice(*store, QStringLiteral("p"), name, monitor(udid), {}, durability);
            else
                log->record(record(udid, QStringLiteral("p"), name, {}), durability);
        };
        // Reads the name back from the box under test; an empty string means that the monitor has
        // no entry.
        const auto nameNow = [&]() -> QString {
            if (history) {
                const auto d = db::getDevice(*store, udid);
                return d ? d->name : QString();
            }
            const auto r = get(*store, udid);
            return r ? r->name : QString();
        };
        const QString boxPath = dir.filePath(box + QStringLiteral(".box"));
        QVERIFY(open());
        // Gives the monitor an earlier entry, so a failed write can be seen to fall back to it and
        // not merely to leave nothing.
        write(QStringLiteral("before"), Durability::Synced); // through the system's own sync
        int syncs = 0;
        // From here on the hook stands in for the system's sync. It counts its calls and sets
        // errno as a failing sync would. A file that is not open adds 100, so it cannot pass for
        // the one expected call.
        store->setDataSyncForTests([&](QFile &file) {
            syncs += file.isOpen() ? 1 : 100;
            errno = EIO;
            return !syncFails;
        });
        // Taken after the first write, so a failed second write must bring the file back to
        // exactly this length.
        const qint64 sizeBefore = QFileInfo(boxPath).size();
        bool failed = false;
        try {
            write(QStringLiteral("after"), synced ? Durability::Synced : Durability::Buffered);
        } catch (const Failure &f) {
            failed = true;
            QVERIFY2(f.description().contains(QStringLiteral("disk")), qPrintable(f.description()));
        }
        QCOMPARE(syncs, synced ? 1 : 0);
        // Only a write that asked for a sync can be lost to one that fails.
        const bool lost = synced && syncFails;
        QCOMPARE(failed, lost);
        const QString kept = lost ? QStringLiteral("before") : QStringLiteral("after");
        QCOMPARE(nameNow(), kept);
        // The frame was already appended when the sync failed, so it has to be taken off again.
        // Left there, it would come back at the next opening as a write the caller was told had
        // failed.
        if (lost)
            QCOMPARE(QFileInfo(boxPath).size(), sizeBefore);
        if (!history)
            QVERIFY(log->has(udid)); // the entry of the write before stays in the index too
        // Asks again after a restart, because the state in memory and the state in the file could
        // disagree about the failed write.
        QVERIFY(open());
        QCOMPARE(nameNow(), kept);
    }

    void holdsNoPassword_data()
    {
        // The flags say whether a password was set, which is all the record may tell about it. An
        // open network, security "none", sets neither.
        QTest::addColumn<QVariantMap>("values");
        QTest::addColumn<bool>("wifiSet");
        QTest::addColumn<bool>("mqttSet");
        const QVariantMap wifi{{"ssid", "site"}, {"security", "wpa2_psk"}, {"password", "wifi-secret-1"}};
        QVariantMap both = wifi;
        both.insert({{"mqttUsername", "u"}, {"mqttPassword", "mqtt-secret-2"}});
        QTest::newRow("Wi-Fi") << wifi << true << false;
        QTest::newRow("Wi-Fi and broker") << both << true << true;
        QTest::newRow("none") << QVariantMap{{"ssid", "site"}, {"security", "none"}} << false << false;
    }
    void holdsNoPassword()
    {
        QFETCH(QVariantMap, values);
        QFETCH(bool, wifiSet);
        QFETCH(bool, mqttSet);
        Store s;
        const Record r = record(QStringLiteral("a"), QStringLiteral("p"), QStringLiteral("n"), values);
        QCOMPARE(r.wifiPasswordSet, wifiSet);
        QCOMPARE(r.mqttPasswordSet, mqttSet);
        save(*s.store, r);
        // The store is closed first, so what is searched below is the finished file as it lies on
        // the disk.
        s.store.reset();
        QFile f(s.boxPath());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // Finding the network name "site" proves that the configuration is in these bytes as plain
        // text. Without this check, the search for "secret" could come up empty simply because
        // nothing was readable.
        QVERIFY(bytes.contains("site"));
        QVERIFY(!bytes.contains("secret"));
        // Both test passwords contain "secret", so one search covers the Wi-Fi and the broker
        // password. The configuration is searched as well as the file, as it is the text that
        // re-applying works from.
        QVERIFY(!r.config.contains(QStringLiteral("secret")));
        QVERIFY(!r.config.contains(QStringLiteral("plaintext")));
    }

    // Modbus address and BACnet instance clash within a project, static addresses in any
    // project; the monitor being written and a unit it replaces never count.
    void duplicates_data()
    {
        QTest::addColumn<QString>("udid");
        QTest::addColumn<QString>("replaces");
        QTest::addColumn<QString>("project");
        QTest::addColumn<QVariantMap>("values");
        QTest::addColumn<QStringList>("expected"); // kind:value:udid
        // This address is the one m11 has on Wi-Fi. It is tested from Tower B, where no recorded
        // monitor stands, so only the address can clash.
        const QVariantMap staticWifi{{"ssid", "site"}, {"wifiDhcp", false}, {"wifiIp", "10.0.0.21"}};
        QTest::newRow("Modbus, same project") << "new"
                                              << ""
                                              << "Tower A" << QVariantMap{{"modbus", 11}} << QStringList{"0:11:m11"};
        QTest::newRow("Modbus, other project") << "new"
                                               << ""
                                               << "Tower B" << QVariantMap{{"modbus", 11}} << QStringList{};
        QTest::newRow("BACnet, same project")
            << "new"
            << ""
            << "Tower A" << QVariantMap{{"bacnetId", 1001}} << QStringList{"1:1001:m11"};
        QTest::newRow("BACnet, other project") << "new"
                                               << ""
                                               << "Tower B" << QVariantMap{{"bacnetId", 1001}} << QStringList{};
        QTest::newRow("static Wi-Fi address, other project")
            << "new"
            << ""
            << "Tower B" << staticWifi << QStringList{"2:10.0.0.21:m11"};
        // Addresses are compared across both interfaces, since two monitors on one network collide
        // whichever port they use.
        QTest::newRow("Ethernet address that another has on Wi-Fi")
            << "new"
            << ""
            << "Tower B" << QVariantMap{{"ethernetDhcp", false}, {"ethernetIp", "10.0.0.21"}, {"modbus", 0}}
            << QStringList{"2:10.0.0.21:m11"};
        // Writing a monitor again with its own values must not warn about itself, so its udid is
        // left out of the comparison.
        QTest::newRow("the monitor itself")
            << "m11"
            << ""
            << "Tower A" << QVariantMap{{"modbus", 11}, {"bacnetId", 1001}} << QStringList{};
        QTest::newRow("the unit it replaces") << "new"
                                              << "m11"
                                              << "Tower A" << QVariantMap{{"modbus", 11}} << QStringList{};
        // A value may already be in use more than once; each holder is reported, not just the
        // first.
        QTest::newRow("Modbus shared by two")
            << "new"
            << ""
            << "Tower A" << QVariantMap{{"modbus", 12}} << QStringList{"0:12:m12", "0:12:m12b"};
        // 0 means off for Modbus and BACnet, and a DHCP address is not fixed, so several monitors
        // may have these without a clash.
        QTest::newRow("off and DHCP values")
            << "new"
            << ""
            << "Tower A" << QVariantMap{{"modbus", 0}, {"bacnetId", 0}, {"ssid", "site"}} << QStringList{};
        QTest::newRow("an address left by a rewrite") << "new"
                                                      << ""
                                                      << "Tower A" << QVariantMap{{"modbus", 13}} << QStringList{};
        QTest::newRow("a replaced unit's values are free") << "new"
                                                           << ""
                                                           << "Tower A" << QVariantMap{{"modbus", 14}} << QStringList{};
    }
    void duplicates()
    {
        QFETCH(QString, udid);
        QFETCH(QString, replaces);
        QFETCH(QString, project);
        QFETCH(QVariantMap, values);
        QFETCH(QStringList, expected);
        Index index;
        // Builds the index in memory without a store. m11 carries one value of each kind; m12 and
        // m12b share an address on purpose.
        index.put(record(
            "m11", "Tower A", "L1-01",
            {{"modbus", 11}, {"bacnetId", 1001}, {"ssid", "site"}, {"wifiDhcp", false}, {"wifiIp", "10.0.0.21"}}));
        index.put(record("m12", "Tower A", "L1-02", {{"modbus", 12}}));
        index.put(record("m12b", "Tower A", "L1-02b", {{"modbus", 12}}));
        index.put(record("m13", "Tower A", "L1-03", {{"modbus", 13}}));
        index.put(record("m13", "Tower A", "L1-03", {{"modbus", 23}})); // rewritten: 13 is free
        index.put(record("m14", "Tower A", "broken", {{"modbus", 14}}));
        // The last argument names m14 as the unit this one replaces, which frees address 14 even
        // though the record of m14 was put earlier.
        index.put(record("m15", "Tower A", "its replacement", {{"modbus", 15}}, "m14"));

        const ::Device d = monitor(udid);
        // The values go through sentFor() and siteValues(), so the index is asked about what would
        // really be sent and not about raw input.
        const auto clashes = index.clashes(udid, replaces, project, siteValues(sentFor(d, values), true));
        QStringList got;
        for (const Clash &c : clashes) {
            // The kind is printed as its number: 0 for Modbus, 1 for BACnet, 2 for an address. The
            // order of the list counts too, as it is compared as a whole.
            got << QStringLiteral("%1:%2:%3").arg(int(c.kind)).arg(c.value, c.udid);
            // The warning shown to the user needs a name, so a clash that carries only a udid is
            // not enough.
            QVERIFY(!c.name.isEmpty());
        }
        QCOMPARE(got, expected);
    }

    // Re-applying a recorded configuration goes through the profile path: settings the
    // target's firmware or model lacks keep the target's values.
    void reapplyKeepsGating_data()
    {
        // The last column lists the settings that must stay as they were on the target. An empty
        // list means that the whole recorded configuration fits.
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<bool>("ethernet");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("same model and firmware") << "2.2.2" << true << QStringList{};
        QTest::newRow("older firmware") << "2.0.9" << true
                                        << QStringList{"bacnetId", "bacnetPort", "preferredConnection"};
        QTest::newRow("no Ethernet port")
            << "2.2.2" << false << QStringList{"ethernetDhcp", "ethernetIp", "preferredConnection"};
    }
    void reapplyKeepsGating()
    {
        QFETCH(QString, firmware);
        QFETCH(bool, ethernet);
        QFETCH(QStringList, left);
        const QVariantMap written{{"modbus", 31},
                                  {"bacnetId", 3001},
                                  {"bacnetPort", 47809},
                                  {"preferredConnection", 1},
                                  {"ethernetDhcp", false},
                                  {"ethernetIp", "10.0.1.31"},
                                  {"ssid", "site"},
                                  {"security", "wpa2_psk"},
                                  {"password", "never-kept"}};
        // The record comes from a unit on firmware 2.2.2 with an Ethernet port, so each setting in
        // written was possible there. What is refused later is due to the target alone.
        const ::Device old = monitor(QStringLiteral("broken"));
        const Record r = recordOf(old, QStringLiteral("Tower A"), QStringLiteral("L3-01"), {}, {},
                                  sentFor(old, written), QDateTime::currentDateTime());
        const QVariantMap values = profiles::recordedValues(r.config, r.project, r.name);
        // The record has no password to give back, so the key must be missing altogether. An empty
        // value would wipe the one typed for the target.
        QVERIFY(!values.contains(QStringLiteral("password")));

        const ::Device target = monitor(QStringLiteral("new"), firmware, ethernet);
        SetupState state; // the target's own values
        state.password = QStringLiteral("typed by hand");
        // A copy of the target's values, needed to tell a setting that was left alone from one
        // that was overwritten.
        const SetupState before = state;
        const QStringList notTaken = profiles::applyValues(state, values, target);
        QCOMPARE(state.deviceName, QStringLiteral("L3-01"));
        QCOMPARE(state.project, QStringLiteral("Tower A"));
        QCOMPARE(state.modbus, 31);
        QCOMPARE(state.ssid, QStringLiteral("site"));
        QCOMPARE(state.password, QStringLiteral("typed by hand"));
        // Two things are required of a refused setting: the target keeps its own value, and the
        // name is returned so that the user can be told.
        for (const QString &field : left) {
            QCOMPARE(state.value(field), before.value(field));
            QVERIFY2(notTaken.contains(field), qPrintable(field));
        }
        // Only the row with nothing refused may expect these three, as each of them is refused in
        // one of the other rows.
        if (left.isEmpty()) {
            QCOMPARE(state.bacnetId, 3001);
            QCOMPARE(state.preferredConnection, 1);
            QCOMPARE(state.ethernetIp, QStringLiteral("10.0.1.31"));
        }
    }

    // The report's rows for a small fixture: the awkward names are quoted as in the export,
    // a monitor only the history knows gets what the history holds.
    void reportRows()
    {
        Store s;
        QVariantMap full{
            {"modbus", 7},          {"bacnetId", 1007},      {"ssid", "site"},           {"wifiDhcp", false},
            {"wifiIp", "10.0.0.7"}, {"ethernetDhcp", false}, {"ethernetIp", "10.0.1.7"}, {"preferredConnection", 1}};
        // Semicolon and quotes in one record, a line break in the next: in the expected text the
        // fields are quoted and inner quotes doubled. The connection settings 1 and 2 appear there
        // as ethernet and wifi.
        save(*s.store, record("u1", "Tower; A", "Room \"7\"", full));
        save(*s.store, record("u2", "塔楼", "第二\n层", {{"modbus", 0}, {"bacnetId", 0}, {"preferredConnection", 2}}));
        // u3 is in the history but has no record, so its row has blank firmware, addresses and
        // uplink, although the device made here has a firmware. The leading "=" gets an apostrophe
        // in front, which keeps a spreadsheet from running the name as a formula.
        db::saveDevice(*s.store, QStringLiteral("Old"), QStringLiteral("=before"), monitor(QStringLiteral("u3")));
        // The folder "out" does not exist yet, so writing the report has to create it.
        const QString path = s.dir.filePath(QStringLiteral("out/report.csv"));
        const auto outcome = s.store->worker().run([&] {
            return history::writeReport(*s.store, {"u2", "u1", "u3"}, path, {}, nullptr);
        });
        QCOMPARE(outcome, history::ExportOutcome::Written);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The history stamps its entry at saving time, which the test cannot fix, so the time is
        // read back and inserted in the expected text.
        const QString oldTime = history::tableTime(db::getDevice(*s.store, QStringLiteral("u3"))->updatedAt);
        const QString t = history::tableTime(QDateTime(QDate(2026, 3, 4), QTime(5, 6), Qt::UTC));
        // Rows come in the order asked for, u2, u1, u3, not in the order saved. They are joined by
        // line breaks, with none after the last row.
        const QString expected =
            QStringLiteral("name;project;udid;sn;model;firmware;modbus_address;bacnet_instance;ips;uplink;written_at\n"
                           "\"第二\n层\";塔楼;u2;SN-u2;MR-410;2.2.2;;;;wifi;%1\n"
                           "\"Room \"\"7\"\"\";\"Tower; A\";u1;SN-u1;MR-410;2.2.2;7;1007;"
                           "wifi 10.0.0.7, ethernet 10.0.1.7;ethernet;%1\n"
                           "\"'=before\";Old;u3;SN-u3;MR-410;;;;;;%2")
                .arg(t, oldTime);
        QCOMPARE(QString::fromUtf8(f.readAll()), expected);
    }

    // The report in a shared site: the monitors asked for, each from its latest write, here or
    // on a colleague's computer, then the colleague's monitors that this computer's record does
    // not hold, oldest first. Here: u1 and u2 in the record, h1 only in the history.
    void reportWithTheTeam_data()
    {
        QTest::addColumn<bool>("shared");
        QTest::addColumn<std::vector<TeamWrite>>("team");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<QStringList>("rows"); // "udid name" of each row
        QTest::addColumn<int>("fromTeam");
        const QStringList u1 = {"u1"};
        QTest::newRow("not shared") << false << std::vector<TeamWrite>{{"t1", "Team 1", 5}} << u1
                                    << QStringList{"u1 Room 1"} << 0;
        QTest::newRow("shared, nothing from the team") << true << std::vector<TeamWrite>{} << u1
                                                       << QStringList{"u1 Room 1"} << 0;
        // t1 is listed first but written ten minutes after t2, so the expected order can only come
        // from the times.
        QTest::newRow("monitors only the team wrote, oldest first")
            << true << std::vector<TeamWrite>{{"t1", "Team 1", 5}, {"t2", "Team 2", -5}} << u1
            << QStringList{"u1 Room 1", "t2 Team 2", "t1 Team 1"} << 2;
        QTest::newRow("written again later on the team")
            << true << std::vector<TeamWrite>{{"u1", "Room 1 again", 5}} << u1 << QStringList{"u1 Room 1 again"} << 1;
        QTest::newRow("written earlier on the team")
            << true << std::vector<TeamWrite>{{"u1", "Room 1 before", -5}} << u1 << QStringList{"u1 Room 1"} << 0;
        // The colleague's newer write of u2 is left out, because this computer holds u2 and the
        // user did not ask for it. Added rows are only for monitors this record lacks.
        QTest::newRow("held by this record, not asked for")
            << true << std::vector<TeamWrite>{{"u2", "Room 2 again", 5}} << u1 << QStringList{"u1 Room 1"} << 0;
        // Both computers call the monitor Hall, so the name does not tell them apart. The count of
        // 1 shows that the colleague's write filled the row, although it is older than this
        // computer's record time.
        QTest::newRow("asked for, known only to the history")
            << true << std::vector<TeamWrite>{{"h1", "Hall", -5}} << QStringList{"h1", "u1"}
            << QStringList{"h1 Hall", "u1 Room 1"} << 1;
    }
    void reportWithTheTeam()
    {
        QFETCH(bool, shared);
        QFETCH(std::vector<TeamWrite>, team);
        QFETCH(QStringList, asked);
        QFETCH(QStringList, rows);
        QFETCH(int, fromTeam);
        Store s;
        save(*s.store, record("u1", "Tower", "Room 1", {{"modbus", 7}}));
        save(*s.store, record("u2", "Tower", "Room 2", {{"modbus", 8}}));
        db::saveDevice(*s.store, QStringLiteral("Tower"), QStringLiteral("Hall"), monitor(QStringLiteral("h1")));
        QTemporaryDir folder;
        colleagueWrote(folder.path(), team);
        const QString path = s.dir.filePath(QStringLiteral("report.csv"));
        // Starts at a value no row expects, so a report that never sets the count fails, also
        // where 0 is the right answer.
        size_t counted = 99;
        const auto outcome = s.store->worker().run([&] {
            // The colleague's entries exist in the folder even in the row that is not shared.
            // There the report gets a null pointer instead, so nothing from the team may appear.
            const history::TeamWrites writes = site::teamWrites(folder.path(), kThisComputer);
            return history::writeReport(*s.store, {asked.begin(), asked.end()}, path, {}, nullptr, nullptr,
                                        shared ? &writes : nullptr, &counted);
        });
        QCOMPARE(outcome, history::ExportOutcome::Written);
        // Splitting at line breaks and semicolons is enough here because the names in these rows
        // contain neither, unlike those in reportRows.
        QStringList lines = fileText(path).split(u'\n');
        QCOMPARE(lines.takeFirst(), history::reportHeading().join(u';'));
        QStringList got;
        for (const QString &line : std::as_const(lines))
            got << line.section(u';', 2, 2) + u' ' + line.section(u';', 0, 0);
        QCOMPARE(got, rows);
        QCOMPARE(int(counted), fromTeam);
    }

    // A colleague's monitor in the report has the columns of this computer's own, filled
    // from what the colleague's computer wrote.
    void teamRowKeepsTheColumns()
    {
        Store s;
        save(*s.store, record("u1", "Tower", "Room 1", {{"modbus", 7}}));
        QTemporaryDir folder;
        // The semicolon checks that names from the shared folder get the same quoting as this
        // computer's own.
        colleagueWrote(folder.path(), {{"t1", "Team; 1", 5}});
        const QString path = s.dir.filePath(QStringLiteral("report.csv"));
        const auto outcome = s.store->worker().run([&] {
            const history::TeamWrites writes = site::teamWrites(folder.path(), kThisComputer);
            return history::writeReport(*s.store, {"u1"}, path, {}, nullptr, nullptr, &writes);
        });
        QCOMPARE(outcome, history::ExportOutcome::Written);
        const QStringList lines = fileText(path).split(u'\n');
        // The heading, this computer's u1 and the colleague's t1. Nobody asked for t1; it is added
        // because the record does not hold it.
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], QStringLiteral("name;project;udid;sn;model;firmware;modbus_address;bacnet_instance;ips;uplink;"
                                          "written_at"));
        QCOMPARE(lines[2], QStringLiteral("\"Team; 1\";Tower;t1;SN-t1;MR-410;2.3.0;9;2009;wifi 10.0.0.9;wifi;") +
                               history::tableTime(kWrittenHere.addSecs(300)));
    }

    // A folder that cannot be written: the report says so and leaves no file, whole or half.
    void reportToAnUnwritableFolder_data()
    {
        QTest::addColumn<QString>("blocker"); // what stands in the way
        QTest::newRow("folder under a plain file") << "file";
        QTest::newRow("report name taken by a folder") << "folder";
    }
    void reportToAnUnwritableFolder()
    {
        QFETCH(QString, blocker);
        Store s;
        save(*s.store, record("u1", "p", "n", {{"modbus", 7}}));
        const QDir downloads(s.dir.filePath(QStringLiteral("downloads")));
        QVERIFY(downloads.mkpath(QStringLiteral(".")));
        QString path;
        if (blocker == QLatin1String("file")) {
            QFile plain(downloads.filePath(QStringLiteral("plain")));
            QVERIFY(plain.open(QIODevice::WriteOnly));
            // The report would need a folder below "plain", which is a file, so creating the
            // folder fails.
            path = downloads.filePath(QStringLiteral("plain/sub/report.csv"));
        } else {
            // Here the folder is fine but the report's own name is taken by a directory, so the
            // failure comes at the file itself.
            QVERIFY(downloads.mkpath(QStringLiteral("report.csv")));
            path = downloads.filePath(QStringLiteral("report.csv"));
        }
        // Hidden entries are listed too, so a temporary file left under a dotted name would also
        // make the comparison fail.
        const QStringList before = downloads.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        const auto outcome =
            s.store->worker().run([&] { return history::writeReport(*s.store, {"u1"}, path, {}, nullptr); });
        QCOMPARE(outcome, history::ExportOutcome::CannotSave);
        QCOMPARE(downloads.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
    }
};

// No display is needed, so the tests can run on a bare build machine. The moc file is included for
// the Q_OBJECT class defined above.
QTEST_GUILESS_MAIN(TestCommissioning)
#include "test_commissioning.moc"
