#include "engine/formats/Formats.h"
#include "engine/formats/Headed.h"
#include "engine/formats/Output.h"
#include "platform/gbk.h"

#include <QStringDecoder>

#include <algorithm>

namespace engine::formats {
using namespace detail;

namespace {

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
    return first == u'\'' && needsGuard(value.sliced(1));
}

void appendPlain(QString& line, QStringView value) {
    if (!needsQuotes(value)) {
        line += value;
        return;
    }
    line += u'"';
    for (QChar c : value) {
        if (c == u'"')
            line += u'"';
        line += c;
    }
    line += u'"';
}

void appendValue(QString& line, QStringView value) {
    if (needsGuard(value))
        appendPlain(line, QString(u'\'' + value.toString()));
    else
        appendPlain(line, value);
}

// Splits CSV bytes into records. Safe on bytes for UTF-8 and GBK: neither uses ',', '"', CR
// or LF inside a multi-byte character.
class CsvSplitter {
public:
    explicit CsvSplitter(QByteArrayView bytes, char separator = ',')
        : m_bytes(bytes), m_separator(separator) {}

    enum Outcome { Record, End, Unterminated, BadQuote };

    Outcome next(QList<QByteArray>& values, qint64& line) {
        values.clear();
        line = m_line;
        if (m_pos >= m_bytes.size())
            return End;
        QByteArray value;
        for (;;) {
            if (m_pos < m_bytes.size() && m_bytes[m_pos] == '"') {
                ++m_pos;
                for (;;) {
                    if (m_pos >= m_bytes.size())
                        return Unterminated;
                    const char c = m_bytes[m_pos++];
                    if (c == '"') {
                        if (m_pos < m_bytes.size() && m_bytes[m_pos] == '"') {
                            ++m_pos;
                            value.append('"');
                            continue;
                        }
                        break;
                    }
                    if (c == '\n')
                        ++m_line;
                    value.append(c);
                }
                // After the closing quote only a separator or the line end may follow.
                if (m_pos < m_bytes.size() && m_bytes[m_pos] != m_separator &&
                    m_bytes[m_pos] != '\n' && m_bytes[m_pos] != '\r')
                    return BadQuote;
            }
            for (;;) {
                if (m_pos >= m_bytes.size()) {
                    values.append(value);
                    return Record;
                }
                const char c = m_bytes[m_pos++];
                if (c == m_separator) {
                    values.append(value);
                    value.clear();
                    break;
                }
                if (c == '\n' || c == '\r') {
                    if (c == '\r' && m_pos < m_bytes.size() && m_bytes[m_pos] == '\n')
                        ++m_pos;
                    ++m_line;
                    values.append(value);
                    return Record;
                }
                value.append(c);
            }
        }
    }

