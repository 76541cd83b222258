/*
 * Opens a zip from memory or from a file descriptor and unpacks its parts through the function
 * table that zipFunctions() returns. ZipArchive holds the zip handle; open() looks a part up,
 * works out how far it may unpack and returns a ZipPart, whose readData() counts the bytes as they
 * come and refuses the part once they pass that limit. read() drains such a ZipPart into one byte
 * array under a second cap, on what is kept in memory. A ZipPart reads through the archive's
 * handle, so it must not be used after the archive is gone.
 */
#include "engine/formats/XlsxZip.h"

#include "engine/formats/XlsxLibraries.h"

#include <zip.h>

#include <unistd.h>

#include <algorithm>

namespace engine::formats::detail {

namespace {

QString megabytes(qint64 bytes) {
    // One decimal below 10 MB and none from there on: 1572864 bytes give "1.5 MB", 134217728 give
    // "128 MB".
    return QString::number(double(bytes) / (1 << 20), 'f', bytes < (10 << 20) ? 1 : 0) +
           QStringLiteral(" MB");
}

} // namespace

ZipArchive::ZipArchive(QByteArrayView bytes) : m_lib(zipFunctions(&m_libraryError)) {
    if (!m_lib)
        return;
    zip_error_t error;
    m_lib->zip_error_init(&error);
    // The 0 tells libzip not to free the buffer, which stays the caller's.
    zip_source_t* source = m_lib->zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source) {
        m_zip = m_lib->zip_open_from_source(source, ZIP_RDONLY, &error);
        // An opened archive owns its source and frees it when discarded; after a failure the
        // source is still ours to free.
        if (!m_zip)
            m_lib->zip_source_free(source);
    }
    m_lib->zip_error_fini(&error);
}

ZipArchive::ZipArchive(int fd) : m_lib(zipFunctions(&m_libraryError)) {
    if (!m_lib) {
        ::close(fd);
        return;
    }
    int code = 0;
    // On success libzip owns the descriptor and closes it with the archive. On failure it stays
    // open, so it is closed here, as it is above when there is no library.
    m_zip = m_lib->zip_fdopen(fd, ZIP_RDONLY, &code);
    if (!m_zip)
        ::close(fd);
}

ZipArchive::~ZipArchive() {
    // m_zip is set only where m_lib was found, so a test of m_zip is enough before calling the
    // library, here and in the other methods.
    if (m_zip)
        m_lib->zip_discard(m_zip);
}

bool ZipArchive::contains(const QString& name) const {
    // The result is an index, or -1 for a missing name; 0 is a hit, the first entry.
    return m_zip && m_lib->zip_name_locate(m_zip, name.toUtf8().constData(), 0) >= 0;
}

QStringList ZipArchive::names() const {
    QStringList out;
    const zip_int64_t count = m_zip ? m_lib->zip_get_num_entries(m_zip, 0) : 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        if (const char* name = m_lib->zip_get_name(m_zip, zip_uint64_t(i), 0))
            out << QString::fromUtf8(name);
    }
    return out;
}

std::unique_ptr<ZipPart> ZipArchive::open(const QString& name, QString* why) const {
    const QByteArray key = name.toUtf8();
    zip_stat_t stat{};
    if (!m_zip || m_lib->zip_stat(m_zip, key.constData(), 0, &stat) != 0) {
        *why = QStringLiteral("没有 %1").arg(name);
        return nullptr;
    }
    // Bounded by what this part's packed bytes may fairly unpack to, never by the size it
    // declares: that is the packer's word, and a hostile one lies.
    const qint64 packed = (stat.valid & ZIP_STAT_COMP_SIZE) ? qint64(stat.comp_size) : 0;
    // A part packed to 1 MB may unpack to 100 MB. For one packed to 10 KB, or with no packed size
    // recorded, the 16 MB floor applies.
    const qint64 limit = std::max(kZipFloorBytes, packed * kZipMaxRatio);
    // -1 stands for a size that is not recorded; the value goes into size() and has no part in the
    // limit.
    const qint64 declared = (stat.valid & ZIP_STAT_SIZE) ? qint64(stat.size) : -1;
    zip_file_t* file = m_lib->zip_fopen(m_zip, key.constData(), 0);
    if (!file) {
        *why = QStringLiteral("%1 解不开：%2")
                   .arg(name, QString::fromUtf8(m_lib->zip_strerror(m_zip)));
        return nullptr;
    }
    return std::make_unique<ZipPart>(m_lib, file, name, declared, limit);
}

std::optional<QByteArray> ZipArchive::read(const QString& name, QString* why) const {
    const std::unique_ptr<ZipPart> part = open(name, why);
    if (!part)
        return std::nullopt;
    // Turns a part away by its declared size before unpacking anything. The loop below counts
    // again, since the real size may be larger.
    if (part->size() > kZipMaxKeptBytes) {
        *why = QStringLiteral("%1 有 %2，超过读入的上限 %3")
                   .arg(name, megabytes(part->size()), megabytes(kZipMaxKeptBytes));
        return std::nullopt;
    }
    QByteArray out;
    // Reserves at most 1 MB on the strength of the declared size; the -1 of an unknown size
    // becomes 0.
    out.reserve(qsizetype(std::clamp<qint64>(part->size(), 0, qint64(1) << 20)));
    char buffer[1 << 16];
    for (;;) {
        const qint64 n = part->read(buffer, sizeof buffer);
        if (n < 0) {
            *why = part->refusal();
            return std::nullopt;
        }
        if (n == 0)
            break;
        if (out.size() + n > kZipMaxKeptBytes) {
            *why =
                QStringLiteral("%1 解压后超过读入的上限 %2").arg(name, megabytes(kZipMaxKeptBytes));
            return std::nullopt;
        }
        out.append(buffer, qsizetype(n));
    }
    return out;
}

ZipPart::ZipPart(const ZipFunctions* lib, zip_file_t* file, const QString& name, qint64 declared,
                 qint64 limit)
    : m_lib(lib), m_file(file), m_name(name), m_declared(declared), m_limit(limit) {
    QIODevice::open(QIODevice::ReadOnly);
}

ZipPart::~ZipPart() {
    m_lib->zip_fclose(m_file);
}

qint64 ZipPart::readData(char* data, qint64 maxSize) {
    // A refusal is final: a caller that reads on gets an error again, not the bytes that follow.
    if (!m_refusal.isEmpty())
        return -1;
    // Never more than the limit allows: one byte past it is enough to know.
    const qint64 room = m_limit - m_unpacked + 1;
    // Until a refusal m_unpacked is at most m_limit, so room is at least 1 and a used-up limit
    // can't pass for the end of the part. With 16777216 bytes allowed and 16777000 unpacked, room
    // is 217.
    const zip_int64_t n = m_lib->zip_fread(m_file, data, zip_uint64_t(std::min(maxSize, room)));
    if (n < 0) {
        m_refusal = QStringLiteral("%1 解压出错：%2")
                        .arg(m_name, QString::fromUtf8(m_lib->zip_file_strerror(m_file)));
        return -1;
    }
    m_unpacked += n;
    if (m_unpacked > m_limit) {
        m_refusal = QStringLiteral("%1 解压后超过 %2，是压缩前的 %3 倍以上，不像真的工作簿"
                                   "（可能是“压缩炸弹”）")
                        .arg(m_name, megabytes(m_limit))
                        .arg(kZipMaxRatio);
        return -1;
    }
    return n;
}

} // namespace engine::formats::detail
