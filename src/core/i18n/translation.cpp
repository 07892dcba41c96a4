/*
 * Loads the translation tables from the program's resources and looks texts up in them.
 * Messages::keys() parses one JSON table per locale, once, and the Translator searches them by
 * locale and key. Loading is strict and throws Failure on a bad table, while a look-up that finds
 * nothing gives the key back.
 */
#include "translation.h"

#include "util/failure.h"
#include "util/json.h"

#include <QFile>
#include <array>
#include <future>
#include <vector>

QHash<QString, QString> Messages::parse(const QByteArray &text, const QString &origin)
{
    json::ParseProblem problem;
    const Json root =
        json::parseOutside(std::string_view(text.constData(), size_t(text.size())), problem, json::kFileLimits);
    // NotJson is left to the object check below, which names the table in its message.
    if (problem != json::ParseProblem::None && problem != json::ParseProblem::NotJson)
        throw Failure(
            Failure::Kind::Record,
            json::refusal(problem, QStringLiteral("The translation table %1").arg(origin), json::kFileLimits));
    if (!root.is_object())
        throw Failure(Failure::Kind::Record, QStringLiteral("%1 is not a JSON object").arg(origin));
    QHash<QString, QString> out;
    out.reserve(qsizetype(root.size()));
    for (auto it = root.begin(); it != root.end(); ++it) {
        // One value of another type refuses the whole table.
        if (!it->is_string())
            throw Failure(
                Failure::Kind::Record,
                QStringLiteral("%1: the text of \"%2\" is not a string").arg(origin, json::toQString(it.key())));
        out.insert(json::toQString(it.key()), json::toQString(it->get<std::string>()));
    }
    return out;
}

const Messages::Table &Messages::keys(const QString &supportManualUrl)
{
    // Built at the first call, so the supportManualUrl of later calls has no effect. If building
    // throws, the next call tries again.
    static const Table table = [&] {
        const auto read = [&supportManualUrl](const char *id) {
            const QString path = QStringLiteral(":/i18n/translations/%1.json").arg(QLatin1String(id));
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                throw Failure(Failure::Kind::Record, QStringLiteral("Translation table %1 is missing").arg(path));
            QHash<QString, QString> texts = parse(file.readAll(), path);
            for (QString &text : texts)
                text.replace(QStringLiteral("{supportManualUrl}"), supportManualUrl);
            return texts;
        };
        // The tables are read side by side: the first use is on the way to the first frame.
        constexpr std::array<const char *, 3> ids{"en_US", "fr_FR", "zh_Hans"};
        // The first table is read on the calling thread, the others on their own. A future from
        // std::async waits when destroyed, so no reader outlives the URL it refers to, even after
        // a failure.
        std::vector<std::future<QHash<QString, QString>>> others;
        for (size_t i = 1; i < ids.size(); ++i)
            others.push_back(std::async(std::launch::async, read, ids[i]));
        Table t;
        t.emplace(QLatin1String(ids[0]), read(ids[0]));
        for (size_t i = 1; i < ids.size(); ++i)
            t.emplace(QLatin1String(ids[i]), others[i - 1].get()); // a reader's failure is thrown here
        return t;
    }();
    return table;
}

const QString *Translator::find(const Locale &locale, const QString &key) const
{
    // A key missing from the identifier's table is still looked for under the plain language. The
    // pointer returned leads into the table, without a copy.
    for (const QString &id : {locale.identifier(), locale.language}) {
        const auto table = m_table.find(id);
        if (table == m_table.end())
            continue;
        const auto text = table->second.constFind(key);
        if (text != table->second.cend())
            return &*text;
    }
    return nullptr;
}

QString Translator::translate(const QString &key) const
{
    // Without a current locale the fallback is not tried either.
    if (!m_locale)
        return key;
    if (const QString *text = find(*m_locale, key))
        return *text;
    if (m_fallback) {
        if (const QString *text = find(*m_fallback, key))
            return *text;
    }
    return key;
}

QString Translator::translateWith(const QString &key, const QList<QPair<QString, QString>> &parameters) const
{
    QString text = translate(key);
    // Order matters: with "n" given before "name", "@name" has already become the value of "n"
    // followed by "ame".
    for (const auto &[name, value] : parameters)
        text.replace(QLatin1Char('@') + name, value);
    return text;
}
