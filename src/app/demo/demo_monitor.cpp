/*
 * Runs a simulated monitor on loopback and swaps the tool over to it and back. enter() builds a
 * temporary folder, a simulator, a store and a link, wraps the last two in an AppContext and
 * installs that; leave() carries the settings back, reinstalls the real context and takes the demo
 * apart. A non-null m_context is what marks the demo as active. Folders left by copies that did
 * not end properly are swept when the object is constructed.
 */
#include "demo/demo_monitor.h"

#include "db/devices.h"
#include "db/settings.h"
#include "session/app_controller.h"
#include "sim_server.h"
#include "util/failure.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QRandomGenerator>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

DemoMonitor *g_instance = nullptr;

// The demo's own link key: the simulated monitor and the tool share it, so the demo works
// whatever the deployment settings hold.
LinkSecret randomSecret()
{
    LinkSecret secret;
    auto *rng = QRandomGenerator::system();
    for (auto *bytes : {&secret.key, &secret.iv}) {
        for (unsigned char &b : *bytes)
            b = static_cast<unsigned char>(rng->bounded(256));
    }
    return secret;
}

// The index makes each choice a different unit: index 3 (MV-520D) gives n = "4", so dudid is
// "DEMO00000004", dsn "MV520D-DEMO-000004" and dmac "0a0b0c0d0e04". The fixed parts leave room for
// one digit, so a tenth choice would make these values longer.
Json demoIdentity(const DemoChoice &choice, int index)
{
    Json identity = defaultSimIdentity();
    const std::string n = std::to_string(index + 1);
    identity["dmodel"] = json::toStd(choice.model);
    identity["dfwv"] = json::toStd(choice.firmware);
    identity["dudid"] = "DEMO0000000" + n;
    identity["dsn"] = json::toStd(QString(choice.model).remove(u'-')) + "-DEMO-00000" + n;
    identity["dmac"] = "0a0b0c0d0e0" + n;
    // Only the "D" models carry an Ethernet port in the demo, so both kinds can be seen.
    if (choice.model.endsWith(u'D'))
        identity["dethmac"] = "0a0b0c0d0f0" + n;
    else
        identity.erase("dethmac");
    return identity;
}

// The user's own settings follow the user into the demo and back out of it.
void copySettings(BoxStore &from, BoxStore &to)
{
    // The language is written only when it differs. The agreement and developer mode are only ever
    // switched on in the target, never off, so copying in either direction cannot withdraw them.
    const Locale language = settings::getLanguage(from);
    if (!(settings::getLanguage(to) == language))
        settings::setLanguage(to, language.identifier());
    if (settings::getEula(from) && !settings::getEula(to))
        settings::acceptEula(to);
    if (settings::getDebug(from) && !settings::getDebug(to))
        settings::setDebug(to);
}

} // namespace

DemoMonitor::DemoMonitor(AppContext &real) : m_real(real)
{
    g_instance = this;
    AppController::instance()->setDemoMode(this);
    removeStaleFolders(QDir::tempPath());
}

QString DemoMonitor::folderPrefix()
{
    return QStringLiteral("brv-demo-");
}

int DemoMonitor::removeStaleFolders(const QString &temp, std::chrono::seconds settled)
{
    int removed = 0;
    const QDir dir(temp);
    // Folders changed after this moment are kept: with the default of one minute, one touched 30
    // seconds ago stays.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-settled.count());
    // The six question marks match the six characters that QTemporaryDir puts in place of the
    // XXXXXX in enter(); the two patterns must change together.
    const QFileInfoList folders = dir.entryInfoList({folderPrefix() + QStringLiteral("??????")},
                                                    QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &folder : folders) {
        if (folder.isSymLink() || !folder.isDir())
            continue;
#ifdef Q_OS_UNIX
        if (folder.ownerId() != ::getuid())
            continue; // another user's, in a shared temporary folder
#endif
        if (folder.lastModified().toUTC() > before || storeInUse(folder.absoluteFilePath()))
            continue;
        if (QDir(folder.absoluteFilePath()).removeRecursively())
            ++removed;
        else
            qWarning("brv: cannot remove the stale demo folder %s", qPrintable(folder.absoluteFilePath()));
    }
    return removed;
}

DemoMonitor::~DemoMonitor()
{
    // A running demo has to be left first: its context is still installed in AppContext and would
    // be destroyed with this object.
    if (active())
        leave();
    // The registration is cleared only if it still points here, so a newer instance keeps its own.
    if (AppController::instance()->demoMode() == this)
        AppController::instance()->setDemoMode(nullptr);
    if (g_instance == this)
        g_instance = nullptr;
}

