/*
 * Keeps plans in one box of a key-value store: a heading record per plan, a record per row, and a
 * counter for ids. PlanStore runs its box work on the store's worker and passes whole records;
 * PlanAdapter and RowAdapter turn these into numbered fields and back through writeFields and
 * readFields. The heading decides whether a plan exists: add puts it last, remove takes it first,
 * putRow refuses without it, and get learns from it how many rows to fetch. init must have opened
 * the box before the other calls.
 */
#include "plan_store.h"

#include "db/box_codec.h"
#include "util/failure.h"
#include "util/json.h"
#include "util/stdout_line.h"

#include <algorithm>

namespace plans {

namespace {

[[noreturn]] void fail(const QString &message)
{
    throw Failure(Failure::Kind::Record, message);
}

// The fields of a stored heading and of a stored row, by number. New fields take new
// numbers; a number is never used for another meaning.
enum HeadingField { HId, HName, HProfileId, HProfileName, HImportedAt, HExtraColumns, HRows, kHeadingFields };
// The numbers from RWrittenAt on belong to Row::written, those before it to the row itself.
// RowAdapter::write lists its values by position, so a new field goes just before kRowFields here
// and at the end of that list.
enum RowField {
    RRow,
    RName,
    RProject,
    RModbus,
    RBacnet,
    RWifiIp,
    REthernetIp,
    RMac,
    RSerial,
    RExtra,
    RStatus,
    RFailure,
    RWrittenAt,
    RUdid,
    RModel,
    RSn,
    RFirmware,
    RWifiMac,
    REthernetMac,
    RSentName,
    RSentProject,
    RSentModbus,
    RSentBacnet,
    RSentWifiIp,
    RSentEthernetIp,
    RSentUplink,
    kRowFields
};

BoxValue numberOrNull(const std::optional<int64_t> &n)
{
    return n ? BoxValue(*n) : BoxValue(nullptr);
}

// A field that is absent or null reads as empty text; a value of another type throws, naming the
// field number.
QString text(const std::optional<BoxValue> &v, const char *what, int field)
{
    if (!v || std::holds_alternative<std::nullptr_t>(*v))
        return {};
    if (const auto *s = std::get_if<QString>(&*v))
        return *s;
    fail(QStringLiteral("Stored plan %1 field %2 is not a text").arg(QLatin1String(what)).arg(field));
}

std::optional<int64_t> integer(const std::optional<BoxValue> &v, const char *what, int field)
{
    if (!v || std::holds_alternative<std::nullptr_t>(*v))
        return std::nullopt;
    if (const auto *i = std::get_if<int64_t>(&*v))
        return *i;
    // A number held as a double is accepted with its fraction cut off. The bounds lie inside the
    // range of int64_t, where the cast is defined; a NaN fails both comparisons and ends in
    // fail().
    if (const auto *d = std::get_if<double>(&*v); d && *d >= -9.0e18 && *d <= 9.0e18)
        return int64_t(*d);
    fail(QStringLiteral("Stored plan %1 field %2 is not a number").arg(QLatin1String(what)).arg(field));
}

// Unlike text() and integer() this does not throw: a missing value or one of another type gives an
// invalid QDateTime, which RowAdapter::read takes as "not written".
QDateTime dateTime(const std::optional<BoxValue> &v)
{
    const auto *at = v ? std::get_if<QDateTime>(&*v) : nullptr;
    return at ? *at : QDateTime();
}

// A list goes into a single text field as a JSON array such as ["a","b"], so commas and quotes
// inside an item need no rule of their own. An empty list gives [].
QString listText(const QStringList &list)
{
    Json array = Json::array();
    for (const QString &s : list)
        array.push_back(json::toStd(s));
    return json::toQString(json::compact(array));
}

QStringList textList(const QString &text)
{
    if (text.isEmpty())
        return {};
    json::ParseProblem problem;
    const Json array = json::parseOutside(json::toStd(text), problem);
    if (problem != json::ParseProblem::None || !array.is_array())
        fail(QStringLiteral("Stored plan list does not read"));
    QStringList out;
    // An item that is not a string becomes an empty one, so that the items after it keep their
    // positions.
    for (const Json &item : array)
        out << (item.is_string() ? json::toQString(item.get<std::string>()) : QString());
    return out;
}

template <size_t N> void readFields(BoxReader &in, std::optional<BoxValue> (&f)[N])
{
    const int count = in.readByte();
    for (int i = 0; i < count; ++i) {
        const int number = in.readByte();
        // The value is read even when its number is unknown, because that is what moves the reader
        // on to the next field.
        BoxValue v = in.readValue();
        if (number < int(N))
            f[number] = std::move(v);
    }
}

// Writes the count, then each number with its value, nulls included. Count and number take one
// byte each, so N must stay below 256.
template <size_t N> void writeFields(BoxWriter &out, const BoxValue (&fields)[N])
{
    out.writeByte(uint8_t(N));
    for (size_t i = 0; i < N; ++i) {
        out.writeByte(uint8_t(i));
        out.writeValue(fields[i]);
    }
}

QString headingKey(uint32_t id)
{
    return QStringLiteral("plan/") + QString::number(id);
}

// The index is the position in Plan::rows, counted from 0: the first row of plan 3 is row/3/0.
QString rowKey(uint32_t id, size_t index)
{
    return QStringLiteral("row/") + QString::number(id) + u'/' + QString::number(index);
}

// Holds the id to try next: 4 once plan 3 has been added.
const QString kNextId = QStringLiteral("next-id");

// The result points into value and is good only while value lives, which is why get() keeps the
// heading in a local variable while it copies from it.
template <typename T> const T &recordOf(const BoxValue &value, int typeId)
{
    const auto *record = std::get_if<BoxRecord>(&value);
    if (!record || record->typeId != typeId)
        fail(QStringLiteral("Stored plan entry is not of its kind"));
    return *std::any_cast<T>(&record->value);
}

} // namespace

void PlanAdapter::write(BoxWriter &out, const std::any &value) const
{
    const Heading &h = std::any_cast<const Heading &>(value);
    // The order must be that of HeadingField: the position becomes the stored number.
    const BoxValue fields[kHeadingFields] = {int64_t(h.id),          h.name,
                                             int64_t(h.profileId),   h.profileName,
                                             h.importedAt.toLocalTime(), listText(h.extraColumns),
                                             int64_t(h.rows)};
    writeFields(out, fields);
}

std::any PlanAdapter::read(BoxReader &in) const
{
    std::optional<BoxValue> f[kHeadingFields];
    readFields(in, f);
    Heading h;
    h.id = uint32_t(integer(f[HId], "heading", HId).value_or(0));
    h.name = text(f[HName], "heading", HName);
    h.profileId = uint32_t(integer(f[HProfileId], "heading", HProfileId).value_or(0));
    h.profileName = text(f[HProfileName], "heading", HProfileName);
    h.importedAt = dateTime(f[HImportedAt]);
    h.extraColumns = textList(text(f[HExtraColumns], "heading", HExtraColumns));
    // get() builds one key per row from this count, so a damaged one is stopped here: -1 or 50001
    // throws.
    const int64_t rows = integer(f[HRows], "heading", HRows).value_or(0);
    if (rows < 0 || rows > kMaxRows)
        fail(QStringLiteral("Stored plan heading has %1 rows").arg(rows));
    h.rows = int(rows);
    return h;
}

void RowAdapter::write(BoxWriter &out, const std::any &value) const
{
    const Row &r = std::any_cast<const Row &>(value);
    // For a row not yet written, the later fields store the defaults of Written; the null time is
    // what tells read() that there was no write.
    const Written w = r.written.value_or(Written{});
    const bool written = r.written.has_value();
    const BoxValue fields[kRowFields] = {
        int64_t(r.row),
        r.name,
        r.project,
        numberOrNull(r.modbus),
        numberOrNull(r.bacnetId),
        r.wifiIp,
        r.ethernetIp,
        r.mac,
        r.serial,
        listText(r.extra),
        int64_t(r.status),
        r.failure,
        written ? BoxValue(w.at.toLocalTime()) : BoxValue(nullptr),
        w.udid,
        w.model,
        w.sn,
        w.firmware,
        w.wifiMac,
        w.ethernetMac,
        w.name,
        w.project,
        int64_t(w.site.modbus),
        numberOrNull(w.site.bacnetId),
        w.site.wifiIp,
        w.site.ethernetIp,
        w.site.uplink,
    };
    writeFields(out, fields);
}

std::any RowAdapter::read(BoxReader &in) const
{
    std::optional<BoxValue> f[kRowFields];
    readFields(in, f);
    const char *what = "row";
    Row r;
    r.row = int(integer(f[RRow], what, RRow).value_or(0));
    r.name = text(f[RName], what, RName);
    r.project = text(f[RProject], what, RProject);
    r.modbus = integer(f[RModbus], what, RModbus);
    r.bacnetId = integer(f[RBacnet], what, RBacnet);
    r.wifiIp = text(f[RWifiIp], what, RWifiIp);
    r.ethernetIp = text(f[REthernetIp], what, REthernetIp);
    r.mac = text(f[RMac], what, RMac);
    r.serial = text(f[RSerial], what, RSerial);
    r.extra = textList(text(f[RExtra], what, RExtra));
    // Skipped is the upper bound, so a status added to the enum after it reads as Pending until
    // the bound is moved along.
    const int64_t status = integer(f[RStatus], what, RStatus).value_or(0);
    // A status of a later version reads as pending: the row is offered again, never lost.
    r.status = status >= 0 && status <= int64_t(Status::Skipped) ? Status(status) : Status::Pending;
    r.failure = text(f[RFailure], what, RFailure);
    // Without a valid time the fields after it are not looked at, and written stays empty.
    if (const QDateTime at = dateTime(f[RWrittenAt]); at.isValid()) {
        Written w;
        w.at = at;
        w.udid = text(f[RUdid], what, RUdid);
        w.model = text(f[RModel], what, RModel);
        w.sn = text(f[RSn], what, RSn);
        w.firmware = text(f[RFirmware], what, RFirmware);
        w.wifiMac = text(f[RWifiMac], what, RWifiMac);
        w.ethernetMac = text(f[REthernetMac], what, REthernetMac);
        w.name = text(f[RSentName], what, RSentName);
        w.project = text(f[RSentProject], what, RSentProject);
        w.site.modbus = integer(f[RSentModbus], what, RSentModbus).value_or(0);
        w.site.bacnetId = integer(f[RSentBacnet], what, RSentBacnet);
        w.site.wifiIp = text(f[RSentWifiIp], what, RSentWifiIp);
        w.site.ethernetIp = text(f[RSentEthernetIp], what, RSentEthernetIp);
        w.site.uplink = text(f[RSentUplink], what, RSentUplink);
        r.written = w;
    }
    return r;
}

void PlanStore::init(BoxStore &store)
{
    // On the worker, the only thread that reads the registered types while the tool runs.
    store.worker().run([&store] {
        // A type the store already knows is not registered again, so init can be called
        // repeatedly. Both adapters are in place before the box opens, so whatever reads a record
        // from it finds its adapter.
        const AdapterLookup lookup = store.adapterLookup();
        if (!lookup(PlanAdapter::kTypeId))
            store.registerAdapter(std::make_unique<PlanAdapter>());
        if (!lookup(RowAdapter::kTypeId))
            store.registerAdapter(std::make_unique<RowAdapter>());
        store.openBox(QLatin1String(kBox));
    });
}

PlanStore::PlanStore(BoxStore &store) : m_store(store) {}

uint32_t PlanStore::add(Plan &plan)
{
    return m_store.worker().run([&] {
        Box &box = m_store.box(QLatin1String(kBox));
        uint32_t id = 1;
        if (const auto last = box.get(kNextId)) {
            // A counter that is missing, of another type or outside 1 to INT32_MAX - 1 is ignored:
            // the search then starts at 1 and passes the ids that still have a heading.
            if (const auto *n = std::get_if<int64_t>(&*last); n && *n >= 1 && *n < INT32_MAX)
                id = uint32_t(*n);
        }
        // Ids are never given twice, even after a plan is deleted.
        while (box.contains(headingKey(id)))
            ++id;
        // The counter moves on before the rows go in: if a later put throws, the next add starts
        // from a new id and does not mix with the rows left behind.
        box.put(kNextId, int64_t(id + 1));
        plan.id = id;
        // The rows first: a plan whose heading is there is whole.
        for (size_t i = 0; i < plan.rows.size(); ++i)
            box.put(rowKey(id, i), BoxRecord{RowAdapter::kTypeId, plan.rows[i]});
        const Heading h{id,
                        plan.name,
                        plan.profileId,
                        plan.profileName,
                        plan.importedAt,
                        plan.extraColumns,
                        int(plan.rows.size())};
        box.put(headingKey(id), BoxRecord{PlanAdapter::kTypeId, h}, Durability::Synced);
        return id;
    });
}

std::vector<Heading> PlanStore::list() const
{
    return m_store.worker().run([&] {
        Box &box = m_store.box(QLatin1String(kBox));
        std::vector<BoxKey> keys;
        for (const BoxKey &key : box.keys()) {
            // The prefix keeps out the row keys and the id counter, which share the box.
            const auto *text = std::get_if<QString>(&key);
            if (text && text->startsWith(QLatin1String("plan/")))
                keys.push_back(key);
        }
        std::vector<Heading> out;
        for (const auto &value : box.getMany(keys)) {
            if (!value)
                continue;
            try {
                out.push_back(recordOf<Heading>(*value, PlanAdapter::kTypeId));
            } catch (const std::exception &e) {
                printLine(QStringLiteral("A stored plan does not read: ") + QString::fromUtf8(e.what()));
            }
        }
        // Equal import times fall back to the higher id, so the order does not depend on how the
        // box lists its keys.
        std::sort(out.begin(), out.end(), [](const Heading &a, const Heading &b) {
            return a.importedAt != b.importedAt ? a.importedAt > b.importedAt : a.id > b.id;
        });
        return out;
    });
}

// Gives nullopt when there is no heading but throws when the heading is not of its kind, since
// without it the number of rows is unknown. A bad row costs only that row.
std::optional<Plan> PlanStore::get(uint32_t id) const
{
    return m_store.worker().run([&]() -> std::optional<Plan> {
        Box &box = m_store.box(QLatin1String(kBox));
        const auto heading = box.get(headingKey(id));
        if (!heading)
            return std::nullopt;
        const Heading &h = recordOf<Heading>(*heading, PlanAdapter::kTypeId);
        Plan plan;
        plan.id = id;
        plan.name = h.name;
        plan.profileId = h.profileId;
        plan.profileName = h.profileName;
        plan.importedAt = h.importedAt;
        plan.extraColumns = h.extraColumns;
        std::vector<BoxKey> keys;
        keys.reserve(size_t(h.rows));
        for (int i = 0; i < h.rows; ++i)
            keys.push_back(rowKey(id, size_t(i)));
        plan.rows.reserve(keys.size());
        // values[i] is taken as the answer to keys[i], so plan.rows[i] is the row stored under
        // index i, the same index putRow expects.
        const auto values = box.getMany(keys);
        for (size_t i = 0; i < values.size(); ++i) {
            try {
                if (!values[i])
                    fail(QStringLiteral("it is missing"));
                plan.rows.push_back(recordOf<Row>(*values[i], RowAdapter::kTypeId));
            } catch (const std::exception &e) {
                // The row is lost; its place is kept so that the others keep their keys.
                printLine(QStringLiteral("Row %1 of stored plan %2 does not read: %3")
                              .arg(i)
                              .arg(id)
                              .arg(QString::fromUtf8(e.what())));
                // This substitute exists in the returned plan only; nothing is written back to the
                // box here.
                Row lost;
                lost.status = Status::Skipped;
                lost.failure = QStringLiteral("unreadable");
                plan.rows.push_back(lost);
            }
        }
        return plan;
    });
}

// The heading check keeps a late status from bringing back a row of a removed plan, which remove()
// could no longer find because it takes the count from the heading. The index must be below that
// count, as get() reads no further.
void PlanStore::putRow(uint32_t id, size_t index, const Row &row, Durability durability)
{
    m_store.worker().run([&] {
        Box &box = m_store.box(QLatin1String(kBox));
        if (!box.contains(headingKey(id)))
            fail(QStringLiteral("The plan is no longer stored"));
        box.put(rowKey(id, index), BoxRecord{RowAdapter::kTypeId, row}, durability);
    });
}

void PlanStore::remove(uint32_t id)
{
    m_store.worker().run([&] {
        Box &box = m_store.box(QLatin1String(kBox));
        const auto heading = box.get(headingKey(id));
        // Stays 0 without a heading, so removing the same plan a second time touches no row.
        int rows = 0;
        if (heading) {
            try {
                rows = recordOf<Heading>(*heading, PlanAdapter::kTypeId).rows;
            } catch (const std::exception &) {
                rows = kMaxRows; // every row that may be there
            }
        }
        box.remove(headingKey(id)); // first: what is left without it is never shown
        for (int i = 0; i < rows; ++i)
            box.remove(rowKey(id, size_t(i)));
    });
}

} // namespace plans
