#pragma once

#include <QObject>
#include <QQmlEngine>
#include <chrono>

// The Configure button of the connection prompt: a fixed wait, then reading the monitor.
class ConnectController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    explicit ConnectController(QObject *parent = nullptr);
    bool busy() const { return m_busy; }
    Q_INVOKABLE void loadDevice();

    // The wait before the monitor is asked; fixed in the product, shortened by tests only.
    static void setWaitForTests(std::chrono::milliseconds wait);

Q_SIGNALS:
    void busyChanged();
    void finished(); // the attempt has ended, whatever its outcome

private:
    void setBusy(bool busy);
    bool m_busy = false;
};
