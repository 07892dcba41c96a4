#include "db/store_directory.h"
#include "shell.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(BrvPlugin)

// Composition root: the only place that knows the monitor's real endpoint, the real store
// directory and where the deployment settings live.
int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("BRV"));
    QGuiApplication::setApplicationVersion(QStringLiteral("2.0.15"));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    Shell::loadFonts();

    Shell shell; // outlives the engine, whose screens read from it
    QQmlApplicationEngine engine;
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app,
                     [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    Shell::Options options;
    options.storeDirectory = storeDirectory();
    options.deployment =
        Deployment::load(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("deployment.json")));
    const bool started = shell.start(engine, std::move(options));
    if (engine.rootObjects().isEmpty())
        return 1;
    const int code = app.exec();
    return started ? code : 1;
}
