/*
 * Shares a site between computers through a folder in which each computer appends to one file of
 * its own and reads the others'. EntryAdapter turns an entry into bytes and back, and readFile
 * walks a file's frames and collects the entries. Snapshot::of merges the files into the latest
 * write of each monitor, the state of each plan row, and the conflicts; the plan functions then
 * mark or count rows by that snapshot. OwnFile is the writing side: it finds the end of the whole
 * frames when opened and appends there. A snapshot points into the file reads it holds, so its
 * entry pointers last only as long as those reads.
 */
#include "site_folder.h"

#include "db/box_codec.h"
#include "db/box_files.h"
#include "plans/as_built.h"
#include "plans/plan.h"
#include "util/failure.h"
#include "util/stdout_line.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUuid>
#include <algorithm>
#include <map>
#include <tuple>

namespace site {

namespace {

// Thrown while an entry is being read, this is caught in readFile and costs that entry alone; from
// OwnFile and writeWhole it goes to the caller.
[[noreturn]] void fail(const QString &message)
{
    throw Failure(Failure::Kind::Record, message);
}

// The record types a site file holds; a site file needs no store. The union is read without
// the configurations' texts and what else of a record it does not need (see RecordAdapter).
const AdapterLookup &adapters(bool withConfig = true)
{
    // Static, because the lookups hand out pointers to these adapters: they have to outlive every
    // reader and writer that was given a lookup.
    static const commissioning::RecordAdapter record;
    static const commissioning::RecordAdapter indexed(true);
    static const EntryAdapter entry;
    static const AdapterLookup lookup = [](int id) -> const RecordAdapter * {
        if (id == commissioning::RecordAdapter::kTypeId)
            return &record;
        if (id == EntryAdapter::kTypeId)
            return &entry;
        return nullptr;
    };
    static const AdapterLookup withoutConfig = [](int id) -> const RecordAdapter * {
        if (id == commissioning::RecordAdapter::kTypeId)
            return &indexed;
        if (id == EntryAdapter::kTypeId)
            return &entry;
        return nullptr;
    };
    return withConfig ? lookup : withoutConfig;
}

// These numbers are stored in the files in front of each value. Reordering them would make
// existing entries read wrongly; a new field goes just before kFields.
enum Field { KindField, ComputerField, ComputerNameField, AtField, PlanField, RowField, RecordField, kFields };

// A field that is absent or holds another type reads as empty text, so callers need no separate
// check.
QString textOf(const std::optional<BoxValue> &v)
{
    const QString *s = v ? std::get_if<QString>(&*v) : nullptr;
    return s ? *s : QString();
}

// A double is accepted and cut toward zero, so 3.7 gives 3; an absent field or another type gives
// 0.
int64_t numberOf(const std::optional<BoxValue> &v)
{
    if (!v)
        return 0;
    if (const auto *i = std::get_if<int64_t>(&*v))
        return *i;
    if (const auto *d = std::get_if<double>(&*v))
        return int64_t(*d);
    return 0;
}

// The line feed keeps name and number apart: plan "a1" row 2 and plan "a" row 12 would both be
// "a12" without it.
QString rowKey(const QString &plan, int64_t row)
{
    return plan + u'\n' + QString::number(row);
}

// A claim may carry no record; the side then names only the computer, with udid and name empty.
Conflict::Side sideOf(const Entry &e)
{
    Conflict::Side s;
    if (e.record) {
        s.udid = e.record->udid;
        s.name = e.record->name;
    }
    s.computer = e.computer;
    s.computerName = e.computerName;
    return s;
}

} // namespace

QString newInstallationId()
{
    // Id128 gives 32 lower-case hex digits without braces or hyphens, the form isInstallationId
    // accepts.
    return QUuid::createUuid().toString(QUuid::Id128);
}

bool isInstallationId(const QString &text)
{
    static const QRegularExpression id(QStringLiteral("^[0-9a-f]{32}$"));
    return id.match(text).hasMatch();
}

std::optional<QString> computerOfFile(const QString &fileName)
{
    if (!fileName.endsWith(QLatin1String(kFileExtension)))
        return std::nullopt;
    // What is left must be an installation id, so a copy renamed with something like " (1)" before
    // the extension is not taken for a computer's file.
    const QString id = fileName.chopped(qsizetype(qstrlen(kFileExtension)));
    return isInstallationId(id) ? std::optional(id) : std::nullopt;
}

QString fileNameOf(const QString &computer)
{
    return computer + QLatin1String(kFileExtension);
}

void EntryAdapter::write(BoxWriter &out, const std::any &value) const
{
    const Entry &e = std::any_cast<const Entry &>(value);
    // Listed in the order of Field, since the loop below writes fields[i] under the number i. A
    // missing record is written as null, so each entry carries all kFields fields.
    const BoxValue fields[kFields] = {
        int64_t(e.kind),
        e.computer,
        e.computerName,
        e.at.toUTC(),
        e.plan,
        e.row,
        e.record ? BoxValue(BoxRecord{commissioning::RecordAdapter::kTypeId, *e.record}) : BoxValue(nullptr)};
    out.writeByte(kFields);
    for (int i = 0; i < kFields; ++i) {
        out.writeByte(uint8_t(i));
        out.writeValue(fields[i]);
    }
}

std::any EntryAdapter::read(BoxReader &in) const
{
    std::optional<BoxValue> f[kFields];
    const int count = in.readByte();
    for (int i = 0; i < count; ++i) {
        const int number = in.readByte();
        // The value is read even when its number is unknown, because reading is what moves on to
        // the next field. An entry with fields added later can therefore still be read.
        BoxValue v = in.readValue();
        if (number < kFields)
            f[number] = std::move(v);
    }
    Entry e;
    const int64_t kind = numberOf(f[KindField]);
    // Checked before the cast, so an Entry read from a file holds one of the two kinds and nothing
    // else.
    if (kind != int64_t(Entry::Kind::Write) && kind != int64_t(Entry::Kind::Claim))
        fail(QStringLiteral("Site entry of unknown kind %1").arg(kind));
    e.kind = Entry::Kind(kind);
    e.computer = textOf(f[ComputerField]);
    e.computerName = textOf(f[ComputerNameField]);
    if (const auto *at = f[AtField] ? std::get_if<QDateTime>(&*f[AtField]) : nullptr)
        e.at = *at;
    e.plan = textOf(f[PlanField]);
    e.row = numberOf(f[RowField]);
    if (f[RecordField]) {
        // A null, as write stores for a missing record, does not match here and leaves the record
        // unset; a record of a foreign type is refused.
        if (const auto *r = std::get_if<BoxRecord>(&*f[RecordField])) {
            if (r->typeId != commissioning::RecordAdapter::kTypeId)
                fail(QStringLiteral("Site entry holds record type %1").arg(r->typeId));
            e.record = std::any_cast<commissioning::Record>(r->value);
        }
    }
    // Snapshot::of, records and teamWrites dereference the record of a write without looking, and
    // rely on this check.
    if (e.kind == Entry::Kind::Write && !e.record)
        fail(QStringLiteral("Site write without its record"));
    return e;
}

// A file that cannot be opened gives a result with `problem` set rather than an exception. Entries
// are returned in file order, and wholeBytes tells where the last whole frame ends.
FileRead readFile(const QString &path, const QString &computer, bool withConfig)
{
    FileRead out;
    out.computer = computer;
    out.path = path;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        out.problem = file.errorString();
        return out;
    }
    // Mapped rather than copied where the system can; the bytes are only read.
    out.size = file.size();
    out.modifiedMs = file.fileTime(QFileDevice::FileModificationTime).toMSecsSinceEpoch();
    QByteArray copy;
    // The mapping lasts only as long as `file`, so nothing in the result may point into `data`. An
    // empty file is neither mapped nor copied, and the loop below does not run.
    const char *data = out.size > 0 ? reinterpret_cast<const char *>(file.map(0, out.size)) : nullptr;
    if (!data && out.size > 0) {
        copy = file.readAll();
        // The copy may be shorter or longer than the size asked for earlier, so the bounds follow
        // what was really read.
        out.size = copy.size();
        data = copy.constData();
    }
    qint64 pos = 0;
    // Four bytes are needed to read a length, which counts the whole frame. With 100 bytes in the
    // file, pos at 80 and a length of 30, only 20 are left: the loop ends and wholeBytes stays 80.
    while (out.size - pos >= 4) {
        const uint32_t length = boxframe::readLength(data + pos);
        if (length < boxframe::kMinLength || qint64(length) > out.size - pos)
            break; // a frame still arriving
        boxframe::Parsed frame;
        if (boxframe::parse(data + pos, length, frame) != boxframe::ParseResult::Ok)
            break; // damaged: nothing after it is trusted until the file changes
        pos += length;
        // Moved on before the entry is decoded: a sound frame whose entry does not read still
        // counts as whole, and OwnFile does not take it for a torn end.
        out.wholeBytes = pos;
        if (frame.valueSize == 0)
            continue;
        try {
            // pos is already past this frame, so its length is taken off again to reach the value.
            BoxReader reader(data + pos - length + frame.valueOffset, frame.valueSize, adapters(withConfig));
            const BoxValue value = reader.readValue();
            const auto *record = std::get_if<BoxRecord>(&value);
            if (!record || record->typeId != EntryAdapter::kTypeId)
                fail(QStringLiteral("not a site entry"));
            Entry e = std::any_cast<Entry>(record->value);
            // A file speaks for its own computer only; otherwise one file could add writes or
            // claims in another's name.
            if (e.computer != computer)
                fail(QStringLiteral("an entry of computer %1").arg(e.computer));
            out.entries.push_back(std::move(e));
        } catch (const std::exception &e) {
            // One bad entry is counted and the walk goes on with the next frame, whose start is
            // known. OwnFile refuses to open a file with such a count above zero.
            ++out.unreadable;
            printLine(QStringLiteral("Site file %1: an entry does not read: %2").arg(path, QString::fromUtf8(e.what())));
        }
    }
    return out;
}

