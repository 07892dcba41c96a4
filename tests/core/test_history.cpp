/*
 * Checks the settings and the device history kept in box files, and where the tool puts those
 * files. Most slots work on a Stores object, which owns a temporary directory and a BoxStore with
 * both boxes opened; calling reopen() drops what is in memory, so later reads show what reached
 * the disk. Records are written through saveDevice(), put straight into the box, or appended to
 * the file as raw bytes, then read back through getDevice(), listDevices() and the compact
 * DeviceTable. Reads and writes need initDevice() and initSettings() to have run first.
 */
#include "db/devices.h"
#include "db/settings.h"
#include "db/store_directory.h"
#include "test_support.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

::Device monitor(const QString &udid, std::optional<QString> eth = QStringLiteral("A1:B2:C3:D4:E5:F7"))
{
    ::Device d;
    d.dudid = udid;
    d.dmodel = QStringLiteral("MR-410");
    // Derived from the udid, so "zeta" gets "SN-zeta" and a record can be told from its neighbours
    // by its serial number.
    d.dsn = QStringLiteral("SN-") + udid;
    d.dmac = QStringLiteral("A1:B2:C3:D4:E5:F6");
    d.dethmac = std::move(eth);
    return d;
}

// A store with both boxes opened the way start-up opens them.
struct Stores {
    // Declared before the store so that it is destroyed after it: the store is gone before its
    // directory is removed.
    QTemporaryDir dir;
    std::unique_ptr<BoxStore> store;
    Stores() { reopen(); }
    void reopen()
    {
        // Without this the new store would be built while the old one still exists, because the
        // assignment below destroys the old object only after make_unique has returned.
        store.reset();
        store = std::make_unique<BoxStore>(dir.path());
        db::initDevice(*store);
        settings::initSettings(*store);
    }
    // A new QFileInfo on each call, so the size is not one cached earlier.
    qint64 devicesFileSize() const { return QFileInfo(dir.filePath(QStringLiteral("devices.box"))).size(); }
};

} // namespace

