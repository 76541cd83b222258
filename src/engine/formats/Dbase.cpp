/*
 * Writes and reads dBase III tables, whose records are fixed-width rows of GBK text. The writer
 * settles the column widths first, since they decide the header, the record length and the
 * padding, then streams one record at a time to an Output and commits at the end. The reader
 * checks the header against the file's size before it relies on the record count, then reads in
 * chunks and hands each live record to a sink. Fields and columns are matched by position, not by
 * name. The variant that returns rows is the streaming one with a collecting sink.
 */
#include "engine/formats/Formats.h"
#include "engine/formats/Input.h"
#include "engine/formats/Output.h"
#include "platform/gbk.h"

#include <QDate>
#include <QFile>

#include <algorithm>

namespace engine::formats {
using namespace detail;

namespace {

constexpr char kVersion = 0x03;
// The cast keeps this comparable with a raw header byte whether char is signed or not.
constexpr char kVersionWithMemo = char(0x83);
constexpr char kHeaderEnd = 0x0D;
constexpr char kFileEnd = 0x1A;
constexpr char kLanguageGbk = 0x7A; // code page 936
constexpr int kMaxFieldLength = 254;
constexpr int kDescriptorSize = 32;

// Keeps up to 10 printable ASCII characters in capitals, which leaves room for a NUL in the
// 11-byte name slot. A name with none, such as a Chinese one at index 2, becomes "F3".
QByteArray fieldName(const QString& name, qsizetype index) {
    QByteArray out;
    for (QChar c : name) {
        if (out.size() == 10)
            break;
        if (c.unicode() > 0x20 && c.unicode() < 0x7F)
            out.append(char(c.toUpper().unicode()));
    }
    if (out.isEmpty())
        out = "F" + QByteArray::number(index + 1);
    return out;
}

ReadResult fail(int code, const QString& detail = {}) {
    return {code, {}, detail};
}

// One descriptor as read. The name serves only error messages; length comes from an unsigned byte,
// so it is 0 to 255.
struct Field {
    QByteArray name;
    char type;
    int length;
};

} // namespace

WriteResult writeDbase(const QString& path, const QList<ColumnSpec>& columns, const Rows& rows,
                       const Progress& progress) {
    if (QString error = checkWriteArguments(path, columns, rows); !error.isEmpty())
        return {false, error};

    // Descriptors and padding both use these widths, so they must stay the same for the whole
    // file. The record length starts at 1 for the deletion flag: widths 10 and 20 give 31.
    QList<int> widths;
    qint64 recordLength = 1;
    for (const ColumnSpec& c : columns) {
        widths.append(std::clamp(c.width, 1, kMaxFieldLength));
        recordLength += widths.last();
    }
    const qint64 headerLength = kDescriptorSize + kDescriptorSize * columns.size() + 1;
    // Both lengths are stored in 16-bit header fields. The header takes 32 bytes, 32 per column
    // and a terminator, so 24 columns need 801.
    if (headerLength > 0xFFFF || recordLength > 0xFFFF)
        return {false, QStringLiteral("列太多，dBase 文件放不下")};
    if (rows.count > qint64(0xFFFFFFFF))
        return {false, QStringLiteral("行太多，dBase 文件放不下")};

    Output out(path);
    if (!out.open())
        return {false, out.error()};

    QByteArray header;
    header.reserve(headerLength);
    const QDate today = QDate::currentDate();
    header.append(kVersion);
    // The year is one byte counted from 1900: 2024 is stored as 124.
    header.append(char(std::clamp(today.year() - 1900, 0, 255)));
    header.append(char(today.month()));
    header.append(char(today.day()));
    appendLe32(header, quint32(rows.count));
    appendLe16(header, quint32(headerLength));
    appendLe16(header, quint32(recordLength));
    // Twelve bytes precede this run, so the language byte lands at offset 29 and the two after it
    // complete the 32.
    header.append(17, '\0'); // reserved, transaction, encryption, multi-user, MDX flag
    header.append(kLanguageGbk);
    header.append(2, '\0');
    for (qsizetype i = 0; i < columns.size(); ++i) {
        QByteArray name = fieldName(columns[i].name, i);
        name.append(11 - name.size(), '\0');
        header.append(name);
        header.append('C');
        header.append(4, '\0'); // displacement, unused in dBase III
        header.append(char(widths[i]));
        header.append(15, '\0'); // decimals and reserved
    }
    header.append(kHeaderEnd);
    out.write(header);

    Ticker ticker(progress, rows.count);
    if (!ticker.start())
        return out.cancel();
    QByteArray record;
    record.reserve(recordLength);
    QList<CutValue> cut;
    RowCursor cursor(rows);
    for (qint64 r = 0; r < rows.count; ++r) {
        cursor.fetch(r);
        record.resize(0); // keeps the buffer, unlike clear()
        // The deletion flag: a blank marks a live record, and the reader skips those with '*'.
        record.append(' ');
        for (qsizetype i = 0; i < columns.size(); ++i) {
            const CellView cell = cursor.cell(i);
            const int width = widths[i];
            qsizetype used = 0;
            if (cell && !cell->isEmpty()) {
                // Encodes straight into the record and measures afterwards, since the byte count
                // is known only then. Three Chinese characters take 6 bytes; in a width of 5 they
                // are removed again, two are written (4 bytes) and one blank pads the rest.
                used = gbk::appendEncoded(record, *cell);
                if (used > width) {
                    // Stored longer than its column by another program: cut, and told.
                    record.chop(used);
                    used = gbk::appendEncoded(record, gbk::truncated(*cell, width));
                    cut.append({r, int(i)});
                }
            }
            record.append(width - used, ' ');
        }
        out.write(record);
        if (out.failed())
            return out.fail(out.error());
        if (!ticker.step(r + 1))
            return out.cancel();
    }
    out.write(QByteArrayView(&kFileEnd, 1));
    WriteResult done = out.commit();
    if (done.ok)
        done.cut = std::move(cut);
    return done;
}

ReadResult streamDbase(const QString& path, const QList<ColumnSpec>& columns,
                       const RecordSink& sink, const Progress& progress) {
    if (path.isEmpty() || columns.isEmpty() || !sink)
        return fail(kBadArgument);
    QFile file;
    QString why;
    if (!openRegularFile(file, path, &why))
        return fail(kCannotOpen, why);
    const qint64 size = file.size();
    if (size == 0)
        return fail(kEmptyFile);
    if (size < kDescriptorSize)
        return fail(kNotDbase, QStringLiteral("文件只有 %1 字节").arg(size));

    const QByteArray header = file.read(kDescriptorSize);
    if (header.size() != kDescriptorSize)
        return fail(kNotDbase);
    if (header[0] != kVersion && header[0] != kVersionWithMemo)
        return fail(kNotDbase,
                    QStringLiteral("版本字节 0x%1").arg(uchar(header[0]), 2, 16, QChar(u'0')));
    const qint64 recordCount = le32(header.constData() + 4);
    const qint64 headerLength = le16(header.constData() + 8);
    const qint64 recordLength = le16(header.constData() + 10);
    // The smallest header is 65 bytes: the fixed 32, one descriptor and the terminator.
    if (headerLength < 2 * kDescriptorSize + 1 || headerLength > size)
        return fail(kNotDbase, QStringLiteral("文件头长度 %1 不对").arg(headerLength));

    // The header length is at most 65535, so this read is bounded whatever the file says.
    const QByteArray descriptors = file.read(headerLength - kDescriptorSize);
    if (descriptors.size() != headerLength - kDescriptorSize)
        return fail(kNotDbase);
    QList<Field> fields;
    bool terminated = false;
    qint64 sum = 1;
    // The terminator is looked for only where a descriptor would start, so a 0x0D inside one does
    // not end the table. It is tested before the size check because it may be the last byte: a
    // 97-byte header leaves 65 here, with descriptors at 0 and 32 and the end at 64.
    for (qsizetype at = 0; at < descriptors.size(); at += kDescriptorSize) {
        if (descriptors[at] == kHeaderEnd) {
            terminated = true;
            break;
        }
        if (at + kDescriptorSize > descriptors.size())
            break;
        const char* d = descriptors.constData() + at;
        Field field;
        field.name = QByteArray(d, qstrnlen(d, 11));
        field.type = d[11];
        field.length = uchar(d[16]);
        sum += field.length;
        fields.append(field);
    }
    if (!terminated)
        return fail(kNotDbase, QStringLiteral("字段表没有结束符"));
    if (fields.isEmpty())
        return fail(kNotDbase, QStringLiteral("没有字段"));
    // As sum starts at 1, passing this also proves recordLength is not zero, which the division
    // for perChunk relies on.
    if (sum != recordLength)
        return fail(kNotDbase,
                    QStringLiteral("记录长度 %1，字段长度合计 %2").arg(recordLength).arg(sum));
    // Deleted records occupy space and count here too.
    if (recordCount * recordLength > size - headerLength)
        return fail(kNotDbase, QStringLiteral("文件放不下 %1 条记录").arg(recordCount));
    if (recordCount == 0)
        return fail(kNoRows);
    if (!file.seek(headerLength))
        return fail(kNotDbase);

    // Nothing is reserved by what the header claims: memory follows the values kept.
    qint64 count = 0;
    // Sized by the columns, not the file's fields: columns the file lacks stay null, and surplus
    // fields are ignored.
    Record row(columns.size());
    Ticker ticker(progress, recordCount);
    if (!ticker.start())
        return fail(kCancelled);
    // Whole records up to 256 KiB: a record length of 500 gives 524 per read.
    const qint64 perChunk = std::max<qint64>(1, (1 << 18) / recordLength);
    qint64 done = 0;
    // views and targets grow together, so entry t of each describes the same non-null field, and
    // texts[t] receives its decoded value. The views point into chunk and must not outlive it.
    QList<QByteArrayView> views;
    QList<qsizetype> targets;
    QList<QString> texts;
    while (done < recordCount) {
        const qint64 n = std::min(perChunk, recordCount - done);
        const QByteArray chunk = file.read(n * recordLength);
        if (chunk.size() != n * recordLength)
            return fail(kNotDbase, QStringLiteral("文件在第 %1 条记录处截断").arg(done + 1));
        for (qint64 k = 0; k < n; ++k) {
            const char* rec = chunk.constData() + k * recordLength;
            if (rec[0] == '*')
                continue;
            // The limit stops the read at once, before anything more is decoded or kept.
            if (count == kMaxImportRows)
                return fail(kTooManyRows);
            // The row is reused, and null fields are never assigned below, so old values would
            // otherwise leak into this record.
            for (Cell& cell : row)
                cell.reset();
            views.clear();
            targets.clear();
            qsizetype offset = 1;
            for (qsizetype f = 0; f < fields.size() && f < columns.size(); ++f) {
                const Field& field = fields[f];
                QByteArrayView bytes(rec + offset, field.length);
                // Advanced before any continue, so that skipped fields still move the position.
                offset += field.length;
                if (field.type == 'M')
                    continue;
                while (!bytes.isEmpty() && (bytes.back() == ' ' || bytes.back() == '\0'))
                    bytes.chop(1);
                // These types are often padded on the left, so "   42" becomes "42". Character
                // fields keep their leading blanks.
                if (field.type == 'N' || field.type == 'F' || field.type == 'D' ||
                    field.type == 'L') {
                    while (!bytes.isEmpty() && bytes.front() == ' ')
                        bytes = bytes.sliced(1);
                }
                if (bytes.isEmpty())
                    continue;
                // Trailing NULs are padding; one inside a value cannot be stored.
                if (bytes.contains('\0'))
                    return fail(kInvalidInput,
                                QStringLiteral("第 %1 条记录第 %2 个字段（%3）：%4")
                                    .arg(done + k + 1)
                                    .arg(f + 1)
                                    .arg(QString::fromLatin1(field.name), nulByteReason()));
                views.append(bytes);
                targets.append(f);
            }
            // The same widths as every other entry: a field wider than its column (another
            // program's file) may hold a value the card table cannot.
            for (qsizetype t = 0; t < targets.size(); ++t) {
                // Compares bytes left after trimming, so a 20-byte field holding 8 bytes fits a
                // column of width 10.
                const ColumnSpec& column = columns[targets[t]];
                if (views[t].size() > column.width)
                    return fail(
                        kInvalidInput,
                        QStringLiteral("第 %1 条记录第 %2 个字段（%3）：%4 字节，最多 %5 字节")
                            .arg(done + k + 1)
                            .arg(targets[t] + 1)
                            .arg(column.name)
                            .arg(views[t].size())
                            .arg(column.width));
            }
            // The index returned refers to views, which leaves out null fields; targets turns it
            // back into the field number.
            if (const qsizetype bad = decodeValues(views, false, texts); bad >= 0)
                return fail(kInvalidInput,
                            QStringLiteral("第 %1 条记录第 %2 个字段（%3）：不是有效的 GBK 文本")
                                .arg(done + k + 1)
                                .arg(targets[bad] + 1)
                                .arg(QString::fromLatin1(fields[targets[bad]].name)));
            for (qsizetype t = 0; t < targets.size(); ++t)
                row[targets[t]] = std::move(texts[t]);
            // Counts one unit per column plus one, besides the characters: 24 columns with 300
            // characters make 325.
            qsizetype length = columns.size() + 1;
            for (const Cell& cell : row)
                length += cell ? cell->size() : 0;
            if (length > engine::PackedRecords::kMaxLength)
                return fail(kInvalidInput, QStringLiteral("第 %1 条记录太长").arg(done + k + 1));
            // Counts live records only, while the record numbers in messages include deleted ones.
            ++count;
            if (!sink(row))
                return fail(kCancelled);
        }
        // Progress counts deleted records too, and is reported once per chunk.
        done += n;
        if (!ticker.step(done))
            return fail(kCancelled);
    }
    // Reached when every record was marked deleted.
    if (count == 0)
        return fail(kNoRows);
    return {int(count), {}, {}};
}

ReadResult readDbase(const QString& path, const QList<ColumnSpec>& columns,
                     const Progress& progress) {
    engine::PackedRecords rows;
    ReadResult result = streamDbase(
        path, columns, [&rows](const Record& row) { return rows.append(row); }, progress);
    // After a failure the records collected so far are dropped with the local store.
    if (result.code > 0)
        result.rows = std::move(rows);
    return result;
}

} // namespace engine::formats