std::vector<commissioning::Clash> Snapshot::clashes(const QString &udid, const QString &ignored,
                                                    const QString &project,
                                                    const commissioning::SiteValues &values) const
{
    // The index finds the clashing monitors; which computer wrote each is known only from its
    // latest entry, so the name is added here.
    std::vector<commissioning::Clash> out = m_index.clashes(udid, ignored, project, values);
    for (commissioning::Clash &c : out) {
        if (const Entry *e = m_latest.value(c.udid))
            c.computer = e->computerName;
    }
    return out;
}

// The pointer leads into this snapshot and must not outlive it; null means no write or claim names
// the row.
const RowSite *Snapshot::row(const QString &plan, int64_t row) const
{
    const auto it = m_rows.constFind(rowKey(plan, row));
    return it == m_rows.constEnd() ? nullptr : &*it;
}

std::vector<commissioning::Record> Snapshot::records() const
{
    std::vector<commissioning::Record> out;
    out.reserve(size_t(m_latest.size()));
    // Only writes are put into m_latest, so the record is there for each entry.
    for (const Entry *e : m_latest)
        out.push_back(*e->record);
    std::sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return a.udid < b.udid; });
    return out;
}

QString Snapshot::computerName(const QString &computer) const
{
    const QString name = m_computerNames.value(computer);
    return name.isEmpty() ? computer : name;
}

