/*
 * Gives the profile code its stores, its translated messages and the coroutines that keep
 * passwords in the secret store. A password is filed under a key made from profile id and field
 * name, so the same id and fields must be used to write, read and remove it.
 */
#include "profile_services.h"

#include "app_context.h"

namespace profile_services {

namespace {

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
    auto &slot = secretStoreSlot();
    // Made on first use, so a store set beforehand keeps the keychain one from being created.
    if (!slot)
        slot = std::make_unique<KeychainSecretStore>(QStringLiteral("brv-profiles"));
    return *slot;
}

void setSecretStore(std::unique_ptr<SecretStore> store)
{
    // Destroys the previous store, so no password coroutine may be suspended in it. After a null,
    // the next secretStore() call makes the keychain store again.
    secretStoreSlot() = std::move(store);
}

QString text(const char *key, const QList<QPair<QString, QString>> &parameters)
{
    return AppContext::instance().translator().translateWith(QString::fromLatin1(key), parameters);
}

QString problemText(const profiles::Problem &problem, int64_t n, const QString &file)
{
    using Kind = profiles::Problem::Kind;
    const QList<QPair<QString, QString>> p = {{QStringLiteral("member"), problem.member},
                                              {QStringLiteral("range"), problem.range},
                                              {QStringLiteral("n"), QString::number(n)},
                                              {QStringLiteral("file"), file}};
    // For a numbered monitor, each kind other than NotInSubnet is worded as out of range.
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
    case Kind::TooLarge:
        return text("/lib/pages/profiles/error/too_large", p);
    case Kind::TooDeep:
        return text("/lib/pages/profiles/error/too_deep", p);
    case Kind::TooManyValues:
        return text("/lib/pages/profiles/error/too_many_values", p);
    }
    return problem.member;
}

// Parameters are taken by value because the coroutine outlives the caller's expression while
// suspended.
QCoro::Task<QStringList> keepPasswords(uint32_t id, QVariantMap passwords)
{
    QStringList kept;
    for (auto it = passwords.cbegin(); it != passwords.cend(); ++it) {
        if (it.value().toString().isEmpty())
            continue;
        if (!co_await secretStore().write(ProfileStore::secretKey(id, it.key()), it.value().toString())) {
            // All or nothing: if the third of three writes fails, the first two are removed and
            // the list returned is empty.
            co_await forgetPasswords(id, kept);
            co_return QStringList{};
        }
        kept.append(it.key());
    }
    co_return kept;
}

QCoro::Task<QVariantMap> readPasswords(uint32_t id, QStringList fields)
{
    QVariantMap out;
    for (const QString &field : fields) {
        // A field without a readable secret is left out, so the map may be smaller than `fields`.
        if (const auto secret = co_await secretStore().read(ProfileStore::secretKey(id, field)))
            out.insert(field, *secret);
    }
    co_return out;
}

QCoro::Task<> forgetPasswords(uint32_t id, QStringList fields)
{
    for (const QString &field : fields)
        co_await secretStore().remove(ProfileStore::secretKey(id, field));
}

} // namespace profile_services
