#include "command_line.h"
#include "db/store_directory.h"
#include "monitor_endpoint.h"
#include "shell.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(BrvPlugin)

namespace {

// A build runs with the file beside the executable; an installed copy reads the one the
// installation put under /etc (BRV_DEPLOYMENT_PATH), which its administrator replaces.
QString deploymentPath()
{
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("deployment.json"));
#ifdef BRV_DEPLOYMENT_PATH
    if (!QFileInfo::exists(beside))
        return QStringLiteral(BRV_DEPLOYMENT_PATH);
#endif
    return beside;
}

QStringList argumentsOf(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

} // namespace

// Composition root: the only place that knows the monitor's real endpoint, the real store
// directory and where the deployment settings live.
int main(int argc, char *argv[])
{
    // Before the application object, which needs a display: --help, --version and a bad
    // command line are answered without one.
    const CommandLine first = parseCommandLine(argumentsOf(argc, argv));
    std::fputs(first.out.toLocal8Bit().constData(), stdout);
    std::fputs(first.err.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    if (first.exitCode)
        return *first.exitCode;

    // Qt takes its own options out of argv, as in every Qt program; ours are read from the rest.
    QGuiApplication app(argc, argv);
    const CommandLine line = parseCommandLine(QCoreApplication::arguments());
    if (line.exitCode)
        return *line.exitCode;
    QGuiApplication::setApplicationName(QStringLiteral("BRV"));
    QGuiApplication::setApplicationVersion(QStringLiteral(BRV_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.brisolet.brv"));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    Shell::loadFonts();

    Shell shell; // outlives the engine, whose screens read from it
    QQmlApplicationEngine engine;
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(1); },
        Qt::QueuedConnection);
    Shell::Options options;
    options.storeDirectory = line.options.dataDirectory.isEmpty() ? storeDirectory() : line.options.dataDirectory;
    options.language = line.options.language;
    options.deployment = Deployment::load(deploymentPath());
    options.endpoint = monitorEndpoint();
    options.limits = kMonitorLimits;
    const bool started = shell.start(engine, std::move(options));
    if (engine.rootObjects().isEmpty())
        return 1;
    if (started && line.options.demo)
        Shell::startDemo();
    const int code = app.exec();
    return started ? code : 1;
}
