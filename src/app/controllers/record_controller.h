#pragma once

#include "history/commissioning.h"
#include "models/dconfig.h"
#include "setup_controller.h"

#include <QObject>
#include <QQmlEngine>
#include <QVariantList>
#include <optional>

// What the commissioning record does around a write: the check for values another monitor
// of the site already has, the record of a write that succeeded, and re-applying a recorded
// configuration to the connected monitor's editor.
class CommissioningActions : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    static CommissioningActions *instance();
    static CommissioningActions *create(QQmlEngine *, QJSEngine *);

    // The values of the editor's configuration that monitors of the record already have:
    // one sentence per clash, naming the monitor. Empty when there is none or the record
    // is off.
    Q_INVOKABLE QStringList duplicates(SetupController *controller) const;

    // Puts a recorded configuration into the connected monitor's editor (now, or when it
    // is next loaded) and asks for the editor to be shown.
    // `passwords`: the record had passwords set, which the user types again.
    void reapply(const QVariantMap &values, const QString &replaces, const QString &name, bool passwords);
    // Called by the editor once it has loaded the monitor's values.
    static void applyPending(SetupController &controller);

Q_SIGNALS:
    void editorWanted();

private:
    using QObject::QObject;
};

// Records a write that has just succeeded. Never throws: the monitor is configured whatever
// happens to the record, and a failure is printed.
void recordWrite(const Device &device, const QString &project, const QString &name,
                 const std::optional<AppliedProfile> &applied, const QString &replaces, const Dconfig &sent);

// The editor property that names the unit whose recorded configuration the form holds.
inline constexpr const char *kReplacesProperty = "replacesUdid";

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
    void shown(std::optional<commissioning::Record> record, const QString &message);

    std::optional<commissioning::Record> m_record;
    QVariantMap m_values; // the record's editor values
    QString m_message;
    int m_opening = 0;
};
