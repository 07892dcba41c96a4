/*
 * Turns the bytes of a separated-text plan into a header and numbered records, or into the one
 * problem that stopped it. readCsvFile bounds the size and hands the bytes to readCsv, which
 * refuses what is not UTF-8 text, takes the separator from the header row and then walks the text
 * once, character by character. The walk carries the open field, the fields of the open row and
 * whether a quote is open; endRecord closes a row.
 */
#include "plan_csv.h"

#include <QFile>
#include <QStringDecoder>

namespace plans {

namespace {

// The separator of the header row: the one of ";", "," and tab found most often outside
// quotes; "," when there is none (a plan of one column).
QChar detectSeparator(QStringView text)
{
    int semicolons = 0;
    int commas = 0;
    int tabs = 0;
    bool quoted = false;
    for (const QChar c : text) {
        // A doubled quote flips this twice, so it ends as it was.
        if (c == u'"')
            quoted = !quoted;
        else if (quoted)
            continue;
        else if (c == u'\n' || c == u'\r')
            break;
        else if (c == u';')
            ++semicolons;
        else if (c == u',')
            ++commas;
        else if (c == u'\t')
            ++tabs;
    }
    // A tab must beat both others and a semicolon must beat the comma: two semicolons and two
    // commas give a comma.
    if (tabs > semicolons && tabs > commas)
        return u'\t';
    return semicolons > commas ? QChar(u';') : QChar(u',');
}

bool blank(const QStringList &fields)
{
    for (const QString &f : fields) {
        if (!f.trimmed().isEmpty())
            return false;
    }
    return true;
}

} // namespace

std::variant<CsvTable, FileProblem> readCsv(const QByteArray &bytes)
{
    using Kind = FileProblem::Kind;
    if (bytes.size() > kMaxFileBytes)
        return FileProblem{Kind::TooLarge};
    // NUL is valid UTF-8, so the decoder would let it pass.
    if (bytes.contains('\0'))
        return FileProblem{Kind::NotText};
    QByteArrayView body(bytes);
    if (body.startsWith("\xEF\xBB\xBF"))
        body = body.sliced(3);
    // Stateless makes a sequence cut off at the end of the bytes an error, not a remainder kept
    // for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        return FileProblem{Kind::NotUtf8};

    CsvTable table;
    table.separator = detectSeparator(text);
    const QChar sep = table.separator;
    QStringList fields;
    QString field;
    int row = 1;      // the row being read
    int startRow = 1; // where a quoted field opened
    bool quoted = false;
    bool any = false; // the row holds something, even an empty field before a separator
    std::optional<FileProblem> stop;
    // The row number goes up for blank rows too, so a record's number still matches the
    // spreadsheet after rows that are left out: a header, a blank row and a data row give one
    // record with row 3.
    const auto endRecord = [&] {
        fields << field;
        field.clear();
        if (table.header.isEmpty() && row == 1) {
            table.header = fields;
        } else if (!blank(fields)) {
            if (int(table.records.size()) >= kMaxRows) {
                stop = FileProblem{Kind::TooManyRows, row};
                return;
            }
            table.records.push_back({row, fields});
        }
        fields.clear();
        any = false;
        ++row;
    };
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n && !stop; ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                if (i + 1 < n && text[i + 1] == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        if (c == u'"' && field.isEmpty()) {
            quoted = true;
            any = true;
            startRow = row;
        } else if (c == sep) {
            fields << field;
            field.clear();
            any = true;
        } else if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            endRecord();
        } else {
            field += c; // a quote inside an unquoted field is kept as it is
            any = true;
        }
    }
    if (stop)
        return *stop;
    if (quoted)
        return FileProblem{Kind::OpenQuote, startRow};
    // A last row without a line break still counts, and "a," at the very end gives two fields.
    // After a final line break there is nothing left to close.
    if (any || !field.isEmpty())
        endRecord();
    if (stop)
        return *stop;
    if (table.header.isEmpty() || blank(table.header))
        return FileProblem{Kind::Empty};
    return table;
}

std::variant<CsvTable, FileProblem> readCsvFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return FileProblem{FileProblem::Kind::CannotOpen, 0, {}, file.errorString()};
    // A pipe or a device reports no size: the read is bounded all the same.
    if (file.size() > kMaxFileBytes)
        return FileProblem{FileProblem::Kind::TooLarge};
    // One byte more than allowed is asked for, so that a source of exactly 20971520 bytes passes
    // and a longer one shows itself.
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (bytes.size() > kMaxFileBytes)
        return FileProblem{FileProblem::Kind::TooLarge};
    // A read that failed midway leaves fewer bytes, which would otherwise pass for a shorter plan.
    if (file.error() != QFileDevice::NoError)
        return FileProblem{FileProblem::Kind::CannotOpen, 0, {}, file.errorString()};
    return readCsv(bytes);
}

} // namespace plans
