// The xlsx reader: any bytes (a zip of XML parts, or not) are read or refused without a crash,
// and every row has the columns' count and no NUL.
#include "FuzzSupport.h"
#include "engine/formats/Formats.h"

using namespace engine::formats;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const ReadResult read = readXlsx(bytes, fuzz::columns());
    if (read.code <= 0) {
        if (!read.rows.isEmpty())
            fuzz::fail("rows kept from a refused file");
        return 0;
    }
    if (read.code != read.rows.size())
        fuzz::fail("count differs from the rows");
    fuzz::checkRows(read.rows);
    return 0;
}
