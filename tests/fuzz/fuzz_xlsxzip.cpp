// The zip layer of the xlsx reader: any bytes open or are refused without a crash, and every
// part, read whole or as a stream, stays within the limits on what it may unpack to and keep.
#include "FuzzSupport.h"
#include "engine/formats/XlsxZip.h"

using namespace engine::formats::detail;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const ZipArchive archive(bytes);
    if (!archive.isOpen())
        return 0;
    const QStringList names = archive.names();
    for (const QString& name : names) {
        // A name that is not UTF-8 is no part of a workbook; it cannot be asked for by name.
        if (name.contains(QChar::ReplacementCharacter))
            continue;
        if (!archive.contains(name))
            fuzz::fail("a listed part cannot be found", name);
        QString why;
        const std::optional<QByteArray> whole = archive.read(name, &why);
        if (whole && whole->size() > kZipMaxKeptBytes)
            fuzz::fail("a part kept beyond the limit", name);
        if (!whole && why.isEmpty())
            fuzz::fail("a part refused without a reason", name);

        const std::unique_ptr<ZipPart> part = archive.open(name, &why);
        if (!part)
            continue;
        qint64 total = 0;
        char buffer[1 << 14];
        qint64 n = 0;
        while ((n = part->read(buffer, sizeof buffer)) > 0)
            total += n;
        if (n < 0 && part->refusal().isEmpty())
            fuzz::fail("a stream stopped without a reason", name);
        if (total != part->unpacked())
            fuzz::fail("bytes read differ from the count unpacked", name);
        if (total > std::max(kZipFloorBytes, qint64(size) * kZipMaxRatio))
            fuzz::fail("a stream unpacked beyond its limit", name);
        // What is read whole is what the stream gives.
        if (whole && n == 0 && total != whole->size())
            fuzz::fail("whole and streamed parts differ", name);
    }
    return 0;
}
