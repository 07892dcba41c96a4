#include "settings.h"

#include "util/failure.h"

namespace settings {

namespace {

Box &settingsBox(BoxStore &store)
{
    return store.box(QLatin1String(kSettingsBox));
}

bool readFlag(BoxStore &store, const char *key)
{
    const auto value = settingsBox(store).get(QString::fromLatin1(key));
    if (!value)
        return false;
    if (const bool *b = std::get_if<bool>(&*value))
        return *b;
    throw Failure(Failure::Kind::Record, QStringLiteral("Setting \"%1\" is not a boolean").arg(QLatin1String(key)));
}

} // namespace

void initSettings(BoxStore &store)
{
    store.openBox(QLatin1String(kSettingsBox));
}

Locale getLanguage(BoxStore &store)
{
    QString text = QStringLiteral("en_US");
    if (const auto value = settingsBox(store).get(QStringLiteral("language"))) {
        const QString *s = std::get_if<QString>(&*value);
        if (!s)
            throw Failure(Failure::Kind::Record, QStringLiteral("Setting \"language\" is not a text"));
        text = *s;
    }
    const QStringList parts = text.split(QLatin1Char('_'));
    // A text without "_" is never written; it reads as a language without a country.
    return {parts.value(0), parts.value(1)};
}

void setLanguage(BoxStore &store, const QString &text)
{
    settingsBox(store).put(QStringLiteral("language"), text);
}

bool getEula(BoxStore &store)
{
    return readFlag(store, "eula");
}

void acceptEula(BoxStore &store)
{
    settingsBox(store).put(QStringLiteral("eula"), true);
}

bool getDebug(BoxStore &store)
{
    return readFlag(store, "debug");
}

void setDebug(BoxStore &store)
{
    settingsBox(store).put(QStringLiteral("debug"), true);
}

std::optional<QString> getSiteRun(BoxStore &store)
{
    const auto value = settingsBox(store).get(QStringLiteral("siteRun"));
    if (!value)
        return std::nullopt;
    const QString *s = std::get_if<QString>(&*value);
    if (!s)
        throw Failure(Failure::Kind::Record, QStringLiteral("Setting \"siteRun\" is not a text"));
    return *s;
}

void setSiteRun(BoxStore &store, const QString &definition)
{
    settingsBox(store).put(QStringLiteral("siteRun"), definition, Durability::Synced);
}

void clearSiteRun(BoxStore &store)
{
    settingsBox(store).remove(QStringLiteral("siteRun"));
}

} // namespace settings
