// The box's dealings with the file system, one place per platform.
#include "box_files.h"

#include "box.h"
#include "util/failure.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace boxfiles {

void fail(const QString &message)
{
    throw Failure(Failure::Kind::Record, message);
}

int openLockFile(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
#ifdef _WIN32
    return ::_open(native.constData(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, 0644);
#else
    return ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
#endif
}

void closeFd(int fd)
{
#ifdef _WIN32
    ::_close(fd);
#else
    ::close(fd);
#endif
}

// The store holds names, serial numbers and hardware addresses: its directory is the
// user's alone. Missing parents are made as usual; an existing directory is left as it is.
void makeStoreDirectory(const QString &path)
{
    if (QFileInfo(path).isDir())
        return;
    const QString parent = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(parent))
        fail(QStringLiteral("Cannot create the store directory %1").arg(path));
#ifdef _WIN32
    if (!QDir().mkdir(path))
#else
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
#endif
        fail(QStringLiteral("Cannot create the store directory %1: %2")
                 .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
}

bool namesOpenFile(QFile &file, const QString &path)
{
#ifdef _WIN32
    // An open file cannot be deleted or replaced there.
    Q_UNUSED(file);
    return QFileInfo::exists(path);
#else
    struct stat open {};
    struct stat named {};
    if (::fstat(file.handle(), &open) != 0 || ::stat(QFile::encodeName(path).constData(), &named) != 0)
        return false;
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
#endif
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Writes all of `data` to an unbuffered file; the reason of a failure, or none. A short
// write is tried again, so that a full disk is reported as such and not as "Unknown error".
std::optional<QString> writeAll(QFile &file, const char *data, qint64 size)
{
    while (size > 0) {
        errno = 0;
        const qint64 n = file.write(data, size);
        if (n <= 0) {
            const int code = errno;
            const QString text = file.errorString();
            if (!text.isEmpty() && text != QLatin1String("Unknown error"))
                return text;
            return code != 0 ? QString::fromLocal8Bit(std::strerror(code)) : QStringLiteral("nothing was written");
        }
        data += n;
        size -= n;
    }
    return std::nullopt;
}

// Puts a file's data on the disk; false (errno set) when the system cannot.
bool syncFile(QFile &file)
{
#ifdef _WIN32
    return ::_commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

// Puts a file's data (not its times) on the disk, as a synced write needs: one flush of the
// disk's cache where the system has it.
bool syncData(QFile &file)
{
#ifdef _WIN32
    return ::FlushFileBuffers(reinterpret_cast<HANDLE>(::_get_osfhandle(file.handle())));
#elif defined(__APPLE__)
    return ::fcntl(file.handle(), F_FULLFSYNC) == 0 || ::fsync(file.handle()) == 0;
#else
    return ::fdatasync(file.handle()) == 0;
#endif
}

// Puts a directory's entries (a rename) on the disk.
bool syncDirectory(const QString &path)
{
#ifdef _WIN32
    Q_UNUSED(path);
    return true; // a rename is made durable by the file system itself
#else
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    const int code = errno;
    ::close(fd);
    errno = code;
    return ok;
#endif
}

} // namespace boxfiles

bool storeInUse(const QString &directory)
{
    const QDir dir(directory);
    const QStringList locks = dir.entryList({QStringLiteral("*.lock")}, QDir::Files | QDir::Hidden);
    for (const QString &name : locks) {
        QFile lock(dir.filePath(name));
        if (!lock.open(QIODevice::ReadOnly) || !tryLockExclusive(lock.handle()))
            return true;
        // Closing the file releases the lock just taken.
    }
    return false;
}

bool tryLockExclusive(int fd)
{
#ifdef _WIN32
    HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    OVERLAPPED overlapped{};
    return ::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &overlapped);
#else
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
#endif
}
