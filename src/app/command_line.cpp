/*
 * Turns the argument list into either a reason to stop at once (an exit code with text for one of
 * the two output streams) or the options for a normal start. Qt's own options are filtered out
 * first, because the parser knows only the tool's five and would reject the rest. What remains is
 * parsed, then checked in a fixed order: errors in the form of the line, help, version, and last
 * the values of the language and directory options. Nothing is printed and no directory is created
 * here; the caller acts on the returned CommandLine.
 */
#include "command_line.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

// Shared by every refused command line; help and version end with 0 instead.
constexpr int kUsageError = 2;

// The --lang values: short, as a technician types them.
std::optional<QString> languageOf(const QString &code)
{
    if (code == QLatin1String("en"))
        return QStringLiteral("en_US");
    if (code == QLatin1String("fr"))
        return QStringLiteral("fr_FR");
    if (code == QLatin1String("zh"))
        return QStringLiteral("zh_Hans");
    // No match is reported as empty rather than replaced by a default, so the caller can refuse
    // the value and name it.
    return std::nullopt;
}

// Qt's own options, which QGuiApplication (or the Qt Quick style, or the platform plug-in)
// takes from the command line as every Qt program does: with one dash or two, those with a
// value as "-name value" or "-name=value".
const QStringList &qtOptionsWithValue()
{
    // Names are kept without dashes, since withoutQtOptions() strips one or two before it looks
    // them up. A name missing here would reach the parser as an unknown option and stop the start.
    static const QStringList names = {
        QStringLiteral("platform"),      QStringLiteral("platformpluginpath"),
        QStringLiteral("platformtheme"), QStringLiteral("plugin"),
        QStringLiteral("qmljsdebugger"), QStringLiteral("qwindowgeometry"),
        QStringLiteral("geometry"),      QStringLiteral("qwindowicon"),
        QStringLiteral("icon"),          QStringLiteral("qwindowtitle"),
        QStringLiteral("title"),         QStringLiteral("session"),
        QStringLiteral("display"),       QStringLiteral("name"),
        QStringLiteral("style"),         QStringLiteral("stylesheet"),
        QStringLiteral("visual"),
    };
    return names;
}

const QStringList &qtFlags()
{
    static const QStringList names = {QStringLiteral("reverse"), QStringLiteral("testability"),
                                      QStringLiteral("nograb"),  QStringLiteral("dograb"),
                                      QStringLiteral("sync"),    QStringLiteral("widgetcount")};
    return names;
}

// The arguments without Qt's options; `problem` says which of them lacks its value.
QStringList withoutQtOptions(const QStringList &arguments, QString &problem)
{
    // For example {"brv", "-style", "Fusion", "--demo"} becomes {"brv", "--demo"}: the option and
    // its value go together, while "-style=Fusion" goes as one argument.
    QStringList out;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &arg = arguments[i];
        // The program's name is kept whatever it looks like, because the parser skips the first
        // entry of the list it is given.
        if (i == 0 || !arg.startsWith(u'-')) {
            out << arg;
            continue;
        }
        if (arg == QLatin1String("--")) { // what follows is no option
            // The "--" itself is passed on as well, so the parser also stops looking for options
            // there.
            out << arguments.mid(i);
            break;
        }
        const QString bare = arg.mid(arg.startsWith(QLatin1String("--")) ? 2 : 1);
        const QString name = bare.section(u'=', 0, 0);
        // Flags are compared with the whole text, not just the part before '='. A flag written
        // with a value, such as "-reverse=1", is therefore not dropped here but left for the
        // parser to judge.
        if (qtFlags().contains(bare))
            continue;
        if (!qtOptionsWithValue().contains(name)) {
            out << arg;
            continue;
        }
        if (bare.contains(u'='))
            continue;
        // Only the last argument can lack its value: anything that follows is taken as the value,
        // even when it starts with a dash.
        if (i + 1 >= arguments.size()) {
            problem = QStringLiteral("Missing value after '%1'.").arg(arg);
            continue;
        }
        // Skips one more argument than the loop does; without it, "Fusion" in "-style Fusion"
        // would be left behind and refused as a positional argument.
        ++i; // its value
    }
    return out;
}