class TestHistory : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void settingsDefaultsAndRoundTrips()
    {
        Stores s;
        // Nothing has been written yet, so these three are the defaults.
        QCOMPARE(settings::getLanguage(*s.store), (Locale{"en", "US"}));
        QVERIFY(!settings::getEula(*s.store));
        QVERIFY(!settings::getDebug(*s.store));
        settings::setLanguage(*s.store, QStringLiteral("zh_Hans"));
        settings::acceptEula(*s.store);
        settings::setDebug(*s.store);
        // The second call must leave the flag on: it sets and does not toggle. The check after
        // reopen() would find it off otherwise.
        settings::setDebug(*s.store);
        // The text is split at the underscore, and the second half may be a script such as "Hans"
        // as well as a country.
        QCOMPARE(settings::getLanguage(*s.store), (Locale{"zh", "Hans"}));
        s.reopen();
        QCOMPARE(settings::getLanguage(*s.store), (Locale{"zh", "Hans"}));
        QVERIFY(settings::getEula(*s.store));
        QVERIFY(settings::getDebug(*s.store));
        settings::setLanguage(*s.store, QStringLiteral("fr_FR"));
        QCOMPARE(settings::getLanguage(*s.store), (Locale{"fr", "FR"}));
    }

    void settingOfTheWrongTypeFails()
    {
        Stores s;
        // Written straight into the box, past the typed setters. A value of the wrong type must
        // make the getter throw, not fall back to the default.
        s.store->box(QStringLiteral("settings")).put(QStringLiteral("eula"), QStringLiteral("yes"));
        s.store->box(QStringLiteral("settings")).put(QStringLiteral("language"), true);
        QVERIFY_THROWS_EXCEPTION(Failure, settings::getEula(*s.store));
        QVERIFY_THROWS_EXCEPTION(Failure, settings::getLanguage(*s.store));
    }

    void storeNotOpen()
    {
        QTemporaryDir dir;
        // A bare BoxStore instead of Stores, whose constructor would already have opened both
        // boxes.
        BoxStore store(dir.path());
        QVERIFY_THROWS_EXCEPTION(Failure, settings::getEula(store));
        QVERIFY_THROWS_EXCEPTION(Failure, db::listDevices(store));
    }

    void saveReplacesAndListsByUdid()
    {
        Stores s;
        // One millisecond back, so that the strict "later than" check below holds even if the save
        // falls into the same millisecond.
        const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
        db::saveDevice(*s.store, QStringLiteral("P1"), QStringLiteral("N1"), monitor(QStringLiteral("zeta")));
        db::saveDevice(*s.store, QStringLiteral("P2"), QStringLiteral("N2"), monitor(QStringLiteral("Alpha"), std::nullopt));
        db::saveDevice(*s.store, QStringLiteral("P3"), QStringLiteral("N3"), monitor(QStringLiteral("beta")));
        // Same udid as the first save, so P1 and N1 are replaced: four saves leave three records.
        db::saveDevice(*s.store, QStringLiteral("P4"), QStringLiteral("N4"), monitor(QStringLiteral("zeta")));
        s.reopen();
        const auto list = db::listDevices(*s.store);
        QStringList udids, projects;
        for (const auto &d : list) {
            udids << d.udid;
            projects << d.project;
        }
        QCOMPARE(udids, (QStringList{"Alpha", "beta", "zeta"}));
        QCOMPARE(projects, (QStringList{"P2", "P3", "P4"}));
        // Index 2 exists here, because the comparison of the udids has already proved the length.
        const db::Device zeta = list[2];
        QCOMPARE(zeta.name, QStringLiteral("N4"));
        QCOMPARE(zeta.model, QStringLiteral("MR-410"));
        QCOMPARE(zeta.sn, QStringLiteral("SN-zeta"));
        QCOMPARE(zeta.wifiMac, std::optional(QStringLiteral("A1:B2:C3:D4:E5:F6")));
        QCOMPARE(zeta.ethernetMac, std::optional(QStringLiteral("A1:B2:C3:D4:E5:F7")));
        QVERIFY(zeta.updatedAt > before && zeta.updatedAt <= QDateTime::currentDateTime());
        QVERIFY(zeta.updatedAt.timeSpec() != Qt::UTC); // saved as local time
        QVERIFY(!list[0].ethernetMac.has_value());
    }

    void getAndDelete()
    {
        Stores s;
        QVERIFY(!db::getDevice(*s.store, QStringLiteral("nope")));
        db::saveDevice(*s.store, QStringLiteral("P"), QStringLiteral("N"), monitor(QStringLiteral("u1")));
        QCOMPARE(db::getDevice(*s.store, QStringLiteral("u1"))->project, QStringLiteral("P"));
        // Deleting an unknown udid must not write to the file, so the size has to stay the same.
        const qint64 size = s.devicesFileSize();
        db::deleteDevice(*s.store, QStringLiteral("absent"));
        QCOMPARE(s.devicesFileSize(), size);
        db::deleteDevice(*s.store, QStringLiteral("u1"));
        QVERIFY(!db::getDevice(*s.store, QStringLiteral("u1")));
        // Shows that the deletion itself was stored and the record does not come back from the
        // file.
        s.reopen();
        QVERIFY(!db::getDevice(*s.store, QStringLiteral("u1")));
        QVERIFY(db::listDevices(*s.store).empty());
    }

    void storedRecordShapes_data()
    {
        QTest::addColumn<QByteArray>("fields"); // field count, then (number, value) pairs
        QTest::addColumn<bool>("readable");
        // Encodes one field: its number as a byte, then the value with BoxWriter's own encoding.
        auto text = [](int number, const char *t) {
            BoxWriter w({});
            w.writeByte(uint8_t(number));
            w.writeValue(QString::fromUtf8(t));
            return w.bytes();
        };
        BoxWriter at({});
        at.writeByte(2);
        at.writeValue(QDateTime(QDate(2026, 1, 2), QTime(3, 4), Qt::LocalTime));
        // The required fields without the count in front, so that a row can put its own count
        // before them and append more fields.
        const QByteArray six = text(0, "p") + text(1, "n") + at.bytes() + text(3, "u") + text(4, "m") + text(5, "s");
        QTest::newRow("fields 0 to 5 only") << QByteArray(1, 6) + six << true;
        // Field 9 comes first and the rest run from 5 down to 0, so the reader has to go by number
        // and step over the value it doesn't know.
        QTest::newRow("unknown field ignored, any order") << QByteArray(1, 7) + text(9, "x") + text(5, "s") + text(4, "m")
                                                                 + text(3, "u") + at.bytes() + text(1, "n") + text(0, "p")
                                                          << true;
        // The count of 5 matches the fields present, so the refusal comes from the missing name
        // and not from a broken record.
        QTest::newRow("name missing") << QByteArray(1, 5) + text(0, "p") + at.bytes() + text(3, "u") + text(4, "m")
                                              + text(5, "s")
                                      << false;
        QTest::newRow("time as text") << QByteArray(1, 6) + text(0, "p") + text(1, "n") + text(2, "t") + text(3, "u")
                                              + text(4, "m") + text(5, "s")
                                      << false;
        QByteArray badUtf8 = text(1, "n");
        // The length written before the text stays right; only the text byte itself becomes
        // invalid.
        badUtf8[badUtf8.size() - 1] = char(0xC3); // a lead byte with nothing after it
        QTest::newRow("name not UTF-8") << QByteArray(1, 6) + text(0, "p") + badUtf8 + at.bytes() + text(3, "u")
                                                + text(4, "m") + text(5, "s")
                                        << false;
        BoxWriter extra({});
        extra.writeByte(8);
        extra.writeValue(int64_t(5));
        BoxWriter macs({});
        macs.writeByte(6);
        macs.writeValue(nullptr);
        macs.writeByte(7);
        macs.writeValue(nullptr);
        // Six fields, two null MACs and field 8 make the count of 9.
        QTest::newRow("null MACs, a number beyond field 7") << QByteArray(1, 9) + six + macs.bytes() + extra.bytes()
                                                            << true;
        BoxWriter utc({});
        utc.writeByte(2);
        utc.writeValue(QDateTime(QDate(2026, 1, 2), QTime(3, 4), Qt::UTC));
        // Field 2 occurs twice, first as local time and then as UTC, hence the count of 7. Both
        // readers must keep the same one.
        QTest::newRow("time in UTC, latest field wins") << QByteArray(1, 7) + six + utc.bytes() << true;
    }
    void storedRecordShapes()
    {
        QFETCH(QByteArray, fields);
        QFETCH(bool, readable);
        Stores s;
        // Append the record frame as another writer of the format would.
        QFile f(s.dir.filePath(QStringLiteral("devices.box")));
        QVERIFY(f.open(QIODevice::Append));
        f.write(boxframe::build(QStringLiteral("u"), QByteArray(1, char(33)) + fields));
        f.close();
        // Makes the store read the frame appended behind its back. Opening has to succeed for
        // unreadable records too: the Failure is expected from the reads that follow.
        s.reopen();
        // The history screen's compact reader takes and refuses what getDevice does.
        auto table = [&] { return s.store->worker().run([&] { return db::readDeviceTable(*s.store); }); };
        if (!readable) {
            QVERIFY_THROWS_EXCEPTION(Failure, db::getDevice(*s.store, QStringLiteral("u")));
            // One unreadable record fails the whole list; it is not skipped silently.
            QVERIFY_THROWS_EXCEPTION(Failure, db::listDevices(*s.store));
            QVERIFY_THROWS_EXCEPTION(Failure, table());
            return;
        }
        const auto d = db::getDevice(*s.store, QStringLiteral("u"));
        QVERIFY(d.has_value());
        QCOMPARE(d->project, QStringLiteral("p"));
        QCOMPARE(d->sn, QStringLiteral("s"));
        // None of the readable rows carries a MAC: the fields are absent or null, and both must
        // read as empty.
        QVERIFY(!d->wifiMac && !d->ethernetMac);
        const db::DeviceTable rows = table();
        QCOMPARE(rows.size(), size_t(1));
        QCOMPARE(rows.device(0), *d);
        // Equal instants compare equal whatever their time spec, so local against UTC is checked
        // apart.
        QCOMPARE(rows.device(0).updatedAt.timeSpec(), d->updatedAt.timeSpec());
    }

    // The compact table holds what the records hold, newest first, within the memory the
    // history screen may use for a long history.
    void compactTableOfManyRecords()
    {
        Stores s;
        constexpr int kRecords = 20000;
        const QDateTime start(QDate(2026, 1, 5), QTime(8, 0), Qt::LocalTime);
        // 7919 and 20000 share no factor, so the times are 20000 different minutes in mixed order:
        // records 1, 2 and 3 get minutes 7919, 15838 and 3757.
        for (int i = 0; i < kRecords; ++i) {
            ::Device m = monitor(QStringLiteral("U%1").arg(i, 6, 10, QLatin1Char('0')), i % 2 ? std::nullopt
                                                                              : std::optional(QStringLiteral("E")));
            // Put into the box directly because saveDevice() stamps the current time, while this
            // test needs times of its own choosing.
            s.store->box(QLatin1String(db::kDevicesBox))
                .put(m.dudid, BoxRecord{db::DeviceAdapter::kTypeId,
                                        db::Device{QStringLiteral("Projet été"), QStringLiteral("Salle %1").arg(i),
                                                   start.addSecs((i * 7919) % kRecords * 60), m.dudid, m.dmodel, m.dsn,
                                                   m.dmac, m.dethmac}});
        }
        db::DeviceTable rows = s.store->worker().run([&] { return db::readDeviceTable(*s.store); });
        rows.sortNewestFirst();
        QCOMPARE(rows.size(), size_t(kRecords));
        // Strictly later is right here, since no two records share a time.
        for (size_t r = 1; r < rows.size(); ++r)
            QVERIFY(rows.updatedMs(r - 1) > rows.updatedMs(r));
        // Finds the record by the udid of a sorted row and compares all of it, which shows that
        // sorting kept the columns of a row together.
        const auto stored = db::getDevice(*s.store, rows.text(123, db::DeviceTable::Udid));
        QCOMPARE(rows.device(123), *stored);
        // The limit is 300 bytes a record, 6,000,000 in all; a failure prints the size actually
        // held.
        QVERIFY2(rows.heldBytes() < size_t(kRecords) * 300, qPrintable(QString::number(rows.heldBytes())));
    }

    void documentsDirectory()
    {
        QTemporaryDir home;
        QDir(home.path()).mkpath(QStringLiteral(".config"));
        QDir(home.path()).mkpath(QStringLiteral("Dokumente"));
        QFile dirs(home.filePath(QStringLiteral(".config/user-dirs.dirs")));
        QVERIFY(dirs.open(QIODevice::WriteOnly));
        dirs.write("XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
        // Closing flushes the line to disk before anything looks the directory up.
        dirs.close();
        // The environment belongs to the whole process, so both values are kept and put back after
        // the checks.
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldPath = qgetenv("PATH");
        qputenv("HOME", home.path().toLocal8Bit());
        QCOMPARE(::storeDirectory(), home.filePath(QStringLiteral("Dokumente/brisolet_configuration_tool")));
        // Without the command the tool falls back to Qt's documents location.
        qputenv("PATH", "/nonexistent");
        // Only the ending is compared, because the documents location Qt reports depends on the
        // system.
        QVERIFY(::storeDirectory().endsWith(QLatin1String("/brisolet_configuration_tool")));
        qputenv("PATH", oldPath);
        qputenv("HOME", oldHome);
    }
};

QTEST_GUILESS_MAIN(TestHistory)
#include "test_history.moc"
