/*
 * Writes tables as CSV and reads them back, either against a known set of columns or as plain
 * records. writeCsv() puts out UTF-8 with a mark, commas and CRLF, guarding and quoting each
 * value. Both readers split the raw bytes with CsvSplitter first, decode the values afterwards and
 * take off the guarding apostrophe. readCsv() works on bytes in memory and matches a heading
 * through HeadedRows, while readCsvRecords() also works out the charset and separator and hands
 * each record to a callback as it goes.
 */
#include "engine/formats/Formats.h"
#include "engine/formats/Headed.h"
#include "engine/formats/Input.h"
#include "engine/formats/Output.h"
#include "platform/gbk.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstring>

namespace engine::formats {
using namespace detail;

namespace {

// The comma is the one separator tested, because writeCsv() uses no other.
bool needsQuotes(QStringView value) {
    for (QChar c : value) {
        const char16_t u = c.unicode();
        if (u == u',' || u == u'\r' || u == u'\n' || u == u'"')
            return true;
    }
    return false;
}

// A value that a spreadsheet would take for a formula (=, +, -, @, as in +86 731…) is written
// after an apostrophe, as OWASP advises against formula injection; so is a value that would
// otherwise read back as such a guarded one, which keeps the round trip exact.
bool needsGuard(QStringView value) {
    if (value.isEmpty())
        return false;
    const char16_t first = value[0].unicode();
    if (first == u'=' || first == u'+' || first == u'-' || first == u'@' || first == u'\t' ||
        first == u'\r')
        return true;
    // Peels off one apostrophe per call. '=1 needs a guard, since the reader would otherwise strip
    // its apostrophe; it is written as ''=1 and comes back as '=1. 'abc needs none.
    return first == u'\'' && needsGuard(value.sliced(1));
}

void appendPlain(QString& line, QStringView value) {
    if (!needsQuotes(value)) {
        line += value;
        return;
    }
    // Quotes inside are doubled: a"b becomes "a""b".
    line += u'"';
    for (QChar c : value) {
        if (c == u'"')
            line += u'"';
        line += c;
    }
    line += u'"';
}

// The guard is added before quoting, so the apostrophe lands inside the quotes: =1,2 becomes
// "'=1,2".
void appendValue(QString& line, QStringView value) {
    if (needsGuard(value))
        appendPlain(line, QString(u'\'' + value.toString()));
    else
        appendPlain(line, value);
}

// A record longer than this is no card's: an unclosed quote would otherwise take the file.
constexpr qsizetype kMaxRecordBytes = qsizetype(1) << 20;

// Splits CSV bytes into records as they are read. Safe on bytes for UTF-8 and GBK: neither
// uses ',', '"', CR or LF inside a multi-byte character.
class CsvSplitter {
public:
    explicit CsvSplitter(ChunkedInput& input, char separator = ',')
        : m_input(input), m_separator(separator) {}

    // NeedMore never leaves next(): it asks for more of the input.
    enum Outcome { Record, End, Unterminated, BadQuote, TooLong, ReadError, NeedMore };

    // Returns one record, with line set to the line it starts on. parse() either finishes a record
    // or gives up with NeedMore; it keeps no half-done state, so each retry takes the record from
    // its first byte.
    Outcome next(QList<QByteArray>& values, qint64& line) {
        for (;;) {
            const qint64 startLine = m_line;
            const qsizetype start = m_pos;
            const Outcome step = parse(values, line);
            if (step != NeedMore)
                return step;
            // The record goes on beyond what is read: read on, keeping it, and take it again.
            m_line = startLine;
            // Measured only when a record is still incomplete, which bounds how much an unclosed
            // quote can make the input hold.
            if (m_input.data().size() - start > kMaxRecordBytes)
                return TooLong;
            // A false from more() without an error is no failure: the next pass asks atEnd() again
            // and can then finish the last record.
            if (!m_input.more(start) && !m_input.error().isEmpty())
                return ReadError;
            // Relies on more(start) leaving the record at the front of data(), so positions count
            // from there again.
            m_pos = 0;
        }
    }

