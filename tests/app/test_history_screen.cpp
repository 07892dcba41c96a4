/*
 * Drives the history screen of the real tool and checks its list, selection, exports, reports,
 * dashboard link and clearing. HistoryScreen writes records into a store, closes it, opens the
 * tool on that folder and goes to the screen through the drawer; its helpers then press the items
 * a user would. Outcomes are read from the messages the application sends, from the files in a
 * temporary downloads folder and from the store itself. The downloads folder, the language, the
 * site share and the link handlers reach beyond one test, so each test that changes them has to
 * put them back.
 */
#include "full_disk.h"
#include "history/commissioning.h"
#include "history/site_share.h"
#include "history/history_controller.h"
#include "history/report.h"
#include "session/app_context.h"
#include "session/app_controller.h"
#include "session/i18n.h"
#include "site_colleague.h"
#include "slowdown.h"
#include "stall_meter.h"
#include "stdout_capture.h"
#include "tool.h"

#include <QDesktopServices>
#include <QFile>
#include <QQuickStyle>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>

// Keeps the statically linked QML plugin in this test program; without the reference the linker
// may drop it and the screens could not be loaded.
Q_IMPORT_QML_PLUGIN(BrvPlugin)

namespace {

// The fixed day is in local time, because the screen and the export are expected to show local
// time. at(11) then reads "2023/04/05 11:00" in whatever time zone the test runs.
QDateTime at(int hour, int minute = 0)
{
    return QDateTime(QDate(2023, 4, 5), QTime(hour, minute), Qt::LocalTime);
}

// The serial number follows from the udid, so "U1" has "SN-U1" and expected rows can be written
// down by hand. Pass std::nullopt for a monitor without an Ethernet address.
db::Device record(const QString &udid, const QString &name, const QDateTime &time,
                  std::optional<QString> ethernet = QStringLiteral("A1:B2:C3:D4:E5:F7"))
{
    // The values are matched to the fields of db::Device by position, so their order here has to
    // follow its declaration.
    return {QStringLiteral("Tower"),
            name,
            time,
            udid,
            QStringLiteral("MR-410"),
            QStringLiteral("SN-") + udid,
            QStringLiteral("A1:B2:C3:D4:E5:F6"),
            std::move(ethernet)};
}

// Opens the links the screen hands to the desktop, without a browser.
class LinkCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    // QDesktopServices finds this slot by the name "open" given to setUrlHandler(), so the two
    // have to stay the same.
    void open(const QUrl &url) { opened << url; }
};

// The tool on the history screen, over a history written beforehand.
struct HistoryScreen {
    // Members are destroyed in reverse order: the tool goes before the two folders, so its files
    // are closed before the folder holding them is removed.
    QTemporaryDir dir;
    QTemporaryDir downloads;
    std::unique_ptr<Tool> tool;
    // Destroyed before the tool. The destructor therefore has to cut the connection that fills
    // this list, or a late message would be added to a list that is gone.
    QStringList messages;

    // Its default comes from dir, so it has to stay declared after it.
    QString data; // the store's folder

