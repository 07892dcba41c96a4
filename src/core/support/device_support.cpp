/*
 * Decides whether a monitor model at a given firmware version has a feature, using one constant
 * table per feature. The public feature checks pick a table and pass it to supportedBy, which
 * finds the model's row and calls compareVersion; that parses both texts into four numbers and
 * compares them. No state is kept between calls, and an invalid version text leaves as a Failure.
 */
#include "device_support.h"

#include "util/failure.h"

#include <QStringList>

#include <array>
#include <span>

namespace {

using Parts = std::array<quint32, 4>;

// Part values are compared as numbers. For the 0..999 range of real firmware this is the
// same as the zero-padded text comparison the monitors' documentation describes, and it
// stays right for larger parts, where a text comparison would put 1000 below 999.
Parts parseVersion(const QString &text)
{
    // Parts the text leaves out stay 0, so "2.1" equals "2.1.0".
    Parts parts{0, 0, 0, 0};
    const QStringList pieces = text.split(QLatin1Char('.'));
    if (pieces.size() > 4)
        throw Failure(Failure::Kind::Version,
                      QStringLiteral("Invalid firmware version \"%1\": more than four parts").arg(text));
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const QString &piece = pieces[i];
        // Nine digits at most keep toUInt within 32 bits. An empty piece, as in "2..1" or an empty
        // text, is refused here too.
        bool digitsOnly = !piece.isEmpty() && piece.size() <= 9;
        for (QChar c : piece)
            digitsOnly = digitsOnly && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (!digitsOnly)
            throw Failure(Failure::Kind::Version,
                          QStringLiteral("Invalid firmware version \"%1\": \"%2\" is not a number")
                              .arg(text, piece));
        parts[static_cast<size_t>(i)] = piece.toUInt();
    }
    return parts;
}

struct Entry {
    const char *model;
    const char *minimum;
};

// Feature tables: model code (upper case) and the first firmware that has the feature.
constexpr Entry kCredentials[] = {
    {"MR-410", "2.1.4"}, {"MR-410P", "2.1.4"}, {"MV-520", "2.1.4"}, {"MV-520D", "2.1.4"}};
constexpr Entry kCustomFormat[] = {
    {"MR-410", "2.2.2"}, {"MR-410P", "2.2.2"}, {"MV-520", "2.2.2"}, {"MV-520D", "2.2.2"}};
constexpr Entry kPreferredConnection[] = {
    {"MR-410", "2.1.3"}, {"MR-410P", "2.1.3"}, {"MV-520", "2.1.3"}, {"MV-520D", "2.1.3"}};
constexpr Entry kAutoReboot[] = {
    {"MR-410", "2.1.0"}, {"MR-410P", "2.1.0"}, {"MV-520", "2.1.0"}, {"MV-520D", "2.1.0"}};
constexpr Entry kBacnet[] = {
    {"MR-410", "2.1.0"}, {"MR-410P", "2.1.0"}, {"MV-520", "2.1.0"}, {"MV-520D", "2.1.0"}};
constexpr Entry kDiagnostics[] = {
    {"MR-410", "2.0.7"}, {"MR-410P", "2.0.7"}, {"MV-520", "2.0.7"}, {"MV-520D", "2.0.7"}};

std::span<const Entry> dconfigEntries(DCONFIG_FEATURE feature)
{
    switch (feature) {
    case DCONFIG_FEATURE::MQTT_CREDENTIALS: return kCredentials;
    case DCONFIG_FEATURE::MQTT_CUSTOM_FORMAT: return kCustomFormat;
    case DCONFIG_FEATURE::PREFERRED_CONNECTION: return kPreferredConnection;
    case DCONFIG_FEATURE::AUTO_REBOOT_MQTT: return kAutoReboot;
    case DCONFIG_FEATURE::BACNET: return kBacnet;
    }
    // A value outside the enumerators gets an empty table, which supportedBy answers with false.
    return {};
}

std::span<const Entry> appEntries(APP_FEATURE feature)
{
    switch (feature) {
    case APP_FEATURE::DIAGNOSTICS: return kDiagnostics;
    }
    return {};
}

bool supportedBy(std::span<const Entry> entries, const QString &model, const QString &version)
{
    const QString upper = model.toUpper();
    for (const Entry &e : entries) {
        // The model is compared first, so the version is parsed only for a listed model: an
        // unknown model gives false even with an invalid version, while a listed one throws.
        if (upper == QLatin1String(e.model) && compareVersion(version, QLatin1String(e.minimum)))
            return true;
    }
    return false;
}

} // namespace

bool compareVersion(const QString &version, const QString &minimum)
{
    // Arrays compare from the first part on and the first difference decides: 2.1.10 passes a
    // minimum of 2.1.4 because 10 > 4, while 2.0.9 fails 2.1.0.
    return parseVersion(version) >= parseVersion(minimum);
}

bool isMinimumFirmware(const QString &version)
{
    return compareVersion(version, QLatin1String(kMinimumFirmware));
}

bool hasDconfigFeatureCheck(DCONFIG_FEATURE feature, const QString &model, const QString &version)
{
    return supportedBy(dconfigEntries(feature), model, version);
}

bool hasAppFeatureCheck(APP_FEATURE feature, const QString &model, const QString &version)
{
    return supportedBy(appEntries(feature), model, version);
}

bool hasAllDconfigFeature(const QString &model, const QString &version)
{
    // Stops at the first feature lacking: an MR-410 at 2.1.4 passes the credentials check and
    // fails at the custom format, which needs 2.2.2.
    for (DCONFIG_FEATURE f : kAllDconfigFeatures) {
        if (!hasDconfigFeatureCheck(f, model, version))
            return false;
    }
    return true;
}
