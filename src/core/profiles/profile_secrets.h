#pragma once

#include "profile_store.h"
#include "secret_store.h"

#include <QStringList>
#include <QVariantMap>

// The passwords of the profiles of one box, in the secret store that box uses. Each
// operation takes both when it is called and keeps them to its end, so one that waits on
// the secret store never ends in another box's store. A box that cannot be written (its id
// cannot be made) keeps no passwords, like a secret store that refuses.
namespace profiles {

// What an operation on a profile's passwords came to. `cancelled`: the secret store asked the
// user for its password and the user stopped waiting; the operation stopped there, and undid
// what it had written. `error`: the store's own words when it refused.
struct Kept {
    QStringList fields; // the fields whose passwords the store now holds
    bool cancelled = false;
    QString error;
};
struct Read {
    QVariantMap passwords;
    bool cancelled = false;
    QString error;
};

// Writes the passwords of a profile. A store that fails for one password keeps none: the
// profile then has no passwords.
QCoro::Task<Kept> keepPasswords(ProfileStore profiles, SecretStore &secrets, uint32_t id, QVariantMap passwords);
// Reads the kept passwords back; the ones the store does not give are left out. A password
// still under its older key is moved to its new one.
QCoro::Task<Read> readPasswords(ProfileStore profiles, SecretStore &secrets, uint32_t id, QStringList fields);
// Removes the passwords of a profile, under its older keys too. False when cancelled: the
// passwords not yet removed stay.
QCoro::Task<bool> forgetPasswords(ProfileStore profiles, SecretStore &secrets, uint32_t id, QStringList fields);

} // namespace profiles
