/*
 * Sends standard output to a temporary file for the object's lifetime and lets text() read that
 * file back. The constructor keeps a duplicate of the old descriptor, which the destructor
 * restores before it removes the file.
 */
#pragma once

#include <QFile>
#include <QString>
#include <QTemporaryFile>
#include <cstdio>
#include <unistd.h>

// Captures what the process writes to its standard output while it lives.
class StdoutCapture
{
public:
    StdoutCapture()
    {
        QTemporaryFile file;
        file.setAutoRemove(false);
        file.open();
        m_path = file.fileName();
        file.close();
        // Text buffered earlier belongs to the old output, so it leaves before the switch.
        std::fflush(stdout);
        m_saved = dup(STDOUT_FILENO);
        if (!std::freopen(m_path.toLocal8Bit().constData(), "w", stdout))
            qFatal("cannot capture stdout");
    }
    ~StdoutCapture()
    {
        std::fflush(stdout);
        dup2(m_saved, STDOUT_FILENO);
        close(m_saved);
        QFile::remove(m_path);
    }
    StdoutCapture(const StdoutCapture &) = delete;
    StdoutCapture &operator=(const StdoutCapture &) = delete;

    QString text() const // what was written so far
    {
        QFile file(m_path);
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }

private:
    int m_saved = -1;
    QString m_path;
};
