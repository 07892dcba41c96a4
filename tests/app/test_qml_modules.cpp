// Every QML module the tool loads at run time is there on a machine made by scripts/setup,
// and the package names the Debian package of each: a module that is missing crashes or
// blanks a screen only when that screen opens, long after start-up looked fine.
//
// The modules are found, not listed: the imports of the tool's own QML files, then, module
// by module, what each imports in its qmldir and in its own QML files (the Material look
// only, the one the tool uses), plus the modules Qt loads from C++ without an import.

#include <QDirIterator>
#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

namespace {

const QString kSource = QStringLiteral(BRV_SOURCE_DIR);

// Modules Qt loads on its own, with no import anyone could scan: a FileDialog without a
// desktop dialog of its own is drawn by QtQuick.Dialogs.quickimpl.
const QHash<QString, QStringList> kLoadedByQt = {
    {QStringLiteral("QtQuick.Dialogs"), {QStringLiteral("QtQuick.Dialogs.quickimpl")}},
};

QString readText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The module URIs a QML file imports ("import QtQuick.Controls 2.15 as C"); directory and
// JavaScript imports (quoted) are not modules.
QStringList importsOf(const QString &qml)
{
    static const QRegularExpression line(QStringLiteral(R"(^\s*import\s+([A-Za-z_][\w.]*))"),
                                         QRegularExpression::MultilineOption);
    QStringList out;
    auto it = line.globalMatch(qml);
    while (it.hasNext())
        out << it.next().captured(1);
    return out;
}

// What a qmldir brings in with it; "optional import" lines are styles picked at run time,
// of which the tool imports its own.
QStringList qmldirImports(const QString &qmldir)
{
    static const QRegularExpression line(QStringLiteral(R"(^\s*(?:import|depends)\s+([A-Za-z_][\w.]*))"),
                                         QRegularExpression::MultilineOption);
    QStringList out;
    auto it = line.globalMatch(qmldir);
    while (it.hasNext())
        out << it.next().captured(1);
    return out;
}

// The URIs of the tool's own modules, built with it.
QSet<QString> ownModules()
{
    QSet<QString> out;
    static const QRegularExpression uri(QStringLiteral(R"(qt_add_qml_module\s*\(\s*\S+\s+URI\s+([\w.]+))"));
    QDirIterator it(kSource + QStringLiteral("/src"), {QStringLiteral("CMakeLists.txt")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        auto m = uri.globalMatch(readText(it.next()));
        while (m.hasNext())
            out << m.next().captured(1);
    }
    return out;
}

QString qtQmlDir()
{
    return QLibraryInfo::path(QLibraryInfo::QmlImportsPath);
}

// The directory of an installed module, or "" when it is not installed.
QString moduleDirectory(const QString &uri)
{
    const QString dir = qtQmlDir() + u'/' + QString(uri).replace(u'.', u'/');
    return QFile::exists(dir + QStringLiteral("/qmldir")) ? dir : QString();
}

// The QML files a module runs: its own directory and its "+Material" variants, without the
// modules nested in it, which count only when imported, and without "designer", the property
// panels Qt's design tools show, which an application never loads.
QStringList moduleQmlFiles(const QString &dir)
{
    QStringList out;
    QStringList pending{dir};
    while (!pending.isEmpty()) {
        const QDir d(pending.takeFirst());
        for (const QFileInfo &f : d.entryInfoList({QStringLiteral("*.qml")}, QDir::Files))
            out << f.filePath();
        for (const QFileInfo &sub : d.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (QFile::exists(sub.filePath() + QStringLiteral("/qmldir")))
                continue;
            if (sub.fileName().startsWith(u'+') && sub.fileName() != QLatin1String("+Material"))
                continue;
            if (sub.fileName() == QLatin1String("designer"))
                continue;
            pending << sub.filePath();
        }
    }
    return out;
}

struct Scan {
    QStringList modules;               // every module reached, sorted
    QHash<QString, QString> reachedBy; // module -> the file or module that brought it in
};

const Scan &scan()
{
    static const Scan result = [] {
        Scan s;
        const QSet<QString> own = ownModules();
        QStringList queue;
        const auto reach = [&](const QString &uri, const QString &from) {
            if (own.contains(uri) || s.reachedBy.contains(uri))
                return;
            s.reachedBy.insert(uri, from);
            queue << uri;
        };
        QDirIterator it(kSource + QStringLiteral("/src"), {QStringLiteral("*.qml")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            for (const QString &uri : importsOf(readText(file)))
                reach(uri, QDir(kSource).relativeFilePath(file));
        }
        while (!queue.isEmpty()) {
            const QString uri = queue.takeFirst();
            for (const QString &more : kLoadedByQt.value(uri))
                reach(more, uri + QStringLiteral(" (loaded by Qt)"));
            const QString dir = moduleDirectory(uri);
            if (dir.isEmpty())
                continue; // not installed: its own test row says so
            for (const QString &more : qmldirImports(readText(dir + QStringLiteral("/qmldir"))))
                reach(more, uri);
            for (const QString &file : moduleQmlFiles(dir)) {
                for (const QString &more : importsOf(readText(file)))
                    reach(more, uri + QStringLiteral(" (") + QDir(dir).relativeFilePath(file) + u')');
            }
        }
        s.modules = s.reachedBy.keys();
        s.modules.sort();
        return s;
    }();
    return result;
}

// The package names of a Debian "Depends" or of scripts/setup's list.
QSet<QString> packageNames(const QString &text)
{
    QSet<QString> out;
    static const QRegularExpression name(QStringLiteral(R"([a-z0-9][a-z0-9+.-]+)"));
    auto it = name.globalMatch(text);
    while (it.hasNext())
        out << it.next().captured(0);
    return out;
}

QSet<QString> packageDepends()
{
    const QString cmake = readText(kSource + QStringLiteral("/CMakeLists.txt"));
    static const QRegularExpression depends(QStringLiteral(R"(set\(CPACK_DEBIAN_PACKAGE_DEPENDS\s+"([^"]*)\"\))"));
    return packageNames(depends.match(cmake).captured(1));
}

QSet<QString> setupPackages()
{
    const QString setup = readText(kSource + QStringLiteral("/scripts/setup"));
    // The array closes on a line of its own; comments in it may hold parentheses.
    static const QRegularExpression list(QStringLiteral(R"(packages=\((.*?)\n\))"),
                                         QRegularExpression::DotMatchesEverythingOption);
    QString body = list.match(setup).captured(1);
    body.remove(QRegularExpression(QStringLiteral("#[^\n]*")));
    return packageNames(body);
}

// The Debian package that installed a file, as dpkg knows it; "" when none did.
QString owningPackage(const QString &file)
{
    QProcess dpkg;
    dpkg.start(QStringLiteral("dpkg"), {QStringLiteral("-S"), file});
    if (!dpkg.waitForFinished(30000) || dpkg.exitCode() != 0)
        return {};
    const QString out = QString::fromUtf8(dpkg.readAllStandardOutput());
    return out.section(u':', 0, 0).trimmed();
}

} // namespace

class TestQmlModules : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Material")); }

    // The scan reaches past the tool's own imports: the modules Qt's dialog and the Material
    // look import in their own files are among those checked.
    void scanReachesQtsOwnImports()
    {
        const QStringList &modules = scan().modules;
        for (const char *uri : {"QtQuick", "QtQuick.Controls.Material", "QtQuick.Dialogs", "QtQuick.Dialogs.quickimpl",
                                "Qt.labs.folderlistmodel", "QtQuick.Controls.Material.impl", "QtQuick.Templates"})
            QVERIFY2(modules.contains(QLatin1String(uri)), uri);
        QVERIFY(!modules.contains(QStringLiteral("Brv")));
    }

    void loads_data()
    {
        QTest::addColumn<QString>("uri");
        for (const QString &uri : scan().modules)
            QTest::newRow(qPrintable(uri)) << uri;
    }
    // Each module loads in a QML engine as the tool's engine would load it.
    void loads()
    {
        QFETCH(QString, uri);
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(QStringLiteral("import QtQml\nimport %1\nQtObject {}\n").arg(uri).toUtf8(),
                          QUrl(QStringLiteral("module-probe.qml")));
        QString errors;
        for (const QQmlError &e : component.errors())
            errors += e.toString() + u'\n';
        QVERIFY2(component.isReady(), qPrintable(QStringLiteral("%1 (needed by %2) does not load; scripts/setup must "
                                                                "install it:\n%3")
                                                     .arg(uri, scan().reachedBy.value(uri), errors)));
    }

    void packaged_data() { loads_data(); }
    // The Debian package that holds each module is installed by scripts/setup and named in
    // the package's Depends, since nothing else pulls it in at install time.
    void packaged()
    {
        QFETCH(QString, uri);
        const QString dir = moduleDirectory(uri);
        QVERIFY2(!dir.isEmpty(), qPrintable(uri + QStringLiteral(" is not installed under ") + qtQmlDir()));
        const QString package = owningPackage(dir + QStringLiteral("/qmldir"));
        QVERIFY2(!package.isEmpty(), qPrintable(uri + QStringLiteral(" comes from no Debian package")));
        QVERIFY2(setupPackages().contains(package),
                 qPrintable(package + QStringLiteral(" is missing from scripts/setup")));
        QVERIFY2(packageDepends().contains(package),
                 qPrintable(package + QStringLiteral(" is missing from CPACK_DEBIAN_PACKAGE_DEPENDS")));
    }
};

QTEST_MAIN(TestQmlModules)
#include "test_qml_modules.moc"
