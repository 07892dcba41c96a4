#pragma once

// The passwords of profiles keep to the box they belong to, whatever secret store holds
// them: run against one in memory (test_profiles) and against the desktop's on a private
// bus (test_secret_store).

#include "await_task.h"
#include "profiles/profile_secrets.h"

#include <QTemporaryDir>
#include <QTest>

namespace profile_secret_cases {

inline profiles::Profile named(const QString &name)
{
    profiles::Profile p;
    p.name = name;
    p.values = {{"ssid", QStringLiteral("site")}};
    return p;
}

// A profile with these passwords, saved as the screens save one.
inline uint32_t save(ProfileStore profiles, SecretStore &secrets, const QString &name, const QVariantMap &passwords)
{
    const uint32_t id = profiles.add(named(name));
    profiles.setKeptPasswords(id, awaitTask(profiles::keepPasswords(profiles, secrets, id, passwords)).fields);
    return id;
}

inline QVariantMap read(ProfileStore profiles, SecretStore &secrets, uint32_t id)
{
    return awaitTask(profiles::readPasswords(profiles, secrets, id, profiles.get(id)->keptPasswords)).passwords;
}

// Two boxes (another data folder, the demo's) give their first profile the same number:
// each reads back its own passwords, and forgetting one box's profile leaves the other's.
inline void twoBoxesSameNumber(SecretStore &secrets)
{
    QTemporaryDir a, b;
    BoxStore storeA(a.path()), storeB(b.path());
    ProfileStore first(storeA), second(storeB);
    const QVariantMap passwordsA{{"password", QStringLiteral("wifi-A")}, {"mqttPassword", QStringLiteral("broker-A")}};
    const QVariantMap passwordsB{{"password", QStringLiteral("wifi-B")}};
    const uint32_t idA = save(first, secrets, QStringLiteral("Real"), passwordsA);
    const uint32_t idB = save(second, secrets, QStringLiteral("Demo"), passwordsB);
    QCOMPARE(idA, idB);
    QVERIFY(first.storeId() != second.storeId());
    QCOMPARE(read(first, secrets, idA), passwordsA);
    QCOMPARE(read(second, secrets, idB), passwordsB);

    const QStringList kept = first.get(idA)->keptPasswords;
    first.remove(idA);
    awaitTask(profiles::forgetPasswords(first, secrets, idA, kept));
    for (const QString &field : kept)
        QCOMPARE(awaitTask(secrets.read(first.secretKey(idA, field))).secret(), std::nullopt);
    QCOMPARE(read(second, secrets, idB), passwordsB);
    // A number is not given again: the passwords under it may still be being forgotten.
    QVERIFY(first.add(named(QStringLiteral("Next"))) > idA);
    awaitTask(profiles::forgetPasswords(second, secrets, idB, second.get(idB)->keptPasswords));
}

// A box written before boxes had ids: its profile's password still lies under the older
// key, which named only the number. It is found there and moved under the box's key; a new
// profile of the same number in another box never takes it, and forgetting a profile that
// was never read removes the older key too.
inline void olderKeys(SecretStore &secrets)
{
    QTemporaryDir older, fresh;
    BoxStore olderStore(older.path()), freshStore(fresh.path());
    ProfileStore before(olderStore), other(freshStore);
    const uint32_t moved = before.add(named(QStringLiteral("Moved")));
    const uint32_t forgotten = before.add(named(QStringLiteral("Forgotten")));
    before.setKeptPasswords(moved, {QStringLiteral("password")});
    before.setKeptPasswords(forgotten, {QStringLiteral("password")});
    olderStore.openBox(QLatin1String(ProfileStore::kBox)).remove(QStringLiteral("store-id"));
    const QString movedKey = ProfileStore::legacySecretKey(moved, QStringLiteral("password"));
    const QString forgottenKey = ProfileStore::legacySecretKey(forgotten, QStringLiteral("password"));
    QVERIFY(awaitTask(secrets.write(movedKey, QStringLiteral("older-wifi"))).ok());
    QVERIFY(awaitTask(secrets.write(forgottenKey, QStringLiteral("older-broker"))).ok());

    // Another box's profile of the same number, its own password not in the store.
    const uint32_t same = other.add(named(QStringLiteral("Same number")));
    QCOMPARE(same, moved);
    other.setKeptPasswords(same, {QStringLiteral("password")});
    QCOMPARE(read(other, secrets, same), QVariantMap());

    const QVariantMap expected{{"password", QStringLiteral("older-wifi")}};
    QCOMPARE(read(before, secrets, moved), expected);
    QVERIFY(!before.keepsLegacySecrets(moved));
    QCOMPARE(awaitTask(secrets.read(movedKey)).secret(), std::nullopt);
    QCOMPARE(awaitTask(secrets.read(before.secretKey(moved, QStringLiteral("password")))).secret(),
             std::optional(QStringLiteral("older-wifi")));
    // Read again from its new key only: what now lies under the older key is not its own.
    QVERIFY(awaitTask(secrets.write(movedKey, QStringLiteral("someone-else"))).ok());
    QCOMPARE(read(before, secrets, moved), expected);

    QVERIFY(before.keepsLegacySecrets(forgotten));
    before.remove(forgotten);
    awaitTask(profiles::forgetPasswords(before, secrets, forgotten, {QStringLiteral("password")}));
    QCOMPARE(awaitTask(secrets.read(forgottenKey)).secret(), std::nullopt);
    QVERIFY(!before.keepsLegacySecrets(forgotten));

    for (const QString &key : {movedKey, before.secretKey(moved, QStringLiteral("password"))})
        awaitTask(secrets.remove(key));
}

} // namespace profile_secret_cases
