/*
 * Notes whether the latest input was a key or a press of mouse or finger, and turns Return and
 * Enter on a focused button into Space. The one instance filters the events of the whole
 * application, but acts on a key only when a window receives it. It swallows that key event and
 * sends a Space event to the same window instead.
 */
#include "ui/keyboard_access.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>

namespace {

// Enter on the number pad carries the keypad modifier, so that one is masked off; Shift+Return or
// Ctrl+Return does not match.
bool isReturn(const QKeyEvent *key)
{
    const auto modifiers = key->modifiers() & ~Qt::KeypadModifier;
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier;
}

// Buttons, check boxes, tool buttons, drawer entries and tabs all are abstract buttons.
bool isButton(const QQuickItem *item)
{
    return item && item->isEnabled() && item->inherits("QQuickAbstractButton");
}

// The event sent here passes through eventFilter() again, which lets it by because Space is not a
// Return key.
void sendSpace(QQuickWindow *window, QEvent::Type type, bool autoRepeat)
{
    QKeyEvent space(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), autoRepeat);
    QCoreApplication::sendEvent(window, &space);
}

} // namespace

KeyboardAccess::KeyboardAccess(QObject *parent) : QObject(parent)
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

KeyboardAccess *KeyboardAccess::instance()
{
    static KeyboardAccess *access = new KeyboardAccess;
    return access;
}

KeyboardAccess *KeyboardAccess::create(QQmlEngine *, QJSEngine *)
{
    KeyboardAccess *access = instance();
    // Without this the QML engine could delete the object that instance() keeps handing out.
    QJSEngine::setObjectOwnership(access, QJSEngine::CppOwnership);
    return access;
}

void KeyboardAccess::setKeyboard(bool keyboard)
{
    if (m_keyboard == keyboard)
        return;
    m_keyboard = keyboard;
    Q_EMIT keyboardChanged();
}

bool KeyboardAccess::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
        setKeyboard(false);
        return false;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        break;
    default:
        return false;
    }
    // The window hands key events on to its items; act once, on the window's.
    auto *window = qobject_cast<QQuickWindow *>(watched);
    if (!window)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (event->type() == QEvent::KeyPress)
        setKeyboard(true);
    if (!isReturn(key))
        return false;
    if (event->type() == QEvent::KeyPress && isButton(window->activeFocusItem())) {
        m_returnPressing = true;
        sendSpace(window, QEvent::KeyPress, key->isAutoRepeat());
        return true;
    }
    // Decided by the flag, not by the focus, so a press is completed even if the focus has moved
    // since.
    if (event->type() == QEvent::KeyRelease && m_returnPressing) {
        if (!key->isAutoRepeat())
            m_returnPressing = false;
        sendSpace(window, QEvent::KeyRelease, key->isAutoRepeat());
        return true;
    }
    return false;
}
