/*
 * Keeps profiles as JSON text in one box, where the type of a key tells entries apart: numbers are
 * profiles, strings are side records such as kept field names, the box's id and the last number
 * given. Reads pass through read(), which parses a text or takes the result from a process-wide
 * cache under the text's digest, so a changed text simply misses the cache and nothing has to be
 * invalidated. storeId() supplies the box's part of the secret keys, and has to run before a
 * profile is added or removed, because making the id marks the profiles that have a password list
 * at that moment.
 */
#include "profile_store.h"

#include "util/stdout_line.h"

#include <QCryptographicHash>
#include <QUuid>
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

namespace {

const QString kSecretsPrefix = QStringLiteral("secrets/");
const QString kStoreId = QStringLiteral("store-id");
const QString kLastNumber = QStringLiteral("last-number");

QString secretsKey(uint32_t id)
{
    return kSecretsPrefix + QString::number(id);
}

QString legacyKey(uint32_t id)
{
    return QStringLiteral("legacy-secrets/%1").arg(id);
}

} // namespace

ProfileStore::ProfileStore(BoxStore &store) : m_box(store.openBox(QLatin1String(kBox))) {}

namespace {

// What each stored text gave, by its digest: reading a large profile takes long, and the
// listing would otherwise read every profile again each time it is shown.
class ReadCache
{
public:
    // The shared pointer keeps an entry alive for its reader even when another thread clears the
    // cache meanwhile.
    std::shared_ptr<const ProfileStore::Entry> find(const QByteArray &digest)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_entries.find(digest);
        return it == m_entries.end() ? nullptr : it->second;
    }
    void insert(const QByteArray &digest, std::shared_ptr<const ProfileStore::Entry> entry)
    {
        std::lock_guard lock(m_mutex);
        // The whole cache is dropped at 512 entries instead of tracking which are in use; texts
        // still stored are parsed again at their next read.
        if (m_entries.size() >= kMaxEntries)
            m_entries.clear(); // texts no longer stored are never asked again
        // Parsing happens outside the lock, so two threads may bring the same digest; emplace
        // keeps the first, and both results come from the same text.
        m_entries.emplace(digest, std::move(entry));
    }

private:
    static constexpr size_t kMaxEntries = 512;
    std::mutex m_mutex;
    std::map<QByteArray, std::shared_ptr<const ProfileStore::Entry>> m_entries;
};

ReadCache &readCache()
{
    // Built at the first call, which C++ guarantees to happen once even with several threads.
    static ReadCache cache;
    return cache;
}

} // namespace

std::optional<ProfileStore::Entry> ProfileStore::read(uint32_t id) const
{
    const auto value = m_box.get(id);
    if (!value)
        return std::nullopt;
    Entry e;
    e.id = id;
    const QString *text = std::get_if<QString>(&*value);
    // A value that is not text still gives an entry, marked as damaged, so that the profile stays
    // visible in the list.
    if (!text) {
        e.damage = profiles::Problem{profiles::Problem::Kind::NotJson, {}, {}};
    } else {
        const QByteArray utf8 = text->toUtf8();
        QByteArray digest = QCryptographicHash::hash(utf8, QCryptographicHash::Sha256);
        if (const auto cached = readCache().find(digest)) {
            // Only what follows from the text is taken from the cache. Two profiles with the same
            // text share one cached entry, so the id and the kept passwords must come from this
            // call.
            e.profile = cached->profile;
            e.damage = cached->damage;
        } else {
            auto read = profiles::Profile::fromText(utf8);
            if (auto *problem = std::get_if<profiles::Problem>(&read)) {
                // Damaged results are cached too, so this line is not printed again while the text
                // stays in the cache.
                printLine(QStringLiteral("Profile %1 does not read: %2").arg(id).arg(problem->member));
                e.damage = *problem;
                e.profile.name = profiles::nameInText(utf8);
            } else {
                e.profile = std::move(std::get<profiles::Profile>(read));
            }
            auto shared = std::make_shared<Entry>();
            shared->profile = e.profile;
            shared->damage = e.damage;
            readCache().insert(digest, std::move(shared));
        }
    }
    // Looked up on every call, outside the cache, because this list can change while the profile's
    // text does not.
    if (const auto kept = m_box.get(secretsKey(id))) {
        if (const QString *names = std::get_if<QString>(&*kept))
            e.keptPasswords = names->split(u',', Qt::SkipEmptyParts);
    }
    return e;
}

std::optional<ProfileStore::Entry> ProfileStore::get(uint32_t id) const
{
    auto e = read(id);
    if (!e || e->damage)
        return std::nullopt;
    return e;
}

std::vector<ProfileStore::Entry> ProfileStore::list() const
{
    std::vector<Entry> out;
    for (const BoxKey &key : m_box.keys()) {
        if (const uint32_t *id = std::get_if<uint32_t>(&key)) {
            if (auto e = read(*id))
                out.push_back(std::move(*e));
        }
    }
    // Stable, so profiles whose names compare equal keep the order in which the box lists their
    // keys.
    std::stable_sort(out.begin(), out.end(), [](const Entry &a, const Entry &b) {
        return QString::localeAwareCompare(a.profile.name, b.profile.name) < 0;
    });
    return out;
}

