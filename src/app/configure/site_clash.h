#pragma once

#include "configure/setup_controller.h"

#include <QObject>
#include <QQmlEngine>
#include <QStringList>

// The check before a write for values that another monitor of the site already has, from
// the commissioning record.
class SiteClashCheck : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit SiteClashCheck(QObject *parent = nullptr) : QObject(parent) {}

    // The values of the editor's configuration that monitors of the record already have:
    // one sentence per clash, naming the monitor. Empty when there is none or the record
    // is off.
    Q_INVOKABLE QStringList duplicates(SetupController *controller) const;
};