CommandLine usageError(const QString &problem, const QString &usage)
{
    CommandLine line;
    line.exitCode = kUsageError;
    // The problem comes first and the full usage after it, both for the standard error; `out`
    // stays empty.
    line.err = QStringLiteral("brv: ") + problem + u'\n' + usage;
    return line;
}

CommandLine finished(const QString &text)
{
    CommandLine line;
    line.exitCode = 0;
    line.out = text;
    return line;
}

} // namespace

CommandLine parseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Configuration tool for Brisolet indoor-air-quality monitors: reads a monitor through its "
                       "own Wi-Fi access point, writes its configuration, runs its network self-test and keeps "
                       "a history of the configured monitors. Qt's standard options (-platform, -style, -session, "
                       "-reverse and the others) are taken as well."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Print this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Print the version and exit."));
    const QCommandLineOption dataDir(
        QStringLiteral("data-dir"),
        QStringLiteral("Keep the settings and the history of configured monitors in DIR instead of "
                       "brisolet_configuration_tool in the documents directory."),
        QStringLiteral("DIR"));
    const QCommandLineOption lang(QStringLiteral("lang"),
                                  QStringLiteral("Show the screens in LANG (en, fr or zh) for this run; the saved "
                                                 "language is left as it is."),
                                  QStringLiteral("LANG"));
    const QCommandLineOption demo(QStringLiteral("demo"),
                                  QStringLiteral("Start connected to a demo monitor inside the tool, to try it without "
                                                 "hardware; its writes go to a history of their own."));
    parser.addOptions({help, version, dataDir, lang, demo});

    // helpText() names the program after the running application, which does not exist yet
    // (or is not brv, in a test): the usage always names brv.
    QString usage = parser.helpText();
    // Only the word after "Usage: " at the very start is replaced, so the rest of the generated
    // help is kept as it is.
    usage.replace(QRegularExpression(QStringLiteral("^Usage: \\S+")), QStringLiteral("Usage: brv"));
    QString qtProblem;
    const QStringList ours = withoutQtOptions(arguments, qtProblem);
    if (!qtProblem.isEmpty())
        return usageError(qtProblem, usage);
    // parse() only reports a bad line and returns false, where Qt's process() would print and end
    // the program itself; that leaves the exit code and the wording to usageError().
    if (!parser.parse(ours))
        return usageError(parser.errorText(), usage);
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first()), usage);
    // Errors of form have been dealt with above, so "--help extra" is refused with code 2. Option
    // values are checked only further down, so "--help --lang xx" still prints the help. With both
    // help and version given, help wins.
    if (parser.isSet(help))
        return finished(usage);
    // The version macro has to be a string literal, since it is joined to its neighbours at
    // compile time.
    if (parser.isSet(version))
        return finished(QStringLiteral("brv " BRV_VERSION "\n"));

    // From here on exitCode stays unset unless a value is refused, and that is what tells the
    // caller to start.
    CommandLine line;
    line.options.demo = parser.isSet(demo);
    if (parser.isSet(lang)) {
        const auto language = languageOf(parser.value(lang));
        if (!language)
            return usageError(QStringLiteral("Unknown language '%1': use en, fr or zh.").arg(parser.value(lang)),
                              usage);
        line.options.language = *language;
    }
    if (parser.isSet(dataDir)) {
        const QString dir = parser.value(dataDir);
        // An empty value, as in "--data-dir=", has to be stopped here because QDir takes an empty
        // path for the current directory.
        if (dir.isEmpty())
            return usageError(QStringLiteral("--data-dir needs a directory."), usage);
        // A path that does not exist passes this test; only something that exists and is no
        // directory is refused.
        if (QFileInfo(dir).exists() && !QFileInfo(dir).isDir())
            return usageError(QStringLiteral("'%1' is not a directory.").arg(dir), usage);
        // Made absolute against the current directory at this moment, so a later change of
        // directory does not move the stores.
        line.options.dataDirectory = QDir::toNativeSeparators(QDir(dir).absolutePath());
        // A mistyped path would otherwise leave the records somewhere unexpected, unnoticed.
        if (!QFileInfo::exists(dir))
            line.err = QStringLiteral("brv: creating %1\n").arg(line.options.dataDirectory);
    }
    return line;
}
