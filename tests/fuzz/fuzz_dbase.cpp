// The dBase reader: any file is read or refused without a crash, and our own dBase export
// of what it read imports back as the same values (cut to their field widths).
#include "FuzzSupport.h"
#include "engine/formats/Formats.h"

using namespace engine::formats;

namespace {

// What a value becomes after a trip through a dBase field of the column's width.
engine::Cell throughField(const engine::Cell& cell, int width) {
    if (!cell)
        return cell;
    QString value = gbk::truncated(*cell, width);
    while (!value.isEmpty() && value.back() == u' ')
        value.chop(1);
    return value.isEmpty() ? engine::Cell() : engine::Cell(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = fuzz::writeInput(QStringLiteral("in.dbf"), data, size);
    const ReadResult read = readDbase(path, fuzz::columns());
    if (read.code <= 0) {
        if (!read.rows.isEmpty())
            fuzz::fail("rows kept from a refused file");
        return 0;
    }
    if (read.code != read.rows.size())
        fuzz::fail("count differs from the rows");
    fuzz::checkRows(read.rows);

    const QList<engine::Record> rows = read.rows.toList();
    QList<engine::Record> expected = rows;
    for (engine::Record& row : expected) {
        for (qsizetype c = 0; c < row.size(); ++c)
            row[c] = throughField(row[c], fuzz::columns()[c].width);
    }
    const QString again = fuzz::scratch() + QStringLiteral("/again.dbf");
    const WriteResult written = writeDbase(again, fuzz::columns(), Rows::of(rows));
    if (!written.ok)
        fuzz::fail("export failed", written.error);
    const ReadResult back = readDbase(again, fuzz::columns());
    if (!(back.rows == expected))
        fuzz::fail("the export does not import back", back.detail);
    return 0;
}