Snapshot Snapshot::of(std::vector<std::shared_ptr<const FileRead>> files)
{
    Snapshot s;
    // With the files in order of computer, the result does not depend on the order the caller gave
    // them in.
    std::sort(files.begin(), files.end(), [](const auto &a, const auto &b) { return a->computer < b->computer; });
    // Moved in before any pointer is taken. The entries live in the shared reads and not in the
    // vector, so moving or copying the snapshot leaves the pointers good.
    s.files = std::move(files);

    // Every write and claim of the site, oldest first, so that the latest of each monitor
    // stands and claims keep their order whichever file holds them.
    struct Timed {
        qint64 ms;
        const Entry *entry;
    };
    std::vector<Timed> all;
    for (const auto &file : s.files) {
        const FileRead &f = *file;
        all.reserve(all.size() + f.entries.size());
        for (const Entry &e : f.entries)
            all.push_back({(e.record ? e.record->writtenAt : e.at).toMSecsSinceEpoch(), &e});
        // A computer goes by the name of its latest entry that has one.
        for (auto e = f.entries.rbegin(); e != f.entries.rend(); ++e) {
            if (!e->computerName.isEmpty()) {
                s.m_computerNames.insert(f.computer, e->computerName);
                break;
            }
        }
    }
    // At one instant the greater computer id comes last and so wins below. The sort is stable, so
    // entries of one computer at the same instant keep their file order.
    std::stable_sort(all.begin(), all.end(), [](const Timed &a, const Timed &b) {
        return a.ms != b.ms ? a.ms < b.ms : a.entry->computer < b.entry->computer;
    });

    // Plan rows: two monitors written from one row by two computers, or one row claimed by
    // two, is a conflict; each pair is told once. Each monitor's latest write is found on the
    // way.
    s.m_latest.reserve(qsizetype(all.size()));
    s.m_rows.reserve(qsizetype(all.size()));
    for (const Timed &t : all) {
        const Entry *e = t.entry;
        if (e->kind == Entry::Kind::Write) {
            // Inserting replaces the earlier entry, and the list runs oldest first, so the last
            // write of each monitor remains.
            s.m_latest.insert(e->record->udid, e);
            // A write with no plan, or with row 0, belongs to no plan row; it still counts as the
            // monitor's latest write.
            if (!e->plan.isEmpty() && e->row > 0) {
                RowSite &row = s.m_rows[rowKey(e->plan, e->row)];
                row.written = e;
                row.writes.push_back(e);
            }
        } else if (!e->plan.isEmpty() && e->row > 0) {
            RowSite &row = s.m_rows[rowKey(e->plan, e->row)];
            // `claims` keeps one entry per computer, and later claimants are set against the
            // first. Claims by A, B, A and C give two conflicts, A with B and A with C.
            const bool again = std::any_of(row.claims.begin(), row.claims.end(),
                                           [&](const Entry *c) { return c->computer == e->computer; });
            if (!again) {
                if (!row.claims.empty())
                    s.conflicts.push_back({Conflict::Kind::Claim, e->plan, e->row, {}, sideOf(*row.claims.front()),
                                           sideOf(*e)});
                row.claims.push_back(e);
            }
        }
    }
    for (const RowSite &row : std::as_const(s.m_rows)) {
        const auto &writes = row.writes;
        // Each write is compared with the row's oldest. Writes A/u1, B/u2, B/u2 give one conflict:
        // the third repeats the second. One computer writing two monitors, or two computers
        // writing the same monitor, gives none.
        for (size_t i = 1; i < writes.size(); ++i) {
            const Entry *first = writes.front();
            const Entry *other = writes[i];
            const bool seen = std::any_of(writes.begin() + 1, writes.begin() + qsizetype(i), [&](const Entry *w) {
                return w->record->udid == other->record->udid && w->computer == other->computer;
            });
            if (first->computer != other->computer && first->record->udid != other->record->udid && !seen)
                s.conflicts.push_back({Conflict::Kind::Row, first->plan, first->row, {}, sideOf(*first), sideOf(*other)});
        }
    }

    // A row one computer took and another wrote without taking it, told once per computer
    // that wrote it. When a computer that took the row wrote it too, the Row conflict above
    // tells the two writes.
    for (const RowSite &row : std::as_const(s.m_rows)) {
        // True when the computer of this write also claimed the row, first or not.
        const auto took = [&](const Entry *w) {
            return std::any_of(row.claims.begin(), row.claims.end(),
                               [&](const Entry *c) { return c->computer == w->computer; });
        };
        if (row.claims.empty() || std::any_of(row.writes.begin(), row.writes.end(), took))
            continue;
        for (size_t i = 0; i < row.writes.size(); ++i) {
            const Entry *w = row.writes[i];
            const bool told = std::any_of(row.writes.begin(), row.writes.begin() + qsizetype(i),
                                          [&](const Entry *before) { return before->computer == w->computer; });
            if (!told)
                s.conflicts.push_back(
                    {Conflict::Kind::ClaimWritten, w->plan, w->row, {}, sideOf(*row.claims.front()), sideOf(*w)});
        }
    }

    // Unique values: every monitor, in the order of its latest write, against the monitors
    // indexed before it, as the check before a write would have told had both records been
    // there. The index so built is the union's.
    s.m_index.reserve(size_t(s.m_latest.size()));
    for (const Timed &t : all) {
        const Entry *e = t.entry;
        // Comparing pointers passes over writes that a later one replaced, so each monitor is
        // checked and indexed once, with the values it has now.
        if (e->kind != Entry::Kind::Write || s.m_latest.value(e->record->udid) != e)
            continue;
        const commissioning::Record &r = *e->record;
        for (const commissioning::Clash &c : s.m_index.clashes(r.udid, r.replaces, r.project, r.site)) {
            // A unit that replaced this one is no conflict with it.
            const Entry *other = s.m_latest.value(c.udid);
            // Passing r.replaces above covers this unit replacing the other. This covers the
            // reverse, when the replaced unit's latest write is the later of the two.
            if (!other || other->record->replaces == r.udid)
                continue;
            using K = commissioning::Clash::Kind;
            const Conflict::Kind kind = c.kind == K::Modbus   ? Conflict::Kind::Modbus
                                        : c.kind == K::Bacnet ? Conflict::Kind::Bacnet
                                                              : Conflict::Kind::Ip;
            s.conflicts.push_back({kind, QString(), 0, c.value, sideOf(*other), sideOf(*e)});
        }
        // Put in after its own check, so a pair is told once, with the earlier write as the first
        // side.
        s.m_index.put(r);
    }
    // The rows were walked in hash order, which may differ between runs; sorting removes that.
    // Being stable, it leaves conflicts with equal keys in the order of time they were found in.
    std::stable_sort(s.conflicts.begin(), s.conflicts.end(), [](const Conflict &a, const Conflict &b) {
        return std::tie(a.kind, a.plan, a.row, a.value) < std::tie(b.kind, b.plan, b.row, b.value);
    });
    return s;
}

