#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <algorithm>

#ifdef __linux__
#include <sys/mount.h>
#endif

// A small file system of its own (a tmpfs of `kib` KiB), for writes that meet a full disk.
// Mounting needs the right to mount: where the test has none, mounted() is false and the
// test skips the case.
class SmallDisk
{
public:
    explicit SmallDisk(int kib)
    {
#ifdef __linux__
        const QByteArray options = "size=" + QByteArray::number(kib) + "k,mode=0777";
        m_mounted = m_dir.isValid() &&
                    ::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", 0, options.constData()) == 0;
#else
        Q_UNUSED(kib);
#endif
    }
    ~SmallDisk()
    {
#ifdef __linux__
        if (m_mounted)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
#endif
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool mounted() const
    {
        return m_mounted;
    }
    QString path() const
    {
        return m_dir.path();
    }
    QString filePath(const QString &name) const
    {
        return m_dir.filePath(name);
    }
    // Fills the disk with a file of its own until at most `leave` bytes stay free.
    void fill(qint64 leave = 0) const
    {
        QFile filler(m_dir.filePath(QStringLiteral(".filler")));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return;
        const QByteArray page(4096, 'x');
        while (filler.write(page) == page.size()) {
        }
        // Room for `leave` bytes again, a page at a time.
        filler.resize(std::max<qint64>(0, filler.size() - leave));
    }
    // The files left in `folder` (hidden ones too), the filler aside.
    QStringList filesIn(const QString &folder) const
    {
        QStringList out = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        out.removeAll(QStringLiteral(".filler"));
        return out;
    }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};
