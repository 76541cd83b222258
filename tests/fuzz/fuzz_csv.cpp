// The CSV reader: any bytes are read or refused without a crash, every row has the columns'
// count and no NUL, and our own CSV export of what was read imports back exactly.
#include "FuzzSupport.h"
#include "engine/formats/Formats.h"

using namespace engine::formats;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const ReadResult read = readCsv(bytes, fuzz::columns());
    if (read.code <= 0) {
        if (!read.rows.isEmpty())
            fuzz::fail("rows kept from a refused file");
        return 0;
    }
    if (read.code != read.rows.size())
        fuzz::fail("count differs from the rows");
    fuzz::checkRows(read.rows);

    const QList<engine::Record> rows = read.rows.toList();
    const QString again = fuzz::scratch() + QStringLiteral("/again.csv");
    const WriteResult written = writeCsv(again, fuzz::columns(), Rows::of(rows));
    if (!written.ok)
        fuzz::fail("export failed", written.error);
    const ReadResult back = readCsv(again, fuzz::columns());
    if (!(back.rows == rows))
        fuzz::fail("the export does not import back", back.detail);
    return 0;
}
