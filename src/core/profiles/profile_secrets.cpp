/*
 * Carries profile passwords between callers and a SecretStore, under keys that a ProfileStore
 * makes. The box's part comes first: keys and the mark of older keys are fetched before the first
 * await, through helpers that turn an exception into a printed line and a fallback value. Reading
 * also moves passwords from older keys to new ones, and forgetting walks both sets of keys. The
 * names of kept fields are not recorded here: keepPasswords returns the fields it stored, and
 * passing them to setKeptPasswords is left to the caller.
 */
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
    // Making a key can write to the box, because the first one asked for creates the box's id;
    // that is where an exception can come from. An empty field list touches nothing and gives an
    // empty list, not none.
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
        // Counting as unmarked leaves the older keys alone for this call, and the mark in the box
        // stays for a later one.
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

// The secret store is held by reference across every await, so it must outlive the task; the other
// arguments are copied into the coroutine.
QCoro::Task<Kept> keepPasswords(ProfileStore profiles, SecretStore &secrets, uint32_t id, QVariantMap passwords)
{
    Kept out;
    QStringList fields;
    // Empty passwords are skipped without an error, so a map of only empty values ends with no
    // fields and no error.
    for (auto it = passwords.cbegin(); it != passwords.cend(); ++it) {
        if (!it.value().toString().isEmpty())
            fields << it.key();
    }
    const auto keys = keysOf(profiles, id, fields);
    if (!keys)
        co_return out;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const SecretAnswer written = co_await secrets.write(keys->at(i), passwords.value(fields[i]).toString());
        if (!written.ok()) {
            // out.fields is a prefix of fields, so its indexes fit keys too: when the third write
            // fails, keys 0 and 1 are removed.
            for (qsizetype j = 0; j < out.fields.size(); ++j)
                co_await secrets.remove(keys->at(j));
            out.fields.clear();
            out.cancelled = written.cancelled();
            out.error = written.error;
            co_return out;
        }
        out.fields << fields[i];
    }
    co_return out;
}

QCoro::Task<Read> readPasswords(ProfileStore profiles, SecretStore &secrets, uint32_t id, QStringList fields)
{
    Read out;
    const auto keys = keysOf(profiles, id, fields);
    if (!keys)
        co_return out;
    // A cancelled read hands back no passwords at all, not the part read so far.
    const auto stopped = [&out] {
        out.passwords.clear();
        out.cancelled = true;
        return out;
    };
    const bool legacy = keepsLegacy(profiles, id);
    bool allMoved = true;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        SecretAnswer answer = co_await secrets.read(keys->at(i));
        if (answer.cancelled())
            co_return stopped();
        // The older key is tried only when the new one gave nothing, and its answer then replaces
        // the first one, error included.
        if (!answer.ok() && legacy) {
            const QString older = ProfileStore::legacySecretKey(id, fields[i]);
            answer = co_await secrets.read(older);
            if (answer.cancelled())
                co_return stopped();
            // Moved only once the new key holds it; until then the older key is read again.
            SecretAnswer moved;
            // A default SecretAnswer is Failed, so an older key that gave nothing counts as not
            // moved and the mark stays.
            if (answer.ok())
                moved = co_await secrets.write(keys->at(i), answer.text);
            if (moved.cancelled())
                co_return stopped();
            if (moved.ok()) {
                const SecretAnswer removed = co_await secrets.remove(older);
                if (removed.cancelled())
                    co_return stopped();
            } else {
                allMoved = false;
            }
        }
        // A failure does not stop the loop: the other fields are still read, and the last error is
        // the one reported.
        if (answer.kind == SecretAnswer::Kind::Failed)
            out.error = answer.error;
        if (const auto secret = answer.secret())
            out.passwords.insert(fields[i], *secret);
    }
    if (legacy && allMoved)
        clearLegacy(profiles, id);
    co_return out;
}

QCoro::Task<bool> forgetPasswords(ProfileStore profiles, SecretStore &secrets, uint32_t id, QStringList fields)
{
    const auto keys = keysOf(profiles, id, fields);
    const bool legacy = keepsLegacy(profiles, id);
    // Without keys this loop is empty, yet the older keys below are still gone through, as they
    // need no box id.
    for (const QString &key : keys.value_or(QStringList{})) {
        const SecretAnswer removed = co_await secrets.remove(key);
        if (removed.cancelled())
            co_return false;
    }
    if (!legacy)
        co_return true;
    for (const QString &field : fields) {
        const SecretAnswer removed = co_await secrets.remove(ProfileStore::legacySecretKey(id, field));
        // Leaving here keeps the mark, so a later call goes through the older keys again.
        if (removed.cancelled())
            co_return false;
    }
    clearLegacy(profiles, id);
    co_return true;
}

} // namespace profiles