    qint64 position() const { return m_pos; }

private:
    QByteArrayView m_bytes;
    char m_separator;
    qsizetype m_pos = 0;
    qint64 m_line = 1;
};

// The separator of the first line: the one of comma, semicolon and tab it has most of,
// outside quotes; a comma when there is none.
char separatorOf(QByteArrayView bytes) {
    int counts[3] = {0, 0, 0};
    bool quoted = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && (c == '\n' || c == '\r'))
            break;
        else if (!quoted)
            counts[0] += c == ',', counts[1] += c == ';', counts[2] += c == '\t';
    }
    if (counts[1] > counts[0] && counts[1] >= counts[2])
        return ';';
    if (counts[2] > counts[0] && counts[2] > counts[1])
        return '\t';
    return ',';
}

} // namespace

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
    out.write("\xEF\xBB\xBF");
    out.write(line.toUtf8());

    Ticker ticker(progress, rows.count);
    if (!ticker.start())
        return out.cancel();
    RowCursor cursor(rows);
    for (qint64 r = 0; r < rows.count; ++r) {
        cursor.fetch(r);
        line.resize(0);
        for (qsizetype i = 0; i < columns.size(); ++i) {
            if (i > 0)
                line += u',';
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

ReadResult readCsv(QByteArrayView bytes, const QList<ColumnSpec>& columns,
                   const Progress& progress) {
    if (columns.isEmpty())
        return failRead(kBadArgument);
    bool utf8 = true;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    else
        utf8 = bytes.isValidUtf8();
    if (bytes.isEmpty())
        return failRead(kEmptyFile);
    const QString encodingName = utf8 ? QStringLiteral("UTF-8") : QStringLiteral("GBK");

    Ticker ticker(progress, bytes.size(), 1 << 16);
    if (!ticker.start())
        return failRead(kCancelled);
    ReadResult result{0, {}, {}, {}};
    HeadedRows table(columns);
    CsvSplitter splitter(bytes);
    QList<QByteArray> values;
    QList<QByteArrayView> views;
    QList<QString> decoded;
    QList<Cell> cells;
    qint64 line = 0;
    for (;;) {
        const CsvSplitter::Outcome outcome = splitter.next(values, line);
        if (outcome == CsvSplitter::End)
            break;
        if (outcome == CsvSplitter::Unterminated)
            return failRead(kInvalidInput, QStringLiteral("第 %1 行：引号没有结束").arg(line));
        if (outcome == CsvSplitter::BadQuote)
            return failRead(kInvalidInput,
                            QStringLiteral("第 %1 行：引号后面应是逗号或行尾").arg(line));
        if (values.size() == 1 && values[0].isEmpty())
            continue; // blank lines carry no card
        views.clear();
        for (const QByteArray& v : std::as_const(values))
            views.append(v);
        if (decodeValues(views, utf8, decoded) >= 0)
            return failRead(
                kInvalidInput,
                QStringLiteral("第 %1 行：不是有效的 %2 文本").arg(line).arg(encodingName));
        if (!table.hasHeading()) {
            if (!table.heading(decoded, line, result))
                return result;
            continue;
        }
        cells.clear();
        for (QString& text : decoded) {
            if (text.startsWith(u'\'') && needsGuard(QStringView(text).sliced(1)))
                text.remove(0, 1);
            cells.append(std::move(text));
        }
        if (!table.row(cells, line, result))
            return result;
        if (!ticker.step(splitter.position()))
            return failRead(kCancelled);
    }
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

CsvTable readCsvRecords(QByteArrayView bytes, const CsvRecordSink& take, const Progress& progress) {
    CsvTable table;
    QByteArray converted;
    std::optional<QStringConverter::Encoding> utf16;
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        utf16 =
            bytes.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE;
        bytes = bytes.sliced(2);
    } else {
        utf16 = utf16WithoutMark(bytes);
    }
    if (utf16) {
        QStringDecoder decoder(*utf16);
        const QString text = decoder.decode(bytes);
        if (decoder.hasError()) {
            table.code = kInvalidInput;
            table.detail = QStringLiteral("不是有效的 UTF-16 文本");
            return table;
        }
        converted = text.toUtf8();
        bytes = converted;
        table.encoding = QStringLiteral("UTF-16");
    }
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    if (bytes.trimmed().isEmpty()) {
        table.code = kEmptyFile;
        return table;
    }
    const bool utf8 = utf16 || bytes.isValidUtf8();
    if (table.encoding.isEmpty())
        table.encoding = utf8 ? QStringLiteral("UTF-8") : QStringLiteral("GB18030");
    table.separator = separatorOf(bytes);

    Ticker ticker(progress, bytes.size(), 1 << 16);
    if (!ticker.start()) {
        table.code = kCancelled;
        return table;
    }
    CsvSplitter splitter(bytes, table.separator);
    QList<QByteArray> values;
    QStringList cells;
    qint64 line = 0;
    qint64 records = 0;
    for (;;) {
        const CsvSplitter::Outcome outcome = splitter.next(values, line);
        if (outcome == CsvSplitter::End)
            break;
        if (outcome == CsvSplitter::Unterminated || outcome == CsvSplitter::BadQuote) {
            table.code = kInvalidInput;
            table.detail = outcome == CsvSplitter::Unterminated
                               ? QStringLiteral("第 %1 行：引号没有结束").arg(line)
                               : QStringLiteral("第 %1 行：引号后面应是分隔符或行尾").arg(line);
            return table;
        }
        if (values.size() == 1 && values[0].trimmed().isEmpty())
            continue; // blank lines carry no card
        cells.clear();
        bool valid = true;
        for (const QByteArray& v : std::as_const(values)) {
            std::optional<QString> text = utf8 ? gbk::decodeUtf8(v) : gbk::decode(v);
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
    table.code = records > 0 ? int(std::min<qint64>(records, kMaxImportRows)) : kNoRows;
    return table;
}

CsvTable readCsvRecords(const QString& path, const CsvRecordSink& take, const Progress& progress) {
    ReadResult failure;
    const std::optional<QByteArray> bytes = readWholeFile(path, failure);
    if (!bytes) {
        CsvTable table;
        table.code = failure.code;
        table.detail = failure.detail;
        return table;
    }
    return readCsvRecords(QByteArrayView(*bytes), take, progress);
}

} // namespace engine::formats