QStringList DemoMonitor::labels() const
{
    QStringList out;
    // Same order as choices(), so a label's position is the number enter() takes.
    for (const DemoChoice &c : choices())
        out.append(c.label);
    return out;
}

DemoMonitor *DemoMonitor::instance()
{
    return g_instance;
}

const QList<DemoChoice> &DemoMonitor::choices()
{
    static const QList<DemoChoice> list = {
        {QStringLiteral("MR-410"), QStringLiteral("2.2.2"), QStringLiteral("MR-410 · 2.2.2")},
        {QStringLiteral("MR-410P"), QStringLiteral("2.1.4"), QStringLiteral("MR-410P · 2.1.4")},
        {QStringLiteral("MV-520"), QStringLiteral("2.1.3"), QStringLiteral("MV-520 · 2.1.3")},
        {QStringLiteral("MV-520D"), QStringLiteral("2.1.0"), QStringLiteral("MV-520D · 2.1.0")},
        {QStringLiteral("MR-410"), QStringLiteral("2.0.7"), QStringLiteral("MR-410 · 2.0.7")},
    };
    return list;
}

bool DemoMonitor::enter(int choice)
{
    // An index out of range falls back to the first choice instead of failing.
    if (choice < 0 || choice >= choices().size())
        choice = 0;
    const Json identity = demoIdentity(choices()[choice], choice);
    // While a demo runs, only the simulator's identity changes; port, key, store and history stay
    // as they are.
    if (active()) {
        m_sim->setIdentity(identity);
        return true;
    }
    try {
        // Everything is built in locals and moved into the members at the end, so a Failure while
        // building leaves the demo inactive, the real context installed and the folder removed by
        // its QTemporaryDir.
        auto dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + u'/' + folderPrefix() + QStringLiteral("XXXXXX"));
        if (!dir->isValid())
            throw Failure(Failure::Kind::Record, QStringLiteral("no temporary folder: %1").arg(dir->errorString()));
        const LinkSecret secret = randomSecret();
        SimOptions options;
        options.secret = secret;
        options.identity = identity;
        options.diagnosticResult = defaultSimDiagnosticResult();
        auto sim = std::make_unique<SimServer>(std::move(options));
        // Port 0 lets the system pick a free port, which the link below reads back through
        // sim->port(); listening must therefore come first.
        if (!sim->listen(QHostAddress::LocalHost, 0))
            throw Failure(Failure::Kind::Connect, sim->errorString());

        auto store = std::make_unique<BoxStore>(dir->path());
        // The fresh store is initialised before copySettings() reads its values to compare them.
        db::initDevice(*store);
        settings::initSettings(*store);
        copySettings(m_real.store(), *store);
        auto link =
            std::make_unique<DeviceLink>(Endpoint{QStringLiteral("127.0.0.1"), sim->port()}, TimeLimits{}, secret);
        m_context = std::make_unique<AppContext>(std::move(store), std::move(link), m_real.deployment());
        m_context->setSecretStore(&m_secrets);
        m_context->translator().setLocale(m_real.translator().locale());
        m_sim = std::move(sim);
        m_dir = std::move(dir);
    } catch (const Failure &f) {
        qWarning("brv: the demo monitor cannot start: %s", f.what());
        return false;
    }
    // Installed only once the whole demo stands, so the tool never switches to a half-built
    // context.
    AppContext::install(m_context.get());
    AppController::instance()->setDemo(true);
    return true;
}

void DemoMonitor::leave()
{
    if (!active())
        return;
    // The settings are copied while the demo's context is still held here. A failure is only
    // printed, because the demo must end anyway.
    try {
        copySettings(m_context->store(), m_real.store());
    } catch (const Failure &f) {
        qWarning("brv: the settings chosen in the demo are not kept: %s", f.what());
    }
    m_real.translator().setLocale(m_context->translator().locale());
    // The real context goes in before the simulator is destroyed, so whatever asks for the current
    // context from here on no longer gets the demo's.
    AppContext::install(&m_real);
    m_sim.reset();
    // Moving the pointer out also makes active() false, so a second leave() returns at once.
    m_retired.push_back(std::move(m_context));
    m_dir.reset(); // removes the demo's history with its folder
    m_secrets.clear();
    AppController *app = AppController::instance();
    app->resetDevice();
    app->setDemo(false);
}

QString DemoMonitor::directory() const
{
    return m_dir ? m_dir->path() : QString();
}
