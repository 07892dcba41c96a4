#pragma once

#include "setup_controller.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVariantList>
#include <optional>

// The Configure tab's profile actions: save the form as a profile, fill the form from one,
// and the review shown before Configure Device writes.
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
    QString note() const { return m_note; }
    bool working() const { return m_working; }

    // {id, name, next, readOnly} of every profile, by name.
    Q_INVOKABLE QVariantList profiles() const;
    // Stores the controller's values under `name` (the form has saved its fields into the
    // controller first). Ends with `finished`.
    Q_INVOKABLE void saveAs(const QString &name);
    // Fills the controller from the profile, numbered for its next monitor, and shows the
    // form again. Ends with `finished`.
    Q_INVOKABLE void apply(int id);
    Q_INVOKABLE bool reviewEnabled() const;
    // The changes a write would make: {label, current, next, note}, in the form's order.
    Q_INVOKABLE QVariantList review() const;

Q_SIGNALS:
    void controllerChanged();
    void noteChanged();
    void workingChanged();
    // `ok` false with the reason in `message`.
    void finished(bool ok, const QString &message);

private:
    void setNote(const QString &note);
    void setWorking(bool working);
    // The end of a save or an apply: no longer working, and the outcome shown where the user is.
    static void finish(QPointer<ProfileActions> self, bool ok, const QString &message);

    QPointer<SetupController> m_controller;
    QString m_note;
    bool m_working = false;
};

// An editor field as the review names it ("Section · Label") and a value as the form shows
// it, in the current language; for the screens that list settings.
QString editorFieldLabel(const QString &field);
QString editorValueText(const QString &field, const QVariant &value);
