#pragma once

#include "commissioning.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// A site folder: a folder that a file synchroniser (or a network share) carries between the
// computers of a team commissioning one building. Each computer keeps its part of the
// commissioning record in its own file there, named by its installation id, and only ever
// appends to it; every computer reads every file. A file is a run of the store's frames
// (length, key, value, checksum), so a file that has arrived only in part reads up to its
// last whole frame, and the rest is read once it has arrived. Nothing here ever writes to a
// file of another computer.
namespace plans {
struct Plan;
struct Row;
} // namespace plans

namespace site {

// "<installation id>.brvsite": one computer's file.
inline constexpr const char *kFileExtension = ".brvsite";
// The plan written to the folder for the team: "<plan name>.plan.csv".
inline constexpr const char *kPlanExtension = ".plan.csv";

// An installation id: 32 lower-case hex digits, made once per installation.
QString newInstallationId();
bool isInstallationId(const QString &text);
// The computer whose file this is (by its name); none for any other file of the folder.
std::optional<QString> computerOfFile(const QString &fileName);
QString fileNameOf(const QString &computer);

// One entry of a computer's file: a write (with its commissioning record), or a claim of a
// plan row made before going offline, so that two technicians do not take the same row.
struct Entry {
    enum class Kind { Write = 1, Claim = 2 };
    Kind kind = Kind::Write;
    QString computer;     // the installation id of the computer that made it
    QString computerName; // how that computer was named then (its host name)
    QDateTime at;
    QString plan;    // the plan's name, as the team shares it; "" for a write without a plan
    int64_t row = 0; // the plan's row number (as the file numbers it); 0 for none
    std::optional<commissioning::Record> record; // a write's
    bool operator==(const Entry &) const = default;
};

// Serialiser of Entry, record type 12 (type byte 44); a write's record is nested as the
// commissioning record's own type.
class EntryAdapter : public ::RecordAdapter
{
public:
    static constexpr int kTypeId = 12;
    int typeId() const override { return kTypeId; }
    void write(BoxWriter &out, const std::any &value) const override;
    std::any read(BoxReader &in) const override;
};

// What one computer's file held when it was read. The file itself is never changed.
struct FileRead {
    QString computer;
    QString path;
    std::vector<Entry> entries; // in file order
    qint64 size = 0;            // the file's size when it was read
    qint64 modifiedMs = 0;      // and its time of change
    qint64 wholeBytes = 0;      // the whole frames: what follows is still arriving, or damaged
    int unreadable = 0;         // whole frames whose entry did not read, or named another computer
    QString problem;            // why the file could not be opened; "" when it was
};
// `withConfig` false leaves the records' configuration texts out (the union's read).
FileRead readFile(const QString &path, const QString &computer, bool withConfig = true);

// Two computers' work that cannot both stand: never resolved here, only shown.
struct Conflict {
    enum class Kind {
        Row,    // one plan row written to two monitors
        Claim,  // one plan row claimed by two computers
        Modbus, // two monitors with one Modbus address in one project
        Bacnet, // two monitors with one BACnet instance in one project
        Ip,     // two monitors with one static address
        // One plan row claimed by one computer (first) and written by another (second) that
        // did not claim it; the claimant's own write of the row makes it a Row conflict instead.
        ClaimWritten,
    };
    Kind kind = Kind::Row;
    QString plan;
    int64_t row = 0;
    QString value; // the value both have; "" for a row
    struct Side {
        QString udid; // "" for a claim
        QString name; // the monitor's name; "" for a claim
        QString computer;
        QString computerName;
        bool operator==(const Side &) const = default;
    };
    Side first;
    Side second;
    bool operator==(const Conflict &) const = default;
};

// What the team has done with one plan row, from every computer's file (entries of the
// snapshot's files).
struct RowSite {
    // The latest write made from the row, by any computer; none when there is none.
    const Entry *written = nullptr;
    // The claims of the row, one per computer, the earliest first.
    std::vector<const Entry *> claims;
    // Every write made from the row, the earliest first.
    std::vector<const Entry *> writes;
};

// Every computer's file of a folder, read together: the site index is their union.
class Snapshot
{
public:
    // Its look-ups point into its files: it moves, and is never copied.
    Snapshot() = default;
    Snapshot(Snapshot &&) = default;
    Snapshot &operator=(Snapshot &&) = default;
    Snapshot(const Snapshot &) = delete;
    Snapshot &operator=(const Snapshot &) = delete;

    std::vector<std::shared_ptr<const FileRead>> files; // by computer id; shared with the next read
    std::vector<Conflict> conflicts;

    // The values of `values` that monitors other than `udid` and `ignored` already have, by
    // any computer's record; each clash names the computer (its name) that wrote it.
    std::vector<commissioning::Clash> clashes(const QString &udid, const QString &ignored, const QString &project,
                                              const commissioning::SiteValues &values) const;
    const RowSite *row(const QString &plan, int64_t row) const;
    // How many monitors the union holds.
    size_t monitors() const { return m_latest.size(); }
    // A monitor's latest write, by any computer; none when no computer wrote it.
    const Entry *latest(const QString &udid) const { return m_latest.value(udid); }
    // Every write's record, the latest of each monitor, by monitor id, without its
    // configuration's text.
    std::vector<commissioning::Record> records() const;
    // The name a computer goes by in its latest entry; its id when it has none.
    QString computerName(const QString &computer) const;

