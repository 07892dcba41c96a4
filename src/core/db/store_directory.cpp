#include "store_directory.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <cstdio>

namespace {

QString fromXdgUserDir()
{
#if defined(Q_OS_LINUX)
    QProcess p;
    p.start(QStringLiteral("xdg-user-dir"), {QStringLiteral("DOCUMENTS")});
    if (!p.waitForStarted(5000)) {
        std::fprintf(stderr, "brv: xdg-user-dir is not available; using Qt's documents location\n");
        return {};
    }
    if (!p.waitForFinished(5000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        p.kill();
        std::fprintf(stderr, "brv: xdg-user-dir DOCUMENTS failed; using Qt's documents location\n");
        return {};
    }
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    const QString first = out.section(QLatin1Char('\n'), 0, 0).trimmed();
    if (first.isEmpty())
        std::fprintf(stderr, "brv: xdg-user-dir DOCUMENTS printed nothing; using Qt's documents location\n");
    return first;
#else
    return {};
#endif
}

} // namespace

QString documentsDirectory()
{
    const QString xdg = fromXdgUserDir();
    if (!xdg.isEmpty())
        return xdg;
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString storeDirectory()
{
    const QString documents = documentsDirectory();
    if (documents.isEmpty())
        return {};
    return QDir::toNativeSeparators(QDir(documents).filePath(QLatin1String(kStoreSubdirectory)));
}
