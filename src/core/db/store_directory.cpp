/*
 * Finds the user's documents and downloads directories and derives the store's directory from the
 * first. On Linux the xdg-user-dir command is asked; an empty answer, which is what other
 * platforms get at once, leads to Qt's own location.
 */
#include "store_directory.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <cstdio>

namespace {

// `kind` is DOCUMENTS or DOWNLOAD; `what` names Qt's fallback in the notes.
QString fromXdgUserDir(const char *kind, const char *what)
{
#if defined(Q_OS_LINUX)
    QProcess p;
    p.start(QStringLiteral("xdg-user-dir"), {QString::fromLatin1(kind)});
    // The call blocks, for at most five seconds here and five more for the result, so a command
    // that hangs cannot hold up the program for good.
    if (!p.waitForStarted(5000)) {
        std::fprintf(stderr, "brv: xdg-user-dir is not available; using Qt's %s location\n", what);
        return {};
    }
    if (!p.waitForFinished(5000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        // After a timeout the command is still running and has to be ended before `p` is
        // destroyed.
        p.kill();
        std::fprintf(stderr, "brv: xdg-user-dir %s failed; using Qt's %s location\n", kind, what);
        return {};
    }
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    const QString first = out.section(QLatin1Char('\n'), 0, 0).trimmed();
    if (first.isEmpty())
        std::fprintf(stderr, "brv: xdg-user-dir %s printed nothing; using Qt's %s location\n", kind, what);
    return first;
#else
    Q_UNUSED(kind);
    Q_UNUSED(what);
    return {};
#endif
}

} // namespace

QString documentsDirectory()
{
    const QString xdg = fromXdgUserDir("DOCUMENTS", "documents");
    if (!xdg.isEmpty())
        return xdg;
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString downloadsDirectory()
{
    const QString xdg = fromXdgUserDir("DOWNLOAD", "downloads");
    if (!xdg.isEmpty())
        return xdg;
    return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

QString storeDirectory()
{
    const QString documents = documentsDirectory();
    // An empty path must stop here: QDir would take it for the current directory, and the store
    // would end up wherever the program was started.
    if (documents.isEmpty())
        return {};
    return QDir::toNativeSeparators(QDir(documents).filePath(QLatin1String(kStoreSubdirectory)));
}
