#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QVariantMap>

class Translator;

// Screen texts in the current language. QML reads `texts` (key to text, every key of the
// tables, with the fallback already applied) so that a language change redraws every
// visible text at once.
class I18n : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QVariantMap texts READ texts NOTIFY languageChanged)
    Q_PROPERTY(QString language READ language NOTIFY languageChanged)

public:
    static I18n *instance();
    static I18n *create(QQmlEngine *, QJSEngine *);

    QVariantMap texts() const { return m_texts; }
    QString language() const; // "en_US", "fr_FR" or "zh_Hans"

    Q_INVOKABLE QString translate(const QString &key) const;
    // `parameters`: name to value, for the "@name" placeholders.
    Q_INVOKABLE QString translateWith(const QString &key, const QVariantMap &parameters) const;
    // Stores the choice (without waiting for the store) and switches at once.
    Q_INVOKABLE void chooseLanguage(const QString &text);
    // Switches without storing (start-up).
    void applyLanguage(const QString &language, const QString &country);

Q_SIGNALS:
    void languageChanged();

private:
    explicit I18n(QObject *parent = nullptr);
    void rebuild();
    Translator &translator() const;

    QVariantMap m_texts;
};
