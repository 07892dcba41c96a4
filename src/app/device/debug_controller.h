#pragma once

#include "models/diagnostics.h"

#include <QObject>
#include <QQmlEngine>
#include <QVariantList>
#include <chrono>
#include <deque>

// The live sensor data screen: asks the monitor for raw readings every 5 seconds while the
// screen is open and keeps the last 20, newest first.
class DebugController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList items READ items NOTIFY itemsChanged)

public:
    static constexpr int maxItems = 20;

    explicit DebugController(QObject *parent = nullptr);
    ~DebugController() override;

    // Each item: isNew, updatedAt ("Updated at: ..."), values (list of {label, value}).
    QVariantList items() const;
    bool running() const { return m_running; }
    Q_INVOKABLE void start(); // begins the reading loop; once
    Q_INVOKABLE void reset(); // empties the list; sends nothing

    static QString updatedAt(const DebugData &data);
    static QList<QPair<QString, QString>> values(const DebugData &data);
    static void setPeriodForTests(std::chrono::milliseconds period);

Q_SIGNALS:
    void itemsChanged();

private:
    void add(DebugData data);

    std::deque<DebugData> m_items; // newest first; only the first is new
    bool m_running = false;
    bool m_started = false;
};
