#pragma once

#include "connect/access_point_joiner.h"

#include <QObject>
#include <QQmlEngine>
#include <QTimer>
#include <QVariantList>
#include <memory>

// The monitors' access points in range, on the connection prompt, and joining one of them
// from the tool. Where the system's Wi-Fi service does not answer, `available` stays false
// and the prompt shows no list.
class WifiController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool available READ available NOTIFY networksChanged)
    // {name, strength, model, macSuffix, lookalike} per network, strongest first. A
    // look-alike (see VisibleNetwork) cannot be joined from here.
    Q_PROPERTY(QVariantList networks READ networks NOTIFY networksChanged)
    Q_PROPERTY(bool joining READ joining NOTIFY joiningChanged)
    // Translation key of what went wrong with the last join; empty when nothing did.
    Q_PROPERTY(QString errorKey READ errorKey NOTIFY joiningChanged)

public:
    explicit WifiController(QObject *parent = nullptr);
    ~WifiController() override;

    bool available() const { return m_available; }
    QVariantList networks() const;
    bool joining() const { return m_joining; }
    QString errorKey() const { return m_errorKey; }

    Q_INVOKABLE void refresh();
    // Joins the network, waits for this computer's address on it, then emits joined().
    Q_INVOKABLE void join(int index);

    // How long joining waits for an address on the monitor's network; shortened by tests.
    static void setAddressWaitForTests(std::chrono::milliseconds wait);

Q_SIGNALS:
    void networksChanged();
    void joiningChanged();
    void joined(); // the computer is on the monitor's network: time to read the monitor

private:
    void setJoining(bool joining, QString errorKey = {});

    std::unique_ptr<AccessPointJoiner> m_joiner;
    QList<VisibleNetwork> m_networks;
    bool m_available = false;
    bool m_scanning = false;
    bool m_joining = false;
    QString m_errorKey;
    QTimer m_rescan;
    // Outlives the controller while a scan or join under way still holds it.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
