/*
 * Turns a table whose first row names the columns into records laid out in the caller's column
 * order. heading() builds a map from cell position to column index, and row() reads that map for
 * each later row, so heading() has to succeed first. A failure replaces the caller's whole
 * ReadResult, including rows and notes gathered so far. The free functions serve byte-based
 * readers: one loads a file whole, the other guesses the byte order of unmarked UTF-16.
 */
#include "engine/formats/Headed.h"
#include "engine/formats/Input.h"

#include <QFile>

#include <algorithm>

namespace engine::formats::detail {

// Far more than any card file; keeps a mistaken pick of a huge file from taking the memory.
constexpr qint64 kMaxFileBytes = qint64(1) << 30;

// UTF-16 without a byte-order mark shows itself by its zero bytes: in text that is mostly
// ASCII, every other byte is zero.
std::optional<QStringConverter::Encoding> utf16WithoutMark(QByteArrayView bytes) {
    // Rounded down to an even count so that bytes[i + 1] stays inside; an odd last byte is
    // ignored.
    const qsizetype n = std::min<qsizetype>(bytes.size() & ~qsizetype(1), 4096);
    if (n < 4)
        return std::nullopt;
    qsizetype evenZero = 0, oddZero = 0;
    for (qsizetype i = 0; i < n; i += 2) {
        evenZero += bytes[i] == 0;
        oddZero += bytes[i + 1] == 0;
    }
    const qsizetype pairs = n / 2;
    // Whole-number ratios: at least 30% zeros on one side and under 10% on the other. Of 100
    // pairs, 30 zero second bytes and 9 zero first bytes still pass as little-endian, while 10
    // zero first bytes do not.
    if (oddZero * 10 >= pairs * 3 && evenZero * 10 < pairs)
        return QStringConverter::Utf16LE;
    if (evenZero * 10 >= pairs * 3 && oddZero * 10 < pairs)
        return QStringConverter::Utf16BE;
    return std::nullopt;
}

ReadResult failRead(int code, const QString& detail) {
    ReadResult result;
    result.code = code;
    result.detail = detail;
    return result;
}

std::optional<QByteArray> readWholeFile(const QString& path, ReadResult& failure) {
    if (path.isEmpty()) {
        failure = failRead(kBadArgument);
        return std::nullopt;
    }
    QFile file;
    QString why;
    if (!openRegularFile(file, path, &why)) {
        failure = failRead(kCannotOpen, why);
        return std::nullopt;
    }
    if (file.size() > kMaxFileBytes) {
        failure = failRead(kTooManyRows, QStringLiteral("文件太大"));
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    // readAll() returns whatever it got, so only error() tells a broken read from a short or empty
    // file.
    if (file.error() != QFileDevice::NoError) {
        failure = failRead(kCannotOpen, file.errorString());
        return std::nullopt;
    }
    return bytes;
}

bool HeadedRows::heading(const QList<QString>& cells, qint64 line, ReadResult& result) {
    m_target.clear();
    QStringList unknown;
    QList<bool> taken(m_columns.size(), false);
    for (const QString& raw : cells) {
        const QString text = raw.trimmed();
        int found = -1;
        for (qsizetype c = 0; c < m_columns.size() && found < 0; ++c) {
            if (text == m_columns[c].title ||
                text.compare(m_columns[c].name, Qt::CaseInsensitive) == 0)
                found = int(c);
        }
        // The first heading for a column keeps it; a repeat is noted and its cells are dropped.
        if (found >= 0 && taken[found]) {
            unknown << text + QStringLiteral("（重复）");
            found = -1;
        } else if (found >= 0) {
            taken[found] = true;
        } else if (!text.isEmpty()) {
            unknown << text;
        }
        // Blank and unknown headings get an entry too, which keeps m_target in step with cell
        // positions: columns A, B under headings B, x, A give 1, -1, 0.
        m_target.append(found);
    }
    if (!taken.contains(true)) {
        result =
            failRead(kInvalidInput, QStringLiteral("第 %1 行：标题行里没有认得的列").arg(line));
        return false;
    }
    if (!unknown.isEmpty())
        result.notes << QStringLiteral("没有导入的列：") + unknown.join(QStringLiteral("、"));
    m_haveHeading = true;
    return true;
}

bool HeadedRows::row(QList<Cell>& cells, qint64 line, ReadResult& result) {
    // Trailing empty cells beyond the heading are what spreadsheets leave; values are not.
    while (cells.size() > m_target.size() && (!cells.last() || cells.last()->isEmpty()))
        cells.removeLast();
    if (cells.size() > m_target.size()) {
        result = failRead(kInvalidInput, QStringLiteral("第 %1 行：%2 个值，标题只有 %3 个")
                                             .arg(line)
                                             .arg(cells.size())
                                             .arg(m_target.size()));
        return false;
    }
    // Tested before the append, so exactly kMaxImportRows rows are accepted and the next one fails
    // the import.
    if (result.rows.size() == kMaxImportRows) {
        result = failRead(kTooManyRows);
        return false;
    }
    Record record(m_columns.size());
    for (qsizetype i = 0; i < cells.size(); ++i) {
        // Skipping comes before the NUL test, so a NUL in a left-out column does not fail the row.
        if (m_target[i] < 0 || !cells[i] || cells[i]->isEmpty())
            continue;
        // Neither card store can hold a NUL; PostgreSQL would refuse it only at the save.
        if (cells[i]->contains(QChar(u'\0'))) {
            result =
                failRead(kInvalidInput, QStringLiteral("第 %1 行第 %2 列（%3）：%4")
                                            .arg(line)
                                            .arg(i + 1)
                                            .arg(m_columns[m_target[i]].name, nulByteReason()));
            return false;
        }
        // Moves the value out of the caller's list, so cells is not to be reused for its contents
        // afterwards.
        record[m_target[i]] = std::move(cells[i]);
    }
    if (!result.rows.append(record)) {
        result = failRead(kInvalidInput, QStringLiteral("第 %1 行：太长").arg(line));
        return false;
    }
    return true;
}

} // namespace engine::formats::detail
