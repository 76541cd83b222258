#include "engine/formats/Formats.h"
#include "engine/formats/Input.h"
#include "engine/formats/Output.h"
#include "platform/gbk.h"

#include <QFile>

#include <algorithm>
#include <string>
#include <vector>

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

// Never part of a GBK, GB18030 or UTF-8 multi-byte character, so a record's values joined by it
// decode in one pass, as setting up a decoder costs far more than decoding a short value.
constexpr char kJoin = '\x1F';

// One record's raw values, joined by kJoin. Kept from record to record, so that reading
// allocates nothing once the buffers have grown to the widest record.
struct RawRecord {
    std::string bytes;
    std::vector<qsizetype> starts; // where each value begins in bytes
    qint64 line = 0;

    qsizetype size() const { return qsizetype(starts.size()); }
    QByteArrayView all() const { return QByteArrayView(bytes.data(), qsizetype(bytes.size())); }
    QByteArrayView value(qsizetype i) const {
        const qsizetype end = i + 1 < size() ? starts[i + 1] - 1 : qsizetype(bytes.size());
        return all().sliced(starts[i], end - starts[i]);
    }
    bool blank() const { return starts.size() == 1 && bytes.empty(); }
    void reset(qint64 at) {
        bytes.clear(); // keeps the capacity
        starts.clear();
        line = at;
    }
};

// Splits the file into records of raw byte values. Splitting on bytes is safe for GBK,
// GB18030 and UTF-8 alike: none uses TAB, CR, LF or '"' inside a multi-byte character.
//
// A value is quoted only when a quote opens it and its matching quote ends it, with a tab or
// the line's end next ("" inside stands for one quote). Otherwise its quotes are ordinary
// characters: plain tab-separated files hold values such as "蓝天"牌电器 or a lone " too.
class Splitter {
public:
    // maxQuotedBytes bounds the look for a closing quote, so that a file of lines opening
    // with an unmatched quote is still read in one pass.
    Splitter(QFile& file, qint64 maxRecordBytes, qint64 maxQuotedBytes)
        : m_file(file), m_max(maxRecordBytes), m_maxQuoted(maxQuotedBytes) {}

    enum Outcome { Record, End, TooLong, ReadError };

    Outcome next(RawRecord& raw) {
        raw.reset(m_line);
        if (peek() < 0)
            return m_readError ? ReadError : End;
        qint64 bytes = 0; // of the values, the joins not counted
        raw.starts.push_back(0);
        for (;;) {
            if (peek() == '"') {
                const qsizetype start = qsizetype(raw.bytes.size());
                switch (readQuoted(raw.bytes)) {
                case Quoted:
                    bytes += qsizetype(raw.bytes.size()) - start;
                    if (bytes > m_max)
                        return TooLong;
                    break;
                case NotQuoted:
                    break;
                case Failed:
                    return ReadError;
                }
            }
            // Unquoted, or what follows a closing quote: the separator.
            for (;;) {
                // A run of plain bytes goes over at once: appending byte by byte was most of
                // the reader's time.
                if (const qsizetype run = plainRun(); run > 0) {
                    raw.bytes.append(m_buffer.constData() + m_pos, run);
                    m_pos += run;
                    m_consumed += run;
                    bytes += run;
                    if (bytes > m_max)
                        return TooLong;
                    continue;
                }
                const int c = get();
                if (c < 0)
                    return m_readError ? ReadError : Record;
                if (c == '\t') {
                    raw.bytes.push_back(kJoin);
                    raw.starts.push_back(qsizetype(raw.bytes.size()));
                    break;
                }
                if (c == '\n' || (c == '\r' && peek() == '\n')) {
                    if (c == '\r')
                        get();
                    ++m_line;
                    return Record;
                }
                raw.bytes.push_back(char(c));
                if (++bytes > m_max)
                    return TooLong;
            }
        }
    }

    qint64 consumed() const { return m_consumed; }

private:
    enum Quoting { Quoted, NotQuoted, Failed };

