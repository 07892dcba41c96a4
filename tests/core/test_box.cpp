/*
 * Exercises BoxStore and Box, a key-value store kept in files of appended frames, against real
 * files in temporary directories. A typical test opens a box, writes or removes keys, then
 * compares what the box reads back with its counters and with the raw bytes, which readAll,
 * framesOf and keyOf take straight from the file. Persistence is checked through a fresh BoxStore,
 * built once the first has gone out of scope, because an open box is locked against other
 * processes. Full disks, locking and sudden death need a small tmpfs or the helper program
 * box_lock_probe, and printed messages are checked through StdoutCapture.
 */
#include "db/box.h"
#include "db/devices.h"
#include "test_support.h"

#include "stdout_capture.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <csignal>
#include <random>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <zlib.h>

namespace {

// A file that cannot be opened gives an empty array, so a missing box file shows up as a failed
// comparison in the calling test, not as an error here.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Replaces the whole file. The QFile closes when the function returns, which flushes the bytes
// before the caller opens a store on them.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

// The frames of a box file, as (offset, length).
QList<QPair<qsizetype, qsizetype>> framesOf(const QByteArray &file)
{
    // The stored length covers the whole frame, its own four bytes and the checksum included, so
    // adding it to pos lands on the next frame. The two frames of eulaWorkedExample give (0, 16)
    // and (16, 14).
    QList<QPair<qsizetype, qsizetype>> out;
    for (qsizetype pos = 0; pos + 4 <= file.size();) {
        const qsizetype len = boxframe::readLength(file.constData() + pos);
        out.append({pos, len});
        pos += len;
    }
    return out;
}

// Reads text keys only: after the four length bytes come the key kind (offset 4), the key length
// in one byte (offset 5) and the Latin-1 characters from offset 6. The cast to uint8_t keeps
// lengths above 127 from turning negative.
QString keyOf(const QByteArray &file, qsizetype offset)
{
    const int n = uint8_t(file[offset + 5]);
    return QString::fromLatin1(file.mid(offset + 6, n));
}

} // namespace

// A small tmpfs mounted for the test's life (root only); empty path when it cannot be.
class SmallDisk
{
public:
    // A mount that fails is not an error here: mounted() then stays false and the test decides
    // what to do, such as skipping itself.
    explicit SmallDisk(const QString &path, const char *size) : m_path(path)
    {
        const QByteArray options = QByteArray("size=") + size;
        if (::geteuid() == 0 && ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", 0, options.constData()) == 0)
            m_mounted = true;
    }
    // Declare the disk after the QTemporaryDir it covers, so that it is unmounted before the
    // directory is removed. MNT_DETACH takes the mount out of the tree even if something still
    // holds a file open on it.
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    }
    bool mounted() const { return m_mounted; }

private:
    QString m_path;
    bool m_mounted = false;
};

// An absent value and an empty text both come back as an empty string, so a test that must tell
// them apart has to look at the optional itself. A value of another type makes std::get throw.
QString textOf(const std::optional<BoxValue> &v)
{
    return v ? std::get<QString>(*v) : QString();
}

