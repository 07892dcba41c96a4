#pragma once

#include <QObject>
#include <QQmlEngine>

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
