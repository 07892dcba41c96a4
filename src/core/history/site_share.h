#pragma once

#include "site_folder.h"

#include <QFileSystemWatcher>
#include <QObject>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>

// A site shared through a folder, as the running tool sees it: this computer's own file to
// append to, and the union of every computer's file, read again off the window's thread
// whenever a file of the folder changes (the synchroniser delivered it). The folder is
// watched, with a short pause so that a burst of changes is read once, and looked at on a
// timer as well, for the file systems whose changes are not told.
namespace site {

class Share : public QObject
{
    Q_OBJECT

public:
    // `computerId` gives this installation's id, asked for the first time a folder is shared
    // (an installation that never shares never makes one).
    Share(std::function<QString()> computerId, QString computerName, QObject *parent = nullptr);
    ~Share() override; // waits for a read under way

    // "" until a folder has been shared.
    const QString &computer() const { return m_computer; }
    const QString &computerName() const { return m_computerName; }
    const QString &folder() const { return m_folder; }
    // The folder last asked for, shared or not (one that could not be opened stays here).
    const QString &wanted() const { return m_wanted; }
    bool sharing() const { return m_own != nullptr; }
    // Shares the site through `folder`, or stops sharing for "". Throws Failure, leaving
    // the share as it was, when this computer's file cannot be kept there.
    void setFolder(const QString &folder);
    // Shares the site through `folder`, shared before: when it cannot be reached now (a
    // network share not mounted yet, a removable disk), it is tried again on the timer's
    // period until it can, or until another folder is set. Returns why it is not shared
    // yet; "" when it is.
    QString resumeFolder(const QString &folder);
    // Why the folder wanted is not shared (it cannot be reached, or holds a file that is not
    // this computer's); "" when it is, and when none is wanted.
    const QString &problem() const { return m_problem; }
    // The folder wanted is not there at all (a share not mounted, a disk not plugged in).
    bool folderMissing() const { return m_missing; }
    // The name this computer's next entries go by.
    void setComputerName(const QString &name);
    // Where the entries wait, on this computer, while the folder wanted cannot be reached
    // (a folder of the store's); none by default, and appends are refused then.
    void setOutbox(const QString &directory) { m_outbox = directory; }
    // How many entries wait for the folder wanted.
    size_t waiting() const;
    // The last union read; an empty one before the first read, and while sharing nothing.
    std::shared_ptr<const Snapshot> snapshot() const { return m_snapshot; }
    // The folder shared has been read at least once: snapshot() is the team's work, not the
    // empty union of before the first read.
    bool hasRead() const { return m_hasRead; }
    // Appends to this computer's file; throws Failure when it is not written (or when no
    // site is shared). While the folder wanted cannot be reached, the entries go to the
    // outbox, on the disk, and from there to the folder as soon as it is shared again, in
    // this run of the tool or a later one. The union is read again.
    void append(Entry entry);
    void append(std::vector<Entry> entries); // one write and one sync for all
    // Reads the folder again (after the pause), as a change told by the system does.
    void changedOnDisk();
    // The pause after a change and the period of the check by timer, in milliseconds.
    void setTiming(int pauseMs, int periodMs);
    // How many reads have ended (tests).
    int reads() const { return m_reads; }

Q_SIGNALS:
    // A new union was read.
    void changed();
    // Sharing started, stopped or moved, or the folder wanted could not be reached.
    void folderChanged();

private:
    void startRead();
    // The outbox of the folder wanted: one per folder, so that the entries meant for a site
    // never go to another.
    QString outboxOf(const QString &folder) const;
    // Moves what waits in the outbox of the folder now shared to this computer's file.
    void deliverOutbox();
    void watchFiles();
    // The folder's files, their sizes and times: a read is needed only when they changed.
    static QString signatureOf(const QString &folder);

    std::function<QString()> m_computerId;
    QString m_computer;
    QString m_computerName;
    QString m_folder;
    QString m_wanted;
    std::unique_ptr<OwnFile> m_own;
    std::shared_ptr<const Snapshot> m_snapshot;
    QFileSystemWatcher m_watcher;
    QTimer m_pause;
    QTimer m_period;
    QTimer m_retry; // tries the folder wanted again while it cannot be reached
    QString m_problem;
    bool m_missing = false;
    QString m_outbox;
    QThreadPool m_pool;
    std::shared_ptr<std::atomic_bool> m_stop = std::make_shared<std::atomic_bool>(false);
    bool m_reading = false;
    bool m_again = false;
    bool m_force = false;
    bool m_hasRead = false;
    QString m_signature;
    uint64_t m_generation = 0;
    int m_reads = 0;
};

} // namespace site