    // `generated` more records, one a minute, join the given ones. The store is kept in
    // `dataDir` when given; `afterSeed` may change its files before the tool opens them.
    explicit HistoryScreen(const std::vector<db::Device> &records, std::optional<Deployment> deployment = {},
                           int generated = 0, const QString &dataDir = {},
                           const std::function<void(const QString &)> &afterSeed = {})
        : data(dataDir.isEmpty() ? dir.path() : dataDir)
    {
        seedSettings(data, true);
        {
            // The block closes this store before afterSeed touches the files and before the tool
            // opens them.
            BoxStore store(data);
            db::initDevice(store);
            Box &box = store.box(QLatin1String(db::kDevicesBox));
            // The box is written on the store's worker, in one job for all the records instead of
            // one job for each.
            store.worker().run([&] {
                for (const db::Device &d : records)
                    box.put(d.udid, BoxRecord{db::DeviceAdapter::kTypeId, d});
                for (int i = 0; i < generated; ++i) {
                    // Pads the number to eight digits: record 1 is "G00000001", named "Room 1".
                    // The names repeat after fifty records, the udids do not.
                    const QString udid = QStringLiteral("G%1").arg(i, 8, 10, QLatin1Char('0'));
                    // Each record is a minute younger than the one before, starting at midnight:
                    // record 60 is at 01:00. The highest number is the newest.
                    const db::Device d = record(udid, QStringLiteral("Room %1").arg(i % 50), at(0).addSecs(60LL * i));
                    box.put(udid, BoxRecord{db::DeviceAdapter::kTypeId, d});
                }
            });
        }
        if (afterSeed)
            afterSeed(data);
        // The folder "Download" is not made here; the export has to make it. The setting is static
        // and outlives this object, so the destructor takes it back.
        HistoryController::setDownloadsDirectoryForTests(downloads.path() + QStringLiteral("/Download"));
        tool = std::make_unique<Tool>(data, closedPort(), 1500ms, std::move(deployment));
        // The lambda has no receiver object, so Qt cannot end this connection when the
        // HistoryScreen goes; the destructor does.
        QObject::connect(AppController::instance(), &AppController::message,
                         [this](const QString &text) { messages << text; });
        tool->press("drawerButton");
        QTRY_VERIFY(tool->item("drawerEntry/history"));
        tool->press("drawerEntry/history");
        QTRY_VERIFY(tool->item("historyPage"));
        // The page can be there before its records are, so the tests begin only when the list has
        // been read.
        QTRY_VERIFY(controller()->loaded());
    }
    ~HistoryScreen()
    {
        // Without a receiver this cuts every connection to the signal, not just the one made here.
        // That suits the end of a test, when the tool is about to go as well.
        QObject::disconnect(AppController::instance(), &AppController::message, nullptr, nullptr);
        // No value removes the override. An empty string would be something else: exportFailures()
        // uses it to stand for having no directory at all.
        HistoryController::setDownloadsDirectoryForTests(std::nullopt);
    }
    // Looked up afresh on each call, because the controller lives in the page's object tree. Do
    // not keep the pointer across leave(), which waits until the page is gone.
    HistoryController *controller() const
    {
        return qobject_cast<HistoryController *>(
            tool->object("historyPage")->findChild<QObject *>("historyController"));
    }
    // The texts of one role, in the order of the rows. Booleans come out as "true" and "false".
    QStringList column(const char *role) const
    {
        QAbstractItemModel *rows = controller()->rows();
        // key() gives 0, which is Qt::DisplayRole, for a name the model does not know, so a
        // mistyped role reads another column instead of failing here.
        const int r = rows->roleNames().key(role);
        QStringList out;
        for (int i = 0; i < rows->rowCount(); ++i)
            out << rows->data(rows->index(i, 0), r).toString();
        return out;
    }
    // The order in which the records were selected, which may differ from the order of the rows.
    QStringList selectionOrder() const { return controller()->selectedUdids(); }
    // Ticks the check box of the row showing `udid`, as a user would.
    void tick(const QString &udid) const
    {
        const int row = int(column("udid").indexOf(udid));
        QVERIFY2(row >= 0, qPrintable(udid));
        QQuickItem *list = tool->item("historyRows");
        QQuickItem *box = nullptr;
        // The first child of a list view is its content item, and the rows are children of that. A
        // list creates only the rows in or near view, so this works for short histories.
        for (QQuickItem *delegate : list->childItems().value(0)->childItems()) {
            // An item without an "index" property also reads as 0, the index of the first row, so
            // the check box has to be there too.
            if (delegate->property("index").toInt() == row && Tool::find(delegate, "rowCheck", true))
                box = Tool::find(delegate, "rowCheck", true);
        }
        QVERIFY2(box, qPrintable(udid));
        // toggle() changes the box but does not emit toggled(), which the control emits only for a
        // user's own click. The second call supplies the signal, so that the screen acts on the
        // change.
        QMetaObject::invokeMethod(box, "toggle");
        QMetaObject::invokeMethod(box, "toggled");
    }
    // Presses one of the actions and waits until the work it started has ended.
    void action(const char *name) const
    {
        // The click is handled before start() returns, so work that goes on in the background
        // already shows as busy when the wait begins.
        start(name);
        QTRY_VERIFY_WITH_TIMEOUT(!controller()->busy(), 20000);
    }
    void start(const char *name) const
    {
        tool->press("actionsButton");
        // The actions are folded away until their button is pressed, so the entry has to appear
        // first.
        QTRY_VERIFY(tool->item(name));
        // The column places the new buttons on its next layout pass; press the button itself.
        QMetaObject::invokeMethod(tool->item(name), "clicked");
    }
    // Back to the home screen, with the drawer open on it.
    void leave() const
    {
        // Waits until the page is really gone; otherwise a later look for "historyPage" could find
        // the old one.
        QMetaObject::invokeMethod(tool->item("backButton"), "clicked");
        QTRY_VERIFY(!tool->item("historyPage"));
        tool->press("drawerButton");
        QTRY_VERIFY(tool->item("drawerEntry/history"));
    }
    // The one commissioning report in the downloads folder, as lines; its path in `path`.
    QStringList reported(QString *path = nullptr) const
    {
        const QDir folder(downloads.path() + QStringLiteral("/Download"));
        const QStringList files = folder.entryList({QStringLiteral("commissioning_report_*.csv")}, QDir::Files);
        // With no file or several, the count is returned as text, such as "<2 files>", so that a
        // failing comparison shows what was found.
        if (files.size() != 1)
            return {QStringLiteral("<%1 files>").arg(files.size())};
        QFile f(folder.filePath(files.front()));
        f.open(QIODevice::ReadOnly);
        if (path)
            *path = f.fileName();
        return QString::fromUtf8(f.readAll()).split(u'\n');
    }
    QString exported() const
    {
        const QDir folder(downloads.path() + QStringLiteral("/Download"));
        const QStringList files = folder.entryList({QStringLiteral("device_export_*.csv")}, QDir::Files);
        // The count takes the place of the content here too; exportFailures() compares with "<0
        // files>" to show that nothing was written.
        if (files.size() != 1)
            return QStringLiteral("<%1 files>").arg(files.size());
        QFile f(folder.filePath(files.front()));
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    }
};

} // namespace