    // How far the input has been read, for progress.
    qint64 position() const { return m_input.read(); }

private:
    // One attempt at a record within the bytes at hand. Wherever the outcome could depend on bytes
    // not yet read it returns NeedMore, and m_pos and m_line are then left midway for next() to
    // reset.
    Outcome parse(QList<QByteArray>& values, qint64& line) {
        values.clear();
        line = m_line;
        const QByteArrayView bytes = m_input.data();
        const char* b = bytes.data();
        const qsizetype size = bytes.size();
        // Once the input is at its end, running out of bytes settles the record instead of asking
        // for more.
        const bool final = m_input.atEnd();
        if (m_pos >= size)
            return final ? End : NeedMore;
        QByteArray value;
        for (;;) {
            // A quote opens a quoted value only as the first byte of a field; in ab"c it is
            // ordinary text.
            if (m_pos < size && b[m_pos] == '"') {
                ++m_pos;
                for (;;) {
                    if (m_pos >= size)
                        return final ? Unterminated : NeedMore;
                    const void* quote = std::memchr(b + m_pos, '"', size_t(size - m_pos));
                    const qsizetype end = quote ? static_cast<const char*>(quote) - b : size;
                    // Line feeds inside quotes belong to the value but still count, so the line
                    // numbers of later records stay right.
                    m_line += std::count(b + m_pos, b + end, '\n');
                    value.append(b + m_pos, end - m_pos);
                    m_pos = end;
                    // Without a closing quote m_pos is now at size, and the check at the top of
                    // the loop decides between Unterminated and NeedMore.
                    if (!quote)
                        continue;
                    ++m_pos;
                    if (m_pos >= size && !final)
                        return NeedMore; // a doubled quote may go on in what comes next
                    // A doubled quote stands for one, and the value goes on: "a""b" reads as a"b.
                    if (m_pos < size && b[m_pos] == '"') {
                        ++m_pos;
                        value.append('"');
                        continue;
                    }
                    break;
                }
                // After the closing quote only a separator or the line end may follow.
                if (m_pos < size && b[m_pos] != m_separator && b[m_pos] != '\n' && b[m_pos] != '\r')
                    return BadQuote;
            }
            // Takes unquoted text up to a separator or line end. After a quoted value it finds no
            // text to add and just handles the byte that follows.
            for (;;) {
                qsizetype end = m_pos;
                while (end < size && b[end] != m_separator && b[end] != '\n' && b[end] != '\r')
                    ++end;
                value.append(b + m_pos, end - m_pos);
                m_pos = end;
                // The last record may lack a line break. A final "a," still gives two values, the
                // second one empty.
                if (m_pos >= size) {
                    if (!final)
                        return NeedMore;
                    values.append(value);
                    return Record;
                }
                const char c = b[m_pos++];
                if (c == m_separator) {
                    values.append(value);
                    value.clear();
                    break;
                }
                if (c == '\r') {
                    // CRLF is one line end, so a CR that is the last byte read must wait;
                    // otherwise its LF would pass for a blank line of its own.
                    if (m_pos >= size && !final)
                        return NeedMore;
                    if (m_pos < size && b[m_pos] == '\n')
                        ++m_pos;
                }
                ++m_line;
                values.append(value);
                return Record;
            }
        }
    }

    ChunkedInput& m_input;
    char m_separator;
    // An index into m_input.data(), not an offset in the file.
    qsizetype m_pos = 0;
    // The line m_pos stands on, counted from 1.
    qint64 m_line = 1;
};

// The separator of the first line: the one of comma, semicolon and tab it has most of,
// outside quotes; a comma when there is none.
char separatorOf(QByteArrayView bytes) {
    // Counts of comma, semicolon and tab, in that order.
    int counts[3] = {0, 0, 0};
    bool quoted = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        // A doubled quote toggles twice and so leaves the state as it was.
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && (c == '\n' || c == '\r'))
            break;
        else if (!quoted)
            counts[0] += c == ',', counts[1] += c == ';', counts[2] += c == '\t';
    }
    // A tie goes to the comma first, then to the semicolon. "a;b,c;d" has two semicolons against
    // one comma, so the semicolon wins.
    if (counts[1] > counts[0] && counts[1] >= counts[2])
        return ';';
    if (counts[2] > counts[0] && counts[2] > counts[1])
        return '\t';
    return ',';
}

} // namespace

