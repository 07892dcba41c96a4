#pragma once

#include <QObject>
#include <QQmlEngine>

// The screens' view of the system's secret store waiting on the user: while `asking`, the
// keyring's own window asks for its password, and the window says so, with Cancel.
class KeyringWait : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool asking READ asking NOTIFY askingChanged)

public:
    static KeyringWait *instance();
    static KeyringWait *create(QQmlEngine *, QJSEngine *);

    bool asking() const;
    // Stops waiting: each operation that waited ends without the keyring, and says what it
    // did not do.
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    void askingChanged();

private:
    explicit KeyringWait(QObject *parent = nullptr);
};
