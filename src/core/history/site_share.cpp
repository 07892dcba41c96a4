/*
 * Keeps this computer's own file in the shared folder and a snapshot of the union of the files
 * there. Changes told by the watcher start m_pause, whose end forces a read, while m_period reads
 * only when the folder's signature differs. startRead() runs one job at a time on the pool and
 * hands its result back to the object's thread, where the members are changed. m_generation makes
 * a result from an earlier folder count for nothing. While the wanted folder cannot be opened,
 * m_retry tries again and append() can write to an outbox, which setFolder() delivers on success.
 */
#include "site_share.h"

#include "util/failure.h"
#include "util/stdout_line.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace site {

Share::Share(std::function<QString()> computerId, QString computerName, QObject *parent)
    : QObject(parent), m_computerId(std::move(computerId)), m_computerName(std::move(computerName)),
      m_snapshot(std::make_shared<Snapshot>())
{
    // With one thread, jobs run in the order they were started and never side by side.
    m_pool.setMaxThreadCount(1);
    m_pause.setSingleShot(true);
    m_pause.setInterval(300);
    m_period.setInterval(10000);
    m_retry.setInterval(10000);
    connect(&m_pause, &QTimer::timeout, this, [this] {
        // A change that was told is read even when names, sizes and times look the same.
        m_force = true;
        startRead();
    });
    connect(&m_period, &QTimer::timeout, this, &Share::startRead);
    connect(&m_retry, &QTimer::timeout, this, [this] {
        if (!m_own && !m_wanted.isEmpty())
            resumeFolder(m_wanted);
        else
            m_retry.stop();
    });
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &Share::changedOnDisk);
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, &Share::changedOnDisk);
}

Share::~Share()
{
    // The flag lets a read under way end early. The wait is needed because the job still uses this
    // object to post its result.
    m_stop->store(true);
    m_pool.waitForDone();
}

void Share::setTiming(int pauseMs, int periodMs)
{
    m_pause.setInterval(pauseMs);
    m_period.setInterval(periodMs);
    m_retry.setInterval(periodMs);
}

void Share::setComputerName(const QString &name)
{
    m_computerName = name;
    if (m_own)
        m_own->setComputerName(name);
}

QString Share::resumeFolder(const QString &folder)
{
    // Kept because setFolder() clears m_problem before it throws.
    const QString before = m_problem;
    try {
        setFolder(folder);
    } catch (const std::exception &e) {
        // Only a folder that setFolder() has noted as wanted, with nothing shared, is worth
        // retrying. When another folder is still shared, the failure goes to the caller and that
        // share runs on.
        if (!m_own && m_wanted == folder && !folder.isEmpty()) {
            m_problem = QString::fromUtf8(e.what());
            m_missing = !QFileInfo(folder).isDir();
            if (!m_retry.isActive())
                m_retry.start();
            // Each failed retry comes through here, so the signal is sent only when the reason is
            // a new one.
            if (m_problem != before)
                Q_EMIT folderChanged();
            return m_problem;
        }
        throw;
    }
    return {};
}

void Share::setFolder(const QString &folder)
{
    // Nothing to reopen. Asking for "" while nothing is shared also lands here, and gives up a
    // folder that was still being retried.
    if (folder == m_folder && (folder.isEmpty() || m_own)) {
        const bool told = !m_problem.isEmpty();
        m_wanted = folder;
        m_problem.clear();
        m_retry.stop();
        if (told)
            Q_EMIT folderChanged();
        return;
    }
    // The new file is opened before the current share is touched, so a failure leaves the old
    // file, watches and snapshot in use.
    std::unique_ptr<OwnFile> own;
    if (!folder.isEmpty()) {
        if (m_computer.isEmpty())
            m_computer = m_computerId();
        try {
            own = std::make_unique<OwnFile>(folder, m_computer, m_computerName);
        } catch (...) {
            if (!m_own)
                m_wanted = folder; // shown again to the user, who may share it once it is there
            m_retry.stop();
            m_problem.clear();
            throw;
        }
    }
    m_wanted = folder;
    m_problem.clear();
    m_retry.stop();
    // The check for an empty list avoids the warning that QFileSystemWatcher prints when given no
    // paths.
    if (!m_watcher.files().isEmpty())
        m_watcher.removePaths(m_watcher.files());
    if (!m_watcher.directories().isEmpty())
        m_watcher.removePaths(m_watcher.directories());
    m_own = std::move(own);
    m_folder = folder;
    m_signature.clear();
    ++m_generation; // a read of the folder before is dropped
    m_snapshot = std::make_shared<Snapshot>();
    m_hasRead = false;
    if (m_own) {
        // Delivered before the first read is started, so that this read can find the waiting
        // entries in the folder.
        deliverOutbox();
        m_watcher.addPath(m_folder);
        m_period.start();
        // A folder with no matching files has the signature "", equal to the one just cleared;
        // unforced, it would never count as read.
        m_force = true;
        startRead();
    } else {
        m_period.stop();
        m_pause.stop();
    }
    Q_EMIT folderChanged();
    Q_EMIT changed();
}

void Share::append(Entry entry)
{
    std::vector<Entry> one;
    one.push_back(std::move(entry));
    append(std::move(one));
}

