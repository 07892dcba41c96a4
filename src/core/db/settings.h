#pragma once

#include "box.h"
#include "util/locale.h"

#include <QString>
#include <optional>

// The user's own settings in the box "settings": interface language, agreement accepted,
// developer mode, and the site run under way. "eula" and "debug" are only ever set to true.
namespace settings {

inline constexpr const char *kSettingsBox = "settings";

void initSettings(BoxStore &store);
Locale getLanguage(BoxStore &store);
void setLanguage(BoxStore &store, const QString &text); // "fr_FR"
bool getEula(BoxStore &store);
void acceptEula(BoxStore &store);
bool getDebug(BoxStore &store);
void setDebug(BoxStore &store);
// The definition of the site run under way (what it gives values from, its options), kept
// on the disk while it runs so that the next start can offer to take it up again.
std::optional<QString> getSiteRun(BoxStore &store);
void setSiteRun(BoxStore &store, const QString &definition);
void clearSiteRun(BoxStore &store);

} // namespace settings