uint32_t ProfileStore::add(const profiles::Profile &profile)
{
    // The id first: made later, it would take this profile's passwords for older ones.
    storeId();
    // Numbers are never given twice: the passwords of a deleted profile may still be being
    // forgotten, under the keys its number makes.
    uint32_t id = 1;
    if (const auto last = m_box.get(kLastNumber)) {
        // A stored value that is not a positive number below UINT32_MAX is ignored, and the keys
        // in use decide alone.
        if (const int64_t *n = std::get_if<int64_t>(&*last); n && *n > 0 && *n < UINT32_MAX)
            id = uint32_t(*n) + 1;
    }
    // Covers a box that has profiles but no last number. With last number 7 and profiles 2 and 5,
    // id stays 8; without a last number it becomes 6.
    for (const BoxKey &key : m_box.keys()) {
        if (const uint32_t *n = std::get_if<uint32_t>(&key))
            id = std::max(id, *n + 1);
    }
    clearLegacySecrets(id);
    // Recorded before the profile is written: stopping between the two skips a number at worst.
    m_box.put(kLastNumber, int64_t(id));
    put(id, profile);
    return id;
}

void ProfileStore::put(uint32_t id, const profiles::Profile &profile)
{
    m_box.put(id, json::toQString(json::compact(profile.toJson(false))));
}

void ProfileStore::setKeptPasswords(uint32_t id, const QStringList &fields)
{
    // An empty list removes the key instead of storing an empty text, so storeId() does not mark a
    // profile that has no passwords. The names are joined with commas and split again in read(),
    // so a field name must not contain one.
    if (fields.isEmpty())
        m_box.remove(secretsKey(id));
    else
        m_box.put(secretsKey(id), fields.join(u','));
}

void ProfileStore::remove(uint32_t id)
{
    // The id first, so that a profile that kept passwords under the older keys is marked
    // before its list of passwords goes.
    storeId();
    m_box.remove(id);
    m_box.remove(secretsKey(id));
}

bool ProfileStore::nameTaken(const QString &name, std::optional<uint32_t> except) const
{
    const QString wanted = name.trimmed();
    const auto entries = list();
    return std::any_of(entries.begin(), entries.end(), [&](const Entry &e) {
        // With no `except` the comparison of ids is true for every entry, so all readable profiles
        // count. Damaged ones never block a name.
        return !e.damage && e.id != except && e.profile.name.compare(wanted, Qt::CaseInsensitive) == 0;
    });
}

void ProfileStore::recordWrite(uint32_t id, int64_t n)
{
    auto e = get(id);
    // The counter only moves forward: with next at 12, a write to 10 changes nothing, a write to
    // 12 gives 13 and a write to 20 gives 21.
    if (!e || e->profile.readOnly() || e->profile.numbering.next > n || e->profile.numbering.exhausted)
        return;
    // The counter never leaves the range its reader takes, or the profile would no longer read.
    if (n >= profiles::kLastNumber) {
        e->profile.numbering.next = profiles::kLastNumber;
        e->profile.numbering.exhausted = true;
    } else {
        e->profile.numbering.next = n + 1;
    }
    put(id, e->profile);
}

bool ProfileStore::reviewEnabled() const
{
    const auto value = m_box.get(QStringLiteral("review"));
    // A missing value, or one that is not a bool, counts as on.
    const bool *on = value ? std::get_if<bool>(&*value) : nullptr;
    return on ? *on : true;
}

void ProfileStore::setReviewEnabled(bool on)
{
    m_box.put(QStringLiteral("review"), on);
}

QString ProfileStore::storeId()
{
    if (const auto value = m_box.get(kStoreId)) {
        // Anything but a non-empty text counts as no id yet.
        if (const QString *id = std::get_if<QString>(&*value); id && !id->isEmpty())
            return *id;
    }
    // The marks go first: the id written alone would leave these passwords unfound.
    for (const BoxKey &key : m_box.keys()) {
        const QString *name = std::get_if<QString>(&key);
        if (!name || !name->startsWith(kSecretsPrefix))
            continue;
        bool ok = false;
        // "secrets/12" gives 12 and the mark "legacy-secrets/12"; a key whose rest is not a number
        // is skipped. Marking again after an interrupted run does no harm, as the same value is
        // put under the same key.
        const uint32_t id = name->mid(kSecretsPrefix.size()).toUInt(&ok);
        if (ok)
            m_box.put(legacyKey(id), true);
    }
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_box.put(kStoreId, id);
    return id;
}

QString ProfileStore::secretKey(uint32_t id, const QString &field)
{
    // Goes through storeId(), so the first call for a box may write to it. The field is filled in
    // last, so a percent sign in it is not taken for a place marker.
    return QStringLiteral("profile-%1-%2-%3").arg(storeId()).arg(id).arg(field);
}

QString ProfileStore::legacySecretKey(uint32_t id, const QString &field)
{
    // This form must not change: passwords kept before the box had an id are found only by it.
    // Being static, it needs no box and cannot trigger the making of an id.
    return QStringLiteral("profile-%1-%2").arg(id).arg(field);
}

bool ProfileStore::keepsLegacySecrets(uint32_t id) const
{
    // The mark's presence is what counts; its value is not read.
    return m_box.contains(legacyKey(id));
}

void ProfileStore::clearLegacySecrets(uint32_t id)
{
    m_box.remove(legacyKey(id));
}
