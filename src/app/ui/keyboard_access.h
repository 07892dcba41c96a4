#pragma once

#include <QObject>
#include <QQmlEngine>

// Keyboard use of the screens, application-wide:
// - Return and Enter press the focused button or check box, as Space does (Qt Quick
//   Controls take only Space);
// - `keyboard` tells whether the last input came from the keyboard, so that the screens
//   show where the focus is only to someone who needs it.
class KeyboardAccess : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool keyboard READ keyboard NOTIFY keyboardChanged)

public:
    static KeyboardAccess *instance();
    static KeyboardAccess *create(QQmlEngine *, QJSEngine *);

    bool keyboard() const { return m_keyboard; }

Q_SIGNALS:
    void keyboardChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit KeyboardAccess(QObject *parent = nullptr);
    void setKeyboard(bool keyboard);

    bool m_keyboard = false;
    bool m_returnPressing = false; // a Return press went to a button as Space
};
