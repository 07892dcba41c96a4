#include "session/app_context.h"

#include "db/settings.h"
#include "session/kept_records.h"
#include "util/stdout_line.h"

#include <QSysInfo>
#include <QtGlobal>

namespace {
AppContext *g_context = nullptr;
}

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
    m_siteShare = std::make_unique<site::Share>([store] { return settings::installationId(*store); },
                                                QSysInfo::machineHostName());
    // The writes the folder refused while it could not be reached go there once it is back.
    QObject::connect(m_siteShare.get(), &site::Share::folderChanged, m_siteShare.get(), [share = m_siteShare.get()] {
        if (share->sharing() && KeptRecords::instance()->count() > 0)
            KeptRecords::instance()->retry();
    });
    try {
        settings::initSettings(*store);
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
