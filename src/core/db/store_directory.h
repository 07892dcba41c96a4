#pragma once

#include <QString>

inline constexpr const char *kStoreSubdirectory = "brisolet_configuration_tool";

// The user's documents directory: on Linux the first line of `xdg-user-dir DOCUMENTS`,
// falling back to Qt's documents location (with a note on stderr) when that command is
// missing or fails; elsewhere Qt's documents location.
QString documentsDirectory();
// The user's downloads directory, by the same rule (`xdg-user-dir DOWNLOAD`, then Qt's
// downloads location); empty when there is none.
QString downloadsDirectory();
// The documents directory joined with the store's subdirectory, with native separators.
QString storeDirectory();
