#pragma once

#include "profiles/profile.h"
#include "profiles/profile_secrets.h"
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
// The secret store of the running tool's profiles: the demo's while it runs, else the
// system's, in whose place a test may put another.
SecretStore &secretStore();
void setSecretStore(std::unique_ptr<SecretStore> store);
// Whether the system's secret store is waiting on the user (its own window asks for the
// keyring's password); KeyringWait shows it. A store a test puts in may report to it too.
SecretPrompt &secretPrompt();

// Why `name` cannot name a profile, as the screens say it; "" when it can.
QString nameRefusal(const QString &name);
// The message of an import refused or a numbered value that cannot be made, in the
// current language. `n` is the monitor number for numbering problems.
QString problemText(const profiles::Problem &problem, int64_t n = 0, const QString &file = {});

// The passwords of a profile of the running tool's box (profiles/profile_secrets.h), in
// the secret store of that box: the system's, or the demo's own while the demo runs. Both
// are taken at the call, so an operation that outlasts the demo (or starts before it)
// ends where it began.
QCoro::Task<profiles::Kept> keepPasswords(uint32_t id, QVariantMap passwords);
QCoro::Task<profiles::Read> readPasswords(uint32_t id, QStringList fields);
QCoro::Task<bool> forgetPasswords(uint32_t id, QStringList fields);
// The message of passwords the secret store refused to keep, with its reason when it gave one.
QString notKeptText(const QString &error);

// A screen text in the current language with "@name" placeholders filled.
QString text(const char *key, const QList<QPair<QString, QString>> &parameters = {});

} // namespace profile_services
