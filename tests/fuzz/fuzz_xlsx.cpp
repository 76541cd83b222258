// The xlsx reader: any bytes (a zip of XML parts, or not) are read or refused without a crash,
// every row has the columns' count and no NUL, and our own xlsx export of what was read
// imports back exactly.
#include "FuzzSupport.h"
#include "engine/formats/Formats.h"

using namespace engine::formats;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const ReadResult read = readXlsx(bytes, fuzz::columns());
    // A cell holds at most 32,767 characters (Excel's limit, which the writer keeps); card
    // values are far shorter, so only a file that could be written is sent back.
    for (qsizetype r = 0; r < read.rows.size(); ++r) {
        for (const engine::Cell& cell : read.rows.at(r)) {
            if (cell && cell->size() > 32767) {
                fuzz::checkRows(read.rows);
                return 0;
            }
        }
    }
    return fuzz::checkReadAndRoundTrip(
        read, QStringLiteral("again.xlsx"),
        [](const QString& path, const QList<engine::ColumnSpec>& columns, const Rows& rows) {
            return writeXlsx(path, columns, rows);
        },
        [](const QString& path, const QList<engine::ColumnSpec>& columns) {
            return readXlsx(path, columns);
        },
        false);
}
