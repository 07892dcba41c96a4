#pragma once

#include "configure/setup_controller.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVariantList>

// The Configure tab's profile actions: save the form as a profile, or fill the form from one.
class ProfileActions : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SetupController *controller READ controller WRITE setController NOTIFY controllerChanged REQUIRED)
    Q_PROPERTY(QString note READ note NOTIFY noteChanged)
    Q_PROPERTY(bool working READ working NOTIFY workingChanged)

public:
    explicit ProfileActions(QObject *parent = nullptr);

    SetupController *controller() const { return m_controller; }
    void setController(SetupController *controller);
    // What the form says about the profile's passwords; "" when all is well.
    QString note() const;
    bool working() const;

    // {id, name, next, readOnly} of every profile, by name.
    Q_INVOKABLE QVariantList profiles() const;
    // {id, name, profile, left} of every site plan, newest first; `left` counts the rows
    // neither written nor skipped, and in a shared site only those this computer may take.
    Q_INVOKABLE QVariantList plans() const;
    // Stores the controller's values under `name` (the form has saved its fields into the
    // controller first); the outcome is said in the message bar. A form not filled from a
    // profile becomes the new profile's monitor number 1.
    Q_INVOKABLE void saveAs(const QString &name);
    // Fills the controller from the profile, numbered for its next monitor, and shows the
    // form again.
    Q_INVOKABLE void apply(int id);

Q_SIGNALS:
    void controllerChanged();
    void noteChanged();
    void workingChanged();
    // What plans() gives may have changed: the team's work was read again.
    void plansChanged();

private:
    void setSaving(bool saving);

    QPointer<SetupController> m_controller;
    bool m_saving = false;
};