void Share::append(std::vector<Entry> entries)
{
    // m_problem is set only by resumeFolder(), so entries wait only for a folder that is being
    // retried. Without an outbox the problem is thrown below.
    if (!m_own && !m_problem.isEmpty() && !m_outbox.isEmpty()) {
        const QString outbox = outboxOf(m_wanted);
        if (!QDir().mkpath(outbox))
            throw Failure(Failure::Kind::Record, QStringLiteral("Cannot create %1").arg(outbox));
        OwnFile(outbox, m_computer, m_computerName).append(std::move(entries));
        Q_EMIT folderChanged(); // what waits is told
        return;
    }
    if (!m_own)
        throw Failure(Failure::Kind::Record,
                      m_problem.isEmpty() ? QStringLiteral("No site folder is shared") : m_problem);
    m_own->append(std::move(entries));
    changedOnDisk();
}

QString Share::outboxOf(const QString &folder) const
{
    // The directory name is the first 16 hex digits of the hash of the cleaned path, so "/site/a/"
    // and "/site/a" share one outbox.
    const QByteArray hash = QCryptographicHash::hash(QDir::cleanPath(folder).toUtf8(), QCryptographicHash::Sha256);
    return QDir(m_outbox).filePath(QString::fromLatin1(hash.toHex().left(16)));
}

// Reads the file at each call instead of keeping a count, so entries left by an earlier run are
// counted too.
size_t Share::waiting() const
{
    if (m_outbox.isEmpty() || m_wanted.isEmpty() || m_computer.isEmpty())
        return 0;
    const QString path = QDir(outboxOf(m_wanted)).filePath(fileNameOf(m_computer));
    return QFileInfo::exists(path) ? readFile(path, m_computer, false).entries.size() : 0;
}

// A failure is printed and not thrown, so sharing starts all the same. The file then stays until
// setFolder() next opens this folder.
void Share::deliverOutbox()
{
    if (m_outbox.isEmpty() || !m_own)
        return;
    const QString folder = outboxOf(m_folder);
    const QString path = QDir(folder).filePath(fileNameOf(m_computer));
    if (!QFileInfo::exists(path))
        return;
    FileRead read = readFile(path, m_computer, true);
    try {
        if (!read.problem.isEmpty())
            throw Failure(Failure::Kind::Record, read.problem);
        if (!read.entries.empty())
            m_own->append(std::move(read.entries));
    } catch (const std::exception &e) {
        printLine(QStringLiteral("The writes waiting for the site folder stay in %1: %2")
                      .arg(path, QString::fromUtf8(e.what())));
        return;
    }
    // Gone once in the folder; should the tool stop in between, they are there twice, which
    // reads as one write each.
    QFile::remove(path);
    // rmdir() removes only an empty directory, so anything else in it is kept.
    QDir().rmdir(folder);
}

void Share::changedOnDisk()
{
    if (m_own)
        m_pause.start();
}

// One line per file, sorted by name, so an unchanged folder gives the same text each time.
QString Share::signatureOf(const QString &folder)
{
    QString out;
    const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*") + QLatin1String(kFileExtension)},
                                                         QDir::Files, QDir::Name);
    for (const QFileInfo &f : files)
        out += f.fileName() + u' ' + QString::number(f.size()) + u' ' +
               QString::number(f.lastModified().toMSecsSinceEpoch()) + u'\n';
    return out;
}

void Share::startRead()
{
    if (!m_own)
        return;
    if (m_reading) {
        // The request is not lost: the end of the running read starts another. m_force is left set
        // for it, as it is taken only below.
        m_again = true;
        return;
    }
    m_reading = true;
    const bool force = std::exchange(m_force, false);
    const QString folder = m_folder;
    const QString previous = m_signature;
    const uint64_t generation = m_generation;
    const auto stop = m_stop;
    // The files that did not change are taken from the last read.
    m_pool.start([this, folder, previous, generation, stop, force, last = m_snapshot] {
        // Taken before the files are read: a change during the read then differs from this
        // signature and is seen at the next check.
        const QString signature = signatureOf(folder);
        std::shared_ptr<const Snapshot> read;
        // When nothing changed, read stays null, and the result below only counts the check and
        // leaves the snapshot alone.
        if (force || signature != previous)
            read = std::make_shared<const Snapshot>(readFolder(folder, [stop] { return stop->load(); }, last.get()));
        if (stop->load())
            return;
        // Back on the window's thread; dropped there when the share has moved meanwhile.
        QMetaObject::invokeMethod(
            this,
            [this, read, signature, generation] {
                m_reading = false;
                ++m_reads;
                if (generation == m_generation && read) {
                    m_signature = signature;
                    m_hasRead = true;
                    // The union it replaces is freed on the share's thread: a large one takes a while.
                    m_pool.start([old = std::exchange(m_snapshot, read)]() mutable { old.reset(); });
                    watchFiles();
                    Q_EMIT changed();
                }
                // Also done when the result was dropped. After a move to another folder during a
                // read, this is what starts the first read of the new one.
                if (std::exchange(m_again, false))
                    startRead();
            },
            Qt::QueuedConnection);
    });
}

void Share::watchFiles()
{
    // A file replaced by a rename is a new file: it is watched again after every read.
    QStringList paths;
    for (const auto &f : m_snapshot->files)
        paths << f->path;
    if (!m_watcher.files().isEmpty())
        m_watcher.removePaths(m_watcher.files());
    if (!paths.isEmpty())
        m_watcher.addPaths(paths);
    // The watcher lets go of a directory that was removed, so it is added again if it has dropped
    // out.
    if (!m_watcher.directories().contains(m_folder))
        m_watcher.addPath(m_folder);
}

} // namespace site
