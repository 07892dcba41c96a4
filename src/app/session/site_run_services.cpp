/*
 * Keeps the site run's outside parts in three process-wide variables, with no lock around them.
 * Without a factory makeJoiner returns null, and noticeSink may return an empty function, so
 * callers test both before use.
 */
#include "session/site_run_services.h"

namespace site_run_services {

namespace {

JoinerFactory g_factory;
siterun::Ms g_pause{2000};
NoticeSink g_notices;

} // namespace

void setJoinerFactory(JoinerFactory factory)
{
    g_factory = std::move(factory);
}

bool hasJoinerFactory()
{
    return bool(g_factory);
}

std::unique_ptr<siterun::Joiner> makeJoiner(const QHostAddress &monitor)
{
    return g_factory ? g_factory(monitor) : nullptr;
}

siterun::Ms pause()
{
    return g_pause;
}

void setPauseForTests(siterun::Ms pause)
{
    g_pause = pause;
}

void setNoticeSinkForTests(NoticeSink sink)
{
    g_notices = std::move(sink);
}

const NoticeSink &noticeSink()
{
    return g_notices;
}

} // namespace site_run_services
