// The CSV reader: any bytes are read or refused without a crash, every row has the columns'
// count and no NUL, and our own CSV export of what was read imports back exactly.
#include "FuzzSupport.h"
#include "engine/formats/Formats.h"

using namespace engine::formats;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const ReadResult read = readCsv(bytes, fuzz::columns());
    return fuzz::checkReadAndRoundTrip(
        read, QStringLiteral("again.csv"),
        [](const QString& path, const QList<engine::ColumnSpec>& columns, const Rows& rows) {
            return writeCsv(path, columns, rows);
        },
        [](const QString& path, const QList<engine::ColumnSpec>& columns) {
            return readCsv(path, columns);
        },
        false);
}