// historyStalls() stands outside the slots, so QtTest does not run it as a test. It leaves two of
// its results in members, which longHistoryNeverStalls() reads.
class TestHistory : public QObject
{
    Q_OBJECT

    // The longest stall of the event loop during each history action over `records` records:
    // opening the screen, select-all, export, clear.
    QHash<QString, qint64> historyStalls(int records)
    {
        HistoryScreen s({}, {}, records);
        QHash<QString, qint64> stalls;
        // A lambda that returns nothing, because a failing QTRY_VERIFY leaves with a plain return,
        // which would not compile in a function that returns a value.
        auto measure = [&](const QString &what, const std::function<void()> &action,
                           const std::function<bool()> &done) {
            // The meter is made before the action, so the work done within the click itself counts
            // as well as what follows until done() holds.
            StallMeter meter;
            action();
            QTRY_VERIFY_WITH_TIMEOUT(done(), 60000);
            stalls[what] = qint64(meter.longestWorkMs());
        };
        // The constructor has opened the screen already. It is left again, so that opening it can
        // be measured like the other actions.
        s.leave();
        // The controller may still be missing while the page is being made, so it is tested first.
        measure(
            QStringLiteral("open"), [&] { s.tool->press("drawerEntry/history"); },
            [&] { return s.controller() && s.controller()->loaded() && s.controller()->count() == records; });
        measure(
            QStringLiteral("select all"),
            [&] {
                QMetaObject::invokeMethod(s.tool->item("selectAll"), "toggle");
                QMetaObject::invokeMethod(s.tool->item("selectAll"), "toggled");
            },
            [&] { return s.controller()->selectedCount() == records; });
        measure(
            QStringLiteral("export"), [&] { s.start("exportCsv"); }, [&] { return !s.controller()->busy(); });
        // The heading and the rows are joined by line feeds with none at the end, so the line
        // feeds are as many as the rows: 20 records give 21 lines and 20 line feeds.
        m_exportedRows = int(s.exported().count(u'\n'));
        measure(
            QStringLiteral("clear"), [&] { s.start("clearHistory"); },
            [&] { return !s.controller()->busy() && s.controller()->count() == 0; });
        // Asks the store, not the list on the screen, which could be empty while records are still
        // on disk.
        m_leftAfterClear = int(db::listDevices(AppContext::instance().store()).size());
        return stalls;
    }
    int m_exportedRows = 0;
    int m_leftAfterClear = 0;

private Q_SLOTS:
    void initTestCase()
    {
        // The style has to be chosen before the first screen that uses Qt Quick Controls is
        // loaded; later it has no effect.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        Shell::loadFonts();
    }

    // With no records the page shows its notice in place of the table, and there is nothing to act
    // on.
    void emptyHistory()
    {
        HistoryScreen s({});
        QVERIFY(s.tool->item("historyEmpty"));
        QCOMPARE(s.tool->text("historyEmpty"), QStringLiteral("No configured devices."));
        QVERIFY(!s.tool->item("historyTable"));
        QVERIFY(!s.tool->item("actionsButton"));
    }