// The first extra column headed "technician" decides, whatever its case or surrounding spaces. No
// such column, or no cell in it for this row, gives an empty name.
QString technicianOf(const plans::Plan &plan, const plans::Row &row)
{
    for (qsizetype c = 0; c < plan.extraColumns.size(); ++c) {
        if (plan.extraColumns[c].trimmed().compare(QLatin1String("technician"), Qt::CaseInsensitive) == 0)
            return row.extra.value(c).trimmed();
    }
    return {};
}

int withTeamWrites(plans::Plan &plan, const Snapshot &snapshot, const QString &computer,
                   const QHash<QString, commissioning::Record> *whole)
{
    // The snapshot's rows are found by this name, so it has to be the one the entries carry as
    // their plan.
    const QString key = plans::sharedPlanFileName(plan);
    int marked = 0;
    for (plans::Row &r : plan.rows) {
        const RowSite *team = r.status == plans::Status::Written ? nullptr : snapshot.row(key, r.row);
        // A row already written in this plan is never overwritten, and this computer's own entry
        // in the folder does not mark a row.
        if (!team || !team->written || team->written->computer == computer)
            continue;
        const commissioning::Record &w = *team->written->record;
        r.status = plans::Status::Written;
        // A row that failed here but was written elsewhere would otherwise keep its old reason
        // beside the new status.
        r.failure.clear();
        r.written = plans::Written{w.writtenAt, w.udid, w.model, w.sn, w.firmware, w.wifiMac.value_or(QString()),
                                   w.ethernetMac.value_or(QString()), w.name, w.project, w.site};
        // readFolder reads records without all of their fields, so these four are taken from
        // `whole` when it holds the monitor. Without `whole` the iterator is a blank one, and the
        // condition stops before comparing it.
        if (const auto it = whole ? whole->constFind(w.udid) : QHash<QString, commissioning::Record>::const_iterator();
            whole && it != whole->constEnd()) {
            r.written->model = it->model;
            r.written->firmware = it->firmware;
            r.written->wifiMac = it->wifiMac.value_or(QString());
            r.written->ethernetMac = it->ethernetMac.value_or(QString());
        }
        ++marked;
    }
    return marked;
}