    // Builds the union of `files`.
    static Snapshot of(std::vector<std::shared_ptr<const FileRead>> files);

private:
    QHash<QString, const Entry *> m_latest; // each monitor's latest write, by udid
    commissioning::Index m_index;
    QHash<QString, RowSite> m_rows; // plan + "\n" + row
    QHash<QString, QString> m_computerNames;
};

// The technician a plan row is assigned to by the plan's `technician` column; "" for none.
QString technicianOf(const plans::Plan &plan, const plans::Row &row);

// Who of the team holds a plan row that this computer has not written: the computer that
// wrote it (its name), else the first computer that took it when this one did not, else the
// technician the plan assigns it to when that is not this computer's name. "" when the row
// is this computer's to take.
QString heldBy(const plans::Plan &plan, const plans::Row &row, const Snapshot &snapshot, const QString &computer,
               const QString &computerName);

// The plan with the team's writes: a row written on another computer (and not here) counts
// as written, to that monitor, as the site's as-built must show it. `plan` is a copy, never
// stored. Returns how many rows it marked.
// `whole` (teamWrites()) gives the model, the firmware and the hardware addresses that the
// union's read leaves out, for what is handed over (the as-built).
int withTeamWrites(plans::Plan &plan, const Snapshot &snapshot, const QString &computer,
                   const QHash<QString, commissioning::Record> *whole = nullptr);

// The plan as this computer may take its rows in a shared site: a row written on another
// computer counts as written (to that monitor); a row another computer took, or that the
// plan assigns to another technician, is set aside as skipped. `plan` is a copy for the
// match, never stored. Returns how many rows were set aside.
int keepOwnRows(plans::Plan &plan, const Snapshot &snapshot, const QString &computer, const QString &computerName);

// How many rows of `plan` are left to write: neither written nor skipped. In a shared site
// (`snapshot` given), as this computer may still take them, by keepOwnRows's view of the
// team: a row written, taken or assigned elsewhere is not left. `team`, when given, gets how
// many of the plan's rows would be left but for the team.
int rowsLeft(plans::Plan plan, const Snapshot *snapshot, const QString &computer, const QString &computerName,
             int *team = nullptr);

// Each monitor's latest write made on the computers of `folder` other than `computer`, by
// udid, read from their files whole (the union's read leaves out the model, the firmware
// and the hardware addresses), without the configurations' texts. For the commissioning
// report; `cancelled` is looked at between files.
QHash<QString, commissioning::Record> teamWrites(const QString &folder, const QString &computer,
                                                const std::function<bool()> &cancelled = {});

// Reads every computer's file of `folder` (other files are left alone), without the
// configurations' texts. A file of `previous` whose size and time are still the same is
// taken from it rather than read again. `cancelled` is looked at between files.
Snapshot readFolder(const QString &folder, const std::function<bool()> &cancelled = {},
                    const Snapshot *previous = nullptr);

// This computer's own file in the site folder, appended to and never rewritten. Opening it
// refuses a file that holds another computer's entries (a copied data directory, a renamed
// file), rather than mix two computers' work under one id; a tail left by a write that did
// not end is cut off, which only the file's owner may do.
class OwnFile
{
public:
    // Throws Failure when the folder or the file cannot be opened, or the file is not this
    // computer's.
    OwnFile(const QString &folder, const QString &computer, const QString &computerName);
    ~OwnFile();
    OwnFile(const OwnFile &) = delete;
    OwnFile &operator=(const OwnFile &) = delete;

    const QString &computer() const { return m_computer; }
    QString path() const;
    // The name the next entries go by.
    void setComputerName(const QString &name) { m_computerName = name; }
    // Appends a write or a claim, on the disk before it returns; the entry's computer is
    // this one's. Throws Failure, leaving the file as it was, when it cannot be written
    // (the folder cannot be reached, the disk refuses). A file that went from the folder
    // (deleted here, or by a synchroniser carrying a deletion made elsewhere) is put back
    // first with every entry it held, as is one an older copy of it replaced.
    void append(Entry entry);
    // Appends several entries with one write and one sync: all of them or none.
    void append(std::vector<Entry> entries);
    size_t entries() const { return m_count; }

private:
    // Makes sure that the file in the folder is the one written to, and holds all of it.
    void reattach();
    QString m_folder;
    QString m_computer;
    QString m_computerName;
    std::unique_ptr<QFile> m_file;
    qint64 m_end = 0;
    size_t m_count = 0;
};

// Writes `contents` to `path` as a whole: a new file renamed over the old one, so that a
// synchroniser never carries half of it. Throws Failure when it cannot.
void writeWhole(const QString &path, const QByteArray &contents);

} // namespace site
