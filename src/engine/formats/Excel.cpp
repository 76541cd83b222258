#include "engine/formats/CompoundFile.h"
#include "engine/formats/Formats.h"
#include "engine/formats/Output.h"
#include "platform/gbk.h"

namespace engine::formats {
using namespace detail;

namespace {

// BIFF5 record identifiers.
constexpr quint32 kBof = 0x0809;
constexpr quint32 kEof = 0x000A;
constexpr quint32 kCodePage = 0x0042;
constexpr quint32 kWindow1 = 0x003D;
constexpr quint32 kFont = 0x0031;
constexpr quint32 kXf = 0x00E0;
constexpr quint32 kStyle = 0x0293;
constexpr quint32 kBoundSheet = 0x0085;
constexpr quint32 kDimensions = 0x0200;
constexpr quint32 kWindow2 = 0x023E;
constexpr quint32 kLabel = 0x0204;

constexpr int kMaxColumns = 256;
constexpr int kMaxLabelBytes = 255;
constexpr quint32 kCellXf = 15; // the default cell format, after the 15 leading style XFs

void appendRecord(QByteArray& out, quint32 id, const QByteArray& data) {
    appendLe16(out, id);
    appendLe16(out, quint32(data.size()));
    out.append(data);
}

QByteArray bof(quint32 type) {
    QByteArray d;
    appendLe16(d, 0x0500); // BIFF5
    appendLe16(d, type);
    appendLe16(d, 0x096C); // build and year, as Excel 5 writes them
    appendLe16(d, 0x07C9);
    return d;
}

QByteArray font() {
    QByteArray d;
    appendLe16(d, 200);    // 10 points, in twips
    appendLe16(d, 0);      // no italic, strike-out
    appendLe16(d, 0x7FFF); // automatic colour
    appendLe16(d, 400);    // normal weight
    appendLe16(d, 0);      // no super- or subscript
    d.append(char(0));     // no underline
    d.append(char(0));     // family
    d.append(char(0x86));  // GB2312 character set
    d.append(char(0));
    const QByteArray name = gbk::encode(u"宋体");
    d.append(char(name.size()));
    d.append(name);
    return d;
}

QByteArray xf(quint32 font, quint32 format, bool style, quint8 usedAttributes) {
    QByteArray d;
    appendLe16(d, font);
    appendLe16(d, format);
    appendLe16(d, style ? 0xFFF5 : 0x0001); // locked; a style has no parent, a cell has style 0
    d.append(char(0x20));                   // bottom-aligned
    d.append(char(usedAttributes));
    appendLe32(d, 0x000020C0); // automatic pattern colours, no fill
    appendLe32(d, 0);          // no borders
    return d;
}

QByteArray globals(const QList<QByteArray>& sheetNames, QList<qsizetype>& offsetPositions) {
    QByteArray out;
    appendRecord(out, kBof, bof(0x0005));
    QByteArray d;
    appendLe16(d, 936);
    appendRecord(out, kCodePage, d);

    d.clear();
    for (quint32 v : {0x0168u, 0x001Eu, 0x3A98u, 0x1D4Cu, 0x0038u, 0u, 0u, 1u, 0x0258u})
        appendLe16(d, v);
    appendRecord(out, kWindow1, d);

    // Four fonts: readers skip index 4, as Excel always has.
    for (int i = 0; i < 4; ++i)
        appendRecord(out, kFont, font());

    appendRecord(out, kXf, xf(0, 0, true, 0x00));
    for (int i = 1; i < 15; ++i)
        appendRecord(out, kXf, xf(0, 0, true, 0xF4));
    appendRecord(out, kXf, xf(0, 0, false, 0x00));
    for (quint32 format : {0x2Bu, 0x29u, 0x2Cu, 0x2Au, 0x09u})
        appendRecord(out, kXf, xf(1, format, true, 0xF8));

    d.clear();
    appendLe16(d, 0x8000); // built-in style "Normal" on XF 0
    d.append(char(0));
    d.append(char(0xFF));
    appendRecord(out, kStyle, d);

    for (const QByteArray& name : sheetNames) {
        d.clear();
        offsetPositions.append(out.size() + 4);
        appendLe32(d, 0);  // stream offset of the sheet's BOF, filled in later
        d.append(char(0)); // visible
        d.append(char(0)); // worksheet
        d.append(char(name.size()));
        d.append(name);
        appendRecord(out, kBoundSheet, d);
    }
    appendRecord(out, kEof, {});
    return out;
}

// Returns whether the text had to be cut to the longest label a cell holds.
bool appendLabel(QByteArray& out, quint32 row, quint32 column, QStringView text) {
    // The text goes straight into the record; its two lengths are filled in after it.
    // The record's header in one piece: appending it two bytes at a time cost more than the
    // text.
    const qsizetype start = out.size();
    const char head[12] = {char(kLabel & 0xFF), char(kLabel >> 8),    0,
                           0,                   char(row & 0xFF),     char((row >> 8) & 0xFF),
                           char(column & 0xFF), char(column >> 8),    char(kCellXf & 0xFF),
                           char(kCellXf >> 8),  0,                    0};
    out.append(head, sizeof head);
    qsizetype bytes = gbk::appendEncoded(out, text);
    const bool cut = bytes > kMaxLabelBytes;
    if (cut) {
        out.chop(bytes);
        bytes = gbk::appendEncoded(out, gbk::truncated(text, kMaxLabelBytes));
    }
    char* header = out.data() + start;
    header[2] = char((8 + bytes) & 0xFF);
    header[3] = char(((8 + bytes) >> 8) & 0xFF);
    header[10] = char(bytes & 0xFF);
    header[11] = char((bytes >> 8) & 0xFF);
    return cut;
}

} // namespace

WriteResult writeExcel(const QString& path, const QList<ColumnSpec>& columns, const Rows& rows,
                       const Progress& progress) {
    if (QString error = checkWriteArguments(path, columns, rows); !error.isEmpty())
        return {false, error};
    if (columns.size() > kMaxColumns)
        return {false, QStringLiteral("列太多：Excel 5.0 工作表最多 %1 列").arg(kMaxColumns)};

    constexpr qint64 perSheet = kExcelSheetRows - 1; // each sheet repeats the heading
    const qint64 sheetCount = std::max<qint64>(1, (rows.count + perSheet - 1) / perSheet);
    if (sheetCount > 0xFFFF)
        return {false, QStringLiteral("行太多")};
    QList<QByteArray> names;
    for (qint64 s = 0; s < sheetCount; ++s)
        names.append(gbk::encode(QStringLiteral("名片%1").arg(s + 1)));

    Output out(path);
    if (!out.open())
        return {false, out.error()};
    CompoundFileWriter container(out);
    container.begin();
    QList<qsizetype> offsetPositions;
    const qint64 globalsStart = out.position();
    out.write(globals(names, offsetPositions));

    Ticker ticker(progress, rows.count);
    if (!ticker.start())
        return out.cancel();
    QByteArray buffer;
    QList<CutValue> cut;
    qint64 next = 0;
    RowCursor cursor(rows);
    for (qint64 s = 0; s < sheetCount; ++s) {
        QByteArray offset;
        appendLe32(offset, quint32(container.streamPosition()));
        if (!out.patch(globalsStart + offsetPositions[s], offset))
            return out.fail(out.error());

        const qint64 sheetRows = std::min(perSheet, rows.count - next);
        buffer.clear();
        appendRecord(buffer, kBof, bof(0x0010));
        QByteArray d;
        appendLe16(d, 0);
        appendLe16(d, quint32(sheetRows + 1));
        appendLe16(d, 0);
        appendLe16(d, quint32(columns.size()));
        appendLe16(d, 0);
        appendRecord(buffer, kDimensions, d);
        d.clear();
        appendLe16(d, s == 0 ? 0x06B6 : 0x00B6); // grid, headings, zeros; the first selected
        appendLe16(d, 0);
        appendLe16(d, 0);
        appendLe32(d, 0);
        appendRecord(buffer, kWindow2, d);
        for (qsizetype c = 0; c < columns.size(); ++c) {
            if (!columns[c].title.isEmpty())
                appendLabel(buffer, 0, quint32(c), columns[c].title);
        }
        for (qint64 r = 0; r < sheetRows; ++r, ++next) {
            cursor.fetch(next);
            for (qsizetype c = 0; c < columns.size(); ++c) {
                const CellView cell = cursor.cell(c);
                if (cell && !cell->isEmpty() &&
                    appendLabel(buffer, quint32(r + 1), quint32(c), *cell))
                    cut.append({next, int(c)});
            }
            if (buffer.size() > (1 << 16)) {
                out.write(buffer);
                buffer.resize(0); // keeps the allocation
            }
            if (out.failed())
                return out.fail(out.error());
            if (!ticker.step(next + 1))
                return out.cancel();
        }
        appendRecord(buffer, kEof, {});
        out.write(buffer);
    }
    if (!container.finish(QStringLiteral("Book")))
        return out.fail(out.failed() ? out.error() : QStringLiteral("文件太大"));
    WriteResult done = out.commit();
    if (done.ok)
        done.cut = std::move(cut);
    return done;
}

} // namespace engine::formats
