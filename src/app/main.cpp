#include "controllers/app_context.h"
#include "controllers/app_controller.h"
#include "controllers/i18n.h"
#include "db/devices.h"
#include "db/settings.h"
#include "db/store_directory.h"
#include "util/failure.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(BrvPlugin)

namespace {

void loadFonts()
{
    for (const char *file : {"Roboto-Regular.ttf", "Roboto-Medium.ttf", "Roboto-Bold.ttf", "BrisoletIcons.ttf"})
        QFontDatabase::addApplicationFont(QStringLiteral(":/Brv/assets/") + QLatin1String(file));
    QFont font(QStringLiteral("Roboto"));
    QGuiApplication::setFont(font);
}

// A start-up that cannot open its stores says where and why, instead of vanishing.
int showStartupError(QQmlApplicationEngine &engine, QGuiApplication &app, const QString &message)
{
    engine.setInitialProperties({{QStringLiteral("message"), message}});
    engine.load(QUrl(QStringLiteral("qrc:/Brv/StartupError.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    app.exec();
    return 1;
}

} // namespace

// Composition root: the only place that knows the monitor's real endpoint, the real store
// directory and where the deployment settings live.
int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("BRV"));
    QGuiApplication::setApplicationVersion(QStringLiteral("2.0.15"));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    loadFonts();
    QQmlApplicationEngine engine;

    const Deployment deployment =
        Deployment::load(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("deployment.json")));
    const QString directory = storeDirectory();
    auto store = std::make_unique<BoxStore>(directory);
    Locale locale;
    bool eula = false;
    try {
        if (directory.isEmpty())
            throw Failure(Failure::Kind::Record, QStringLiteral("The documents directory cannot be determined."));
        db::initDevice(*store);
        settings::initSettings(*store);
        locale = settings::getLanguage(*store);
        eula = settings::getEula(*store);
    } catch (const Failure &f) {
        return showStartupError(engine, app,
                                QStringLiteral("The local records in %1 cannot be opened.\n\n%2").arg(directory, f.description()));
    }

    auto link = std::make_unique<DeviceLink>(Endpoint{QStringLiteral("192.168.10.1"), 80}, TimeLimits{},
                                             deployment.link, deployment.linkProblem);
    AppContext context(std::move(store), std::move(link), deployment);
    AppContext::install(&context);
    I18n::instance()->applyLanguage(locale.language, locale.country);

    QObject::connect(&engine, &QQmlApplicationEngine::objectCreationFailed, &app,
                     [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.setInitialProperties({{QStringLiteral("showEula"), !eula}});
    engine.load(QUrl(QStringLiteral("qrc:/Brv/Main.qml")));
    const int code = app.exec();
    AppContext::install(nullptr);
    return code;
}
