#pragma once

#include <QObject>
#include <QQmlEngine>

// The settings screen: the hidden developer-mode switch (nine taps on the title).
class SettingsController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int taps READ taps NOTIFY tapsChanged)

public:
    explicit SettingsController(QObject *parent = nullptr);
    int taps() const { return m_taps; }
    // Reads the stored flag: -1 (taps ignored) when developer mode is on or unreadable, else 0.
    Q_INVOKABLE void load();
    Q_INVOKABLE void tap();

Q_SIGNALS:
    void tapsChanged();

private:
    void setTaps(int taps);
    int m_taps = -1;
};

// The drawer's question: is developer mode on? Asked each time the drawer opens.
class DrawerController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool debug READ debug NOTIFY debugChanged)

public:
    explicit DrawerController(QObject *parent = nullptr);
    bool debug() const { return m_debug; }
    Q_INVOKABLE void refresh();

Q_SIGNALS:
    void debugChanged();

private:
    bool m_debug = false;
};

// The agreement screen: its text and the acceptance.
class EulaController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text CONSTANT)

public:
    explicit EulaController(QObject *parent = nullptr);
    static QString text();
    // True once the acceptance is stored; false (and nothing shown) when storing failed.
    Q_INVOKABLE bool accept();
};
