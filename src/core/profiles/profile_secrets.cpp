#include "profile_secrets.h"

#include "util/stdout_line.h"

namespace profiles {

namespace {

void report(const std::exception &e)
{
    printLine(QStringLiteral("Profile passwords: ") + QString::fromUtf8(e.what()));
}

// The keys of a profile's passwords, or none when the box's id cannot be made.
std::optional<QStringList> keysOf(ProfileStore &profiles, uint32_t id, const QStringList &fields)
{
    try {
        QStringList keys;
        for (const QString &field : fields)
            keys << profiles.secretKey(id, field);
        return keys;
    } catch (const std::exception &e) {
        report(e);
        return std::nullopt;
    }
}

bool keepsLegacy(ProfileStore &profiles, uint32_t id)
{
    try {
        return profiles.keepsLegacySecrets(id);
    } catch (const std::exception &e) {
        report(e);
        return false;
    }
}

void clearLegacy(ProfileStore &profiles, uint32_t id)
{
    try {
        profiles.clearLegacySecrets(id);
    } catch (const std::exception &e) {
        report(e); // the older keys are looked at again next time, and found empty
    }
}

} // namespace

QCoro::Task<QStringList> keepPasswords(ProfileStore profiles, SecretStore &secrets, uint32_t id, QVariantMap passwords)
{
    QStringList fields;
    for (auto it = passwords.cbegin(); it != passwords.cend(); ++it) {
        if (!it.value().toString().isEmpty())
            fields << it.key();
    }
    const auto keys = keysOf(profiles, id, fields);
    if (!keys)
        co_return QStringList{};
    QStringList kept;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (!co_await secrets.write(keys->at(i), passwords.value(fields[i]).toString())) {
            for (qsizetype j = 0; j < kept.size(); ++j)
                co_await secrets.remove(keys->at(j));
            co_return QStringList{};
        }
        kept << fields[i];
    }
    co_return kept;
}

QCoro::Task<QVariantMap> readPasswords(ProfileStore profiles, SecretStore &secrets, uint32_t id, QStringList fields)
{
    QVariantMap out;
    const auto keys = keysOf(profiles, id, fields);
    if (!keys)
        co_return out;
    const bool legacy = keepsLegacy(profiles, id);
    bool allMoved = true;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        auto secret = co_await secrets.read(keys->at(i));
        if (!secret && legacy) {
            const QString older = ProfileStore::legacySecretKey(id, fields[i]);
            secret = co_await secrets.read(older);
            // Moved only once the new key holds it; until then the older key is read again.
            if (secret && co_await secrets.write(keys->at(i), *secret))
                co_await secrets.remove(older);
            else
                allMoved = false;
        }
        if (secret)
            out.insert(fields[i], *secret);
    }
    if (legacy && allMoved)
        clearLegacy(profiles, id);
    co_return out;
}

QCoro::Task<> forgetPasswords(ProfileStore profiles, SecretStore &secrets, uint32_t id, QStringList fields)
{
    const auto keys = keysOf(profiles, id, fields);
    const bool legacy = keepsLegacy(profiles, id);
    for (const QString &key : keys.value_or(QStringList{}))
        co_await secrets.remove(key);
    if (!legacy)
        co_return;
    for (const QString &field : fields)
        co_await secrets.remove(ProfileStore::legacySecretKey(id, field));
    clearLegacy(profiles, id);
}

} // namespace profiles
