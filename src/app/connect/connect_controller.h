#pragma once

#include "net/connection_check.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVariantList>
#include <chrono>
#include <functional>
#include <qcoro/qcorotask.h>

// The Configure button of the connection prompt: a fixed wait, then reading the monitor.
// When the attempt fails it also tells why, as a checklist of the layers between this
// computer and the monitor's firmware, with one piece of advice.
class ConnectController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    // One entry per layer: {key: translation key of its line, state: "passed", "failed" or
    // "unchecked"}; empty until an attempt fails.
    Q_PROPERTY(QVariantList checklist READ checklist NOTIFY diagnosisChanged)
    Q_PROPERTY(QString adviceKey READ adviceKey NOTIFY diagnosisChanged)
    Q_PROPERTY(QString adviceFirmware READ adviceFirmware NOTIFY diagnosisChanged)

public:
    using InterfaceSource = std::function<QList<connection_check::InterfaceAddress>()>;

    explicit ConnectController(QObject *parent = nullptr);
    bool busy() const { return m_busy; }
    QVariantList checklist() const { return m_checklist; }
    QString adviceKey() const { return m_diagnosis.adviceKey; }
    QString adviceFirmware() const { return m_diagnosis.firmware; }

    Q_INVOKABLE void loadDevice();
    // Starts the demo monitor as the given model and connects to it at once.
    Q_INVOKABLE void tryDemo(int choice);

    // Starts the demo monitor and connects to it without a prompt's button, as the
    // command line asks. False when the demo monitor cannot be started.
    static bool startDemo(int choice = 0);

    // The wait before the monitor is asked; fixed in the product, shortened by tests only.
    static void setWaitForTests(std::chrono::milliseconds wait);
    // Where the check of this computer's interfaces reads them; the system's by default.
    static void setInterfacesForTests(InterfaceSource source);
    static QList<connection_check::InterfaceAddress> interfaces();

Q_SIGNALS:
    void busyChanged();
    void diagnosisChanged();
    void finished(); // the attempt has ended, whatever its outcome

private:
    static QCoro::Task<> attempt(QPointer<ConnectController> self, std::chrono::milliseconds wait);
    void setBusy(bool busy);
    void setDiagnosis(connection_check::Diagnosis diagnosis);

    bool m_busy = false;
    connection_check::Diagnosis m_diagnosis;
    QVariantList m_checklist;
};
