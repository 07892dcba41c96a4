#include "shell.h"

#include "ui/disabled_accessible.h"
#include "ui/software_layers.h"

#include "connect/connect_controller.h"
#include "db/devices.h"
#include "db/settings.h"
#include "demo/demo_monitor.h"
#include "i18n/translation.h"
#include "net/device_link.h"
#include "session/app_controller.h"
#include "session/i18n.h"
#include "session/kept_records.h"
#include "util/failure.h"

#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <cstdio>

Shell::Shell() = default;

// The engine that shows the screens must be gone before the context it reads from.
Shell::~Shell()
{
    // The screens are gone; an exchange still under way ends here, while all it reports to
    // (the context, the demo monitor) still stands.
    abortOpenExchanges();
    // Records the disk refused during the run get one more try while the store is open.
    if (m_context)
        KeptRecords::instance()->retryAtExit(m_context->store());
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

// The first frame is out: what the prompt does not show starts now.
void Shell::whenDrawn(QQmlApplicationEngine &engine)
{
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    if (!window)
        return;
    AppController *app = AppController::instance();
    auto connection = std::make_shared<QMetaObject::Connection>();
    // Emitted on the render thread; the flag is the window thread's.
    *connection = QObject::connect(
        window, &QQuickWindow::frameSwapped, app,
        [app, connection] {
            QObject::disconnect(*connection);
            app->setFirstFrameShown(true);
        },
        Qt::QueuedConnection);
    // The record of what was written to each monitor is read on the store's thread, which
    // would otherwise share the processor with the first frame.
    AppContext *context = m_context.get();
    app->afterFirstFrame(window, [context] {
        context->commissioning();
        context->siteShare(); // a shared site folder is read from then on
    });
}

bool Shell::start(QQmlApplicationEngine &engine, Options options)
{
    AppController::instance()->resetDevice();
    AppController::instance()->setFirstFrameShown(false);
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
        keepLayersDrawable(qobject_cast<QQuickWindow *>(engine.rootObjects().value(0)));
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
    if (engine.rootObjects().isEmpty())
        return false;
    keepLayersDrawable(qobject_cast<QQuickWindow *>(engine.rootObjects().value(0)));
    whenDrawn(engine);
    return true;
}

bool Shell::startDemo(int choice)
{
    return ConnectController::startDemo(choice);
}