// Once the output is open, every way out goes through cancel(), fail() or commit().
WriteResult writeCsv(const QString& path, const QList<ColumnSpec>& columns, const Rows& rows,
                     const Progress& progress) {
    if (QString error = checkWriteArguments(path, columns, rows); !error.isEmpty())
        return {false, error};
    Output out(path);
    if (!out.open())
        return {false, out.error()};

    QString line;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (i > 0)
            line += u',';
        appendValue(line, columns[i].title);
    }
    line += u"\r\n";
    // The byte order mark tells spreadsheets that the text is UTF-8, and readCsv() decides by it
    // too.
    out.write("\xEF\xBB\xBF");
    out.write(line.toUtf8());

    Ticker ticker(progress, rows.count);
    if (!ticker.start())
        return out.cancel();
    RowCursor cursor(rows);
    for (qint64 r = 0; r < rows.count; ++r) {
        cursor.fetch(r);
        // Unlike clear(), resize(0) keeps the buffer for the next row.
        line.resize(0);
        for (qsizetype i = 0; i < columns.size(); ++i) {
            if (i > 0)
                line += u',';
            // A cell without a value leaves its field empty, just as an empty text does.
            if (const CellView cell = cursor.cell(i))
                appendValue(line, *cell);
        }
        line += u"\r\n";
        out.write(line.toUtf8());
        if (out.failed())
            return out.fail(out.error());
        if (!ticker.step(r + 1))
            return out.cancel();
    }
    return out.commit();
}

// Takes the first record that is not blank as the heading and the rest as rows. On success the
// code is the number of rows.
ReadResult readCsv(QByteArrayView bytes, const QList<ColumnSpec>& columns,
                   const Progress& progress) {
    if (columns.isEmpty())
        return failRead(kBadArgument);
    // A mark settles on UTF-8 without checking the text; bad bytes then show up when their record
    // is decoded. Without one, text that is valid UTF-8 counts as such and anything else as GBK.
    bool utf8 = true;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    else
        utf8 = bytes.isValidUtf8();
    // Tested after the mark is cut off, so a file holding nothing but the mark is empty too.
    if (bytes.isEmpty())
        return failRead(kEmptyFile);
    const QString encodingName = utf8 ? QStringLiteral("UTF-8") : QStringLiteral("GBK");

    // Progress is counted in bytes, since the number of rows is not known beforehand.
    Ticker ticker(progress, bytes.size(), 1 << 16);
    if (!ticker.start())
        return failRead(kCancelled);
    ReadResult result{0, {}, {}, {}};
    HeadedRows table(columns);
    ChunkedInput input(bytes);
    CsvSplitter splitter(input);
    QList<QByteArray> values;
    QList<QByteArrayView> views;
    QList<QString> decoded;
    QList<Cell> cells;
    qint64 line = 0;
    for (;;) {
        const CsvSplitter::Outcome outcome = splitter.next(values, line);
        if (outcome == CsvSplitter::End)
            break;
        if (outcome == CsvSplitter::Unterminated || outcome == CsvSplitter::TooLong ||
            outcome == CsvSplitter::ReadError)
            return failRead(kInvalidInput, QStringLiteral("第 %1 行：引号没有结束").arg(line));
        if (outcome == CsvSplitter::BadQuote)
            return failRead(kInvalidInput,
                            QStringLiteral("第 %1 行：引号后面应是逗号或行尾").arg(line));
        if (values.size() == 1 && values[0].isEmpty())
            continue; // blank lines carry no card
        // The views point into values, which must stay untouched until decodeValues() is done.
        views.clear();
        for (const QByteArray& v : std::as_const(values))
            views.append(v);
        if (decodeValues(views, utf8, decoded) >= 0)
            return failRead(
                kInvalidInput,
                QStringLiteral("第 %1 行：不是有效的 %2 文本").arg(line).arg(encodingName));
        if (!table.hasHeading()) {
            // When heading() or row() returns false, result goes back as they left it.
            if (!table.heading(decoded, line, result))
                return result;
            continue;
        }
        cells.clear();
        for (QString& text : decoded) {
            // Undoes appendValue(): '=1 becomes =1 and ''=1 becomes '=1, while 'abc keeps its
            // apostrophe because the rest needs no guard.
            if (text.startsWith(u'\'') && needsGuard(QStringView(text).sliced(1)))
                text.remove(0, 1);
            cells.append(std::move(text));
        }
        if (!table.row(cells, line, result))
            return result;
        if (!ticker.step(splitter.position()))
            return failRead(kCancelled);
    }
    // Reports the full size, and gives a last chance to cancel before the result is returned.
    if (!ticker.step(bytes.size()))
        return failRead(kCancelled);
    if (result.rows.isEmpty())
        return failRead(kNoRows);
    result.code = int(result.rows.size());
    return result;
}

