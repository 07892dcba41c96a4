#pragma once

#include "util/locale.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <map>
#include <optional>

// The translation table: locale identifier ("en_US", "fr_FR", "zh_Hans") to key to text.
// The tables live in JSON files that translators edit (i18n/translations/).
class Messages
{
public:
    using Table = std::map<QString, QHash<QString, QString>>;
    // Built once. `supportManualUrl` fills the one text that names the support site.
    static const Table &keys(const QString &supportManualUrl = {});
    // Reads one locale's JSON object of key to text; throws Failure on anything else.
    static QHash<QString, QString> parse(const QByteArray &json, const QString &origin);
};

// Looks texts up in the current locale, then the fallback locale; a key that no table
// holds comes back unchanged. Never fails.
class Translator
{
public:
    explicit Translator(const Messages::Table &table) : m_table(table) {}

    void setLocale(std::optional<Locale> locale) { m_locale = std::move(locale); }
    void setFallbackLocale(std::optional<Locale> locale) { m_fallback = std::move(locale); }
    const std::optional<Locale> &locale() const { return m_locale; }

    QString translate(const QString &key) const;
    // Replaces "@name" with each value, in order, in the looked-up text.
    QString translateWith(const QString &key, const QList<QPair<QString, QString>> &parameters) const;

private:
    const QString *find(const Locale &locale, const QString &key) const;

    const Messages::Table &m_table;
    std::optional<Locale> m_locale;
    std::optional<Locale> m_fallback;
};
