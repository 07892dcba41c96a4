/*
 * Pins the bytes a box leaves in its file when a value is put, a key removed or a device record
 * stored. Each test opens a store in a fresh temporary directory, makes its change through Box,
 * then reads the file and compares its hex text with a literal. A frame starts with its whole
 * size, little-endian, counting those four bytes and the closing CRC. The file is read while the
 * store is open, so a change must reach it before put or remove returns.
 */
#include "db/box.h"
#include "db/devices.h"
#include "test_support.h"

#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(BoxKey)
Q_DECLARE_METATYPE(BoxValue)

namespace {

// 2026-12-15 10:00:00.123 UTC
constexpr qint64 kInstant = 1797328800123;

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

} // namespace

// The bytes the stores put on disk, written out by hand (length, key, value, CRC-32), so
// that a change of any type byte, field number, byte order or flag shows here.
class TestStoreBytes : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void valueFrames_data()
    {
        QTest::addColumn<BoxKey>("key");
        QTest::addColumn<BoxValue>("value");
        QTest::addColumn<QByteArray>("hex");
        const auto text = [](const char *s) { return BoxKey(QString::fromUtf8(s)); };
        // 0c is 12: four length bytes, key type 01, key length 01, the letter n, value type 00
        // with nothing after it, and four CRC bytes.
        QTest::newRow("null") << text("n") << BoxValue(nullptr) << QByteArray("0c 00 00 00 01 01 6e 00 5d 81 8d 70");
        // An int64_t is stored as a little-endian double: 5 becomes 00 00 00 00 00 00 14 40, which
        // is 5.0. Type byte 01 tells it from a real, type 02.
        QTest::newRow("integer as a double")
            << text("i") << BoxValue(int64_t(5))
            << QByteArray("14 00 00 00 01 01 69 01 00 00 00 00 00 00 14 40 df 07 7d e6");
        QTest::newRow("negative integer") << text("i") << BoxValue(int64_t(-1))
                                          << QByteArray("14 00 00 00 01 01 69 01 00 00 00 00 00 00 f0 bf ba de 6d f1");
        QTest::newRow("real") << text("r") << BoxValue(0.1)
                              << QByteArray("14 00 00 00 01 01 72 02 9a 99 99 99 99 99 b9 3f 61 5b 48 cb");
        QTest::newRow("true") << text("b") << BoxValue(true) << QByteArray("0d 00 00 00 01 01 62 03 01 37 c1 e3 85");
        QTest::newRow("false") << text("b") << BoxValue(false) << QByteArray("0d 00 00 00 01 01 62 03 00 a1 f1 e4 f2");
        QTest::newRow("language text") << text("language") << BoxValue(QStringLiteral("fr_FR"))
                                       << QByteArray(
                                              "1c 00 00 00 01 08 6c 61 6e 67 75 61 67 65 04 05 00 00 00 66 72 5f 46 52 "
                                              "ea f2 94 d4");
        // Two characters give length 05, since the count is of encoded bytes: two for the first
        // (c3 a9) and three for the second (e2 82 ac).
        QTest::newRow("text counted in UTF-8 bytes")
            << text("t") << BoxValue(QStringLiteral("\u00e9\u20ac"))
            << QByteArray("15 00 00 00 01 01 74 04 05 00 00 00 c3 a9 e2 82 ac a2 00 c1 83");
        QTest::newRow("empty text") << text("t") << BoxValue(QString())
                                    << QByteArray("10 00 00 00 01 01 74 04 00 00 00 00 ae c9 23 78");
        // The milliseconds are stored as a double, and one more byte tells UTC (01) from local
        // time (00). The next row holds the same instant, so its frame differs in that flag and
        // the CRC alone.
        QTest::newRow("date-time in UTC")
            << text("d") << BoxValue(QDateTime::fromMSecsSinceEpoch(kInstant, Qt::UTC))
            << QByteArray("15 00 00 00 01 01 64 12 00 b0 97 50 92 27 7a 42 01 4b 20 6f 25");
        QTest::newRow("date-time in local time")
            << text("d") << BoxValue(QDateTime::fromMSecsSinceEpoch(kInstant, Qt::LocalTime))
            << QByteArray("15 00 00 00 01 01 64 12 00 b0 97 50 92 27 7a 42 00 dd 10 68 52");
        // An integer key has type 00 and four little-endian bytes with no length byte, so 7 is 07
        // 00 00 00.
        QTest::newRow("integer key") << BoxKey(uint32_t(7)) << BoxValue(true)
                                     << QByteArray("0f 00 00 00 00 07 00 00 00 03 01 c7 16 50 b9");
    }
    void valueFrames()
    {
        QFETCH(BoxKey, key);
        QFETCH(BoxValue, value);
        QFETCH(QByteArray, hex);
        QTemporaryDir dir;
        BoxStore store(dir.path());
        Box &box = store.openBox(QStringLiteral("bytes"));
        box.put(key, value);
        QCOMPARE(fileBytes(box.filePath()).toHex(' '), hex);
    }

    void deletionFrame()
    {
        QTemporaryDir dir;
        BoxStore store(dir.path());
        Box &box = store.openBox(QStringLiteral("settings"));
        box.put(QStringLiteral("eula"), true);
        // Marks where the next frame starts, because a removal adds a frame at the end of the
        // file. That frame holds the key and no value type: 4 + 1 + 1 + 4 + 4 = 14, or 0e.
        const qsizetype before = fileBytes(box.filePath()).size();
        box.remove(QStringLiteral("eula"));
        QCOMPARE(fileBytes(box.filePath()).mid(before).toHex(' '),
                 QByteArray("0e 00 00 00 01 04 65 75 6c 61 4f f5 a0 6e"));
    }

    void deviceRecordFrame()
    {
        QTemporaryDir dir;
        BoxStore store(dir.path());
        db::initDevice(store);
        const db::Device record{QStringLiteral("Site A"),
                                QStringLiteral("Hall 2"),
                                QDateTime::fromMSecsSinceEpoch(kInstant, Qt::LocalTime),
                                QStringLiteral("U1"),
                                QStringLiteral("MR-410"),
                                QStringLiteral("S9"),
                                QStringLiteral("A1:B2:C3:D4:E5:F6"),
                                std::nullopt};
        Box &box = store.box(QString::fromLatin1(db::kDevicesBox));
        // The udid is both the box key and field 03 of the record, so 55 31 appears twice in the
        // frame.
        box.put(record.udid, BoxRecord{db::DeviceAdapter::kTypeId, record});
        // Type byte 33, eight fields in order: texts, the date-time flagged local, null for
        // the missing Ethernet address.
        QCOMPARE(
            fileBytes(box.filePath()).toHex(' '),
            QByteArray("66 00 00 00 01 02 55 31 21 08 00 04 06 00 00 00 53 69 74 65 20 41 01 04 06 00 00 00 48 61 6c "
                       "6c 20 32 02 12 00 b0 97 50 92 27 7a 42 00 03 04 02 00 00 00 55 31 04 04 06 00 00 00 4d 52 2d "
                       "34 31 30 05 04 02 00 00 00 53 39 06 04 11 00 00 00 41 31 3a 42 32 3a 43 33 3a 44 34 3a 45 35 "
                       "3a 46 36 07 00 9b d8 e7 44"));
        QVERIFY(db::getDevice(store, QStringLiteral("U1")) == record);
    }
};

QTEST_GUILESS_MAIN(TestStoreBytes)
#include "test_store_bytes.moc"
