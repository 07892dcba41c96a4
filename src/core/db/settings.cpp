/*
 * Reads and writes single values under fixed keys in the settings box, which initSettings has to
 * open first. A key that is not there stands for a default: false, an empty text, nullopt, or
 * en_US for the language. The flags, the language, the site run and the installation id throw a
 * record failure on a value of the wrong type, while the site texts and the number block read it
 * as not set.
 */
#include "settings.h"

#include "util/failure.h"

#include <QUuid>

namespace settings {

namespace {

Box &settingsBox(BoxStore &store)
{
    return store.box(QLatin1String(kSettingsBox));
}

// A flag that was never written reads as false; a value of another type is a failure and not taken
// for false.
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
    // "fr_FR" gives "fr" and "FR". value() returns an empty text for a part that is not there,
    // where indexing would go out of range.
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
    // Synced, as the definition has to outlast a crash or a power cut to be offered at the next
    // start.
    settingsBox(store).put(QStringLiteral("siteRun"), definition, Durability::Synced);
}

void clearSiteRun(BoxStore &store)
{
    settingsBox(store).remove(QStringLiteral("siteRun"));
}

QString installationId(BoxStore &store)
{
    Box &box = settingsBox(store);
    // Read and made in one turn of the worker, so that two callers cannot make two ids.
    return store.worker().run([&box] {
        if (const auto value = box.get(QStringLiteral("installation"))) {
            // The Id128 form is 32 hex digits without braces or dashes, hence the length check.
            // Another value is a failure and is not replaced, as a new id would make this computer
            // look like a different one in a shared site.
            if (const QString *s = std::get_if<QString>(&*value); s && s->size() == 32)
                return *s;
            throw Failure(Failure::Kind::Record, QStringLiteral("Setting \"installation\" is not an installation id"));
        }
        const QString id = QUuid::createUuid().toString(QUuid::Id128);
        // On the disk before it is handed out, so that an id already in use elsewhere is not lost
        // and made anew.
        box.put(QStringLiteral("installation"), id, Durability::Synced);
        return id;
    });
}

namespace {

// A text setting that is absent when empty.
QString text(BoxStore &store, const QString &key)
{
    const auto value = settingsBox(store).get(key);
    // A value that is not a text reads as empty here and raises no failure.
    const QString *s = value ? std::get_if<QString>(&*value) : nullptr;
    return s ? *s : QString();
}

void setText(BoxStore &store, const QString &key, const QString &value)
{
    // An empty text removes the key, so that "not set" has one form in the box.
    if (value.isEmpty())
        settingsBox(store).remove(key);
    else
        settingsBox(store).put(key, value);
}

} // namespace

QString siteFolder(BoxStore &store)
{
    return text(store, QStringLiteral("site_folder"));
}

void setSiteFolder(BoxStore &store, const QString &folder)
{
    setText(store, QStringLiteral("site_folder"), folder);
}

QString siteName(BoxStore &store)
{
    return text(store, QStringLiteral("site_name"));
}

void setSiteName(BoxStore &store, const QString &name)
{
    setText(store, QStringLiteral("site_name"), name);
}

std::optional<NumberBlock> numberBlock(BoxStore &store)
{
    Box &box = settingsBox(store);
    const auto first = box.get(QStringLiteral("number_first"));
    const auto last = box.get(QStringLiteral("number_last"));
    const int64_t *a = first ? std::get_if<int64_t>(&*first) : nullptr;
    const int64_t *b = last ? std::get_if<int64_t>(&*last) : nullptr;
    // Both ends are needed: with one missing or not an integer there is no block.
    if (!a || !b)
        return std::nullopt;
    return NumberBlock{*a, *b};
}

void setNumberBlock(BoxStore &store, const std::optional<NumberBlock> &block)
{
    Box &box = settingsBox(store);
    if (!block) {
        box.remove(QStringLiteral("number_first"));
        box.remove(QStringLiteral("number_last"));
        return;
    }
    // Checked before either end is written, so a refused block leaves the stored one unchanged.
    // 5-5 is a block of one number; 0-5 and 7-3 are refused.
    if (block->first < 1 || block->last < block->first)
        throw Failure(Failure::Kind::Record,
                      QStringLiteral("The numbers %1-%2 are no block").arg(block->first).arg(block->last));
    box.put(QStringLiteral("number_first"), block->first);
    box.put(QStringLiteral("number_last"), block->last);
}

} // namespace settings
