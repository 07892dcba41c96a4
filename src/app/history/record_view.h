#pragma once

#include "history/commissioning.h"
#include "models/dconfig.h"

#include <QObject>
#include <QQmlEngine>
#include <QVariantList>
#include <optional>

// One monitor's last written configuration, read-only, from the History screen.
class RecordView : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(QVariantList identity READ identity NOTIFY changed)
    Q_PROPERTY(QVariantList settings READ settings NOTIFY changed)

public:
    explicit RecordView(QObject *parent = nullptr);

    bool loaded() const { return m_record.has_value(); }
    QString message() const { return m_message; }
    QString name() const { return m_record ? m_record->name : QString(); }
    // {label, value} rows.
    QVariantList identity() const;
    QVariantList settings() const;

    // Reads the monitor's record on the store's worker.
    Q_INVOKABLE void open(const QString &udid);
    // Fills the connected monitor's editor from the record; false, with a message shown,
    // when no monitor is connected or the record does not read.
    Q_INVOKABLE bool reapply();

Q_SIGNALS:
    void changed();

private:
    // The plan a write came from, as the worker found it: its file name, and the name of the
    // record's row in it; empty when the plan is no longer stored.
    struct PlanOrigin {
        QString plan;
        QString row;
    };
    void shown(std::optional<commissioning::Record> record, const QString &message, const PlanOrigin &origin);

    std::optional<commissioning::Record> m_record;
    QVariantMap m_values; // the record's editor values
    QString m_message;
    PlanOrigin m_origin;
    int m_opening = 0;
};
