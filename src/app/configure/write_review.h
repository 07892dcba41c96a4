#pragma once

#include "configure/setup_controller.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVariantList>

// The review shown before Configure Device writes: every setting the write changes, with
// the monitor's value and the new one.
class WriteReview : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SetupController *controller READ controller WRITE setController NOTIFY controllerChanged REQUIRED)

public:
    explicit WriteReview(QObject *parent = nullptr);

    SetupController *controller() const { return m_controller; }
    void setController(SetupController *controller);

    // The review is on unless the user turned it off on the Profiles screen.
    Q_INVOKABLE bool reviewEnabled() const;
    // The changes a write would make: {field, label, current, next, note}, in the form's order.
    Q_INVOKABLE QVariantList review() const;

Q_SIGNALS:
    void controllerChanged();

private:
    QPointer<SetupController> m_controller;
};