namespace {

QString nameOf(const Entry &e)
{
    return e.computerName.isEmpty() ? e.computer : e.computerName;
}

// heldBy, with the plan's name in the folder already made.
QString holderOf(const QString &key, const plans::Plan &plan, const plans::Row &r, const Snapshot &snapshot,
                 const QString &computer, const QString &computerName)
{
    // The order decides who is named: another computer's write first, then the first claim, then
    // the plan's technician column.
    if (const RowSite *team = snapshot.row(key, r.row)) {
        if (r.status != plans::Status::Written && team->written && team->written->computer != computer)
            return nameOf(*team->written);
        // Having claimed the row too is enough, even as the second: with claims by A and then B, B
        // is not told that A holds it.
        const bool mine = std::any_of(team->claims.begin(), team->claims.end(),
                                      [&](const Entry *c) { return c->computer == computer; });
        if (!team->claims.empty() && !mine)
            return nameOf(*team->claims.front());
    }
    const QString technician = technicianOf(plan, r);
    // An empty cell leaves the row free, and the name is compared with this computer's name
    // without regard to case.
    if (!technician.isEmpty() && technician.compare(computerName, Qt::CaseInsensitive) != 0)
        return technician;
    return {};
}

} // namespace

QString heldBy(const plans::Plan &plan, const plans::Row &row, const Snapshot &snapshot, const QString &computer,
               const QString &computerName)
{
    return holderOf(plans::sharedPlanFileName(plan), plan, row, snapshot, computer, computerName);
}

