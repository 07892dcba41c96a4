#pragma once

#include "box.h"
#include "util/locale.h"

#include <QString>
#include <cstdint>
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
// This installation's id: made the first time it is asked for, then kept. A shared site
// folder names this computer's file by it.
QString installationId(BoxStore &store);
// The site folder this computer shares its work through; "" when it shares none.
QString siteFolder(BoxStore &store);
void setSiteFolder(BoxStore &store, const QString &folder);
// The name this computer goes by in a shared site (the plan's `technician` column names
// it); "" when none was given, and the host name stands for it.
QString siteName(BoxStore &store);
void setSiteName(BoxStore &store, const QString &name);
// The numbers this computer gives from a numbered profile in a shared site: `first` to
// `last`; none when it has no block of its own (the whole range is its own).
struct NumberBlock {
    int64_t first = 0;
    int64_t last = 0;
    bool operator==(const NumberBlock &) const = default;
};
std::optional<NumberBlock> numberBlock(BoxStore &store);
void setNumberBlock(BoxStore &store, const std::optional<NumberBlock> &block);

} // namespace settings