    // At an opening quote: appends the quoted value to value, or, when no matching quote
    // ends it, leaves value as it was and everything unread again for the plain reading.
    Quoting readQuoted(std::string& value) {
        const size_t start = value.size();
        QByteArray seen(1, char(get())); // the opening quote
        qint64 lines = 0;
        for (;;) {
            if (seen.size() > m_maxQuoted)
                break;
            const int c = get();
            if (c < 0) {
                if (m_readError)
                    return Failed;
                break;
            }
            seen.append(char(c));
            if (c == '"') {
                const int after = peek();
                if (after == '"') {
                    seen.append(char(get()));
                    value.push_back('"');
                    continue;
                }
                if (after < 0 && m_readError)
                    return Failed;
                if (after < 0 || after == '\t' || after == '\n' ||
                    (after == '\r' && peekSecond() == '\n')) {
                    m_line += lines;
                    return Quoted;
                }
                break;
            }
            if (c == '\n')
                ++lines;
            value.push_back(char(c));
        }
        value.resize(start);
        unread(seen);
        return NotQuoted;
    }

    // Bytes from the read position up to a tab, CR or LF, or the buffer's end.
    qsizetype plainRun() const {
        const char* begin = m_buffer.constData() + m_pos;
        const char* const end = m_buffer.constData() + m_buffer.size();
        const char* p = begin;
        while (p < end && *p != '\t' && *p != '\n' && *p != '\r')
            ++p;
        return p - begin;
    }
    int peek() {
        if (m_pos == m_buffer.size() && !fill())
            return -1;
        return uchar(m_buffer[m_pos]);
    }
    int peekSecond() {
        if (m_pos + 1 >= m_buffer.size()) {
            // Keep the unread byte and read on behind it.
            const QByteArray more = m_file.read(1 << 16);
            if (more.isEmpty() && m_file.error() != QFileDevice::NoError)
                m_readError = true;
            m_buffer = m_buffer.mid(m_pos) + more;
            m_pos = 0;
            if (m_buffer.size() < 2)
                return -1;
        }
        return uchar(m_buffer[m_pos + 1]);
    }
    int get() {
        const int c = peek();
        if (c >= 0) {
            ++m_pos;
            ++m_consumed;
        }
        return c;
    }
    void unread(const QByteArray& bytes) {
        m_buffer = bytes + QByteArrayView(m_buffer).sliced(m_pos);
        m_pos = 0;
        m_consumed -= bytes.size();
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
    qint64 m_maxQuoted;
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
    // Each row is encoded straight into one buffer, written a block at a time; only a value
    // that needs quotes goes through a text of its own.
    RowCursor cursor(rows);
    QByteArray bytes;
    bytes.reserve(1 << 17);
    QString quoted;
    for (qint64 r = 0; r < rows.count; ++r) {
        cursor.fetch(r);
        for (qsizetype i = 0; i < columns.size(); ++i) {
            if (i > 0)
                bytes.append('\t');
            const CellView cell = cursor.cell(i);
            if (!cell)
                continue;
            if (!needsQuotes(*cell)) {
                gbk::appendEncoded(bytes, *cell);
                continue;
            }
            quoted.resize(0);
            appendValue(quoted, *cell);
            gbk::appendEncoded(bytes, quoted);
        }
        bytes.append("\r\n", 2);
        if (bytes.size() >= (1 << 16)) {
            out.write(bytes);
            bytes.resize(0);
            if (out.failed())
                return out.fail(out.error());
        }
        if (!ticker.step(r + 1))
            return out.cancel();
    }
    out.write(bytes);
    if (out.failed())
        return out.fail(out.error());
    return out.commit();
}

namespace {

// Reads the file record by record and hands each one over as views of its values (null for
// an empty one), valid until the next record; take returns false to stop.
template <class Take>
ReadResult readRecords(const QString& path, const QList<ColumnSpec>& columns, Take&& take,
                       const Progress& progress) {
    QFile file;
    QString why;
    if (!openRegularFile(file, path, &why))
        return fail(kCannotOpen, why);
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
    // A quoted value within its column's width takes at most twice that many bytes (all of
    // it doubled quotes); a longer one is refused by its width anyway.
    int widest = 0;
    for (const ColumnSpec& c : columns)
        widest = std::max(widest, c.width);
    Splitter splitter(file, std::max<qint64>(1 << 20, 8 * widthSum), 3 * qint64(widest) + 16);

    Ticker ticker(progress, size, 1 << 16);
    if (!ticker.start())
        return fail(kCancelled);

    qint64 count = 0;
    // Blank lines count only when a record follows them. They can only be consecutive, so the
    // first one's number and a count are all that is kept of them, however many there are.
    qint64 firstBlank = 0;
    qint64 blanks = 0;
    bool first = true;
    RawRecord raw;
    RawRecord blank;
    blank.starts = {0};
    QList<QByteArrayView> views;
    QList<QString> texts;
    QList<CellView> cells;
    QList<qsizetype> widths;

    auto check = [&](const RawRecord& record) -> std::optional<ReadResult> {
        if (record.size() != columns.size())
            return fail(kInvalidInput, QStringLiteral("第 %1 行：%2 个值，应为 %3 个")
                                           .arg(record.line)
                                           .arg(record.size())
                                           .arg(columns.size()));
        // Neither card store can hold a NUL; PostgreSQL would refuse it only at the save.
        if (const qsizetype nul = record.all().indexOf('\0'); nul >= 0) {
            const qsizetype i =
                std::upper_bound(record.starts.cbegin(), record.starts.cend(), nul) -
                record.starts.cbegin() - 1;
            return fail(kInvalidInput, QStringLiteral("第 %1 行第 %2 列（%3）：%4")
                                           .arg(record.line)
                                           .arg(i + 1)
                                           .arg(columns[i].name, nulByteReason()));
        }
        std::optional<QString> joined =
            utf8 ? gbk::decodeUtf8(record.all(), true) : gbk::decode(record.all());
        if (!joined)
            return fail(
                kInvalidInput,
                QStringLiteral("第 %1 行：不是有效的 %2 文本").arg(record.line).arg(encodingName));
        // The joined text holds one decoded separator per value boundary, unless a value holds
        // the separator byte itself: then each value is decoded on its own. The same pass
        // counts each value's characters beyond ASCII, for its width below.
        const QStringView text(*joined);
        const char16_t* const units = text.utf16();
        cells.resize(columns.size());
        widths.resize(columns.size());
        qsizetype column = 0;
        qsizetype start = 0;
        qsizetype wide = 0;
        qsizetype allWide = 0;
        for (qsizetype k = 0; k <= text.size() && column <= columns.size(); ++k) {
            const char16_t u = k < text.size() ? units[k] : char16_t(0x1F);
            if (u != 0x1F) {
                wide += u >= 0x80;
                continue;
            }
            if (column < columns.size()) {
                const QStringView value = text.sliced(start, k - start);
                cells[column] = value.isEmpty() ? std::nullopt : CellView(value);
                widths[column] = value.size() + wide;
            }
            ++column;
            allWide += wide;
            wide = 0;
            start = k + 1;
        }
        if (column != columns.size()) {
            views.resize(record.size());
            for (qsizetype v = 0; v < record.size(); ++v)
                views[v] = record.value(v);
            if (decodeValues(views, utf8, texts) >= 0)
                return fail(kInvalidInput, QStringLiteral("第 %1 行：不是有效的 %2 文本")
                                               .arg(record.line)
                                               .arg(encodingName));
            for (qsizetype c = 0; c < columns.size(); ++c)
                cells[c] = texts[c].isEmpty() ? std::nullopt : CellView(texts[c]);
        }
        // GBK read as GBK takes a byte for an ASCII character and two for any other, but for
        // the four-byte GB18030 sequences of a character of the BMP, which GBK lacks; when the
        // record's bytes show none of those, its widths are counted already.
        const bool counted = column == columns.size() && !utf8 &&
                             qsizetype(record.bytes.size()) == text.size() + allWide;
        qsizetype length = columns.size() + 1;
        for (qsizetype c = 0; c < columns.size(); ++c) {
            if (!cells[c])
                continue;
            const QStringView value = *cells[c];
            // UTF-8 can carry private-use characters, which the GBK reader refuses: a card
            // holding one would export to a file that does not import back.
            if (utf8) {
                for (QChar ch : value) {
                    if (ch.unicode() >= 0xE000 && ch.unicode() <= 0xF8FF)
                        return fail(
                            kInvalidInput,
                            QStringLiteral("第 %1 行第 %2 列（%3）：私用区字符 U+%4")
                                .arg(record.line)
                                .arg(c + 1)
                                .arg(columns[c].name, QString::number(ch.unicode(), 16).toUpper()));
                }
            }
            const qsizetype bytes = counted ? widths[c] : gbk::byteLength(value);
            if (bytes > columns[c].width)
                return fail(kInvalidInput,
                            QStringLiteral("第 %1 行第 %2 列（%3）：%4 字节，最多 %5 字节")
                                .arg(record.line)
                                .arg(c + 1)
                                .arg(columns[c].name)
                                .arg(bytes)
                                .arg(columns[c].width));
            length += value.size();
        }
        if (count == kMaxImportRows)
            return fail(kTooManyRows);
        if (length > engine::PackedRecords::kMaxLength)
            return fail(kInvalidInput, QStringLiteral("第 %1 行：太长").arg(record.line));
        ++count;
        if (!take(std::as_const(cells)))
            return fail(kCancelled);
        return std::nullopt;
    };

    for (;;) {
        const Splitter::Outcome outcome = splitter.next(raw);
        if (outcome == Splitter::End)
            break;
        switch (outcome) {
        case Splitter::TooLong:
            return fail(kInvalidInput, QStringLiteral("第 %1 行：太长").arg(raw.line));
        case Splitter::ReadError:
            return fail(kCannotOpen, file.errorString());
        default:
            break;
        }
        if (first) {
            first = false;
            views.resize(raw.size());
            for (qsizetype v = 0; v < raw.size(); ++v)
                views[v] = raw.value(v);
            if (decodeValues(views, utf8, texts) < 0 && isHeading(texts, columns))
                continue;
        }
        if (raw.blank()) {
            if (blanks++ == 0)
                firstBlank = raw.line;
            if (!ticker.step(splitter.consumed()))
                return fail(kCancelled);
            continue;
        }
        for (qint64 b = 0; b < blanks; ++b) {
            blank.line = firstBlank + b;
            if (auto error = check(blank))
                return *error;
        }
        blanks = 0;
        if (auto error = check(raw))
            return *error;
        if (!ticker.step(splitter.consumed()))
            return fail(kCancelled);
    }
    if (!ticker.step(size))
        return fail(kCancelled);
    if (count == 0)
        return fail(kNoRows);
    return {int(count), {}, {}};
}

} // namespace

ReadResult streamText(const QString& path, const QList<ColumnSpec>& columns, const RecordSink& sink,
                      const Progress& progress) {
    if (path.isEmpty() || columns.isEmpty() || !sink)
        return fail(kBadArgument);
    // The values' texts are kept from record to record, moved into the record for the sink and
    // back: a sink that keeps none of them lets the next record reuse their memory, and one
    // that keeps a value keeps it unchanged, as the next record then writes a copy.
    Record row(columns.size());
    QList<QString> texts(columns.size());
    return readRecords(
        path, columns,
        [&](const QList<CellView>& cells) {
            for (qsizetype c = 0; c < cells.size(); ++c) {
                if (!cells[c])
                    continue;
                texts[c].resize(0);
                texts[c].append(*cells[c]);
                row[c].emplace(std::move(texts[c]));
            }
            const bool more = sink(std::as_const(row));
            for (qsizetype c = 0; c < cells.size(); ++c) {
                if (row[c]) {
                    texts[c] = std::move(*row[c]);
                    row[c].reset();
                }
            }
            return more;
        },
        progress);
}

ReadResult readText(const QString& path, const QList<ColumnSpec>& columns,
                    const Progress& progress) {
    if (path.isEmpty() || columns.isEmpty())
        return fail(kBadArgument);
    engine::PackedRecords rows;
    ReadResult result = readRecords(
        path, columns, [&rows](const QList<CellView>& cells) { return rows.append(cells); },
        progress);
    if (result.code > 0)
        result.rows = std::move(rows);
    return result;
}

} // namespace engine::formats
