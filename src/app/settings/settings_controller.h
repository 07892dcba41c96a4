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
