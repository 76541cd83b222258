#include "engine/formats/Formats.h"
#include "engine/formats/Output.h"
#include "platform/gbk.h"

#include <QFile>

namespace engine::formats {
using namespace detail;

namespace {

bool needsQuotes(QStringView value) {
    for (QChar c : value) {
        const char16_t u = c.unicode();
        if (u == u'\t' || u == u'\r' || u == u'\n' || u == u'"')
            return true;
    }
    return false;
}

void appendValue(QString& line, QStringView value) {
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

// Splits the file into records of raw byte values. Splitting on bytes is safe for GBK,
// GB18030 and UTF-8 alike: none uses TAB, CR, LF or '"' inside a multi-byte character.
class Splitter {
public:
    Splitter(QFile& file, qint64 maxRecordBytes) : m_file(file), m_max(maxRecordBytes) {}

    enum Outcome { Record, End, Unterminated, TooLong, ReadError };

    struct Raw {
        QList<QByteArray> values;
        qint64 line = 0;
        bool blank() const { return values.size() == 1 && values[0].isEmpty(); }
    };

    Outcome next(Raw& raw) {
        raw.values.clear();
        raw.line = m_line;
        if (peek() < 0)
            return m_readError ? ReadError : End;
        qint64 bytes = 0;
        QByteArray value;
        for (;;) {
            int c = peek();
            if (c == '"') {
                get();
                for (;;) {
                    c = get();
                    if (c < 0)
                        return m_readError ? ReadError : Unterminated;
                    if (c == '"') {
                        if (peek() != '"')
                            break;
                        get();
                    } else if (c == '\n') {
                        ++m_line;
                    }
                    value.append(char(c));
                    if (++bytes > m_max)
                        return TooLong;
                }
            }
            // Unquoted, or what follows a closing quote up to the next separator.
            for (;;) {
                c = get();
                if (c < 0) {
                    if (m_readError)
                        return ReadError;
                    raw.values.append(value);
                    return Record;
                }
                if (c == '\t') {
                    raw.values.append(value);
                    value.clear();
                    break;
                }
                if (c == '\n' || (c == '\r' && peek() == '\n')) {
                    if (c == '\r')
                        get();
                    ++m_line;
                    raw.values.append(value);
                    return Record;
                }
                value.append(char(c));
                if (++bytes > m_max)
                    return TooLong;
            }
        }
    }

    qint64 consumed() const { return m_consumed; }

private:
    int peek() {
        if (m_pos == m_buffer.size() && !fill())
            return -1;
        return uchar(m_buffer[m_pos]);
    }
    int get() {
        const int c = peek();
        if (c >= 0) {
            ++m_pos;
            ++m_consumed;
        }
        return c;
    }
    bool fill() {
        m_buffer = m_file.read(1 << 16);
        m_pos = 0;
        if (m_buffer.isEmpty() && m_file.error() != QFileDevice::NoError)
            m_readError = true;
        return !m_buffer.isEmpty();
    }

    QFile& m_file;
    qint64 m_max;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    qint64 m_consumed = 0;
    qint64 m_line = 1;
    bool m_readError = false;
};

ReadResult fail(int code, const QString& detail = {}) {
    return {code, {}, detail};
}

bool isHeading(const QList<QString>& values, const QList<ColumnSpec>& columns) {
    if (values.size() != columns.size())
        return false;
    bool titles = true;
    bool names = true;
    for (qsizetype i = 0; i < values.size(); ++i) {
        titles = titles && values[i] == columns[i].title;
        names = names && values[i].compare(columns[i].name, Qt::CaseInsensitive) == 0;
    }
    return titles || names;
}

} // namespace

WriteResult writeText(const QString& path, const QList<ColumnSpec>& columns, const Rows& rows,
                      const Progress& progress) {
    if (QString error = checkWriteArguments(path, columns, rows); !error.isEmpty())
        return {false, error};
    Output out(path);
    if (!out.open())
        return {false, out.error()};

    QString line;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (i > 0)
            line += u'\t';
        appendValue(line, columns[i].title);
    }
    line += u"\r\n";
    out.write(gbk::encode(line));

