#pragma once

#include <QString>

// A notice on the desktop (the freedesktop notification service) that the site run ended or
// needs the technician. Never waits on it; where the desktop has none, nothing happens.
void showDesktopNotice(const QString &title, const QString &body);
