#pragma once

#include <QString>

// Writes one line to the standard output and flushes it at once, so that a line printed
// before a request leaves is out before it leaves, also when stdout is a pipe.
// Only the few lines users and support staff rely on go through here; developer
// diagnostics use Qt's logging categories on stderr.
void printLine(const QString &line);