    Ticker ticker(progress, rows.count);
    if (!ticker.start())
        return out.cancel();
    RowCursor cursor(rows);
    QByteArray bytes;
    for (qint64 r = 0; r < rows.count; ++r) {
        cursor.fetch(r);
        line.resize(0); // keeps the buffer, unlike clear()
        for (qsizetype i = 0; i < columns.size(); ++i) {
            if (i > 0)
                line += u'\t';
            if (const CellView cell = cursor.cell(i))
                appendValue(line, *cell);
        }
        line += u"\r\n";
        bytes.resize(0);
        gbk::appendEncoded(bytes, line);
        out.write(bytes);
        if (out.failed())
            return out.fail(out.error());
        if (!ticker.step(r + 1))
            return out.cancel();
    }
    return out.commit();
}

ReadResult readText(const QString& path, const QList<ColumnSpec>& columns,
                    const Progress& progress) {
    if (path.isEmpty() || columns.isEmpty())
        return fail(kBadArgument);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(kCannotOpen, file.errorString());
    const qint64 size = file.size();
    if (size == 0)
        return fail(kEmptyFile);

    bool utf8 = false;
    if (file.peek(3) == "\xEF\xBB\xBF") {
        utf8 = true;
        file.read(3);
        if (size == 3)
            return fail(kEmptyFile);
    }
    const QString encodingName = utf8 ? QStringLiteral("UTF-8") : QStringLiteral("GBK");

    // A record can never need more than a few bytes per byte of width; the bound keeps a
    // file without line ends from being gathered whole.
    qint64 widthSum = 0;
    for (const ColumnSpec& c : columns)
        widthSum += std::max(c.width, 0) + c.title.size() + c.name.size() + 1;
    Splitter splitter(file, std::max<qint64>(1 << 20, 8 * widthSum));

    Ticker ticker(progress, size, 1 << 16);
    if (!ticker.start())
        return fail(kCancelled);

    ReadResult result{0, {}, {}};
    QList<qint64> pendingBlanks; // blank lines count only when a record follows them
    bool first = true;
    Splitter::Raw raw;
    QList<QString> texts;
    QList<QByteArrayView> views;
    QList<QString> decoded;

    auto take = [&](const Splitter::Raw& record) -> std::optional<ReadResult> {
        if (record.values.size() != columns.size())
            return fail(kInvalidInput, QStringLiteral("第 %1 行：%2 个值，应为 %3 个")
                                           .arg(record.line)
                                           .arg(record.values.size())
                                           .arg(columns.size()));
        views.clear();
        for (const QByteArray& bytes : record.values)
            views.append(bytes);
        if (decodeValues(views, utf8, decoded) >= 0)
            return fail(
                kInvalidInput,
                QStringLiteral("第 %1 行：不是有效的 %2 文本").arg(record.line).arg(encodingName));
        Record row(columns.size());
        for (qsizetype i = 0; i < columns.size(); ++i) {
            if (decoded[i].isEmpty())
                continue;
            const int length = gbk::byteLength(decoded[i]);
            if (length > columns[i].width)
                return fail(kInvalidInput,
                            QStringLiteral("第 %1 行第 %2 列（%3）：%4 字节，最多 %5 字节")
                                .arg(record.line)
                                .arg(i + 1)
                                .arg(columns[i].name)
                                .arg(length)
                                .arg(columns[i].width));
            row[i] = std::move(decoded[i]);
        }
        if (result.rows.size() == kMaxImportRows)
            return fail(kTooManyRows);
        result.rows.append(std::move(row));
        return std::nullopt;
    };

    for (;;) {
        const Splitter::Outcome outcome = splitter.next(raw);
        if (outcome == Splitter::End)
            break;
        switch (outcome) {
        case Splitter::Unterminated:
            return fail(kInvalidInput, QStringLiteral("第 %1 行：引号没有结束").arg(raw.line));
        case Splitter::TooLong:
            return fail(kInvalidInput, QStringLiteral("第 %1 行：太长").arg(raw.line));
        case Splitter::ReadError:
            return fail(kCannotOpen, file.errorString());
        default:
            break;
        }
        if (first) {
            first = false;
            views.clear();
            for (const QByteArray& bytes : raw.values)
                views.append(bytes);
            if (decodeValues(views, utf8, texts) < 0 && isHeading(texts, columns))
                continue;
        }
        if (raw.blank()) {
            pendingBlanks.append(raw.line);
            continue;
        }
        for (qint64 line : std::as_const(pendingBlanks)) {
            Splitter::Raw blank;
            blank.values = {QByteArray()};
            blank.line = line;
            if (auto error = take(blank))
                return *error;
        }
        pendingBlanks.clear();
        if (auto error = take(raw))
            return *error;
        if (!ticker.step(splitter.consumed()))
            return fail(kCancelled);
    }
    if (!ticker.step(size))
        return fail(kCancelled);
    if (result.rows.isEmpty())
        return fail(kNoRows);
    result.code = int(result.rows.size());
    return result;
}

} // namespace engine::formats
