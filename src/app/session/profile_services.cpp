/*
 * Gives the screens the profile store, the secret store and the translated messages that work on
 * profiles needs. Stores and translator are looked up through the current application context on
 * each call, so they follow a change of context. The password functions pass both stores on to the
 * functions of the same name in `profiles`, and the text functions turn a Problem into a sentence
 * for the user.
 */
#include "session/profile_services.h"

#include "profiles/profile_secrets.h"
#include "session/app_context.h"

namespace profile_services {

namespace {

// The process-wide store, null until setSecretStore() fills it or secretStore() first needs it. As
// a static inside a function it is made on first use, whatever the order in which other statics
// are set up.
std::unique_ptr<SecretStore> &secretStoreSlot()
{
    static std::unique_ptr<SecretStore> store;
    return store;
}

} // namespace

ProfileStore profileStore()
{
    return ProfileStore(AppContext::instance().store());
}

SecretStore &secretStore()
{
    // A context with its own secret store comes first, so the shared slot is neither used nor
    // created for it.
    if (SecretStore *own = AppContext::instance().secretStore())
        return *own;
    auto &slot = secretStoreSlot();
    if (!slot)
        slot = std::make_unique<KeychainSecretStore>(keychainBackend(QStringLiteral("brv-profiles")), secretPrompt());
    return *slot;
}

SecretPrompt &secretPrompt()
{
    static SecretPrompt prompt;
    return prompt;
}

// Destroys the store held before, so a reference that secretStore() returned from the slot must
// not be used after this. With null, the next call that needs the slot makes the keychain store
// again.
void setSecretStore(std::unique_ptr<SecretStore> store)
{
    secretStoreSlot() = std::move(store);
}

QString text(const char *key, const QList<QPair<QString, QString>> &parameters)
{
    return AppContext::instance().translator().translateWith(QString::fromLatin1(key), parameters);
}

// An empty result means the name is accepted. A missing name has its own text here, since
// problemText() would give the general one for missing members.
QString nameRefusal(const QString &name)
{
    const auto problem = profiles::nameProblem(name);
    if (!problem)
        return {};
    return problem->kind == profiles::Problem::Kind::Missing ? text("/lib/pages/profiles/error/name_empty")
                                                             : problemText(*problem);
}

QString problemText(const profiles::Problem &problem, int64_t n, const QString &file)
{
    using Kind = profiles::Problem::Kind;
    const QList<QPair<QString, QString>> p = {{QStringLiteral("member"), problem.member},
                                              {QStringLiteral("range"), problem.range},
                                              {QStringLiteral("n"), QString::number(n)},
                                              {QStringLiteral("file"), file}};
    // This kind and BadName are handled before the test of `n`, which would otherwise word them as
    // a number out of range.
    if (problem.kind == Kind::Exhausted)
        return text("/lib/pages/profiles/error/exhausted", {{QStringLiteral("n"), QString::number(n)}});
    if (problem.kind == Kind::BadName)
        return text("/lib/pages/profiles/error/name_invalid", {{QStringLiteral("max"), problem.range}});
    // A positive `n` says the problem came up while numbering for that monitor. NotInSubnet with
    // 12 gives the numbered subnet text; with 0 it gives the plain out-of-range text below.
    if (n > 0) {
        return problem.kind == Kind::NotInSubnet ? text("/lib/pages/profiles/error/numbered_subnet", p)
                                                 : text("/lib/pages/profiles/error/numbered_out_of_range", p);
    }
    switch (problem.kind) {
    case Kind::NotJson:
        return text("/lib/pages/profiles/error/not_json");
    case Kind::WrongType:
        return text("/lib/pages/profiles/error/wrong_type", p);
    case Kind::Missing:
        return text("/lib/pages/profiles/error/missing", p);
    case Kind::OutOfRange:
    case Kind::NotInSubnet:
        return text("/lib/pages/profiles/error/out_of_range", p);
    case Kind::TooManyUnknown:
        return text("/lib/pages/profiles/error/too_many_unknown", p);
    case Kind::TooLarge:
        return text("/lib/pages/profiles/error/too_large", p);
    case Kind::TooDeep:
        return text("/lib/pages/profiles/error/too_deep", p);
    case Kind::TooManyValues:
        return text("/lib/pages/profiles/error/too_many_values", p);
    case Kind::BadName:
    case Kind::Exhausted:
        break; // above
    }
    return problem.member;
}

QCoro::Task<profiles::Kept> keepPasswords(uint32_t id, QVariantMap passwords)
{
    // The stores are chosen when the call is made, so a change of context while the task runs does
    // not switch them.
    return profiles::keepPasswords(profileStore(), secretStore(), id, std::move(passwords));
}

QCoro::Task<profiles::Read> readPasswords(uint32_t id, QStringList fields)
{
    return profiles::readPasswords(profileStore(), secretStore(), id, std::move(fields));
}

QCoro::Task<bool> forgetPasswords(uint32_t id, QStringList fields)
{
    return profiles::forgetPasswords(profileStore(), secretStore(), id, std::move(fields));
}

QString notKeptText(const QString &error)
{
    // An empty error means there is no reason to quote, so the general text is used.
    return error.isEmpty() ? text("/lib/pages/profiles/no_secret_store")
                           : text("/lib/pages/profiles/no_secret_store_reason", {{QStringLiteral("reason"), error}});
}

} // namespace profile_services
