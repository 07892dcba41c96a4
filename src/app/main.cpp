#include "deployment/deployment.h"
#include "net/device_api.h"
#include "net/device_link.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>

// Composition root: the only place that knows the monitor's real endpoint and where the
// deployment settings live.
int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("BRV"));
    QGuiApplication::setApplicationVersion(QStringLiteral("2.0.15"));
    QQuickStyle::setStyle(QStringLiteral("Material"));

    const Deployment deployment =
        Deployment::load(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("deployment.json")));
    const DeviceLink link(Endpoint{QStringLiteral("192.168.10.1"), 80}, TimeLimits{}, deployment.link,
                          deployment.linkProblem);
    const DeviceApi api(link);

    QQmlApplicationEngine engine;
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app,
                     [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/Brv/qml/Main.qml")));
    return app.exec();
}
