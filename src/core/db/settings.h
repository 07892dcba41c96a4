#pragma once

#include "box.h"

#include <QString>

// The user's own settings in the box "settings": interface language, agreement accepted,
// developer mode. "eula" and "debug" are only ever set to true.
namespace settings {

inline constexpr const char *kSettingsBox = "settings";

struct Locale {
    QString language; // "en"
    QString country;  // "US"; for Chinese the script, "Hans"
    bool operator==(const Locale &) const = default;
};

void initSettings(BoxStore &store);
Locale getLanguage(BoxStore &store);
void setLanguage(BoxStore &store, const QString &text); // "fr_FR"
bool getEula(BoxStore &store);
void acceptEula(BoxStore &store);
bool getDebug(BoxStore &store);
void setDebug(BoxStore &store);

} // namespace settings
