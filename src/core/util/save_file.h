#pragma once

#include <QByteArray>
#include <QString>

// Writes `bytes` to `path` whole or not at all: a full disk or any other failed write leaves
// no file (and an earlier file of that name as it was). "" when written, else the reason.
QString saveWhole(const QString &path, const QByteArray &bytes);
