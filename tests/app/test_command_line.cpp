/*
 * Checks the command line of brv in two ways. Some tests call parseCommandLine in this process and
 * compare the exit code, texts and options it returns. Others start the built program as a child
 * process, in the environment that headless() prepares, and judge it by its exit code, its output
 * and the files it makes. The last test joins both: it hands a parsed language to a Shell, lets
 * that Shell go, and then opens the same store again to see what was saved.
 */
#include "command_line.h"
#include "db/settings.h"
#include "session/i18n.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include "tool.h"

// A statically linked QML plugin needs a reference like this one, or the linker may drop it.
// languageForOneRunIsNotSaved() loads the real screens in this process and needs it.
Q_IMPORT_QML_PLUGIN(BrvPlugin)

namespace {

// BRV_BIN_DIR has to be a string literal set by the build, since it is joined to "/brv" at compile
// time.
const QString kProgram = QStringLiteral(BRV_BIN_DIR "/brv");

// The program as a packager's script meets it: no display at all.
QProcessEnvironment headless(const QString &home)
{
    // Starts from the caller's environment, so that whatever else the program needs to run, such
    // as library paths, is still there.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // QT_QPA_PLATFORM goes too: left in place, it could name a platform that needs no display and
    // so hide a program that asks for one too early.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    // The program's home is a temporary directory, so that a run cannot touch the files of the
    // person testing, and a test can search what was left there.
    env.insert(QStringLiteral("HOME"), home);
    return env;
}

} // namespace