class TestBox : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs before the tests, so local times have an offset from UTC that does not depend on the
    // machine: in July, Paris is two hours ahead. Under a UTC zone, a local time wrongly stored as
    // UTC could go unnoticed.
    void initTestCase() { qputenv("TZ", "Europe/Paris"); }

    // Pins the file format byte by byte for one write and one deletion, so a change that would
    // make existing box files unreadable fails here first.
    void eulaWorkedExample()
    {
        QTemporaryDir dir;
        BoxStore store(dir.path());
        Box &box = store.openBox(QStringLiteral("settings"));
        box.put(QStringLiteral("eula"), true);
        const QString file = dir.filePath(QStringLiteral("settings.box"));
        // 0x10 is the frame length, 16. Then 01 marks a text key, 04 is its length and 65 75 6c 61
        // spells "eula"; 03 marks a bool and 01 is true. The last four bytes are the checksum, low
        // byte first.
        QCOMPARE(readAll(file).toHex(' '), QByteArray("10 00 00 00 01 04 65 75 6c 61 03 01 b1 74 ec 42"));
        box.remove(QStringLiteral("eula"));
        // A deletion is appended as a frame with a key and no value, so it is two bytes shorter:
        // 0x0e is 14. The first 16 bytes, the earlier write, stay in place.
        QCOMPARE(readAll(file).mid(16).toHex(' '), QByteArray("0e 00 00 00 01 04 65 75 6c 61 4f f5 a0 6e"));
        // Deleting an absent key writes nothing.
        box.remove(QStringLiteral("eula"));
        // 16 bytes for the write and 14 for the deletion; a second deletion frame would make it
        // 44.
        QCOMPARE(readAll(file).size(), 30);
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("settings.lock"))));
    }

    // Writes one value of each kind in a first store, lets that store go out of scope, and reads
    // them back through a second one, so the values must come from the file and not from memory.
    void valuesSurviveReopening()
    {
        QTemporaryDir dir;
        const QDateTime local(QDate(2026, 7, 14), QTime(14, 30, 15, 123), Qt::LocalTime);
        const QDateTime utc(QDate(1999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC);
        const db::Device full{QStringLiteral("Projet Été"), QStringLiteral("Salle 3 \u529e\u516c\u5ba4"), local,
                              QStringLiteral("UDID-1"), QStringLiteral("MR-410"), QStringLiteral("SN1"),
                              QStringLiteral("A1:B2:C3:D4:E5:F6"), QStringLiteral("A1:B2:C3:D4:E5:F7")};
        // The same device without its two optional MAC addresses, to check that an absent field
        // comes back absent and not as an empty text.
        db::Device bare = full;
        bare.wifiMac.reset();
        bare.ethernetMac.reset();
        {
            BoxStore store(dir.path());
            store.registerAdapter(std::make_unique<db::DeviceAdapter>());
            Box &box = store.openBox(QStringLiteral("values"));
            box.put(QStringLiteral("text"), QStringLiteral("Ça marche — \U0001F600"));
            box.put(QStringLiteral("empty"), QString());
            box.put(QStringLiteral("yes"), true);
            box.put(QStringLiteral("no"), false);
            box.put(QStringLiteral("real"), -0.1);
            box.put(QStringLiteral("int"), int64_t(-42));
            // 2^53 + 1 is the smallest positive integer that a double cannot hold. It is rounded
            // to 2^53, which is what the read below expects.
            box.put(QStringLiteral("big"), int64_t((1LL << 53) + 1));
            box.put(QStringLiteral("null"), nullptr);
            box.put(QStringLiteral("local"), local);
            box.put(QStringLiteral("utc"), utc);
            box.put(QStringLiteral("full"), BoxRecord{1, full});
            box.put(QStringLiteral("bare"), BoxRecord{1, bare});
            box.put(uint32_t(7), QStringLiteral("integer key"));
        }
        BoxStore store(dir.path());
        // Adapters belong to a store, not to the program, so the second store needs its own before
        // it can read the two records.
        store.registerAdapter(std::make_unique<db::DeviceAdapter>());
        Box &box = store.openBox(QStringLiteral("VALUES")); // names are used in lower case
        QCOMPARE(std::get<QString>(*box.get(QStringLiteral("text"))), QStringLiteral("Ça marche — \U0001F600"));
        QCOMPARE(std::get<QString>(*box.get(QStringLiteral("empty"))), QString());
        QCOMPARE(std::get<bool>(*box.get(QStringLiteral("yes"))), true);
        QCOMPARE(std::get<bool>(*box.get(QStringLiteral("no"))), false);
        QCOMPARE(std::get<double>(*box.get(QStringLiteral("real"))), -0.1);
        QCOMPARE(std::get<int64_t>(*box.get(QStringLiteral("int"))), int64_t(-42));
        QCOMPARE(std::get<int64_t>(*box.get(QStringLiteral("big"))), int64_t(1LL << 53)); // doubles on disk
        QVERIFY(std::holds_alternative<std::nullptr_t>(*box.get(QStringLiteral("null"))));
        const QDateTime gotLocal = std::get<QDateTime>(*box.get(QStringLiteral("local")));
        QCOMPARE(gotLocal, local);
        // Local time: the system zone, shown with the same wall-clock time.
        QVERIFY(gotLocal.timeSpec() != Qt::UTC);
        // Comparing the QDateTime values alone checks only the instant. The wall-clock time and
        // the offset are compared too, since a value returned in another zone would still be
        // equal.
        QCOMPARE(gotLocal.time(), local.time());
        QCOMPARE(gotLocal.offsetFromUtc(), local.offsetFromUtc());
        const QDateTime gotUtc = std::get<QDateTime>(*box.get(QStringLiteral("utc")));
        QCOMPARE(gotUtc, utc);
        QCOMPARE(gotUtc.timeSpec(), Qt::UTC);
        QVERIFY(std::any_cast<db::Device>(std::get<BoxRecord>(*box.get(QStringLiteral("full"))).value) == full);
        QVERIFY(std::any_cast<db::Device>(std::get<BoxRecord>(*box.get(QStringLiteral("bare"))).value) == bare);
        QCOMPARE(std::get<QString>(*box.get(uint32_t(7))), QStringLiteral("integer key"));
        QVERIFY(!box.get(QStringLiteral("absent")).has_value());
    }

    // Compares the checksum with zlib's for lengths 0 to 599, which takes in the empty input and
    // lengths that are no multiple of 4, 8 or 16. The fixed seed makes a failure repeatable.
    void checksumIsZlibCrc32()
    {
        std::mt19937 random(7);
        for (int length = 0; length < 600; ++length) {
            QByteArray data(length, Qt::Uninitialized);
            for (char &c : data)
                c = char(random());
            QCOMPARE(boxframe::crc(data.constData(), data.size()),
                     uint32_t(crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size()))));
        }
    }

    // Integer keys come before text keys and are ordered by number, so 2 precedes 10. Text is
    // ordered by character code: the empty key, "B" (0x42), "a" (0x61), "aa", then é (0xe9). The
    // keys are put in a different order, so insertion order cannot pass.
    void keyOrder()
    {
        QTemporaryDir dir;
        BoxStore store(dir.path());
        Box &box = store.openBox(QStringLiteral("order"));
        for (const QString &k : {QStringLiteral("\u00e9"), QStringLiteral("aa"), QStringLiteral("B"), QStringLiteral("a"),
                                 QStringLiteral("")})
            box.put(k, true);
        box.put(uint32_t(10), true);
        box.put(uint32_t(2), true);
        const std::vector<BoxKey> expected{uint32_t(2), uint32_t(10), QString(), QStringLiteral("B"), QStringLiteral("a"),
                                           QStringLiteral("aa"), QStringLiteral("\u00e9")};
        QVERIFY(box.keys() == expected);
    }

    // The key length is stored in one byte and the key in Latin-1, so 255 characters are the limit
    // and a character such as U+529E has no encoding. The final size of 1 shows that the refused
    // keys left no entry behind.
    void unusableKeysAreRefused()
    {
        QTemporaryDir dir;
        BoxStore store(dir.path());
        Box &box = store.openBox(QStringLiteral("keys"));
        QVERIFY_THROWS_EXCEPTION(Failure, box.put(QString(256, u'k'), true));
        QVERIFY_THROWS_EXCEPTION(Failure, box.put(QStringLiteral("\u529e"), true));
        box.put(QString(255, u'k'), true);
        QCOMPARE(box.size(), size_t(1));
    }

    // Cutting the file at any byte, or flipping any byte, loses exactly the damaged frame
    // and everything after it, and the box still opens.
    void damageKeepsExactlyTheFramesBefore()
    {
        QTemporaryDir source;
        QList<QPair<QString, std::optional<QString>>> writes; // key, value (none: deletion)
        {
            BoxStore store(source.path());
            Box &box = store.openBox(QStringLiteral("many"));
            // Seven keys are reused so that later frames replace earlier ones. Deletions happen at
            // i = 9, 14 and 19; at i = 4 the key k4 does not exist yet, so it is written instead.
            // Without the contains() check that removal would write no frame, and frames and
            // writes would no longer match one to one.
            for (int i = 0; i < 24; ++i) {
                const QString key = QStringLiteral("k%1").arg(i % 7);
                if (i % 5 == 4 && box.contains(key)) {
                    box.remove(key);
                    writes.append({key, std::nullopt});
                } else {
                    // The é repeated zero to two times varies the frame sizes and puts multi-byte
                    // characters in the file, so some cuts and flips fall inside a character.
                    const QString value = QStringLiteral("v%1-").arg(i) + QString(i % 3, u'\u00e9');
                    box.put(key, value);
                    writes.append({key, value});
                }
            }
        }
        const QByteArray file = readAll(source.filePath(QStringLiteral("many.box")));
        const auto frames = framesOf(file);
        QCOMPARE(frames.size(), writes.size());

        // The expected contents after the first n frames.
        auto stateAfter = [&](int n) {
            // Replays the recorded writes in a plain map, which gives the expected contents
            // without relying on the box's own logic.
            std::map<QString, QString> state;
            for (int i = 0; i < n; ++i) {
                if (writes[i].second)
                    state[writes[i].first] = *writes[i].second;
                else
                    state.erase(writes[i].first);
            }
            return state;
        };
        auto framesBefore = [&](qsizetype offset) {
            // Counts only frames that end at or before the offset. The first frame takes 20 bytes,
            // so a cut at 19 keeps none and a cut at 20 or 25 keeps one.
            int n = 0;
            while (n < frames.size() && frames[n].first + frames[n].second <= offset)
                ++n;
            return n;
        };

        // One capture spans all the rounds, so the number of recovery messages is compared with a
        // running total and not reset for each damaged file.
        StdoutCapture out;
        int expectedMessages = 0;
        for (int mode = 0; mode < 2; ++mode) {
            for (qsizetype at = 0; at < file.size(); ++at) {
                QTemporaryDir dir;
                QByteArray damaged = file;
                // Mode 0 cuts the file at this byte, mode 1 flips bits in it. XOR with a nonzero
                // constant changes the byte whatever it was, so no round tests an undamaged file
                // by accident.
                if (mode == 0)
                    damaged.truncate(at);
                else
                    damaged[at] = char(damaged[at] ^ 0x5a);
                writeAll(dir.filePath(QStringLiteral("many.box")), damaged);
                // A cut keeps the frames that end before it; a flip keeps those before the frame
                // holding the changed byte. In both cases kept is a count of leading frames.
                const int kept = mode == 0 ? framesBefore(at)
                                           : std::find_if(frames.begin(), frames.end(), [&](const auto &f) {
                                                 return at < f.first + f.second;
                                             }) - frames.begin();
                // A cut exactly between two frames leaves a valid, shorter file, and a cut at 0 an
                // empty one. Neither can be told from a box with fewer writes, so no recovery
                // message is expected. A flipped byte always calls for one.
                const bool clean = mode == 0 && (kept == frames.size() ? at == file.size()
                                                                       : at == frames[kept].first);
                if (!clean)
                    ++expectedMessages;

                BoxStore store(dir.path());
                Box &box = store.openBox(QStringLiteral("many"));
                const auto expected = stateAfter(kept);
                QCOMPARE(box.size(), expected.size());
                for (const auto &[key, value] : expected)
                    QCOMPARE(std::get<QString>(*box.get(key)), value);
                const qsizetype keptBytes = kept == 0 ? 0 : frames[kept - 1].first + frames[kept - 1].second;
                // Opening shortens the damaged file to the end of its last whole frame. Were the
                // remains left in place, frames appended later would sit behind them and be lost
                // at the next opening.
                QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("many.box"))).size(), mode == 0 && clean ? at : keptBytes);
                QCOMPARE(out.text().count(QStringLiteral("Recovering corrupted box.\n")), expectedMessages);
                // The repaired box takes new writes where the damage began (a 17-byte frame).
                box.put(QStringLiteral("after"), true);
                QCOMPARE(box.writePosition(), keptBytes + 17);
            }
        }
    }

    void unsupportedKeyKindStopsTheOpening()
    {
        QTemporaryDir dir;
        // Length 0x0d is 13: four length bytes, the key kind 2, four filler bytes and the four
        // checksum bytes added below. The length has to count the checksum although it is not
        // there yet.
        QByteArray frame = QByteArray::fromHex("0d000000") + QByteArray(1, 2) + QByteArray::fromHex("00000000");
        const uint32_t crc = boxframe::crc(frame.constData(), frame.size());
        // The checksum is appended low byte first and is correct on purpose. With a wrong one the
        // frame would be dropped as damage, and the key kind would never be reported.
        for (int i = 0; i < 4; ++i)
            frame.append(char((crc >> (8 * i)) & 0xff));
        writeAll(dir.filePath(QStringLiteral("odd.box")), frame);
        BoxStore store(dir.path());
        try {
            store.openBox(QStringLiteral("odd"));
            QFAIL("should not open");
        } catch (const Failure &f) {
            QCOMPARE(f.description(), QStringLiteral("Unsupported key type. Frame might be corrupted."));
        }
    }

    void unreadableValueFailsTheGet()
    {
        QTemporaryDir dir;
        BoxStore store(dir.path());
        Box &box = store.openBox(QStringLiteral("v"));
        box.put(QStringLiteral("a"), QStringLiteral("hello"));
        // Damage behind the open box's back.
        QFile f(box.filePath());
        f.open(QIODevice::ReadWrite);
        // The frame starts with four length bytes, key kind, key length and "a", so the value kind
        // is at offset 7 and the text length at 8. "X" (0x58) turns the length 5 into 88, far
        // beyond the 21-byte frame. The failure also shows that get() reads the file and not a
        // copy in memory.
        f.seek(8);
        f.write("X");
        f.close();
        try {
            box.get(QStringLiteral("a"));
            QFAIL("should fail");
        } catch (const Failure &e) {
            QCOMPARE(e.description(), QStringLiteral("Could not read value from box. Maybe your box is corrupted."));
        }
    }

    void valueEncodingErrors()
    {
        QTemporaryDir dir;
        BoxStore store(dir.path());
        Box &box = store.openBox(QStringLiteral("v"));
        // No adapter is registered for type 9, so the record cannot be encoded. The size of 0
        // shows that the failed put added no key.
        QVERIFY_THROWS_EXCEPTION(Failure, box.put(QStringLiteral("r"), BoxRecord{9, 1})); // not registered
        QCOMPARE(box.size(), size_t(0));
    }

    void malformedTextFailsOnlyItsGet()
    {
        QTemporaryDir dir;
        // Builds a text value by hand: kind 4, length 2, then a byte pair that is not UTF-8, as
        // 0xc3 must be followed by a continuation byte and 0x28 is not one. boxframe::build gives
        // the frame a valid checksum, so the box opens normally and only decoding the value fails.
        BoxWriter w({});
        w.writeByte(4);
        w.writeUint32(2);
        w.bytes().append("\xc3\x28");
        QByteArray file = boxframe::build(QStringLiteral("bad"), w.bytes());
        BoxWriter ok({});
        ok.writeValue(QStringLiteral("fine"));
        file += boxframe::build(QStringLiteral("good"), ok.bytes());
        writeAll(dir.filePath(QStringLiteral("t.box")), file);
        BoxStore store(dir.path());
        Box &box = store.openBox(QStringLiteral("t"));
        QVERIFY_THROWS_EXCEPTION(Failure, box.get(QStringLiteral("bad")));
        QCOMPARE(std::get<QString>(*box.get(QStringLiteral("good"))), QStringLiteral("fine"));
    }

    void storeErrors()
    {
        QTemporaryDir dir;
        BoxStore store(dir.path());
        QVERIFY_THROWS_EXCEPTION(Failure, store.box(QStringLiteral("settings")));
        store.registerAdapter(std::make_unique<db::DeviceAdapter>());
        QVERIFY_THROWS_EXCEPTION(Failure, store.registerAdapter(std::make_unique<db::DeviceAdapter>()));
        Box &a = store.openBox(QStringLiteral("x"));
        // Opening an open box returns the same object, so references handed out earlier stay
        // usable and share one state.
        QCOMPARE(&store.openBox(QStringLiteral("x")), &a);
        BoxStore nowhere{QString()};
        QVERIFY_THROWS_EXCEPTION(Failure, nowhere.openBox(QStringLiteral("x")));
        // Missing directories are created with their parents; a missing file gives an empty box.
        BoxStore deep(dir.filePath(QStringLiteral("a/b/c")));
        QCOMPARE(deep.openBox(QStringLiteral("y")).size(), size_t(0));
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("a/b/c/y.box"))));
    }

    // The rows sit on both sides of two limits that must both be passed: more than 60 dead frames,
    // and more than 0.15 dead frames per live key. 61 dead for one key passes both; 70 for 500
    // keys passes the first only, at 0.14; 76 gives 0.152.
    void compactionRule_data()
    {
        QTest::addColumn<int>("live");
        QTest::addColumn<int>("dead");
        QTest::addColumn<bool>("compacts");
        QTest::newRow("one key, 60 dead") << 1 << 60 << false;
        QTest::newRow("one key, 61 dead") << 1 << 61 << true;
        QTest::newRow("500 keys, 70 dead") << 500 << 70 << false;
        QTest::newRow("500 keys, 75 dead") << 500 << 75 << false; // exactly 0.15
        QTest::newRow("500 keys, 76 dead") << 500 << 76 << true;
    }
    void compactionRule()
    {
        QFETCH(int, live);
        QFETCH(int, dead);
        QFETCH(bool, compacts);
        QTemporaryDir dir;
        BoxStore store(dir.path());
        Box &box = store.openBox(QStringLiteral("c"));
        // Fresh keys leave no dead frames, so the count starts at 0 whatever live is. Each rewrite
        // of key0000 below then adds exactly one.
        for (int i = 0; i < live; ++i)
            box.put(QStringLiteral("key%1").arg(i, 4, 10, QLatin1Char('0')), int64_t(i));
        for (int i = 0; i < dead; ++i)
            box.put(QStringLiteral("key0000"), int64_t(1000 + i));
        // In the compacting rows the last rewrite is the first to pass both limits, so no dead
        // frame can follow the compaction and the count is exactly 0.
        QCOMPARE(box.deadFrames(), compacts ? size_t(0) : size_t(dead));
        const QByteArray file = readAll(box.filePath());
        QCOMPARE(framesOf(file).size(), compacts ? live : live + dead);
        QCOMPARE(std::get<int64_t>(*box.get(QStringLiteral("key0000"))), int64_t(1000 + dead - 1));
    }

    void compactionKeepsLatestFramesInWriteOrder()
    {
        QTemporaryDir dir;
        BoxStore store(dir.path());
        Box &box = store.openBox(QStringLiteral("c"));
        box.put(QStringLiteral("a"), int64_t(1));
        box.put(QStringLiteral("b"), int64_t(2));
        box.put(QStringLiteral("gone"), int64_t(4)); // a key that goes, before one that stays
        box.put(QStringLiteral("c"), int64_t(3));
        box.remove(QStringLiteral("gone"));
        // Together with the removal of "gone" this makes 60 dead, the highest count that does not
        // compact, so the next rewrite sets off the compaction at a known point.
        for (int i = 0; i < 59; ++i)
            box.put(QStringLiteral("a"), int64_t(10 + i));
        QCOMPARE(box.deadFrames(), size_t(60)); // 59 superseded frames of "a" and the removed key
        box.put(QStringLiteral("b"), int64_t(99)); // 61 dead: compaction
        QCOMPARE(box.deadFrames(), size_t(0));
        const QByteArray file = readAll(box.filePath());
        const auto frames = framesOf(file);
        QStringList order;
        for (const auto &f : frames)
            order << keyOf(file, f.first);
        // Live frames keep the order of their last write, not of their first: "c" was written once
        // early on, "a" was last rewritten in the loop, and "b" came last.
        QCOMPARE(order, (QStringList{"c", "a", "b"}));
        QCOMPARE(box.writePosition(), qint64(file.size()));
        // The index points at the new places, and later writes go on from there.
        QCOMPARE(std::get<int64_t>(*box.get(QStringLiteral("a"))), int64_t(68));
        QCOMPARE(std::get<int64_t>(*box.get(QStringLiteral("c"))), int64_t(3));
        QVERIFY(!box.get(QStringLiteral("gone")));
        QCOMPARE(box.keys(), (std::vector<BoxKey>{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
        box.put(QStringLiteral("gone"), int64_t(6));
        QCOMPARE(std::get<int64_t>(*box.get(QStringLiteral("gone"))), int64_t(6));
        box.put(QStringLiteral("d"), int64_t(5));
        QCOMPARE(std::get<int64_t>(*box.get(QStringLiteral("d"))), int64_t(5));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("c.boxc"))));
    }

    // With no live key there is nothing to take a ratio to, yet the box must still compact, or a
    // box that is filled and emptied over and over would grow without end.
    void emptyBoxCompactsAfterManyDeletions()
    {
        QTemporaryDir dir;
        BoxStore store(dir.path());
        Box &box = store.openBox(QStringLiteral("e"));
        for (int i = 0; i < 60; ++i) {
            box.put(QStringLiteral("k"), true);
            box.remove(QStringLiteral("k"));
        }
        QCOMPARE(box.deadFrames(), size_t(60));
        // The 120 frames are 60 writes and 60 deletions, but the counter says 60: a removal counts
        // the value it kills and not its own deletion frame.
        QCOMPARE(framesOf(readAll(box.filePath())).size(), 120);
        box.put(QStringLiteral("k"), true);
        box.remove(QStringLiteral("k")); // 61 dead, no live key
        QCOMPARE(box.deadFrames(), size_t(0));
        QCOMPARE(QFileInfo(box.filePath()).size(), qint64(0));
    }

    void compactionFileRules()
    {
        QTemporaryDir dir;
        // The value bytes 03 01 are the bool true, so this is the first frame of
        // eulaWorkedExample.
        const QByteArray frame = boxframe::build(QStringLiteral("eula"), QByteArray::fromHex("0301"));
        // Beside a box file: deleted.
        writeAll(dir.filePath(QStringLiteral("one.box")), frame);
        writeAll(dir.filePath(QStringLiteral("one.boxc")), "partial");
        // Alone: restored as the box file.
        writeAll(dir.filePath(QStringLiteral("two.boxc")), frame);
        StdoutCapture out;
        BoxStore store(dir.path());
        QCOMPARE(store.openBox(QStringLiteral("one")).size(), size_t(1));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("one.boxc"))));
        // Deleting a leftover compaction file is silent; only restoring one prints a message.
        QCOMPARE(out.text(), QString());
        QCOMPARE(store.openBox(QStringLiteral("two")).size(), size_t(1));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("two.boxc"))));
        QCOMPARE(readAll(dir.filePath(QStringLiteral("two.box"))), frame);
        QCOMPARE(out.text(), QStringLiteral("Restoring compacted file.\n"));
    }

    // Writes that call for a compaction while its file cannot be made (a directory stands in
    // its place): every write is stored and reported as done, the failure is printed, and the
    // next write that calls for a compaction tries again.
    void failedCompactionKeepsTheWrite()
    {
        QTemporaryDir dir;
        StdoutCapture out;
        {
            BoxStore store(dir.path());
            Box &box = store.openBox(QStringLiteral("c"));
            QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("c.boxc")));
            // Each put after the first leaves one dead frame. At i = 61 the count passes 60 and
            // the first compaction is tried; the eight puts that follow find the limit still
            // passed.
            for (int i = 0; i < 70; ++i)
                box.put(QStringLiteral("k"), QStringLiteral("v%1").arg(i)); // no throw
            QCOMPARE(box.deadFrames(), size_t(69));
            QCOMPARE(textOf(box.get(QStringLiteral("k"))), QStringLiteral("v69"));
            QCOMPARE(framesOf(readAll(box.filePath())).size(), 70);
            QVERIFY(out.text().count(QLatin1String("Could not compact box")) >= 2);
            QVERIFY(QDir(dir.path()).rmdir(QStringLiteral("c.boxc")));
            // With the directory gone, the next write compacts successfully, which shows that the
            // earlier failures did not switch compaction off.
            box.put(QStringLiteral("k"), QStringLiteral("v70"));
            QCOMPARE(box.deadFrames(), size_t(0));
        }
        BoxStore again(dir.path());
        Box &box = again.openBox(QStringLiteral("c"));
        QCOMPARE(textOf(box.get(QStringLiteral("k"))), QStringLiteral("v70"));
        QCOMPARE(box.size(), size_t(1));
    }

    // The store on a small file system that fills up: every save acknowledged before the
    // disk filled is there after a restart, a failed save says why, and compactions that
    // cannot finish leave the box as it was.
    void fullDiskLosesNothingAcknowledged()
    {
        QTemporaryDir dir;
        SmallDisk disk(dir.path(), "64k");
        if (!disk.mounted())
            QSKIP("needs root to mount a small tmpfs");
        std::map<QString, QString> acknowledged;
        QStringList failures;
        {
            StdoutCapture out;
            BoxStore store(dir.path());
            Box &box = store.openBox(QStringLiteral("devices"));
            // 100 keys rewritten again and again: compactions are called for while their
            // copy no longer fits beside the box, and then the appends fill the disk.
            for (int i = 0; i < 4000 && failures.size() < 50; ++i) {
                // The values are 100 to 399 characters long after their prefix, so one set of 100
                // keys takes up much of the 64k. The prefix i makes each value unique, so a stale
                // value cannot pass for a newer one.
                const QString key = QStringLiteral("k%1").arg(i % 100);
                const QString value = QStringLiteral("%1:").arg(i) + QString(100 + i * 7 % 300, QLatin1Char('x'));
                try {
                    box.put(key, value);
                    // Reached only when put() returned. A write that threw leaves the earlier
                    // value as the expected one, which is exactly what the reopened box must show.
                    acknowledged[key] = value;
                } catch (const std::exception &e) {
                    failures << QString::fromUtf8(e.what());
                }
            }
            QVERIFY(!failures.isEmpty());
            // The failure has to carry the system's reason for the full disk, and not a text made
            // from an error code that was lost or overwritten on the way.
            QVERIFY2(failures.front().contains(QLatin1String("No space left")), qPrintable(failures.front()));
            QVERIFY(!failures.front().contains(QLatin1String("Unknown error")));
            QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("devices.boxc"))));
        }
        StdoutCapture out;
        BoxStore again(dir.path());
        Box &box = again.openBox(QStringLiteral("devices"));
        // Silence proves that failed appends left no partial frame at the end of the file, as that
        // would have printed the recovery message.
        QCOMPARE(out.text(), QString()); // nothing to recover
        QCOMPARE(box.size(), acknowledged.size());
        for (const auto &[key, value] : acknowledged)
            QCOMPARE(textOf(box.get(key)), value);
    }

    // A second copy of the tool started while the first one compacts must not touch the
    // compaction file of the box that the first one holds.
    void secondProcessLeavesARunningCompactionAlone()
    {
        QTemporaryDir dir;
        BoxStore store(dir.path());
        Box &box = store.openBox(QStringLiteral("devices"));
        box.put(QStringLiteral("k"), true);
        const QString compaction = dir.filePath(QStringLiteral("devices.boxc"));
        // Opening a box normally deletes a compaction file found beside it, as compactionFileRules
        // shows. The probe must therefore fail on the lock before it gets that far, or it would
        // destroy the first process's work.
        writeAll(compaction, "being written"); // as it stands halfway through a compaction
        QProcess p;
        p.start(QStringLiteral(BRV_BIN_DIR "/box_lock_probe"), {dir.path(), QStringLiteral("devices")});
        QVERIFY(p.waitForFinished());
        QCOMPARE(p.exitCode(), 1);
        QCOMPARE(readAll(compaction), QByteArray("being written"));
    }

    void storeDirectoryIsPrivate()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("documents/brisolet_configuration_tool"));
        BoxStore store(path);
        store.openBox(QStringLiteral("devices"));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        // The mask drops the file type bits. 0700 gives access to the owner alone.
        QCOMPARE(st.st_mode & 0777, mode_t(0700));
    }

    // Writes queued as one job on the store's worker (a batch of deletions) are followed by
    // one compaction, not one per write past the threshold.
    void batchCompactsOnce()
    {
        QTemporaryDir dir;
        BoxStore store(dir.path());
        Box &box = store.openBox(QStringLiteral("d"));
        store.worker().run([&] {
            for (int i = 0; i < 400; ++i)
                box.put(QStringLiteral("k%1").arg(i), int64_t(i));
        });
        // If the rule were applied after each removal, it would fire at 61, 122, 183 and 244
        // removals, four times in all. Inside one job it waits for the end, so a single compaction
        // copies the 100 keys that remain.
        store.worker().run([&] {
            for (int i = 0; i < 300; ++i)
                box.remove(QStringLiteral("k%1").arg(i));
        });
        QCOMPARE(box.compactions(), size_t(1));
        QCOMPARE(box.deadFrames(), size_t(0));
        QCOMPARE(framesOf(readAll(box.filePath())).size(), 100);
    }

    // A write made while a long job runs on the worker is seen by the next read, and the
    // job itself ran before it, as it was asked first.
    void writeDuringABackgroundJobIsSeen()
    {
        QTemporaryDir dir;
        BoxStore store(dir.path());
        Box &box = store.openBox(QStringLiteral("w"));
        box.put(QStringLiteral("k"), QStringLiteral("before"));
        QString seenByJob;
        // post() returns at once, so the put below is asked for while the job still sleeps and has
        // to queue behind it. The job itself runs on the worker and can call box.get() there
        // without waiting for itself.
        store.worker().post([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            seenByJob = textOf(box.get(QStringLiteral("k")));
        });
        box.put(QStringLiteral("k"), QStringLiteral("after"));
        QCOMPARE(textOf(box.get(QStringLiteral("k"))), QStringLiteral("after"));
        // The job has ended by now, since the later put and get ran after it on the same worker,
        // so its result can be read without further waiting.
        QCOMPARE(seenByJob, QStringLiteral("before"));
    }

    // A process killed at random moments while it writes and compacts: every write it had
    // reported done is there at the next opening (or a later write of the same key).
    void killedWhileCompactingLosesNothing()
    {
        QTemporaryDir dir;
        std::mt19937 random(7);
        // All rounds share one directory, so each starts from whatever the previous kill left
        // behind.
        for (int round = 0; round < 12; ++round) {
            QProcess p;
            p.start(QStringLiteral(BRV_BIN_DIR "/box_lock_probe"), {dir.path(), QStringLiteral("churn"), QStringLiteral("churn")});
            QVERIFY(p.waitForStarted());
            // Waits 40 to 159 ms, so the kill falls at a different stage of the work from round to
            // round.
            QTest::qWait(40 + int(random() % 120));
            ::kill(pid_t(p.processId()), SIGKILL);
            // The killed process must be gone before the box is opened here, as its lock lasts as
            // long as it does.
            QVERIFY(p.waitForFinished());
            std::map<QString, int> done; // key -> last write reported
            // Expects lines of a key and a number; the empty piece after the last line break has
            // one part and is skipped. Later lines for a key overwrite earlier ones.
            for (const QByteArray &line : p.readAllStandardOutput().split('\n')) {
                const QList<QByteArray> parts = line.split(' ');
                if (parts.size() == 2)
                    done[QString::fromLatin1(parts[0])] = parts[1].toInt();
            }
            BoxStore store(dir.path());
            Box &box = store.openBox(QStringLiteral("churn"));
            for (const auto &[key, n] : done) {
                const auto value = box.get(key);
                // The stored number may be higher than the reported one, because the kill can fall
                // between storing a write and reporting it. A lower number would be a lost write.
                QVERIFY2(value && std::get<int64_t>(*value) >= n, qPrintable(key));
            }
        }
    }

    void secondProcessCannotOpenAHeldBox()
    {
        QTemporaryDir dir;
        // Runs the helper to its end and returns its exit code and trimmed output, so the same
        // attempt can be made while the box is held and after it is released.
        auto probe = [&] {
            QProcess p;
            p.start(QStringLiteral(BRV_BIN_DIR "/box_lock_probe"), {dir.path(), QStringLiteral("devices")});
            p.waitForFinished();
            return qMakePair(p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()).trimmed());
        };
        {
            BoxStore store(dir.path());
            store.openBox(QStringLiteral("devices"));
            const auto [code, text] = probe();
            QCOMPARE(code, 1);
            QVERIFY2(text.contains(QLatin1String("in use by another running copy")), qPrintable(text));
        }
        const auto [code, text] = probe(); // released with the store
        QCOMPARE(code, 0);
        QCOMPARE(text, QStringLiteral("opened"));
    }
};

// The guiless main sets up a QCoreApplication, which the processes and qWait need, without asking
// for a display. The moc file is included because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestBox)
#include "test_box.moc"
