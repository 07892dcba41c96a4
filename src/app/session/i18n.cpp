/*
 * Serves QML the texts of the running context's translator. A language change goes through
 * applyLanguage(), which sets the locale first, then rebuilds the map and emits languageChanged()
 * for both properties. Until its first call `texts` is empty, while translate() asks the
 * translator directly.
 */
#include "session/i18n.h"

#include "session/app_context.h"
#include "db/settings.h"
#include "util/failure.h"

#include <QDebug>

I18n::I18n(QObject *parent) : QObject(parent) {}

I18n *I18n::instance()
{
    static I18n *i = new I18n;
    return i;
}

I18n *I18n::create(QQmlEngine *, QJSEngine *)
{
    I18n *i = instance();
    // Without this the QML engine would own the object and delete it, though C++ goes on using it
    // through instance().
    QJSEngine::setObjectOwnership(i, QJSEngine::CppOwnership);
    return i;
}

Translator &I18n::translator() const
{
    return AppContext::instance().translator();
}

QString I18n::language() const
{
    const auto &locale = translator().locale();
    return locale ? locale->identifier() : QString();
}

QString I18n::translate(const QString &key) const
{
    return translator().translate(key);
}

QString I18n::translateWith(const QString &key, const QVariantMap &parameters) const
{
    QList<QPair<QString, QString>> pairs;
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it)
        pairs.append({it.key(), it.value().toString()});
    return translator().translateWith(key, pairs);
}

void I18n::applyLanguage(const QString &language, const QString &country)
{
    translator().setLocale(Locale{language, country});
    rebuild();
}

void I18n::chooseLanguage(const QString &text)
{
    try {
        settings::setLanguage(AppContext::instance().store(), text);
    } catch (const Failure &f) {
        // The screen does not wait for the store; a failed write only loses the choice at restart.
        qWarning("brv: the language could not be stored: %s", f.what());
    }
    // "en_US" splits into "en" and "US"; a text without an underscore gives an empty country.
    applyLanguage(text.section(u'_', 0, 0), text.section(u'_', 1, 1));
}

void I18n::rebuild()
{
    QVariantMap texts;
    const auto &table = Messages::keys();
    // The English table only supplies the list of keys; the texts come from the translator. A key
    // missing in English never reaches `texts`.
    const auto english = table.find(QStringLiteral("en_US"));
    if (english != table.end()) {
        for (auto it = english->second.cbegin(); it != english->second.cend(); ++it)
            texts.insert(it.key(), translator().translate(it.key()));
    }
    m_texts = texts;
    Q_EMIT languageChanged();
}
