// The text reader: any file is read or refused without a crash; what it reads fits its
// columns, and our own text export of it imports back exactly.
#include "FuzzSupport.h"
#include "engine/formats/Formats.h"

using namespace engine::formats;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = fuzz::writeInput(QStringLiteral("in.txt"), data, size);
    const ReadResult read = readText(path, fuzz::columns());
    return fuzz::checkReadAndRoundTrip(
        read, QStringLiteral("again.txt"),
        [](const QString& path, const QList<engine::ColumnSpec>& columns, const Rows& rows) {
            return writeText(path, columns, rows);
        },
        [](const QString& path, const QList<engine::ColumnSpec>& columns) {
            return readText(path, columns);
        },
        true);
}