int keepOwnRows(plans::Plan &plan, const Snapshot &snapshot, const QString &computer, const QString &computerName)
{
    // The rows written elsewhere are written here now: what else the team holds is set aside.
    int aside = withTeamWrites(plan, snapshot, computer);
    const QString key = plans::sharedPlanFileName(plan);
    for (plans::Row &r : plan.rows) {
        // Rows the team wrote were counted and marked Written by the call above, so skipping them
        // here keeps a row from being counted twice.
        if (r.status == plans::Status::Written || r.status == plans::Status::Skipped)
            continue;
        if (!holderOf(key, plan, r, snapshot, computer, computerName).isEmpty()) {
            r.status = plans::Status::Skipped;
            ++aside;
        }
    }
    return aside;
}

// The plan is taken by value because keepOwnRows changes the statuses. With 10 rows pending or
// failed, 3 of them written and 2 claimed by others, it returns 5 and sets *team to 5.
int rowsLeft(plans::Plan plan, const Snapshot *snapshot, const QString &computer, const QString &computerName,
             int *team)
{
    // Captures the plan by reference, so the second call counts the statuses as keepOwnRows left
    // them.
    const auto left = [&plan] {
        return int(std::count_if(plan.rows.begin(), plan.rows.end(), [](const plans::Row &r) {
            return r.status == plans::Status::Pending || r.status == plans::Status::Failed;
        }));
    };
    const int own = left();
    int shared = own;
    if (snapshot) {
        keepOwnRows(plan, *snapshot, computer, computerName);
        shared = left();
    }
    if (team)
        *team = own - shared;
    return shared;
}

namespace {

// The computers' files of `folder`: path and computer, by file name.
std::vector<std::pair<QString, QString>> computerFiles(const QString &folder)
{
    // Sorted by name, which starts with the id, so the files come in order of computer. A matching
    // extension is not enough: names without a valid id are dropped.
    const QDir dir(folder);
    std::vector<std::pair<QString, QString>> out;
    for (const QString &name :
         dir.entryList({QStringLiteral("*") + QLatin1String(kFileExtension)}, QDir::Files, QDir::Name)) {
        if (const auto computer = computerOfFile(name))
            out.emplace_back(dir.filePath(name), *computer);
    }
    return out;
}

} // namespace

