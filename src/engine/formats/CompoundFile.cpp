/*
 * Builds a compound file around a stream whose bytes are already in the output. begin() reserves
 * the header sector, the caller writes the stream, and finish() pads it, appends FAT, DIFAT and
 * directory in that order and patches the header in last. Sectors are numbered from the one after
 * the header, so the stream starts at sector 0.
 */
#include "engine/formats/CompoundFile.h"

namespace engine::formats::detail {
namespace {

constexpr quint32 kFreeSector = 0xFFFFFFFF;
constexpr quint32 kEndOfChain = 0xFFFFFFFE;
constexpr quint32 kFatSector = 0xFFFFFFFD;
constexpr quint32 kDifatSector = 0xFFFFFFFC;
constexpr quint32 kNoStream = 0xFFFFFFFF;
// 512 / 4 = 128 sector numbers.
constexpr int kEntriesPerSector = CompoundFileWriter::kSectorSize / 4;
constexpr int kHeaderDifat = 109;

// Rounds up, for a not negative and b positive: ceilDiv(513, 512) is 2.
qint64 ceilDiv(qint64 a, qint64 b) {
    return (a + b - 1) / b;
}

// One directory entry of 128 bytes. The name field holds 64 bytes with its terminator, so a name
// may have at most 31 UTF-16 units.
QByteArray directoryEntry(const QString& name, char type, quint32 child, quint32 start,
                          quint32 size, QByteArrayView clsid = {}) {
    QByteArray e;
    e.reserve(128);
    for (QChar c : name)
        appendLe16(e, c.unicode());
    appendLe16(e, 0);
    // The length counts the terminator: "Root Entry" gives 22. An unused entry has 0.
    const int nameBytes = name.isEmpty() ? 0 : int(e.size());
    e.append(64 - e.size(), '\0');
    appendLe16(e, quint32(nameBytes));
    e.append(type);
    e.append(char(1)); // black in the red-black tree
    // No left or right sibling: the stream is the root's sole child.
    appendLe32(e, kNoStream);
    appendLe32(e, kNoStream);
    appendLe32(e, child);
    if (clsid.size() == 16)
        e.append(clsid);
    else
        e.append(16, '\0');
    e.append(4 + 8 + 8, '\0'); // state bits, creation and modification times
    appendLe32(e, start);
    appendLe32(e, size);
    appendLe32(e, 0); // high half of the size, zero in version 3
    return e;
}

} // namespace

void CompoundFileWriter::begin() {
    // Written for real in finish(), once the sector layout is known.
    m_out.write(QByteArray(kSectorSize, '\0'));
}

bool CompoundFileWriter::finish(const QString& streamName) {
    qint64 streamSize = streamPosition();
    if (streamSize < kMiniStreamCutoff) {
        m_out.write(QByteArray(kMiniStreamCutoff - streamSize, '\0'));
        streamSize = kMiniStreamCutoff;
    }
    // The directory stores the size in 32 bits; the sector held back leaves room for rounding up.
    if (streamSize > qint64(0xFFFFFFFF) - kSectorSize)
        return false;
    const qint64 streamSectors = ceilDiv(streamSize, kSectorSize);
    m_out.write(QByteArray(streamSectors * kSectorSize - streamSize, '\0'));

    // The FAT also maps its own sectors, the DIFAT sectors and the directory sector.
    qint64 fatSectors = 1;
    qint64 difatSectors = 0;
    // The tables map themselves too, so growing them can call for more of them; repeat until the
    // counts suffice. With 127 stream sectors the total is 129, which needs 2 FAT sectors; the
    // total is then 130, and 2 still do.
    for (;;) {
        const qint64 total = streamSectors + fatSectors + difatSectors + 1;
        const qint64 needFat = ceilDiv(total, kEntriesPerSector);
        // The header lists the first 109 FAT sectors. Each DIFAT sector lists 127 more and uses
        // its last entry as the link to the next.
        const qint64 needDifat =
            needFat > kHeaderDifat ? ceilDiv(needFat - kHeaderDifat, kEntriesPerSector - 1) : 0;
        if (needFat <= fatSectors && needDifat <= difatSectors)
            break;
        fatSectors = std::max(fatSectors, needFat);
        difatSectors = std::max(difatSectors, needDifat);
    }
    const quint32 firstFat = quint32(streamSectors);
    const quint32 firstDifat = quint32(firstFat + fatSectors);
    const quint32 directorySector = quint32(firstDifat + difatSectors);

    QByteArray fat;
    fat.reserve(fatSectors * kSectorSize);
    // Each stream sector points to the one after it, and the last ends the chain. The entries that
    // follow must keep the order in which the sectors are written: FAT, DIFAT, directory.
    for (qint64 i = 0; i + 1 < streamSectors; ++i)
        appendLe32(fat, quint32(i + 1));
    appendLe32(fat, kEndOfChain);
    for (qint64 i = 0; i < fatSectors; ++i)
        appendLe32(fat, kFatSector);
    for (qint64 i = 0; i < difatSectors; ++i)
        appendLe32(fat, kDifatSector);
    appendLe32(fat, kEndOfChain);
    while (fat.size() < fatSectors * kSectorSize)
        appendLe32(fat, kFreeSector);
    m_out.write(fat);

    QByteArray difat;
    qint64 listed = kHeaderDifat;
    for (qint64 d = 0; d < difatSectors; ++d) {
        // listed runs on across the sectors, starting where the header's list stops; places beyond
        // the last FAT sector are marked free.
        for (int k = 0; k < kEntriesPerSector - 1; ++k, ++listed)
            appendLe32(difat, listed < fatSectors ? quint32(firstFat + listed) : kFreeSector);
        appendLe32(difat, d + 1 < difatSectors ? quint32(firstDifat + d + 1) : kEndOfChain);
    }
    m_out.write(difat);

    // The CLSID Excel 5 gives its workbooks.
    static const char excel5Clsid[16] = {0x10,       0x08, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                         char(0xC0), 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
    QByteArray directory;
    // The root's child is entry 1, the stream below. It has no start sector because there is no
    // mini stream.
    directory.append(directoryEntry(QStringLiteral("Root Entry"), 5, 1, kEndOfChain, 0,
                                    QByteArrayView(excel5Clsid, 16)));
    directory.append(directoryEntry(streamName, 2, kNoStream, 0, quint32(streamSize)));
    // Two unused entries fill the directory sector: 4 * 128 = 512 bytes.
    directory.append(directoryEntry({}, 0, kNoStream, 0, 0));
    directory.append(directoryEntry({}, 0, kNoStream, 0, 0));
    m_out.write(directory);

    QByteArray header;
    header.reserve(kSectorSize);
    header.append("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    header.append(16, '\0');    // CLSID
    appendLe16(header, 0x003E); // minor version
    appendLe16(header, 0x0003); // major version: 512-byte sectors
    appendLe16(header, 0xFFFE); // little-endian
    appendLe16(header, 9);      // sector size 2^9
    appendLe16(header, 6);      // mini sector size 2^6
    header.append(6, '\0');     // reserved
    appendLe32(header, 0);      // directory sectors: always 0 in version 3
    appendLe32(header, quint32(fatSectors));
    appendLe32(header, directorySector);
    appendLe32(header, 0); // transaction signature
    appendLe32(header, kMiniStreamCutoff);
    appendLe32(header, kEndOfChain); // no mini FAT
    appendLe32(header, 0);
    appendLe32(header, difatSectors > 0 ? firstDifat : kEndOfChain);
    appendLe32(header, quint32(difatSectors));
    // The fields above take 76 bytes and this list 109 * 4 = 436, together exactly the reserved
    // 512.
    for (int i = 0; i < kHeaderDifat; ++i)
        appendLe32(header, i < fatSectors ? quint32(firstFat + i) : kFreeSector);
    // The writes above are not checked one by one; failed() answers for them here.
    return m_out.patch(0, header) && !m_out.failed();
}

} // namespace engine::formats::detail
