#include "shell.h"

#include "controllers/app_controller.h"
#include "controllers/connect_controller.h"
#include "controllers/i18n.h"
#include "db/devices.h"
#include "db/settings.h"
#include "demo_monitor.h"
#include "util/failure.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QQmlApplicationEngine>

Shell::Shell() = default;

// The engine that shows the screens must be gone before the context it reads from.
Shell::~Shell()
{
    m_demo.reset();
    AppContext::install(nullptr);
}

void Shell::loadFonts()
{
    for (const char *file : {"Roboto-Regular.ttf", "Roboto-Medium.ttf", "Roboto-Bold.ttf", "BrisoletIcons.ttf"})
        QFontDatabase::addApplicationFont(QStringLiteral(":/Brv/assets/") + QLatin1String(file));
    QGuiApplication::setFont(QFont(QStringLiteral("Roboto")));
}

bool Shell::start(QQmlApplicationEngine &engine, Options options)
{
    AppController::instance()->resetDevice();
    auto store = std::make_unique<BoxStore>(options.storeDirectory);
    Locale locale;
    bool eula = false;
    try {
        if (options.storeDirectory.isEmpty())
            throw Failure(Failure::Kind::Record, QStringLiteral("The documents directory cannot be determined."));
        db::initDevice(*store);
        settings::initSettings(*store);
        locale = settings::getLanguage(*store);
        eula = settings::getEula(*store);
    } catch (const Failure &f) {
        m_error = QStringLiteral("The local records in %1 cannot be opened.\n\n%2")
                      .arg(options.storeDirectory, f.description());
        engine.setInitialProperties({{QStringLiteral("message"), m_error}});
        engine.load(QUrl(QStringLiteral("qrc:/Brv/StartupError.qml")));
        return false;
    }

    auto link = std::make_unique<DeviceLink>(options.endpoint, options.limits, options.deployment.link,
                                             options.deployment.linkProblem);
    m_context = std::make_unique<AppContext>(std::move(store), std::move(link), std::move(options.deployment));
    AppContext::install(m_context.get());
    m_demo = std::make_unique<DemoMonitor>(*m_context);
    I18n::instance()->applyLanguage(locale.language, locale.country);

    engine.setInitialProperties({{QStringLiteral("showEula"), !eula}});
    engine.load(QUrl(QStringLiteral("qrc:/Brv/Main.qml")));
    return !engine.rootObjects().isEmpty();
}

bool Shell::startDemo(int choice)
{
    return ConnectController::startDemo(choice);
}
