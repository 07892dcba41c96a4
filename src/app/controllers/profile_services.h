#pragma once

#include "profiles/profile.h"
#include "profiles/profile_store.h"
#include "profiles/secret_store.h"

#include <QString>
#include <QVariantMap>
#include <memory>

// What the profile screens share: the profile box, the system's secret store and the texts
// of the profile problems.
namespace profile_services {

// The store of the running tool (the box opens on first use).
ProfileStore profileStore();
// The system's secret store; a test may put another in its place.
SecretStore &secretStore();
void setSecretStore(std::unique_ptr<SecretStore> store);

// The message of an import refused or a numbered value that cannot be made, in the
// current language. `n` is the monitor number for numbering problems.
QString problemText(const profiles::Problem &problem, int64_t n = 0, const QString &file = {});

// Writes the passwords of a profile to the secret store; returns the fields it kept. A
// store that fails for one password keeps none: the profile then has no passwords.
QCoro::Task<QStringList> keepPasswords(uint32_t id, QVariantMap passwords);
// Reads the kept passwords back; the ones the store does not give are left out.
QCoro::Task<QVariantMap> readPasswords(uint32_t id, QStringList fields);
QCoro::Task<> forgetPasswords(uint32_t id, QStringList fields);

// A screen text in the current language with "@name" placeholders filled.
QString text(const char *key, const QList<QPair<QString, QString>> &parameters = {});

} // namespace profile_services
