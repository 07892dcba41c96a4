#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// What the command line asks of one run of the tool.
struct RunOptions {
    QString dataDirectory; // the local stores' directory; empty: the usual one in the documents directory
    QString language;      // "en_US", "fr_FR" or "zh_Hans" for this run only; empty: the saved language
    bool demo = false;     // start connected to the built-in demo monitor
};

// The command line read before any window exists, so that --help and --version work
// without a display.
struct CommandLine {
    std::optional<int> exitCode; // set when the tool must not start: print, then exit with it
    QString out;                 // for the standard output
    QString err;                 // for the standard error (also a note when the tool starts)
    RunOptions options;
};

// `arguments` starts with the program's name, as argv does. Qt's standard options (-platform,
// -style, -session, -reverse and the like) are passed over: they are Qt's to take.
CommandLine parseCommandLine(const QStringList &arguments);
