#pragma once

#include "box.h"
#include "util/locale.h"

#include <QString>

// The user's own settings in the box "settings": interface language, agreement accepted,
// developer mode. "eula" and "debug" are only ever set to true.
namespace settings {

inline constexpr const char *kSettingsBox = "settings";

void initSettings(BoxStore &store);
Locale getLanguage(BoxStore &store);
void setLanguage(BoxStore &store, const QString &text); // "fr_FR"
bool getEula(BoxStore &store);
void acceptEula(BoxStore &store);
bool getDebug(BoxStore &store);
void setDebug(BoxStore &store);

} // namespace settings
