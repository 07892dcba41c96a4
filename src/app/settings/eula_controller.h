#pragma once

#include <QObject>
#include <QQmlEngine>

// The agreement screen: its text and the acceptance.
class EulaController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text CONSTANT)

public:
    explicit EulaController(QObject *parent = nullptr);
    static QString text();
    // True once the acceptance is stored; false (and nothing shown) when storing failed.
    Q_INVOKABLE bool accept();
};
