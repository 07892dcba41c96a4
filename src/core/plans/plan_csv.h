#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>
#include <variant>
#include <vector>

// The text of a plan as a spreadsheet saves it: UTF-8 with or without its byte-order mark,
// fields separated by ";", "," or a tab (whichever the header row uses), quoted when they
// hold one (a quote inside doubled), line feeds or CR LF between rows, line breaks kept
// inside quoted fields.
namespace plans {

// The most a plan file may be. A building's list of monitors is some hundred kilobytes; a
// larger file is refused before it is read.
inline constexpr qint64 kMaxFileBytes = 20 * 1024 * 1024;
// The most rows a plan may hold under its header: more are refused as soon as the reader
// passes them, without reading the rest.
inline constexpr int kMaxRows = 50000;

struct CsvRecord {
    int row = 0; // as the spreadsheet numbers it: the header is row 1
    QStringList fields;
};

struct CsvTable {
    QChar separator;
    QStringList header;
    std::vector<CsvRecord> records; // the rows under the header; rows with nothing in them are left out
};

// Why a file is not read as a plan at all. `row` is the row where the reader stopped, when
// one is the cause.
struct FileProblem {
    enum class Kind {
        CannotOpen,
        TooLarge,    // beyond kMaxFileBytes
        TooManyRows, // beyond kMaxRows
        NotText,     // NUL bytes: a spreadsheet's own format, an image, ...
        NotUtf8,     // another encoding (UTF-16, a legacy code page)
        Empty,       // no header row
        OpenQuote,   // a quoted field that is never closed
        NoNameColumn,
        DuplicateColumn, // the same known column twice; `detail` names it
    };
    Kind kind;
    int row = 0;
    QString detail = {};
    QString reason = {}; // the system's words, for CannotOpen
    bool operator==(const FileProblem &) const = default;
};

// Reads the whole text. Nothing beyond the bounds is looked at.
std::variant<CsvTable, FileProblem> readCsv(const QByteArray &bytes);
// Reads the file at `path`, its size checked before a byte of it is read.
std::variant<CsvTable, FileProblem> readCsvFile(const QString &path);

} // namespace plans
