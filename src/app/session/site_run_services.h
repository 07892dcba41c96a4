#pragma once

#include "siterun/site_run.h"

#include <QHostAddress>
#include <functional>
#include <memory>

// What the site run takes from outside its room: the computer's Wi-Fi for the run (the
// composition root puts the system's in, a test its own) and the fixed pause before a
// monitor is asked, which only tests shorten.
namespace site_run_services {

using JoinerFactory = std::function<std::unique_ptr<siterun::Joiner>(const QHostAddress &monitor)>;

// None installed: the run has no Wi-Fi of its own, and the technician joins each monitor.
void setJoinerFactory(JoinerFactory factory);
bool hasJoinerFactory();
std::unique_ptr<siterun::Joiner> makeJoiner(const QHostAddress &monitor);

siterun::Ms pause();
void setPauseForTests(siterun::Ms pause);

// Where the run's desktop notices go; none for the desktop's own notification service.
using NoticeSink = std::function<void(const QString &title, const QString &body)>;
void setNoticeSinkForTests(NoticeSink sink);
const NoticeSink &noticeSink();

} // namespace site_run_services
