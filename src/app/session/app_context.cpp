/*
 * Builds the device API over the link it is given, and creates the commissioning log and the site
 * share only when first asked for, both on this context's own store. A process-wide pointer leads
 * to the installed context. install replaces that pointer without deleting the context it held
 * before.
 */
#include "session/app_context.h"

#include "db/settings.h"
#include "util/stdout_line.h"

#include <QDir>
#include <QSysInfo>
#include <QtGlobal>

namespace {
AppContext *g_context = nullptr;
}

// Members are initialised in the order the header declares them: m_api needs m_link, and
// m_translator reads m_deployment after the move, so neither pair may be swapped there.
AppContext::AppContext(std::unique_ptr<BoxStore> store, std::unique_ptr<DeviceLink> link, Deployment deployment)
    : m_store(std::move(store)), m_link(std::move(link)), m_api(std::make_unique<DeviceApi>(*m_link)),
      m_deployment(std::move(deployment)), m_translator(Messages::keys(m_deployment.supportManualUrl))
{
    m_translator.setFallbackLocale(Locale{QStringLiteral("en"), QStringLiteral("US")});
}

commissioning::Log &AppContext::commissioning()
{
    if (!m_commissioning)
        m_commissioning = std::make_unique<commissioning::Log>(*m_store);
    return *m_commissioning;
}

site::Share &AppContext::siteShare()
{
    if (m_siteShare)
        return *m_siteShare;
    BoxStore *store = m_store.get();
    // Kept before the settings are read: if reading them throws, this call and later ones still
    // return the share, and the setup below is not run a second time.
    m_siteShare = std::make_unique<site::Share>([store] { return settings::installationId(*store); },
                                                QSysInfo::machineHostName());
    try {
        settings::initSettings(*store);
        // What this computer writes while the folder cannot be reached waits in the store's folder.
        m_siteShare->setOutbox(QDir(store->directory()).filePath(QStringLiteral("site-outbox")));
        if (const QString name = settings::siteName(*store); !name.isEmpty())
            m_siteShare->setComputerName(name);
        if (const QString folder = settings::siteFolder(*store); !folder.isEmpty()) {
            // The folder may be a share not mounted yet: it is tried again until it is there,
            // and the writes made meanwhile wait for it.
            if (const QString problem = m_siteShare->resumeFolder(folder); !problem.isEmpty())
                printLine(QStringLiteral("The site folder is not shared for now: ") + problem);
        }
    } catch (const std::exception &e) {
        printLine(QStringLiteral("The site folder is not shared: ") + QString::fromUtf8(e.what()));
    }
    return *m_siteShare;
}

AppContext::~AppContext()
{
    // Another context may have been installed since, and its pointer must stay.
    if (g_context == this)
        g_context = nullptr;
}

AppContext &AppContext::instance()
{
    if (!g_context)
        qFatal("no application context installed");
    return *g_context;
}

void AppContext::install(AppContext *context)
{
    g_context = context;
}
