// The dBase reader: any file is read or refused without a crash; what it reads fits its
// columns, and our own dBase export of it imports back exactly.
#include "FuzzSupport.h"
#include "engine/formats/Formats.h"

using namespace engine::formats;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = fuzz::writeInput(QStringLiteral("in.dbf"), data, size);
    const ReadResult read = readDbase(path, fuzz::columns());
    return fuzz::checkReadAndRoundTrip(
        read, QStringLiteral("again.dbf"),
        [](const QString& path, const QList<engine::ColumnSpec>& columns, const Rows& rows) {
            return writeDbase(path, columns, rows);
        },
        [](const QString& path, const QList<engine::ColumnSpec>& columns) {
            return readDbase(path, columns);
        },
        true);
}
