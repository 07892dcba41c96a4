#include "shell.h"

#include "disabled_accessible.h"

#include "controllers/app_controller.h"
#include "controllers/connect_controller.h"
#include "controllers/i18n.h"
#include "db/devices.h"
#include "db/settings.h"
#include "demo_monitor.h"
#include "i18n/translation.h"
#include "net/device_link.h"
#include "util/failure.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <cstdio>

Shell::Shell() = default;

// The engine that shows the screens must be gone before the context it reads from.
Shell::~Shell()
{
    // The screens are gone; an exchange still under way ends here, while all it reports to
    // (the context, the demo monitor) still stands.
    abortOpenExchanges();
    m_demo.reset();
    AppContext::install(nullptr);
}

void Shell::loadFonts()
{
    QStringList files{QStringLiteral("BrisoletIcons.ttf")};
#ifdef BRV_BUNDLE_ROBOTO
    files << QStringLiteral("Roboto-Regular.ttf") << QStringLiteral("Roboto-Medium.ttf")
          << QStringLiteral("Roboto-Bold.ttf");
#endif
    for (const QString &file : files)
        QFontDatabase::addApplicationFont(QStringLiteral(":/Brv/assets/") + file);
    // Otherwise the system's copy (fonts-roboto-unhinted on Debian).
    if (!QFontDatabase::hasFamily(QStringLiteral("Roboto")))
        qWarning("brv: the Roboto font is missing (Debian: fonts-roboto-unhinted); the screens use the default font");
    QGuiApplication::setFont(QFont(QStringLiteral("Roboto")));
}

namespace {

// Before the settings are read there is no saved language: the start-up error speaks the
// one asked for on the command line, else the system's.
Locale startupLocale(const QString &asked)
{
    if (!asked.isEmpty())
        return Locale{asked.section(u'_', 0, 0), asked.section(u'_', 1, 1)};
    switch (QLocale::system().language()) {
    case QLocale::French:
        return Locale{QStringLiteral("fr"), QStringLiteral("FR")};
    case QLocale::Chinese:
        return Locale{QStringLiteral("zh"), QStringLiteral("Hans")};
    default:
        return Locale{QStringLiteral("en"), QStringLiteral("US")};
    }
}

} // namespace

bool Shell::start(QQmlApplicationEngine &engine, Options options)
{
    AppController::instance()->resetDevice();
    auto store = std::make_unique<BoxStore>(options.storeDirectory);
    Locale locale;
    bool eula = false;
    // The first use of the tables fixes the support address in them: give the real one.
    Translator words(Messages::keys(options.deployment.supportManualUrl));
    words.setLocale(startupLocale(options.language));
    words.setFallbackLocale(Locale{QStringLiteral("en"), QStringLiteral("US")});
    try {
        if (options.storeDirectory.isEmpty())
            throw Failure(Failure::Kind::Record, words.translate(QStringLiteral("/lib/startup/error/no_documents")));
        db::initDevice(*store);
        settings::initSettings(*store);
        locale = settings::getLanguage(*store);
        eula = settings::getEula(*store);
    } catch (const Failure &f) {
        // The store's own description stays as it is: it names the technical cause.
        m_error = words.translate(QStringLiteral("/lib/startup/error/records")) + u' ' + options.storeDirectory +
                  QStringLiteral("\n\n") + f.description();
        // Said at once where a script or a terminal sees it; the window waits for Quit.
        const QString heading = words.translate(QStringLiteral("/lib/startup/error/title"));
        std::fputs((heading + QStringLiteral(": ") + m_error + u'\n').toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
        engine.setInitialProperties(
            {{QStringLiteral("message"), m_error},
             {QStringLiteral("heading"), words.translate(QStringLiteral("/lib/startup/error/title"))},
             {QStringLiteral("quitText"), words.translate(QStringLiteral("/common/quit"))}});
        engine.load(QUrl(QStringLiteral("qrc:/Brv/StartupError.qml")));
        installDisabledAwareAccessibility();
        return false;
    }

    auto link = std::make_unique<DeviceLink>(options.endpoint, options.limits, options.deployment.link,
                                             options.deployment.linkProblem);
    m_context = std::make_unique<AppContext>(std::move(store), std::move(link), std::move(options.deployment));
    AppContext::install(m_context.get());
    if (!options.language.isEmpty())
        locale = Locale{options.language.section(u'_', 0, 0), options.language.section(u'_', 1, 1)};
    m_demo = std::make_unique<DemoMonitor>(*m_context);
    I18n::instance()->applyLanguage(locale.language, locale.country);

    engine.setInitialProperties({{QStringLiteral("showEula"), !eula}});
    engine.load(QUrl(QStringLiteral("qrc:/Brv/Main.qml")));
    installDisabledAwareAccessibility();
    return !engine.rootObjects().isEmpty();
}

bool Shell::startDemo(int choice)
{
    return ConnectController::startDemo(choice);
}