ReadResult readCsv(const QString& path, const QList<ColumnSpec>& columns,
                   const Progress& progress) {
    ReadResult failure;
    const std::optional<QByteArray> bytes = readWholeFile(path, failure);
    if (!bytes)
        return failure;
    return readCsv(QByteArrayView(*bytes), columns, progress);
}

namespace {

// Settles the encoding first, then the separator, then reads the records. They reach take one at a
// time, so when a later record fails the earlier ones have already been delivered, and the caller
// must be ready to discard them.
CsvTable readCsvRecordsFrom(ChunkedInput& input, const CsvRecordSink& take,
                            const Progress& progress) {
    CsvTable table;
    const QByteArrayView start = input.head(4096);
    std::optional<QStringConverter::Encoding> utf16;
    if (start.startsWith("\xFF\xFE") || start.startsWith("\xFE\xFF")) {
        utf16 =
            start.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE;
        // The 2 steps over the byte order mark; text recognised without one starts at 0.
        input.decodeUtf16(*utf16, 2);
    } else if ((utf16 = utf16WithoutMark(start))) {
        input.decodeUtf16(*utf16, 0);
    }
    if (utf16)
        table.encoding = QStringLiteral("UTF-16");
    input.skipMark("\xEF\xBB\xBF");
    // The encoding is the whole file's: one pass over it first, holding a chunk at a time.
    ChunkedInput::Survey survey;
    if (!input.survey(survey)) {
        table.code = input.badText() ? kInvalidInput : kCannotOpen;
        table.detail = input.error();
        return table;
    }
    if (survey.blank) {
        table.code = kEmptyFile;
        return table;
    }
    // UTF-16 input is converted as it is read, so from here on its bytes are handled as UTF-8.
    const bool utf8 = utf16 || survey.utf8;
    // A file neither UTF-8 nor GBK seldom names its charset: its text tells.
    const LegacyCharset legacy = utf8 ? LegacyCharset::Gbk : guessLegacyCharset(survey.sample);
    survey.sample = {};
    // guessed is filled in only when the charset was inferred from the text, so a caller can tell
    // a guess from a finding.
    if (legacy != LegacyCharset::Gbk)
        table.guessed = table.encoding = legacyCharsetName(legacy);
    if (table.encoding.isEmpty())
        table.encoding = utf8 ? QStringLiteral("UTF-8") : QStringLiteral("GB18030");
    // separatorOf() needs the whole first line, which may be longer than what is read so far. The
    // size limit stops this for a file without line feeds.
    while (!input.atEnd() && !input.data().contains('\n') && input.data().size() < kMaxRecordBytes)
        input.more(0);
    table.separator = separatorOf(input.data());

    Ticker ticker(progress, input.size(), 1 << 16);
    if (!ticker.start()) {
        table.code = kCancelled;
        return table;
    }
    CsvSplitter splitter(input, table.separator);
    QList<QByteArray> values;
    QStringList cells;
    qint64 line = 0;
    qint64 records = 0;
    for (;;) {
        const CsvSplitter::Outcome outcome = splitter.next(values, line);
        if (outcome == CsvSplitter::End)
            break;
        if (outcome != CsvSplitter::Record) {
            // A failed read is reported as a file that cannot be opened, the other outcomes as bad
            // content; line names where the record began.
            table.code = outcome == CsvSplitter::ReadError ? kCannotOpen : kInvalidInput;
            switch (outcome) {
            case CsvSplitter::Unterminated:
                table.detail = QStringLiteral("第 %1 行：引号没有结束").arg(line);
                break;
            case CsvSplitter::BadQuote:
                table.detail = QStringLiteral("第 %1 行：引号后面应是分隔符或行尾").arg(line);
                break;
            case CsvSplitter::TooLong:
                table.detail = QStringLiteral("第 %1 行：一条记录超过 %2 MB，引号没有结束？")
                                   .arg(line)
                                   .arg(kMaxRecordBytes >> 20);
                break;
            default:
                table.detail = input.error();
            }
            return table;
        }
        // Trimmed here, so a line of nothing but spaces is skipped as well.
        if (values.size() == 1 && values[0].trimmed().isEmpty())
            continue; // blank lines carry no card
        cells.clear();
        bool valid = true;
        for (const QByteArray& v : std::as_const(values)) {
            // The whole text was found to be UTF-8, so each value is: no decoder needed.
            std::optional<QString> text = utf8 ? QString::fromUtf8(v) : decodeLegacy(v, legacy);
            if (!text) {
                valid = false;
                break;
            }
            if (text->startsWith(u'\'') && needsGuard(QStringView(*text).sliced(1)))
                text->remove(0, 1);
            // Line breaks inside a value are kept as LF.
            if (text->contains(u'\r'))
                text->replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
            cells.append(std::move(*text));
        }
        if (!valid) {
            table.code = kInvalidInput;
            table.detail =
                QStringLiteral("第 %1 行：不是有效的 %2 文本").arg(line).arg(table.encoding);
            return table;
        }
        // One record more than the row limit is let through, which leaves room for a heading. With
        // a limit of 100, record 101 is still delivered and record 102 ends the import.
        if (records == kMaxImportRows + 1) {
            table.code = kTooManyRows;
            return table;
        }
        ++records;
        if (!take(cells, line)) {
            table.code = kCancelled;
            return table;
        }
        if (!ticker.step(splitter.position())) {
            table.code = kCancelled;
            return table;
        }
    }
    // Capped at the limit, so the extra record does not push the count above it: 101 records under
    // a limit of 100 give 100.
    table.code = records > 0 ? int(std::min<qint64>(records, kMaxImportRows)) : kNoRows;
    return table;
}

} // namespace

CsvTable readCsvRecords(QByteArrayView bytes, const CsvRecordSink& take, const Progress& progress) {
    ChunkedInput input(bytes);
    return readCsvRecordsFrom(input, take, progress);
}

// Reads the file in chunks rather than whole. An empty path is a bad argument; a file that does
// not open is reported with the reason open() gives.
CsvTable readCsvRecords(const QString& path, const CsvRecordSink& take, const Progress& progress) {
    CsvTable table;
    ChunkedInput input;
    if (path.isEmpty()) {
        table.code = kBadArgument;
        return table;
    }
    if (QString why; !input.open(path, &why)) {
        table.code = kCannotOpen;
        table.detail = why;
        return table;
    }
    return readCsvRecordsFrom(input, take, progress);
}

} // namespace engine::formats
