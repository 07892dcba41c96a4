#include "history/export.h"
#include "test_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <ctime>

namespace {

db::Device device(const QString &udid, const QString &name, std::optional<QString> eth)
{
    return {QStringLiteral("P"),
            name,
            QDateTime(QDate(2023, 4, 5), QTime(14, 3, 59), Qt::LocalTime),
            udid,
            QStringLiteral("MR-410"),
            QStringLiteral("SN1"),
            QStringLiteral("A1:B2:C3:D4:E5:F6"),
            std::move(eth)};
}

// Sets the process's zone while it lives, as TZ does for the whole tool, and puts the one
// before back.
class ZoneScope
{
public:
    explicit ZoneScope(const QByteArray &zone) : m_saved(qgetenv("TZ")), m_had(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    ~ZoneScope()
    {
        if (m_had)
            qputenv("TZ", m_saved);
        else
            qunsetenv("TZ");
        tzset();
    }
    ZoneScope(const ZoneScope &) = delete;
    ZoneScope &operator=(const ZoneScope &) = delete;

private:
    QByteArray m_saved;
    bool m_had;
};

// Instants around every change of a zone's offset from 1970 to 2038 (the range in which every
// system's time functions agree), on both sides of it and on the quarter hours near it.
std::vector<qint64> instantsAroundChanges(const QByteArray &zone)
{
    constexpr qint64 kMinute = 60 * 1000;
    const QTimeZone tz(zone);
    const auto changes = tz.transitions(QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC),
                                        QDateTime(QDate(2038, 1, 19), QTime(0, 0), Qt::UTC));
    std::vector<qint64> out;
    for (const QTimeZone::OffsetData &change : changes) {
        const qint64 at = change.atUtc.toMSecsSinceEpoch();
        const qint64 quarter = at - (at % (15 * kMinute));
        for (const qint64 delta : {-60 * kMinute, -15 * kMinute, -kMinute, qint64(-1), qint64(0), qint64(1), kMinute,
                                   14 * kMinute, 60 * kMinute})
            out.push_back(at + delta);
        for (const qint64 q : {quarter - 1, quarter, quarter + 15 * kMinute - 1})
            out.push_back(q);
    }
    return out;
}

} // namespace

