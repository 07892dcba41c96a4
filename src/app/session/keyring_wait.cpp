/*
 * Passes the state of the one shared SecretPrompt, and the user's cancel, between profile_services
 * and QML. It keeps no copy: asking() reads the prompt each time, and the prompt's signal is
 * forwarded as its own.
 */
#include "session/keyring_wait.h"

#include "session/profile_services.h"

KeyringWait::KeyringWait(QObject *parent) : QObject(parent)
{
    connect(&profile_services::secretPrompt(), &SecretPrompt::askingChanged, this, &KeyringWait::askingChanged);
}

KeyringWait *KeyringWait::instance()
{
    static KeyringWait *wait = new KeyringWait;
    return wait;
}

KeyringWait *KeyringWait::create(QQmlEngine *, QJSEngine *)
{
    KeyringWait *wait = instance();
    QJSEngine::setObjectOwnership(wait, QJSEngine::CppOwnership);
    return wait;
}

bool KeyringWait::asking() const
{
    return profile_services::secretPrompt().asking();
}

void KeyringWait::cancel()
{
    profile_services::secretPrompt().cancel();
}
