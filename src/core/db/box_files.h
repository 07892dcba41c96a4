#pragma once

#include <QFile>
#include <QString>
#include <optional>

// The box's dealings with the file system, one place per platform. Every failure that ends
// an operation is thrown as a record failure by fail().
namespace boxfiles {

[[noreturn]] void fail(const QString &message);

// Opens (creating or emptying) a box's lock file; -1 with errno set on failure.
int openLockFile(const QString &path);
void closeFd(int fd);
// The store holds names, serial numbers and hardware addresses: its directory is the
// user's alone. Missing parents are made as usual; an existing directory is left as it is.
void makeStoreDirectory(const QString &path);
// errno's text.
QString systemError();
// Writes all of `data` to an unbuffered file; the reason of a failure, or none.
std::optional<QString> writeAll(QFile &file, const char *data, qint64 size);
// Puts a file's data on the disk; false (errno set) when the system cannot.
bool syncFile(QFile &file);
// Puts a file's data (not its times) on the disk: one flush of the disk's cache.
bool syncData(QFile &file);
// Whether `path` still names the open `file` (not deleted, not replaced by another file).
// Where the system cannot tell, it does.
bool namesOpenFile(QFile &file, const QString &path);
// Puts a directory's entries (a rename) on the disk.
bool syncDirectory(const QString &path);

} // namespace boxfiles
