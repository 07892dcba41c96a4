#include "db/devices.h"
#include "db/pending_writes.h"
#include "test_support.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

::Device monitor(const QString &udid)
{
    ::Device d;
    d.dudid = udid;
    d.dmodel = QStringLiteral("MR-410");
    d.dsn = QStringLiteral("SN-") + udid;
    d.dmac = QStringLiteral("a1b2c3d4e5f6");
    return d;
}

// The devices box refuses every frame while `full` is set, as a full disk does.
struct FullDisk {
    bool full = true;
    FullDisk()
    {
        Box::setWriteFaultForTests([this](const QString &box) -> std::optional<QString> {
            if (full && box == QLatin1String(db::kDevicesBox))
                return QStringLiteral("No space left on device");
            return std::nullopt;
        });
    }
    ~FullDisk() { Box::setWriteFaultForTests(nullptr); }
};

} // namespace

class TestPendingWrites : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Rows the disk refused are kept, in order, with the reason; a later row waits behind
    // them, so that an older name never overwrites a newer one once the disk has room.
    void keptUntilTheDiskTakesThem_data()
    {
        QTest::addColumn<int>("refused");      // writes made while the disk is full
        QTest::addColumn<bool>("roomForLast"); // the disk has room again for the last write
        QTest::newRow("one refused, written on retry") << 1 << false;
        QTest::newRow("three refused, written on retry") << 3 << false;
        QTest::newRow("refused, then the next write takes it along") << 2 << true;
    }
    void keptUntilTheDiskTakesThem()
    {
        QFETCH(int, refused);
        QFETCH(bool, roomForLast);
        QTemporaryDir dir;
        BoxStore store(dir.path());
        db::initDevice(store);
        FullDisk disk;
        PendingWrites pending;
        const QDateTime first = QDateTime::currentDateTime().addSecs(-600);
        for (int k = 1; k <= refused; ++k) {
            if (roomForLast && k == refused)
                disk.full = false;
            const QString name = QStringLiteral("Name %1").arg(k);
            const auto failure = pending.add(name, [&store, name, at = first.addSecs(k)] {
                db::saveDevice(store, QStringLiteral("Site"), name, monitor(QStringLiteral("U1")), at);
            });
            if (roomForLast && k == refused) {
                QCOMPARE(failure, std::nullopt);
                break;
            }
            QVERIFY(failure);
            QVERIFY2(failure->contains(QLatin1String("devices.box")), qPrintable(*failure));
            QCOMPARE(PendingWrites::reasonOf(*failure), QStringLiteral("No space left on device"));
            QCOMPARE(pending.size(), size_t(k));
            QCOMPARE(db::getDevice(store, QStringLiteral("U1")), std::nullopt);
        }
        if (!roomForLast) {
            QCOMPARE(pending.kept().size(), refused);
            QCOMPARE(pending.kept().front(), QStringLiteral("Name 1"));
            QVERIFY(pending.retry()); // still full: nothing changes
            QCOMPARE(pending.size(), size_t(refused));
            disk.full = false;
            QCOMPARE(pending.retry(), std::nullopt);
        }
        QVERIFY(pending.empty());
        QCOMPARE(pending.failure(), std::nullopt);
        const auto row = db::getDevice(store, QStringLiteral("U1"));
        QVERIFY(row);
        QCOMPARE(row->name, QStringLiteral("Name %1").arg(refused));
        // The time the monitor took it, not the time the disk did.
        QCOMPARE(row->updatedAt.toSecsSinceEpoch(), first.addSecs(refused).toSecsSinceEpoch());
    }

    void reasonOf_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("reason");
        QTest::newRow("box write") << "Cannot write to /media/a: b/devices.box: No space left on device"
                                   << "No space left on device";
        QTest::newRow("no file named") << "The commissioning record is not open"
                                       << "The commissioning record is not open";
    }
    void reasonOf()
    {
        QFETCH(QString, failure);
        QFETCH(QString, reason);
        QCOMPARE(PendingWrites::reasonOf(failure), reason);
    }
};

QTEST_GUILESS_MAIN(TestPendingWrites)
#include "test_pending_writes.moc"