    void newestFirstAndSelectionOrder()
    {
        // Written in the order C, A, B with times 9, 11 and 10 o'clock, so neither the order of
        // writing nor its reverse gives the expected A, B, C.
        HistoryScreen s({record("C", "c", at(9)), record("A", "a", at(11)), record("B", "b", at(10))});
        QCOMPARE(s.column("udid"), (QStringList{"A", "B", "C"}));
        QCOMPARE(s.column("update").front(), QStringLiteral("2023/04/05 11:00"));
        // The actions are offered only while something is selected.
        QVERIFY(!s.tool->item("actionsButton"));
        s.tick(QStringLiteral("B"));
        QVERIFY(s.tool->item("actionsButton"));
        s.tick(QStringLiteral("A"));
        s.tool->press("actionsButton");
        QTRY_VERIFY(s.tool->item("linkToDashboard"));
        // With B and A ticked, in that order, select-all adds only what is missing, at the end: B,
        // A, C. The export and the link below have to keep that order.
        QMetaObject::invokeMethod(s.tool->item("selectAll"), "toggle");
        QMetaObject::invokeMethod(s.tool->item("selectAll"), "toggled");
        QCOMPARE(s.selectionOrder(), (QStringList{"B", "A", "C"}));
        QVERIFY(s.tool->item("selectAll")->property("checked").toBool());
        QVERIFY(!s.tool->item("linkToDashboard")); // a new selection folds the actions
        s.action("exportCsv");
        const QStringList lines = s.exported().split(u'\n');
        // The heading and three records.
        QCOMPARE(lines.size(), 4);
        QVERIFY(lines[1].contains(QLatin1String(";B;b;")) && lines[2].contains(QLatin1String(";A;a;")) &&
                lines[3].contains(QLatin1String(";C;c;")));
        LinkCatcher catcher;
        // Takes https links away from the desktop. It has to be undone before the catcher goes out
        // of scope, since Qt would go on calling it.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
        s.action("linkToDashboard");
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QCOMPARE(catcher.opened.size(), 1);
        // The address ends in the Base64 form of a JSON array without spaces, in the order of
        // selection. The comparison is exact, so the order of the keys counts too.
        QCOMPARE(catcher.opened.front().toString(QUrl::FullyEncoded),
                 QStringLiteral("https://dashboard.example.invalid/me/device/screenless/add/") +
                     QString::fromLatin1(QByteArray(R"([{"udid":"B","name":"b"},{"udid":"A","name":"a"},)"
                                                    R"({"udid":"C","name":"c"}])")
                                             .toBase64()));
        // With everything selected, the same box now clears the selection, and the actions go with
        // it.
        QMetaObject::invokeMethod(s.tool->item("selectAll"), "toggle");
        QMetaObject::invokeMethod(s.tool->item("selectAll"), "toggled");
        QVERIFY(s.selectionOrder().isEmpty());
        QVERIFY(!s.tool->item("actionsButton"));
    }

    void csvBytes()
    {
        // The first name holds the separator, quotes and a line feed, so it has to be quoted with
        // its inner quotes doubled. That record has no Ethernet address and its line ends in an
        // empty field. The second name checks text beyond Latin letters.
        HistoryScreen s({record("U1", QStringLiteral("Salle; \"A\"\nNord"), at(14, 3), std::nullopt),
                         record("U2", QStringLiteral("\u4f1a\u8bae\u5ba4 \u00e9"), at(12, 30))});
        s.controller()->selectedAllDevice();
        s.action("exportCsv");
        const QString expected = QStringLiteral("updated_at;udid;name;model;sn;wifi_mac;ethernet_mac\n"
                                                "2023/04/05 14:03;U1;\"Salle; \"\"A\"\"\nNord\";MR-410;SN-U1;"
                                                "A1:B2:C3:D4:E5:F6;\n"
                                                "2023/04/05 12:30;U2;\u4f1a\u8bae\u5ba4 \u00e9;MR-410;SN-U2;"
                                                "A1:B2:C3:D4:E5:F6;A1:B2:C3:D4:E5:F7");
        QCOMPARE(s.exported(), expected);
        QVERIFY(s.messages.last().startsWith(QStringLiteral("Export file created and saved under '") +
                                             s.downloads.path() + QStringLiteral("/Download/device_export_")));
        // The same minute writes the same file again: only the newer content stays.
        s.controller()->unselectedDevice(QStringLiteral("U1"));
        // Only U2 is left, so one line feed means that the earlier content, which had three, has
        // been replaced. If the minute turned between the exports there are two files and
        // exported() returns a count without a line feed; the second condition allows for that
        // just after the turn.
        s.action("exportCsv");
        QVERIFY2(s.exported().count(u'\n') == 1 || QTime::currentTime().second() == 0, qPrintable(s.exported()));
    }

