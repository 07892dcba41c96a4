#include "siterun/desktop_notice.h"

#include "session/site_run_services.h"

// No notification service known on this system: only a test's sink hears the notice.
void showDesktopNotice(const QString &title, const QString &body)
{
    if (const auto &sink = site_run_services::noticeSink())
        sink(title, body);
}
