#pragma once

#include <QString>

// A locale as the tool names it: language code and country code. Simplified Chinese
// carries its script, "Hans", in the country slot.
struct Locale {
    QString language; // "en"
    QString country;  // "US"
    QString identifier() const { return language + QLatin1Char('_') + country; } // "en_US"
    bool operator==(const Locale &) const = default;
};