    void exportFailures()
    {
        HistoryScreen s({record("U1", "one", at(9))});
        s.controller()->selectedAllDevice();
        // A downloads "directory" below a plain file cannot be made.
        QFile blocker(s.downloads.path() + QStringLiteral("/file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        HistoryController::setDownloadsDirectoryForTests(blocker.fileName() + QStringLiteral("/Download"));
        s.action("exportCsv");
        QVERIFY2(s.messages.last().startsWith(QStringLiteral("Cannot save '") + blocker.fileName()),
                 qPrintable(s.messages.last()));
        // An empty string stands for a system that names no downloads directory.
        HistoryController::setDownloadsDirectoryForTests(QString());
        s.action("exportCsv");
        QCOMPARE(s.messages.last(), QStringLiteral("Cannot access any export directory."));
        // A selected record that is gone by now: nothing written, nothing said.
        HistoryController::setDownloadsDirectoryForTests(s.downloads.path() + QStringLiteral("/Download"));
        // Deleted in the store directly, so the screen still has U1 selected when the export looks
        // for it.
        db::deleteDevice(AppContext::instance().store(), QStringLiteral("U1"));
        // The number of messages is compared, not the last text, because silence is what is
        // expected.
        const qsizetype said = s.messages.size();
        s.action("exportCsv");
        QCOMPARE(s.messages.size(), said);
        QCOMPARE(s.exported(), QStringLiteral("<0 files>"));
    }

    // An export to a full disk says it could not save, and why (the folder itself takes files),
    // and leaves no file, not even an empty one: a short file fails only at the final flush, a
    // long one halfway.
    void exportToFullDisk_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("records");
        QTest::addColumn<QString>("refusal");
        const QString export_ = QStringLiteral("Cannot save '");
        const QString report = QStringLiteral("Cannot save the commissioning report under '");
        QTest::newRow("export, three rows") << "exportCsv" << 3 << export_;
        QTest::newRow("export, 3,000 rows") << "exportCsv" << 3000 << export_;
        QTest::newRow("report, three rows") << "exportReport" << 3 << report;
        QTest::newRow("report, 3,000 rows") << "exportReport" << 3000 << report;
    }
    void exportToFullDisk()
    {
        QFETCH(QString, action);
        QFETCH(int, records);
        QFETCH(QString, refusal);
        // Declared before the screen, so it is destroyed after it, when nothing uses the disk any
        // more.
        SmallDisk disk(256);
        // Mounting may not be allowed where the tests run; the case is then skipped, not failed.
        if (!disk.mounted())
            QSKIP("no tmpfs can be mounted here");
        // The records are kept in the screen's own temporary folder. Only the export goes to the
        // small disk, so the store itself does not run out of room.
        HistoryScreen s({}, {}, records);
        HistoryController::setDownloadsDirectoryForTests(disk.path());
        // Filled only now, with the screen already open and the export still to come.
        disk.fill();
        s.controller()->selectedAllDevice();
        s.action(action.toLatin1().constData());
        QVERIFY2(s.messages.last().startsWith(refusal + disk.path()), qPrintable(s.messages.last()));
        // The system's reason has to close the message: that the disk is full, and not that the
        // folder cannot be written.
        QVERIFY2(s.messages.last().endsWith(QStringLiteral(".csv': No space left on device.")),
                 qPrintable(s.messages.last()));
        QCOMPARE(disk.filesIn(disk.path()), QStringList());
    }

    // A Downloads folder that cannot be made (a plain file stands where it goes) or that takes
    // no file (here /proc, which even an administrator cannot write): the export says why, as
    // the commissioning report does, in every language.
    void unwritableFolderSaysWhy_data()
    {
        QTest::addColumn<QString>("folder"); // "beneath a file", or the folder itself
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected"); // "@path" stands for the file's path
        const QString export_ = QStringLiteral("exportCsv"), report = QStringLiteral("exportReport");
        const QString beneath = QStringLiteral("beneath a file"), proc = QStringLiteral("/proc");
        const QString en = QStringLiteral("Cannot save '@path': the folder cannot be written.");
        QTest::newRow("export, folder cannot be made") << beneath << export_ << "en_US" << en;
        QTest::newRow("export, folder takes no file") << proc << export_ << "en_US" << en;
        QTest::newRow("export, French")
            << beneath << export_ << "fr_FR"
            << QStringLiteral("Impossible d'enregistrer « @path » : le dossier n'est pas accessible en écriture.");
        QTest::newRow("export, Chinese") << proc << export_ << "zh_Hans"
                                         << QStringLiteral("无法保存“@path”：该文件夹不可写入。");
        QTest::newRow("report, folder cannot be made")
            << beneath << report << "en_US"
            << QStringLiteral("Cannot save the commissioning report under '@path': the folder cannot be written.");
        QTest::newRow("report, folder takes no file")
            << proc << report << "en_US"
            << QStringLiteral("Cannot save the commissioning report under '@path': the folder cannot be written.");
    }
    void unwritableFolderSaysWhy()
    {
        // This is the test's own copy; for the "beneath a file" rows it is replaced below by a
        // real path.
        QFETCH(QString, folder);
        QFETCH(QString, action);
        QFETCH(QString, language);
        QFETCH(QString, expected);
        HistoryScreen s({record("U1", "one", at(9))});
        I18n::instance()->chooseLanguage(language);
        s.controller()->selectedAllDevice();
        // A leading slash marks a folder to use as it stands. Other text is only a label, for
        // which an impossible folder is made up.
        if (folder.startsWith(u'/')) {
            HistoryController::setDownloadsDirectoryForTests(folder);
        } else {
            // Closed at the end of this block, but the empty file stays on disk and stands where a
            // directory would be needed.
            QFile blocker(s.downloads.path() + QStringLiteral("/file"));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            folder = blocker.fileName() + QStringLiteral("/Download");
            HistoryController::setDownloadsDirectoryForTests(folder);
        }
        s.action(action.toLatin1().constData());
        // Put back before the checks, since a failing check leaves the function at once and the
        // next tests would run in another language.
        I18n::instance()->chooseLanguage(QStringLiteral("en_US"));
        QVERIFY(!s.messages.isEmpty());
        const QString file = action == QLatin1String("exportCsv") ? QStringLiteral("device_export_")
                                                                  : QStringLiteral("commissioning_report_");
        // The time in the file's name is not known beforehand, so it is matched as a run of
        // digits, underscores and hyphens. The rest of the path is escaped, as it may hold
        // characters with a meaning in a pattern.
        const QString path = QRegularExpression::escape(QDir::toNativeSeparators(folder + u'/' + file)) +
                             QStringLiteral("[0-9_-]+\\.csv");
        // The expected text is escaped before "@path" is replaced, and by then it reads "\@path".
        // The text searched for is therefore escaped as well, or it would not be found and the
        // pattern would never match a real path.
        const QRegularExpression whole(
            QStringLiteral("^") +
            QRegularExpression::escape(expected).replace(QRegularExpression::escape(QStringLiteral("@path")), path) +
            QStringLiteral("$"));
        QVERIFY2(whole.match(s.messages.last()).hasMatch(), qPrintable(s.messages.last()));
    }

    // The report in a shared site holds the monitors a colleague's computer wrote that this
    // one's record does not hold, after the ones selected, and says how many came from the
    // team; without sharing, a colleague's file in the folder is not read.
    void reportWithTheTeam_data()
    {
        QTest::addColumn<bool>("shared");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("udids"); // the report's rows
        QTest::addColumn<QString>("message");   // "@path" stands for the report's path
        QTest::newRow("not shared") << false << "en_US" << QStringList{"U1"}
                                    << QStringLiteral("Commissioning report saved under '@path'");
        QTest::newRow("shared") << true << "en_US" << QStringList{"U1", "TEAM1"}
                                << QStringLiteral("Commissioning report saved under '@path'. Monitors in it from "
                                                  "the team's other computers: 1");
        QTest::newRow("shared, French")
            << true << "fr_FR" << QStringList{"U1", "TEAM1"}
            << QStringLiteral("Rapport de mise en service enregistré sous « @path ». Moniteurs venant des autres "
                              "ordinateurs de l'équipe : 1");
        QTest::newRow("shared, Chinese") << true << "zh_Hans" << QStringList{"U1", "TEAM1"}
                                         << QStringLiteral("调试报告已保存到“@path”。其中来自团队其他计算机的设备：1 台");
    }
    void reportWithTheTeam()
    {
        QFETCH(bool, shared);
        QFETCH(QString, language);
        QFETCH(QStringList, udids);
        QFETCH(QString, message);
        // U1 is in this computer's record; the colleague wrote TEAM1 and, earlier, U1.
        HistoryScreen s({record("U1", "one", at(9))}, {}, 0, {}, [](const QString &data) {
            BoxStore store(data);
            commissioning::init(store);
            commissioning::Record r;
            // An hour ahead, so that this write is the later one whatever time the colleague's
            // file carries.
            r.writtenAt = QDateTime::currentDateTimeUtc().addSecs(3600);
            r.udid = QStringLiteral("U1");
            r.model = QStringLiteral("MR-410");
            r.sn = QStringLiteral("SN-U1");
            r.name = QStringLiteral("one");
            r.project = QStringLiteral("Tower");
            store.worker().run([&] { commissioning::save(store, r); });
        });
        QTemporaryDir folder;
        // Written in the unshared row too. There the file lies in the folder but the share is not
        // pointed at it, so TEAM1 must not appear.
        colleagueWrites(folder.path(), QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb"), QStringLiteral("laptop-ben"),
                        QStringLiteral("tower.plan.csv"),
                        {{QStringLiteral("U1"), 1001, 2, false, QStringLiteral("Room of Ben")},
                         {QStringLiteral("TEAM1"), 1002, 3, false}});
        site::Share &share = AppContext::instance().siteShare();
        if (shared)
            share.setFolder(folder.path());
        I18n::instance()->chooseLanguage(language);
        s.controller()->selectedAllDevice();
        s.action("exportReport");
        I18n::instance()->chooseLanguage(QStringLiteral("en_US"));
        // Sharing ends before the checks, so that a failing one does not leave it on for the tests
        // that follow.
        share.setFolder({});
        QString path;
        QStringList lines = s.reported(&path);
        // Removes the heading as it checks it, so that only the records remain in lines.
        QCOMPARE(lines.takeFirst(), history::reportHeading().join(u';'));
        QStringList got;
        // The third field of a row is the udid: "one;Tower;U1;..." gives "U1".
        for (const QString &line : std::as_const(lines))
            got << line.section(u';', 2, 2);
        QCOMPARE(got, udids);
        // This computer's later write of U1 stands over the colleague's.
        QVERIFY2(lines.first().startsWith(QStringLiteral("one;Tower;U1;SN-U1;MR-410;")), qPrintable(lines.first()));
        if (shared)
            QVERIFY2(lines.last().startsWith(QStringLiteral("Room TEAM1;Tower B;TEAM1;SN-TEAM1;MR-410;;;1002;")),
                     qPrintable(lines.last()));
        QCOMPARE(s.messages.last(), QString(message).replace(QStringLiteral("@path"), path));
    }

    void missingDashboardAddress()
    {
        // Starts from the installation's own file and takes out just the dashboard address, so
        // that the rest of the deployment stays usable.
        Deployment deployment = Deployment::load(QStringLiteral(BRV_BIN_DIR "/deployment.json"));
        deployment.dashboardBaseUrl.clear();
        deployment.dashboardProblem = QStringLiteral("deployment.json has no dashboardBaseUrl");
        HistoryScreen s({record("U1", "one", at(9))}, deployment);
        s.controller()->selectedAllDevice();
        LinkCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
        // Made after the tool is up, so that it catches the output of the action and not that of
        // the start.
        StdoutCapture out;
        s.action("linkToDashboard");
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QVERIFY(catcher.opened.isEmpty());
        QCOMPARE(s.messages.last(), QStringLiteral("No dashboard address is set for this installation."));
        // The user reads a general sentence; the precise cause, set above as dashboardProblem,
        // goes to the standard output.
        QVERIFY(out.text().contains(QLatin1String("no dashboardBaseUrl")));
    }

    // Every history action over 100,000 records holds up the window hardly longer than over
    // a handful: the longest stretch of work between two turns of the event loop grows by
    // less than 100 ms. The same actions over a short history give the baseline, so that drawing the
    // screen and a loaded machine count on both sides. (In one piece, as they once ran, the
    // actions over 100,000 records held the window from 140 ms to several seconds each.)
    void longHistoryNeverStalls()
    {
        const auto small = historyStalls(20);
        // Has to be the second run: the two members checked next hold the numbers of the latest
        // call.
        const auto large = historyStalls(100000);
        QCOMPARE(m_exportedRows, 100000);
        QCOMPARE(m_leftAfterClear, 0);
        qInfo() << "longest stalls (ms), 20 records:" << small << "100,000 records:" << large;
        // Each action is compared with its own baseline: one that took 30 ms over 20 records must
        // stay under 130 ms when kSlowdown is 1.
        for (auto it = large.cbegin(); it != large.cend(); ++it)
            QVERIFY2(it.value() < small.value(it.key()) + 100 * kSlowdown,
                     qPrintable(QStringLiteral("%1 held the event loop for %2 ms").arg(it.key()).arg(it.value())));
    }

    // An export stopped halfway, by Cancel or by leaving the screen, leaves no file behind,
    // not even a partial one, and the screen (or the app) carries on.
    void stoppedExportLeavesNoFile_data()
    {
        QTest::addColumn<bool>("leaveScreen");
        QTest::newRow("cancel") << false;
        QTest::newRow("leave the screen") << true;
    }
    void stoppedExportLeavesNoFile()
    {
        QFETCH(bool, leaveScreen);
        // So many records that the export is still at work when it is stopped.
        HistoryScreen s({}, {}, 100000);
        s.controller()->selectedAllDevice();
        // The selection of this many records may take several turns of the event loop, so the
        // count is awaited.
        QTRY_COMPARE(s.controller()->selectedCount(), 100000);
        s.start("exportCsv");
        // Makes sure that there is an export to stop; otherwise the test would show nothing about
        // stopping one.
        QVERIFY(s.controller()->busy());
        if (leaveScreen) {
            QMetaObject::invokeMethod(s.tool->item("backButton"), "clicked");
            QTRY_VERIFY(!s.tool->item("historyPage"));
        } else {
            QTRY_VERIFY(s.tool->item("cancelAction"));
            QMetaObject::invokeMethod(s.tool->item("cancelAction"), "clicked");
            QTRY_VERIFY_WITH_TIMEOUT(!s.controller()->busy(), 20000);
        }
        // Whatever the worker was doing has ended once a later store call returns.
        QCOMPARE(db::getDevice(AppContext::instance().store(), QStringLiteral("G00000001"))->name,
                 QStringLiteral("Room 1"));
        // Lets the event loop deliver what the worker has already posted, so that a late result
        // still has its effect before the folder is looked at.
        QTest::qWait(50);
        // Hidden files are counted as well, so that a partial file under a dotted name would be
        // found. A folder that was never made gives an empty list too.
        QCOMPARE(QDir(s.downloads.path() + QStringLiteral("/Download")).entryList(QDir::Files | QDir::Hidden),
                 QStringList());
    }

    // Clearing on a full disk stops where the store refuses: the screen says how many went and
    // why, and lists what the store holds.
    void clearOnFullDisk()
    {
        // The store itself lies on this disk. Declared before the screen, the disk outlives the
        // tool that has its files open.
        SmallDisk disk(2048);
        if (!disk.mounted())
            QSKIP("no tmpfs can be mounted here");
        HistoryScreen s({}, {}, 3000, disk.path());
        // Filled after the records are written. Some removals still have to succeed, as the test
        // wants more than none and fewer than all.
        disk.fill(8192);
        s.controller()->selectedAllDevice();
        s.action("clearHistory");
        // After the refusal the list is read again, so both the loading and the work have to be
        // over.
        QTRY_VERIFY(s.controller()->loaded() && !s.controller()->busy());
        const QString said = s.messages.isEmpty() ? QString() : s.messages.last();
        static const QRegularExpression partial(QStringLiteral("^(\\d+) of 3,000 removed: No space left on device$"));
        const auto match = partial.match(said);
        QVERIFY2(match.hasMatch(), qPrintable(said));
        const int removed = match.captured(1).toInt();
        QVERIFY2(removed > 0 && removed < 3000, qPrintable(said));
        const int left = int(db::listDevices(AppContext::instance().store()).size());
        // The message, the store and the list have to agree: if 40 were removed, 2,960 are left in
        // both.
        QCOMPARE(left, 3000 - removed);
        QTRY_COMPARE(s.controller()->count(), left);
    }

    // A record whose time is damaged (its checksum intact) is listed with an empty, marked
    // time; the other records show as usual, and the export leaves that time empty.
    void damagedTime_data()
    {
        QTest::addColumn<double>("time");
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity();
        QTest::newRow("minus infinite") << -std::numeric_limits<double>::infinity();
        QTest::newRow("beyond the range") << 1e300;
    }
    void damagedTime()
    {
        QFETCH(double, time);
        // An unusual instant, so that its eight bytes can be found in the written record without
        // matching something else.
        const QDateTime marker = QDateTime::fromMSecsSinceEpoch(1234567890123LL, Qt::UTC);
        const auto damage = [&](const QString &data) {
            QByteArray value;
            {
                // This store only supplies the adapters for the writer. It is closed with the
                // block, before the file is extended by hand.
                BoxStore store(data);
                db::initDevice(store);
                BoxWriter writer(store.adapterLookup());
                writer.writeValue(BoxRecord{db::DeviceAdapter::kTypeId, record("BAD", "bad", marker)});
                value = writer.bytes();
            }
            const double ms = double(marker.toMSecsSinceEpoch());
            // The time is stored as a double of milliseconds, so the same double's bytes show
            // where it lies. The local name hides the function at() within this lambda.
            const qsizetype at = value.indexOf(QByteArray(reinterpret_cast<const char *>(&ms), sizeof ms));
            QVERIFY(at > 0);
            // Eight bytes replace eight bytes, so the length and everything after the time stay as
            // they were.
            std::memcpy(value.data() + at, &time, sizeof time);
            QFile box(data + QStringLiteral("/devices.box"));
            QVERIFY(box.open(QIODevice::Append));
            // The frame is built around the value already damaged, so its checksum fits and the
            // store accepts it. Damage done after building would be caught by the checksum and
            // test something else.
            box.write(boxframe::build(QStringLiteral("BAD"), value));
        };
        HistoryScreen s({record("A", "a", at(11)), record("B", "b", at(10))}, {}, 0, {}, damage);
        // The record without a usable time comes after those that have one.
        QCOMPARE(s.column("udid"), (QStringList{"A", "B", "BAD"}));
        QCOMPARE(s.column("update"), (QStringList{"2023/04/05 11:00", "2023/04/05 10:00", ""}));
        QCOMPARE(s.column("timeKnown"), (QStringList{"true", "true", "false"}));
        QTRY_VERIFY(s.tool->item("timeUnreadable"));
        s.controller()->selectedAllDevice();
        s.action("exportCsv");
        const QStringList lines = s.exported().split(u'\n');
        QCOMPARE(lines.size(), 4);
        // The first field is the time; a line that begins with the separator has it empty.
        QVERIFY2(lines[3].startsWith(QStringLiteral(";BAD;bad;")), qPrintable(lines[3]));
    }

    void clearFromHistory()
    {
        HistoryScreen s({record("A", "a", at(11)), record("B", "b", at(10)), record("C", "c", at(9))});
        // Ticks the first and the last row and leaves the middle one, so that a removal by
        // position or as one block would be noticed.
        s.tick(QStringLiteral("C"));
        s.tick(QStringLiteral("A"));
        s.action("clearHistory");
        // The list may be read again only after the work has ended, so the rows are awaited.
        QTRY_COMPARE(s.column("udid"), QStringList{"B"});
        QVERIFY(s.selectionOrder().isEmpty());
        QVERIFY(!s.tool->item("actionsButton"));
        // The screen could merely hide the two records, so the store is asked as well.
        const auto stored = db::listDevices(AppContext::instance().store());
        QCOMPARE(stored.size(), size_t(1));
        QCOMPARE(stored.front().udid, QStringLiteral("B"));
    }
};

// Supplies main(). The moc output that follows covers both classes with Q_OBJECT declared here,
// LinkCatcher and TestHistory.
QTEST_MAIN(TestHistory)
#include "test_history_screen.moc"