QHash<QString, commissioning::Record> teamWrites(const QString &folder, const QString &computer,
                                                const std::function<bool()> &cancelled)
{
    QHash<QString, commissioning::Record> out;
    QHash<QString, QString> by; // the computer of each monitor's write kept
    for (const auto &[path, other] : computerFiles(folder)) {
        if (other == computer)
            continue;
        // Stopping keeps what was gathered so far, so the caller has to ask `cancelled` itself to
        // know whether the result is complete.
        if (cancelled && cancelled())
            break;
        // Read in full, unlike in readFolder, because these records supply the fields the snapshot
        // leaves out. One file is held at a time.
        FileRead file = readFile(path, other, true);
        for (Entry &e : file.entries) {
            if (e.kind != Entry::Kind::Write)
                continue;
            commissioning::Record &r = *e.record;
            // The latest write stands; at the same instant, the one of the greater id, as in
            // the union.
            const auto it = out.constFind(r.udid);
            if (it != out.constEnd()) {
                const qint64 kept = it->writtenAt.toMSecsSinceEpoch();
                const qint64 now = r.writtenAt.toMSecsSinceEpoch();
                // Within one file neither id is smaller, so of two writes at the same instant the
                // one further down the file wins.
                if (now < kept || (now == kept && other < by.value(r.udid)))
                    continue;
            }
            // The configuration text is dropped before the record is kept, so the result does not
            // hold one for each monitor of the site.
            r.config.clear();
            by.insert(r.udid, other);
            out.insert(r.udid, std::move(r));
        }
    }
    return out;
}

// Parses only files that changed since `previous` and shares the earlier reads of the rest. When
// cancelled it still returns a snapshot, of the files reached until then.
Snapshot readFolder(const QString &folder, const std::function<bool()> &cancelled, const Snapshot *previous)
{
    const std::vector<std::pair<QString, QString>> wanted = computerFiles(folder);
    std::vector<std::shared_ptr<const FileRead>> files;
    for (const auto &[path, computer] : wanted) {
        if (cancelled && cancelled())
            break;
        std::shared_ptr<const FileRead> same;
        if (previous) {
            const QFileInfo now(path);
            for (const auto &f : previous->files) {
                // A file whose earlier read had a problem is read again each time, since its size
                // and time say nothing about whether it can be read now.
                if (f->path == path && f->problem.isEmpty() && f->size == now.size() &&
                    f->modifiedMs == now.lastModified().toMSecsSinceEpoch())
                    same = f;
            }
        }
        files.push_back(same ? same : std::make_shared<const FileRead>(readFile(path, computer, false)));
    }
    return Snapshot::of(std::move(files));
}

