// The dBase reader: any file is read or refused without a crash; what it reads fits its
// columns, and our own dBase export of it imports back exactly.
#include "FuzzSupport.h"
#include "engine/formats/Formats.h"

using namespace engine::formats;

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
    fuzz::checkWidths(read.rows);

    const QList<engine::Record> rows = read.rows.toList();
    const QString again = fuzz::scratch() + QStringLiteral("/again.dbf");
    const WriteResult written = writeDbase(again, fuzz::columns(), Rows::of(rows));
    if (!written.ok)
        fuzz::fail("export failed", written.error);
    const ReadResult back = readDbase(again, fuzz::columns());
    if (!(back.rows == rows))
        fuzz::fail("the export does not import back", back.detail);
    return 0;
}
