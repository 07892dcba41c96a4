#pragma once

#include "db/box.h"
#include "profile.h"

#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

// The profiles in their own box, "profiles": each profile's JSON text under a number, the
// names of the passwords the system's secret store holds for it under "secrets/<number>",
// and whether Configure Device shows the review first under "review". No password is ever
// written to the box.
//
// The secret store is shared by every box on the machine (another data folder, the demo's
// temporary one), so the keys of a box's passwords carry the box's own id, made once and
// kept under "store-id". Profiles that kept passwords before the box had an id are marked
// "legacy-secrets/<number>": theirs still lie under the older keys, which named no box.
class ProfileStore
{
public:
    static constexpr const char *kBox = "profiles";

    struct Entry {
        uint32_t id = 0;
        profiles::Profile profile;
        QStringList keptPasswords; // fields whose password the secret store holds
        // Why the stored profile does not read; `profile` then holds only what could be
        // read of its name.
        std::optional<profiles::Problem> damage;
    };

    explicit ProfileStore(BoxStore &store); // opens the box
    // Every stored profile, by name, those that no longer read included (with their damage).
    // Each stored text is read once: later calls take what it gave from a cache (of this
    // process, shared by every thread) while the text stays the same.
    std::vector<Entry> list() const;
    // A readable profile; none for one that is missing or damaged.
    std::optional<Entry> get(uint32_t id) const;
    // A new profile never inherits the older keys of a number used before.
    uint32_t add(const profiles::Profile &profile);
    void put(uint32_t id, const profiles::Profile &profile);
    void setKeptPasswords(uint32_t id, const QStringList &fields);
    // The passwords are the caller's to forget (they live in the secret store); the mark of
    // older keys stays until they are forgotten.
    void remove(uint32_t id);
    // True when another profile than `except` has this name (names compare trimmed,
    // ignoring case).
    bool nameTaken(const QString &name, std::optional<uint32_t> except = std::nullopt) const;
    // After a successful write to monitor number `n`: the profile's next number moves past
    // it; after the last number there is none, and the numbering is marked exhausted. A
    // read-only or deleted profile is left as it is.
    void recordWrite(uint32_t id, int64_t n);

    bool reviewEnabled() const; // on until switched off
    void setReviewEnabled(bool on);

    // This box's id, made on first use. Throws Failure when it cannot be written.
    QString storeId();
    // The key under which the secret store keeps one password of a profile of this box.
    QString secretKey(uint32_t id, const QString &field);
    // The key that one password of a profile had before boxes had ids.
    static QString legacySecretKey(uint32_t id, const QString &field);
    bool keepsLegacySecrets(uint32_t id) const;
    // The profile's passwords no longer lie under the older keys (moved, or forgotten).
    void clearLegacySecrets(uint32_t id);

private:
    // The stored profile `id`, read or taken from the cache; none when no profile is stored there.
    std::optional<Entry> read(uint32_t id) const;
    Box &m_box;
};
