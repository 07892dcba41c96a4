#pragma once

#include "models/diagnostics.h"

#include <QObject>
#include <QQmlEngine>
#include <QVariantList>
#include <chrono>
#include <optional>

// The diagnostics tab: starts the monitor's self-test and polls for its result. One per
// shown tab; a run that outlives its tab changes nothing.
class DiagnoseController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool waiting READ waiting NOTIFY changed)
    Q_PROPERTY(QVariantList items READ items NOTIFY changed)
    Q_PROPERTY(bool supported READ supported CONSTANT)

public:
    static constexpr int maxPolls = 15;

    explicit DiagnoseController(QObject *parent = nullptr);

    QString status() const { return m_status; } // "none", "pending", "error", "done"
    QString error() const { return m_error; } // the failure's own description
    // In "error": the start request failed but the polling for a result goes on.
    bool waiting() const { return m_waiting; }
    QVariantList items() const;                 // the result view's items
    bool supported() const;                     // the connected monitor has the self-test

    Q_INVOKABLE void launchDiagnostics();

    // The result view's items for a result.
    static QVariantList resultItems(const NetorkDiagnostics &result);
    // The result as indented JSON, every "pwd" shown as one bullet per character.
    static QString rawText(const NetorkDiagnostics &result);
    static void setPollPeriodForTests(std::chrono::milliseconds period);

Q_SIGNALS:
    void changed();

private:
    void set(QString status, QString error, std::optional<NetorkDiagnostics> result, bool waiting = false);

    QString m_status = QStringLiteral("none");
    QString m_error;
    bool m_waiting = false;
    std::optional<NetorkDiagnostics> m_result;
};
