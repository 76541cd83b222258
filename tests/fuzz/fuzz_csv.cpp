// The CSV reader: any bytes are read or refused without a crash, every row has the columns'
// count and no NUL, and our own CSV export of what was read imports back exactly; the reader
// of people's CSV files (encoding and separator found) hands over as many records as it counts.
#include "FuzzSupport.h"
#include "engine/formats/Formats.h"

using namespace engine::formats;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    qint64 records = 0;
    const CsvTable table = readCsvRecords(bytes, [&](QStringList&, qint64) {
        ++records;
        return true;
    });
    if (table.code > 0 && table.code != records)
        fuzz::fail("the CSV records counted differ from those handed over");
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