// QtTest runs the private slots one after another. A slot whose name ends in _data fills the table
// for the slot it is named after, which then runs once for each row.
class TestCommandLine : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Test mode holds for this process only. The child processes do not inherit it, which is why
    // they are given a home of their own.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    // An empty "out" or "err" is a demand, not a blank: parse() then wants that stream to be
    // empty. An empty language or data directory means that the command line set none.
    void parse_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode"); // -1: the tool starts
        QTest::addColumn<QString>("out");  // a part of what goes to stdout
        QTest::addColumn<QString>("err");  // a part of what goes to stderr
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("dataDirectory");

        const QString usage = QStringLiteral("Usage: brv [options]");
        // The base against which a relative --data-dir is expected to be resolved.
        const QString here = QDir::currentPath();
        QTest::newRow("nothing") << QStringList{} << -1 << ""
                                 << ""
                                 << ""
                                 << "";
        QTest::newRow("help") << QStringList{"--help"} << 0 << usage << ""
                              << ""
                              << "";
        QTest::newRow("help, short") << QStringList{"-h"} << 0 << "--data-dir <DIR>"
                                     << ""
                                     << ""
                                     << "";
        QTest::newRow("version") << QStringList{"--version"} << 0 << "brv 2.0.15\n"
                                 << ""
                                 << ""
                                 << "";
        QTest::newRow("unknown option") << QStringList{"--frobnicate"} << 2 << "" << usage << ""
                                        << "";
        QTest::newRow("stray argument") << QStringList{"file.txt"} << 2 << ""
                                        << "Unexpected argument 'file.txt'"
                                        << ""
                                        << "";
        // The short code given by the user comes back as the full locale name: "fr" gives "fr_FR",
        // and below "zh" gives "zh_Hans".
        QTest::newRow("French") << QStringList{"--lang", "fr"} << -1 << ""
                                << ""
                                << "fr_FR"
                                << "";
        QTest::newRow("Chinese, with =") << QStringList{"--lang=zh"} << -1 << ""
                                         << ""
                                         << "zh_Hans"
                                         << "";
        QTest::newRow("English") << QStringList{"--lang", "en"} << -1 << ""
                                 << ""
                                 << "en_US"
                                 << "";
        QTest::newRow("unknown language") << QStringList{"--lang", "de"} << 2 << ""
                                          << "Unknown language 'de'"
                                          << ""
                                          << "";
        QTest::newRow("language missing") << QStringList{"--lang"} << 2 << ""
                                          << "Missing value after '--lang'"
                                          << ""
                                          << "";
        // With /tmp/w as the current directory, "stick/brv" has to become /tmp/w/stick/brv. The
        // notice goes to stderr but no exit code is set, so a missing directory does not stop the
        // start. The row needs stick/brv to be absent from the current directory.
        QTest::newRow("data directory, made absolute")
            << QStringList{"--data-dir", "stick/brv"} << -1 << ""
            << "brv: creating " + QDir::toNativeSeparators(here + QStringLiteral("/stick/brv")) << ""
            << QDir::toNativeSeparators(here + QStringLiteral("/stick/brv"));
        // The counterpart of the row above: for a directory that is already there, nothing is
        // announced.
        QTest::newRow("data directory that exists") << QStringList{"--data-dir", here} << -1 << ""
                                                    << ""
                                                    << "" << QDir::toNativeSeparators(here);
        // deployment.json serves here as an ordinary file that exists beside the program.
        QTest::newRow("data directory is a file")
            << QStringList{"--data-dir", QStringLiteral(BRV_BIN_DIR "/deployment.json")} << 2 << ""
            << "is not a directory"
            << ""
            << "";
        // An empty value after "=" is not the same as no value at all: it gets its own message,
        // where a bare option at the end gets "Missing value after".
        QTest::newRow("data directory empty") << QStringList{"--data-dir="} << 2 << ""
                                              << "needs a directory"
                                              << ""
                                              << "";
        // /media/stick must not exist on the machine running the test, or the "creating" notice
        // would not be due.
        QTest::newRow("both") << QStringList{"--lang", "fr", "--data-dir", "/media/stick"} << -1 << ""
                              << "brv: creating /media/stick"
                              << "fr_FR"
                              << "/media/stick";

        // Qt's own options are Qt's: passed over, with their values, in either spelling.
        QTest::newRow("Qt: platform") << QStringList{"-platform", "offscreen"} << -1 << ""
                                      << ""
                                      << ""
                                      << "";
        // The parser has to skip "Fusion" together with -style. Taken by itself it would be a
        // stray argument, refused with exit code 2 like "file.txt" above.
        QTest::newRow("Qt: style, then ours") << QStringList{"-style", "Fusion", "--lang", "fr"} << -1 << ""
                                              << ""
                                              << "fr_FR"
                                              << "";
        // -reverse takes no value. If the parser skipped one, it would swallow "--platform" and
        // trip over "offscreen" as a stray argument.
        QTest::newRow("Qt: session, reverse, two dashes")
            << QStringList{"-session", "x", "-reverse", "--platform", "offscreen", "--lang=zh"} << -1 << ""
            << ""
            << "zh_Hans"
            << "";
        QTest::newRow("Qt: values after =")
            << QStringList{"-qmljsdebugger=port:3768", "-platform=offscreen"} << -1 << ""
            << ""
            << ""
            << "";
        QTest::newRow("Qt: window options")
            << QStringList{"-qwindowgeometry", "640x480+0+0", "-qwindowtitle", "Site A"} << -1 << ""
            << ""
            << ""
            << "";
        QTest::newRow("Qt option value looks like ours") << QStringList{"-qwindowtitle", "--demo"} << -1 << ""
                                                         << ""
                                                         << ""
                                                         << "";
        // Skipping Qt's pair must not hide what follows it: --help is still seen and answered.
        QTest::newRow("Qt options and help") << QStringList{"-platform", "offscreen", "--help"} << 0 << usage << ""
                                             << ""
                                             << "";
        // The language is expected empty although "--lang fr" came first: a line that is refused
        // hands over no options, not even those read before the error.
        QTest::newRow("Qt option without its value") << QStringList{"--lang", "fr", "-platform"} << 2 << ""
                                                     << "Missing value after '-platform'"
                                                     << ""
                                                     << "";
        // Qt's options are matched by their whole name, so one that merely begins like -platform
        // is refused.
        QTest::newRow("not quite a Qt option") << QStringList{"-platformx", "offscreen"} << 2 << ""
                                               << "Unknown options"
                                               << ""
                                               << "";
    }
    void parse()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QFETCH(QString, language);
        QFETCH(QString, dataDirectory);
        // The program's name goes first, as in argv; the arguments proper start at the second
        // entry.
        const CommandLine line = parseCommandLine(QStringList{QStringLiteral("brv")} + arguments);
        // The exit code is an optional, unset when the tool is to start. The table writes that as
        // -1.
        QCOMPARE(line.exitCode.value_or(-1), exitCode);
        QVERIFY2(line.out.contains(out), qPrintable(line.out));
        QVERIFY2(line.err.contains(err), qPrintable(line.err));
        // contains() is true for an empty text whatever the stream holds, so the two checks above
        // say nothing in such a row. These two do: with an empty "out" expected and "x" printed,
        // true is compared with false.
        QVERIFY(out.isEmpty() == line.out.isEmpty());
        QVERIFY(err.isEmpty() == line.err.isEmpty());
        QCOMPARE(line.options.language, language);
        QCOMPARE(line.options.dataDirectory, dataDirectory);
    }

    // --demo starts the demo monitor; it is off unless asked for, and takes no value.
    void demoFlag()
    {
        QVERIFY(!parseCommandLine({QStringLiteral("brv"), QStringLiteral("--lang=fr")}).options.demo);
        const CommandLine line = parseCommandLine({QStringLiteral("brv"), QStringLiteral("--demo")});
        // Asks whether an exit code is set at all, not whether it is zero: --help sets 0 and would
        // fail here.
        QVERIFY(!line.exitCode);
        QVERIFY(line.options.demo);
        // A value given to the flag is a usage error, with the same exit code 2 as an unknown
        // option.
        QCOMPARE(parseCommandLine({QStringLiteral("brv"), QStringLiteral("--demo=yes")}).exitCode.value_or(-1), 2);
    }

    // The real program, without a display: it must answer before it needs one.
    void withoutDisplay_data()
    {
        // Unlike in parse_data(), an empty "out" or "err" demands nothing here, because
        // withoutDisplay() only looks for the text within the stream.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        QTest::newRow("help") << QStringList{"--help"} << 0 << "--lang <LANG>"
                              << "";
        QTest::newRow("version") << QStringList{"--version"} << 0 << "brv 2.0.15"
                                 << "";
        // "--demo-mode" begins with a real option; it must be refused whole and not be taken for
        // --demo.
        QTest::newRow("unknown option") << QStringList{"--demo-mode"} << 2 << ""
                                        << "Unknown option 'demo-mode'";
        // xcb needs a display and there is none, so the version can only come out if the program
        // answers before it creates its Qt application object.
        QTest::newRow("Qt options, then version")
            << QStringList{"-platform", "xcb", "-style", "Fusion", "--version"} << 0 << "brv 2.0.15"
            << "";
        QTest::newRow("Qt option, then help") << QStringList{"-session", "s1", "--help"} << 0 << "--lang <LANG>"
                                              << "";
        QTest::newRow("data directory is a file")
            << QStringList{"--data-dir", QStringLiteral(BRV_BIN_DIR "/deployment.json")} << 2 << ""
            << "is not a directory";
    }
    void withoutDisplay()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QTemporaryDir home;
        QProcess brv;
        brv.setProcessEnvironment(headless(home.path()));
        brv.start(kProgram, arguments);
        // False both when the program is still running after ten seconds and when it could not be
        // started.
        QVERIFY(brv.waitForFinished(10000));
        // Checked before the exit code, which means nothing after a crash. Qt aborts when it finds
        // no display, and that would show up here.
        QCOMPARE(brv.exitStatus(), QProcess::NormalExit);
        QCOMPARE(brv.exitCode(), exitCode);
        const QString stdoutText = QString::fromLocal8Bit(brv.readAllStandardOutput());
        const QString stderrText = QString::fromLocal8Bit(brv.readAllStandardError());
        QVERIFY2(stdoutText.contains(out), qPrintable(stdoutText));
        QVERIFY2(stderrText.contains(err), qPrintable(stderrText));
        // Whatever the particular error was, the usage text has to accompany it.
        if (exitCode == 2)
            QVERIFY2(stderrText.contains(QStringLiteral("Usage: brv")), qPrintable(stderrText));
    }

    // --data-dir: the stores are made there, and nothing in the documents directory.
    void dataDirectoryHoldsTheStores()
    {
        QTemporaryDir home;
        QTemporaryDir stick;
        // A directory that does not exist yet, so the program has to make it before it can put its
        // stores there.
        const QString dir = stick.filePath(QStringLiteral("brv"));
        QProcess brv;
        QProcessEnvironment env = headless(home.path());
        // This run has to get as far as opening its stores, so it is given a platform that needs
        // no display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The inherited environment may point XDG_CONFIG_HOME elsewhere. Set below the temporary
        // home, it brings the configuration files into the search at the end.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
        brv.setProcessEnvironment(env);
        brv.start(kProgram, {QStringLiteral("--data-dir"), dir});
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir + QStringLiteral("/settings.box")), 20000);
        QVERIFY(QFile::exists(dir + QStringLiteral("/devices.box")));
        // The program is ended before the home is searched, so that files written while it shuts
        // down are found as well.
        brv.terminate();
        if (!brv.waitForFinished(5000))
            brv.kill();
        // Hidden entries have to be included: .config and its like begin with a dot and would
        // otherwise be passed over with everything in them.
        QDirIterator everything(home.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                QDirIterator::Subdirectories);
        while (everything.hasNext())
            QVERIFY2(!everything.next().contains(QStringLiteral("brisolet")), qPrintable(everything.filePath()));
    }

    // The real program started with Qt's options and no display but the one -platform names:
    // it starts (its records appear), says on stderr at once what it creates or why it cannot
    // start, and keeps a file named as its directory.
    void startUp_data()
    {
        // An empty "dataDir" makes startUp() use the temporary directory itself, which exists.
        // Other values are paths below it.
        QTest::addColumn<QStringList>("qtOptions");
        QTest::addColumn<QString>("dataDir"); // under a temporary directory holding a file "file"
        QTest::addColumn<bool>("starts");     // its records appear
        QTest::addColumn<QString>("err");     // appears on stderr while it runs ("" nothing)
        const QStringList offscreen{"-platform", "offscreen"};
        QTest::newRow("new directory") << offscreen << "stick/brv" << true << "brv: creating ";
        QTest::newRow("existing directory") << offscreen << "" << true << "";
        QTest::newRow("style, session, reverse")
            << offscreen + QStringList{"-style", "Fusion", "-session", "s1", "-reverse"} << "" << true << "";
        // No directory can be made below a plain file. The program then says why, but startUp()
        // still expects it to be running a second later.
        QTest::newRow("records cannot be opened")
            << offscreen << "file/brv" << false << "BRV cannot start: The local records cannot be opened:";
    }
    void startUp()
    {
        QFETCH(QStringList, qtOptions);
        QFETCH(QString, dataDir);
        QFETCH(bool, starts);
        QFETCH(QString, err);
        QTemporaryDir home;
        QTemporaryDir stick;
        {
            // The inner block closes the file, so that it is on disk before the program starts.
            QFile file(stick.filePath(QStringLiteral("file")));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const QString dir = dataDir.isEmpty() ? stick.path() : stick.filePath(dataDir);
        QProcess brv;
        QProcessEnvironment env = headless(home.path()); // no QT_QPA_PLATFORM: -platform alone decides
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
        brv.setProcessEnvironment(env);
        brv.start(kProgram, qtOptions + QStringList{QStringLiteral("--data-dir"), dir});
        QString stderrText;
        // Reading empties the process's buffer, so each piece is added to stderrText. Without
        // that, a message seen by one check would be gone for the next.
        const auto readErr = [&] {
            stderrText += QString::fromLocal8Bit(brv.readAllStandardError());
            return stderrText;
        };
        // settings.box is the sign that the records were opened, so it is awaited only in rows
        // that are to start.
        if (starts)
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir + QStringLiteral("/settings.box")), 20000);
        if (!err.isEmpty())
            QTRY_VERIFY2_WITH_TIMEOUT(readErr().contains(err), qPrintable(stderrText), 20000);
        else
            QVERIFY2(!readErr().contains(QLatin1String("brv: creating")), qPrintable(stderrText));
        // Still running a moment later: the window is up (or waits for Quit), nothing refused
        // an option.
        QTest::qWait(1000);
        // qWait() kept the event loop turning, so an exit during that second has reached this
        // QProcess and would show in its state.
        QCOMPARE(brv.state(), QProcess::Running);
        brv.terminate();
        if (!brv.waitForFinished(5000))
            brv.kill();
        QVERIFY2(!readErr().contains(QLatin1String("Unknown option")), qPrintable(stderrText));
        QVERIFY(QFileInfo(stick.filePath(QStringLiteral("file"))).isFile());
    }

    // --lang shows this run in the language asked for, and leaves the saved one alone.
    void languageForOneRunIsNotSaved()
    {
        QTemporaryDir dir;
        seedSettings(dir.path(), true, QStringLiteral("zh_Hans"));
        {
            // The engine and the shell end with this block, and the engine last. The store is
            // opened again below only after they have gone.
            QQmlApplicationEngine engine;
            Shell shell;
            Shell::Options options;
            options.storeDirectory = dir.path();
            options.deployment = testDeployment();
            options.endpoint = Endpoint{QStringLiteral("127.0.0.1"), closedPort()};
            // The option passes through the real parser, so the shell receives "fr_FR" just as it
            // would from a command line.
            options.language = parseCommandLine({QStringLiteral("brv"), QStringLiteral("--lang=fr")}).options.language;
            QVERIFY(shell.start(engine, std::move(options)));
            QCOMPARE(I18n::instance()->language(), QStringLiteral("fr_FR"));
            auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
            QQuickItem *configure = Tool::find(window->contentItem(), "configureButton", true);
            QVERIFY(configure);
            // The label on the screen is checked as well as I18n, since the screen's texts could
            // lag behind the chosen language.
            QCOMPARE(configure->property("text").toString(), QStringLiteral("Configurer"));
        }
        BoxStore store(dir.path());
        settings::initSettings(store);
        // The seeded "zh_Hans" is read back in parts; its language part is "zh". If this run's
        // choice had been saved, "fr" would stand here.
        QCOMPARE(settings::getLanguage(store).language, QStringLiteral("zh"));
    }
};

// Supplies main() with an application object and runs the tests. The moc output is included after
// it because the class with Q_OBJECT is declared in a .cpp file.
QTEST_MAIN(TestCommandLine)
#include "test_command_line.moc"
