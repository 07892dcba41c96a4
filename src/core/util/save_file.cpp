#include "save_file.h"

#include <QSaveFile>

QString saveWhole(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    // Unbuffered: through the save file's buffer a full disk fails only the final flush,
    // which commit() does not report, and an empty file would replace the old one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    for (qint64 done = 0; done < bytes.size();) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0) {
            const QString reason = file.errorString();
            file.cancelWriting();
            return reason.isEmpty() ? QStringLiteral("nothing was written") : reason;
        }
        done += n;
    }
    if (!file.commit())
        return file.errorString();
    return {};
}