OwnFile::OwnFile(const QString &folder, const QString &computer, const QString &computerName)
    : m_folder(folder), m_computer(computer), m_computerName(computerName)
{
    // The id becomes the file's name, so it is checked before any path is made from it.
    if (!isInstallationId(computer))
        fail(QStringLiteral("\"%1\" is not an installation id").arg(computer));
    if (!QFileInfo(folder).isDir())
        fail(QStringLiteral("The site folder %1 is not there").arg(folder));
    const QString path = QDir(folder).filePath(fileNameOf(computer));
    const FileRead read = readFile(path, computer);
    // Refused before the file is opened for writing, so its contents stay untouched.
    if (read.unreadable > 0)
        fail(QStringLiteral("%1 holds entries that are not this computer's: it is left as it is").arg(path));
    m_file = std::make_unique<QFile>(path);
    // A computer's first use finds no file: the read gave no entries and 0 whole bytes, and
    // opening for reading and writing creates it. Unbuffered, so that written bytes reach the
    // system before syncData is called.
    if (!m_file->open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        fail(QStringLiteral("Cannot open %1: %2").arg(path, m_file->errorString()));
    m_end = read.wholeBytes;
    m_count = read.entries.size();
    // readFile stops at the first frame that is not whole, so a torn end left in place would hide
    // every entry appended after it. With 130 bytes of which 100 are whole, 30 are cut.
    if (m_file->size() != m_end) {
        printLine(QStringLiteral("Site file %1: the end of a write that did not finish is cut off").arg(path));
        if (!m_file->resize(m_end))
            fail(QStringLiteral("Cannot repair %1: %2").arg(path, m_file->errorString()));
    }
}

OwnFile::~OwnFile() = default;

QString OwnFile::path() const
{
    return m_file->fileName();
}

void OwnFile::append(Entry entry)
{
    std::vector<Entry> one;
    one.push_back(std::move(entry));
    append(std::move(one));
}

void OwnFile::append(std::vector<Entry> entries)
{
    // All frames are built before the file is touched: an entry that is refused leaves the file as
    // it was, and the batch goes out in one write.
    QByteArray frames;
    size_t count = m_count;
    for (Entry &entry : entries) {
        // Set whatever the caller gave, because readFile rejects an entry whose computer is not
        // the file's. A name given by the caller is kept.
        entry.computer = m_computer;
        if (entry.computerName.isEmpty())
            entry.computerName = m_computerName;
        if (entry.kind == Entry::Kind::Write && !entry.record)
            fail(QStringLiteral("A site write needs its record"));
        BoxWriter writer(adapters());
        writer.writeValue(BoxRecord{EntryAdapter::kTypeId, entry});
        // Keys only number the entries: every frame is new, so the file never holds a dead one.
        frames += boxframe::build(uint32_t(++count), writer.bytes());
    }
    if (frames.isEmpty())
        return;
    // Done before each write, since the open handle may belong to a file that no longer carries
    // this name, and the entries would then never be seen in the folder.
    reattach();
    std::optional<QString> error;
    if (!m_file->seek(m_end))
        error = m_file->errorString();
    else
        error = boxfiles::writeAll(*m_file, frames.constData(), frames.size());
    // The data is put on the disk before m_end moves, so an entry counts as written only once that
    // has succeeded.
    if (!error && !boxfiles::syncData(*m_file))
        error = QStringLiteral("it could not be put on the disk: ") + boxfiles::systemError();
    if (error) {
        // Cuts off whatever part was written. m_end and m_count have not moved, so the next append
        // begins at the same place with the same key.
        m_file->resize(m_end);
        throw Failure(Failure::Kind::Record, QStringLiteral("Cannot write to %1: %2").arg(path(), *error), *error);
    }
    m_end += frames.size();
    m_count = count;
}

// Makes sure m_file is the file that carries this computer's name in the folder, and puts the
// entries back when it was removed or replaced by an older copy. On any failure the old handle is
// kept, so a later append can try again.
void OwnFile::reattach()
{
    const QString path = QDir(m_folder).filePath(fileNameOf(m_computer));
    if (!QFileInfo(m_folder).isDir())
        fail(QStringLiteral("The site folder %1 cannot be reached").arg(m_folder));
    if (boxfiles::namesOpenFile(*m_file, path))
        return;
    // The file open here still holds every entry of this computer.
    QByteArray ours;
    // Only the bytes up to m_end are taken, and a short read stops here, before anything in the
    // folder is replaced.
    if (!m_file->seek(0) || (ours = m_file->read(m_end)).size() != m_end)
        fail(QStringLiteral("Cannot read %1 again: %2").arg(path, m_file->errorString()));
    if (QFileInfo::exists(path)) {
        // Another file took its place. An older copy of this one (a backup put back, a
        // synchroniser's older version) gets the rest again; anything else is left alone.
        const FileRead there = readFile(path, m_computer, false);
        QFile other(path);
        // Older means that its whole frames are exactly the beginning of ours: 200 whole bytes
        // equal to our first 200 of 300 pass, and so does an empty file. A file with more whole
        // bytes than ours cannot match and is refused.
        const bool older = there.problem.isEmpty() && there.unreadable == 0 && other.open(QIODevice::ReadOnly) &&
                           ours.startsWith(other.read(there.wholeBytes));
        if (!older)
            fail(QStringLiteral("%1 was replaced by a file that is not this computer's: it is left as it is").arg(path));
        printLine(QStringLiteral("Site file %1 was replaced by an older copy: its later entries are put back").arg(path));
    } else {
        printLine(QStringLiteral("Site file %1 went from the folder: it is put back").arg(path));
    }
    writeWhole(path, ours);
    // Writing put a new file under the name, so the old handle no longer leads to it. The new one
    // is held apart until it is open and has the expected size, which m_end relies on.
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadWrite | QIODevice::Unbuffered) || file->size() != m_end)
        fail(QStringLiteral("Cannot open %1: %2").arg(path, file->errorString()));
    m_file = std::move(file);
}

void writeWhole(const QString &path, const QByteArray &contents)
{
    // QSaveFile writes beside the target and takes its name on commit, so a failure before that
    // leaves the earlier file whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        fail(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    // commit is reached only when all bytes were accepted; otherwise the unfinished file is
    // discarded with the object.
    if (file.write(contents) != contents.size() || !file.commit())
        fail(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}

} // namespace site
