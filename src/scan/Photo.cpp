#include "scan/Photo.h"

#include <QFile>

#include <leptonica/allheaders.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cerrno>
#include <csetjmp>
#include <cstdio>

#include <fcntl.h>
#include <jpeglib.h>

// jerror.h needs jpeglib.h before it.
#include <jerror.h>

#include <sys/stat.h>
#include <unistd.h>

namespace scan {
namespace {

QString broken() {
    return QStringLiteral("照片文件已损坏或不是 JPEG、PNG、BMP、TIFF、WebP 图片。");
}

// The system's own words for why a file does not open are English; a person reads these.
QString cannotOpen(const QString& path, int error) {
    switch (error) {
    case ENOENT:
        return u"打不开照片文件 " + path + u"：找不到这个文件。";
    case ENOTDIR:
        return u"打不开照片文件 " + path + u"：找不到这个文件，路径里有一段不是文件夹。";
    case EACCES:
    case EPERM:
        return u"打不开照片文件 " + path + u"：没有读这个文件的权限。";
    case ELOOP:
        return u"打不开照片文件 " + path + u"：符号链接绕成了圈。";
    case ENAMETOOLONG:
        return u"打不开照片文件 " + path + u"：路径太长。";
    default:
        return u"打不开照片文件 " + path + u"（错误 " + QString::number(error) + u"）。";
    }
}

QString sizeText(qint64 w, qint64 h) {
    return QStringLiteral("%1 × %2 像素").arg(w).arg(h);
}

struct Header {
    bool ok = false;
    qint64 width = 0;
    qint64 height = 0;
};

// libjpeg reports data that ends early (a transfer cut short, even with an end marker put
// after it) only as a warning and fills the rest with grey; those warnings are what tell.
struct JpegErrors {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    bool dataMissing = false;
};

void jpegFail(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
}

void jpegMessage(j_common_ptr info, int level) {
    if (level >= 0)
        return; // trace messages
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    switch (info->err->msg_code) {
    case JWRN_HIT_MARKER:
    case JWRN_JPEG_EOF:
    case JWRN_MUST_RESYNC:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_NOT_SEQUENTIAL:
        errors->dataMissing = true;
        break;
    default:
        break; // stray bytes before a marker and the like decode well
    }
}

// The declared size, and whether the whole picture is there: every scan is decoded at an
// eighth of its size, which costs little beside the full decode.
Header checkJpeg(const QByteArray& bytes, qint64 maxPixels) {
    jpeg_decompress_struct info{};
    JpegErrors errors{};
    info.err = jpeg_std_error(&errors.mgr);
    errors.mgr.error_exit = jpegFail;
    errors.mgr.emit_message = jpegMessage;
    Header header;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return Header{};
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.constData()),
                 static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    header.width = info.image_width;
    header.height = info.image_height;
    if (header.width * header.height > maxPixels || header.width < kMinPhotoSide ||
        header.height < kMinPhotoSide) {
        // Refused by its size; not worth decoding.
        jpeg_destroy_decompress(&info);
        header.ok = true;
        return header;
    }
    info.scale_num = 1;
    info.scale_denom = 8;
    info.dct_method = JDCT_IFAST;
    info.out_color_space = JCS_GRAYSCALE;
    jpeg_start_decompress(&info);
    // From libjpeg's own pool: a jump out of the decoder frees it with the rest.
    JSAMPARRAY rows = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                                info.output_width * info.output_components, 1);
    while (info.output_scanline < info.output_height)
        jpeg_read_scanlines(&info, rows, 1);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    header.ok = !errors.dataMissing;
    return header;
}

Header otherHeader(const QByteArray& bytes) {
    // Leptonica reports on stderr what it refuses; the reason is the program's to tell.
    static const bool quiet = [] {
        setMsgSeverity(L_SEVERITY_NONE);
        return true;
    }();
    (void)quiet;
    l_int32 format = 0, w = 0, h = 0, bps = 0, spp = 0, cmap = 0;
    if (pixReadHeaderMem(reinterpret_cast<const l_uint8*>(bytes.constData()),
                         std::size_t(bytes.size()), &format, &w, &h, &bps, &spp, &cmap) != 0 ||
        w <= 0 || h <= 0)
        return Header{};
    return Header{true, w, h};
}

// A PNG cut short still decodes, grey where the rest is missing; its end chunk tells.
bool pngComplete(const QByteArray& bytes) {
    return bytes.lastIndexOf("IEND") >= bytes.size() - 64;
}

} // namespace