class TestHistoryExport : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void times()
    {
        const QDateTime t(QDate(2023, 4, 5), QTime(14, 3, 59), Qt::LocalTime);
        QCOMPARE(history::tableTime(t), QStringLiteral("2023/04/05 14:03"));
        QCOMPARE(history::exportFileName(t), QStringLiteral("device_export_20230405_1403.csv"));
    }

    // The export's cached zone offsets give what the local time of each instant is, also
    // across the changes to and from summer time, at zones offset by a quarter or half hour,
    // and before 1970.
    void cachedLocalTime_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDateTime>("from"); // UTC
        QTest::newRow("Paris, spring") << QByteArray("Europe/Paris")
                                       << QDateTime(QDate(2023, 3, 26), QTime(0, 0), Qt::UTC);
        QTest::newRow("Paris, autumn") << QByteArray("Europe/Paris")
                                       << QDateTime(QDate(2023, 10, 29), QTime(0, 0), Qt::UTC);
        QTest::newRow("Lord Howe, half-hour change")
            << QByteArray("Australia/Lord_Howe") << QDateTime(QDate(2023, 4, 1), QTime(14, 0), Qt::UTC);
        QTest::newRow("Kathmandu") << QByteArray("Asia/Kathmandu")
                                   << QDateTime(QDate(1985, 12, 31), QTime(17, 0), Qt::UTC);
        QTest::newRow("New York, 1969") << QByteArray("America/New_York")
                                        << QDateTime(QDate(1969, 4, 27), QTime(6, 0), Qt::UTC);
        // Offsets in seconds, and the calendar worked out without QDate.
        QTest::newRow("Paris, 1900") << QByteArray("Europe/Paris")
                                     << QDateTime(QDate(1900, 12, 31), QTime(22, 0), Qt::UTC);
        QTest::newRow("leap day 2400") << QByteArray("Asia/Tokyo")
                                       << QDateTime(QDate(2400, 2, 28), QTime(13, 0), Qt::UTC);
        QTest::newRow("into year 1") << QByteArray("UTC") << QDateTime(QDate(-1, 12, 31), QTime(22, 0), Qt::UTC);
        QTest::newRow("year's end 1999") << QByteArray("UTC") << QDateTime(QDate(1999, 12, 31), QTime(22, 0), Qt::UTC);
    }
    void cachedLocalTime()
    {
        QFETCH(QByteArray, zone);
        QFETCH(QDateTime, from);
        const QByteArray saved = qgetenv("TZ");
        qputenv("TZ", zone);
        tzset();
        history::LocalTimeFormatter formatter;
        // Every 7 minutes over four hours, in the order an export meets them and backwards.
        QStringList expected, got;
        for (int step = 0; step < 35; ++step) {
            const QDateTime at = from.addSecs(step * 7 * 60 + 13);
            expected << history::tableTime(at);
            got << formatter.format(at.toMSecsSinceEpoch());
        }
        for (int step = 34; step >= 0; --step)
            QCOMPARE(formatter.format(from.addSecs(step * 7 * 60 + 13).toMSecsSinceEpoch()), expected[step]);
        qputenv("TZ", saved);
        tzset();
        QCOMPARE(got, expected);
    }

    // The export's local times against the History screen's (QDateTime::toLocalTime, the
    // system's own time functions) at every change of offset of every zone the system knows.
    void localTimeInEveryZone_data()
    {
        QTest::addColumn<QByteArray>("zone");
        const QList<QByteArray> zones = QTimeZone::availableTimeZoneIds();
        QVERIFY(zones.size() > 300); // the tz database is there
        for (const QByteArray &zone : zones)
            QTest::newRow(zone.constData()) << zone;
    }
    void localTimeInEveryZone()
    {
        QFETCH(QByteArray, zone);
        const ZoneScope scope(zone);
        const std::vector<qint64> instants = instantsAroundChanges(zone);
        // One formatter meets the instants in time order, another backwards: each asks the
        // spans it keeps from both sides.
        history::LocalTimeFormatter forwards, backwards;
        QStringList wrong;
        const auto check = [&](history::LocalTimeFormatter &formatter, qint64 ms) {
            const QString expected = history::tableTime(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
            const QString got = formatter.format(ms);
            if (got != expected && wrong.size() < 5)
                wrong << QStringLiteral("%1: %2 instead of %3")
                             .arg(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs), got,
                                  expected);
        };
        for (const qint64 ms : instants)
            check(forwards, ms);
        for (auto it = instants.rbegin(); it != instants.rend(); ++it)
            check(backwards, *it);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
    }

    // The case seen: St John's left summer time at 00:01 local time, not on a quarter hour.
    void exportAtAChangeOffTheQuarterHour()
    {
        const ZoneScope scope("America/St_Johns");
        QTemporaryDir dir;
        BoxStore store(dir.path());
        db::initDevice(store);
        Box &box = store.box(QLatin1String(db::kDevicesBox));
        const QDateTime first(QDate(2010, 11, 7), QTime(2, 31), Qt::UTC);
        std::vector<QString> udids;
        for (int minute = 0; minute < 16; minute += 5) {
            db::Device d = device(QStringLiteral("U%1").arg(minute), QStringLiteral("N"), std::nullopt);
            d.updatedAt = first.addSecs(minute * 60);
            box.put(d.udid, BoxRecord{db::DeviceAdapter::kTypeId, d});
            udids.push_back(d.udid);
        }
        const QString path = dir.filePath(QStringLiteral("export.csv"));
        QCOMPARE(history::writeExport(store, udids, path, {}, nullptr), history::ExportOutcome::Written);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QStringList times;
        for (const QByteArray &line : file.readAll().split('\n').mid(1))
            times << QString::fromLatin1(line.left(line.indexOf(';')));
        QCOMPARE(times, (QStringList{"2010/11/06 23:01", "2010/11/06 23:06", "2010/11/06 23:11", "2010/11/06 23:16"}));
    }

    void csvFields_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("written");
        QTest::newRow("plain") << "Salle 1"
                               << "Salle 1";
        QTest::newRow("semicolon") << "a;b"
                                   << "\"a;b\"";
        QTest::newRow("quote") << "say \"hi\""
                               << "\"say \"\"hi\"\"\"";
        QTest::newRow("line feed kept inside") << "two\nlines"
                                               << "\"two\nlines\"";
        QTest::newRow("carriage return alone is quoted") << "a\rb"
                                                         << "\"a\rb\"";
        // Spreadsheets run a cell that starts like a formula; the apostrophe keeps it text.
        QTest::newRow("formula") << "=1+2"
                                 << "\"'=1+2\"";
        QTest::newRow("plus") << "+33 1 23 45"
                              << "\"'+33 1 23 45\"";
        QTest::newRow("minus") << "-2+3"
                               << "\"'-2+3\"";
        QTest::newRow("at") << "@SUM(A1)"
                            << "\"'@SUM(A1)\"";
        QTest::newRow("tab first") << "\t=1"
                                   << "\"'\t=1\"";
        QTest::newRow("carriage return first") << "\r=1"
                                               << "\"'\r=1\"";
        QTest::newRow("formula with quotes") << "=HYPERLINK(\"x\";\"y\")"
                                             << "\"'=HYPERLINK(\"\"x\"\";\"\"y\"\")\"";
        QTest::newRow("sign inside only") << "a=b-c"
                                          << "a=b-c";
        // A signed number is no formula: no spreadsheet runs it, so it stays as it is.
        QTest::newRow("negative integer") << "-5"
                                          << "-5";
        QTest::newRow("positive integer") << "+41"
                                          << "+41";
        QTest::newRow("negative decimal") << "-3.5"
                                          << "-3.5";
        QTest::newRow("decimal comma") << "-3,5"
                                       << "-3,5";
        QTest::newRow("sign alone") << "-"
                                    << "\"'-\"";
        QTest::newRow("sum of numbers") << "-5-1"
                                        << "\"'-5-1\"";
        QTest::newRow("two separators") << "-1.2.3"
                                        << "\"'-1.2.3\"";
        QTest::newRow("separator first") << "-.5"
                                         << "\"'-.5\"";
        QTest::newRow("separator last") << "+5."
                                        << "\"'+5.\"";
        QTest::newRow("space after the sign") << "- 5"
                                              << "\"'- 5\"";
        QTest::newRow("exponent") << "-1e5"
                                  << "\"'-1e5\"";
        QTest::newRow("empty") << ""
                               << "";
    }
    void csvFields()
    {
        QFETCH(QString, field);
        QFETCH(QString, written);
        QCOMPARE(history::csvField(field), written);
    }

    void exportText()
    {
        const QString text = history::csvText(history::exportRows(
            {device(QStringLiteral("U2"), QStringLiteral("B;2"), std::nullopt),
             device(QStringLiteral("U1"), QStringLiteral("Caf\u00e9"), QStringLiteral("A1:B2:C3:D4:E5:F7"))}));
        QCOMPARE(text, QStringLiteral("updated_at;udid;name;model;sn;wifi_mac;ethernet_mac\n"
                                      "2023/04/05 14:03;U2;\"B;2\";MR-410;SN1;A1:B2:C3:D4:E5:F6;\n"
                                      "2023/04/05 14:03;U1;Caf\u00e9;MR-410;SN1;A1:B2:C3:D4:E5:F6;A1:B2:C3:D4:E5:F7"));
    }

    // Rows keep the place of their first selection; one dropped and selected again goes to
    // the end; selecting all adds the rest in list order. The order stays right however
    // often rows are dropped (the gaps they leave are closed now and then).
    void selectionOrder()
    {
        RowSelection s;
        s.reset(5);
        s.select(3);
        s.select(1);
        s.select(3);
        QCOMPARE(s.rows(), (std::vector<uint32_t>{3, 1}));
        s.selectAll();
        QCOMPARE(s.rows(), (std::vector<uint32_t>{3, 1, 0, 2, 4}));
        s.unselect(3);
        s.unselect(3);
        s.select(3);
        QCOMPARE(s.rows(), (std::vector<uint32_t>{1, 0, 2, 4, 3}));
        QVERIFY(s.contains(3) && s.contains(4) && !s.contains(5));
        s.clear();
        QVERIFY(s.empty() && !s.contains(1));

        s.reset(1000);
        s.selectAll();
        for (uint32_t row = 0; row < 1000; row += 2) {
            s.unselect(row);
            s.select(row); // to the end, each one after the last
        }
        for (uint32_t row = 1; row < 1000; row += 4)
            s.unselect(row);
        for (uint32_t row = 0; row < 1000; row += 8)
            s.unselect(row); // by now fewer than half of the places hold a row
        std::vector<uint32_t> expected;
        for (uint32_t row = 3; row < 1000; row += 4)
            expected.push_back(row);
        for (uint32_t row = 0; row < 1000; row += 2) {
            if (row % 8 != 0)
                expected.push_back(row);
        }
        QCOMPARE(s.rows(), expected);
        QCOMPARE(s.size(), expected.size());
    }

    void dashboardLink_data()
    {
        // Expected Base64 computed apart from this code (Python's json and base64 modules).
        QTest::addColumn<QString>("base");
        QTest::addColumn<QStringList>("entries"); // udid, name, udid, name, ...
        QTest::addColumn<QString>("base64");
        QTest::newRow("one device, Latin-1 name")
            << "https://dash.example" << QStringList{"U1", QStringLiteral("Salle \"1\" \u00e9")}
            << "W3sidWRpZCI6IlUxIiwibmFtZSI6IlNhbGxlIFwiMVwiIOkifV0=";
        QTest::newRow("base with a closing slash")
            << "https://dash.example/" << QStringList{"U1", QStringLiteral("Salle \"1\" \u00e9")}
            << "W3sidWRpZCI6IlUxIiwibmFtZSI6IlNhbGxlIFwiMVwiIOkifV0=";
        QTest::newRow("three devices, names beyond one byte")
            << "https://dash.example" << QStringList{"B", "Bureau 2",
                                                     "A", QStringLiteral("\u529e\u516c\u5ba4"),
                                                     "C", QString::fromUtf8("Lab \xf0\x9f\x98\x80 a/b")}
            << "W3sidWRpZCI6IkIiLCJuYW1lIjoiQnVyZWF1IDIifSx7InVkaWQiOiJBIiwibmFtZSI6Ilx1NTI5ZVx1NTE2Y1x1NWJhNCJ9LHsidWR"
               "p"
               "ZCI6IkMiLCJuYW1lIjoiTGFiIFx1ZDgzZFx1ZGUwMCBhL2IifV0=";
    }
    void dashboardLink()
    {
        QFETCH(QString, base);
        QFETCH(QStringList, entries);
        QFETCH(QString, base64);
        std::vector<std::pair<QString, QString>> devices;
        for (qsizetype i = 0; i + 1 < entries.size(); i += 2)
            devices.emplace_back(entries[i], entries[i + 1]);
        QCOMPARE(history::dashboardLink(base, devices),
                 QStringLiteral("https://dash.example/me/device/screenless/add/") + base64);
    }
};

QTEST_GUILESS_MAIN(TestHistoryExport)
#include "test_history_export.moc"