PhotoFormat photoFormat(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xD8\xFF"))
        return PhotoFormat::Jpeg;
    if (bytes.startsWith("\x89PNG\r\n\x1A\n"))
        return PhotoFormat::Png;
    if (bytes.startsWith("BM"))
        return PhotoFormat::Bmp;
    if (bytes.startsWith(QByteArray("II*\0", 4)) || bytes.startsWith(QByteArray("MM\0*", 4)))
        return PhotoFormat::Tiff;
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return PhotoFormat::WebP;
    // Netpbm's colour and grey maps, as scanners' software writes them.
    if (bytes.size() >= 3 && bytes[0] == 'P' && (bytes[1] == '5' || bytes[1] == '6') &&
        QByteArrayView(" \t\r\n").contains(bytes[2]))
        return PhotoFormat::Pnm;
    return PhotoFormat::Unknown;
}

const QStringList& photoSuffixes() {
    static const QStringList suffixes = {
        QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("bmp"),
        QStringLiteral("tif"), QStringLiteral("tiff"), QStringLiteral("webp")};
    return suffixes;
}

Photo decodePhoto(const QByteArray& bytes, const PhotoLimits& limits) {
    if (bytes.isEmpty())
        return {{}, QStringLiteral("照片文件是空的。")};
    const PhotoFormat format = photoFormat(bytes);
    if (format == PhotoFormat::Unknown)
        return {{}, broken()};
    const Header header =
        format == PhotoFormat::Jpeg ? checkJpeg(bytes, limits.maxPixels) : otherHeader(bytes);
    if (!header.ok || (format == PhotoFormat::Png && !pngComplete(bytes)))
        return {{}, broken()};
    // Refused before a pixel is decoded.
    if (header.width * header.height > limits.maxPixels)
        return {{},
                QStringLiteral("照片太大（%1），最多读 %2 万像素。")
                    .arg(sizeText(header.width, header.height))
                    .arg(limits.maxPixels / 10000)};
    const qint64 longSide = std::max(header.width, header.height);
    const qint64 shortSide = std::min(header.width, header.height);
    if (shortSide < kMinPhotoSide)
        return {{},
                QStringLiteral("照片太小（%1），看不清名片上的字。")
                    .arg(sizeText(header.width, header.height))};
    if (longSide > shortSide * kMaxPhotoAspect)
        return {{},
                QStringLiteral("照片的形状不可能是一张名片（%1）。")
                    .arg(sizeText(header.width, header.height))};

    // A JPEG is decoded straight at a half, a quarter or an eighth of its size when that
    // still leaves the size reading needs; the other formats are brought down afterwards.
    int flags = cv::IMREAD_COLOR;
    if (format == PhotoFormat::Jpeg) {
        if (longSide >= 8 * kMaxPhotoSide)
            flags = cv::IMREAD_REDUCED_COLOR_8;
        else if (longSide >= 4 * kMaxPhotoSide)
            flags = cv::IMREAD_REDUCED_COLOR_4;
        else if (longSide >= 2 * kMaxPhotoSide)
            flags = cv::IMREAD_REDUCED_COLOR_2;
    }
    // imdecode takes the bytes as they are, so paths with Chinese names never reach OpenCV.
    const cv::Mat raw(1, int(bytes.size()), CV_8UC1, const_cast<char*>(bytes.constData()));
    cv::Mat image;
    try {
        image = cv::imdecode(raw, flags);
        if (image.empty() || image.cols < kMinPhotoSide / 8 || image.rows < kMinPhotoSide / 8)
            return {{}, broken()};
        const int side = std::max(image.cols, image.rows);
        if (side > kMaxPhotoSide) {
            const double f = double(kMaxPhotoSide) / side;
            cv::resize(image, image, cv::Size(), f, f, cv::INTER_AREA);
        }
    } catch (const std::exception&) {
        return {{}, broken()};
    }
    return {image, QString()};
}

Photo loadPhoto(const QString& path, const PhotoLimits& limits) {
    // Not blocking on open: a named pipe would otherwise wait for a writer for ever.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {{}, cannotOpen(path, errno)};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const bool folder = S_ISDIR(st.st_mode);
        ::close(fd);
        return {{},
                folder ? QString(path + u" 是一个文件夹，不是照片文件。")
                       : path + u" 不是普通文件（是设备、管道之类），不是照片文件。"};
    }
    if (st.st_size > limits.maxFileBytes) {
        ::close(fd);
        return {{},
                QStringLiteral("照片文件太大（%1 MB），最多读 %2 MB：")
                        .arg(st.st_size >> 20)
                        .arg(limits.maxFileBytes >> 20) +
                    path};
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {{}, cannotOpen(path, EIO)};
    }
    // Read at most what the size allows: a file growing meanwhile cannot take more.
    const QByteArray bytes = file.read(limits.maxFileBytes + 1);
    if (bytes.size() > limits.maxFileBytes)
        return {{},
                QStringLiteral("照片文件太大，最多读 %1 MB：").arg(limits.maxFileBytes >> 20) +
                    path};
    return decodePhoto(bytes, limits);
}

} // namespace scan
