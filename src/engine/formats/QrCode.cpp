/*
 * Turns bytes into a QR symbol through libqrencode and draws that symbol as an SVG or PNG file.
 * The two public functions meet in QrCode: encodeQr copies the library's symbol into it and frees
 * the original, and writeQr draws from it alone. Both pictures put the same quiet zone around the
 * symbol, so they come out at the same pixel size. The finished picture goes through
 * detail::Output, whose commit puts it in place of the target. Failures come back as nullopt or
 * false, with the words in error when the caller gave one.
 */
#include "engine/formats/QrCode.h"

#include "engine/formats/Output.h"

#include <QFileInfo>

#include <qrencode.h>
#include <zlib.h>

namespace engine::formats {

namespace {
// Counted in modules, not pixels, and added on both sides: a symbol of 25 modules gets a side of
// 25 + 2 * 4 = 33.
constexpr int kQuietZone = 4;
constexpr int kPixelsPerModule = 8;

void appendBe32(QByteArray& out, quint32 v) {
    const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.append(bytes, 4);
}

// A PNG chunk is length, type, data, CRC. The length counts the data alone while the CRC covers
// type and data, so start is taken after the length is written.
void appendChunk(QByteArray& png, const char* type, QByteArrayView data) {
    appendBe32(png, quint32(data.size()));
    const qsizetype start = png.size();
    png.append(type, 4);
    png.append(data);
    const uLong crc =
        crc32(0, reinterpret_cast<const Bytef*>(png.constData() + start), uInt(png.size() - start));
    appendBe32(png, quint32(crc));
}

// A black-and-white PNG written with zlib alone: a picture library would cost the tool's
// every start the loading of Qt's GUI half.
std::optional<QByteArray> pngOf(const QrCode& code, int side) {
    const int pixels = side * kPixelsPerModule;
    // With 8 pixels a module this comes to one byte a module: side 33 gives 264 pixels and 33
    // bytes. The rounding up matters only if kPixelsPerModule stops being a multiple of 8.
    const int rowBytes = (pixels + 7) / 8;
    QByteArray raw;
    raw.reserve(qsizetype(rowBytes + 1) * pixels);
    QByteArray row(rowBytes, '\0');
    for (int y = 0; y < pixels; ++y) {
        row.fill('\0');
        // Pixel to module, the quiet zone taken off: y = 32 gives 32 / 8 - 4 = 0, the first row of
        // the symbol. Smaller y gives a negative number, which the test for dark turns into white
        // before at() is called.
        const int my = y / kPixelsPerModule - kQuietZone;
        for (int x = 0; x < pixels; ++x) {
            const int mx = x / kPixelsPerModule - kQuietZone;
            const bool dark =
                mx >= 0 && my >= 0 && mx < code.size && my < code.size && code.at(mx, my);
            // Grey at one bit a pixel: 0 is black.
            if (!dark)
                row[x / 8] = char(uchar(row[x / 8]) | (0x80 >> (x % 8)));
        }
        // PNG wants a filter byte ahead of every row, hence the rowBytes + 1 in the reserve above.
        raw.append('\0'); // no filter
        raw.append(row);
    }
    // compressBound is the worst case for this input, so compress2 has room enough; packedSize
    // goes in as the room and comes out as the bytes used.
    QByteArray packed(qsizetype(compressBound(uLong(raw.size()))), Qt::Uninitialized);
    uLongf packedSize = uLongf(packed.size());
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                  reinterpret_cast<const Bytef*>(raw.constData()), uLong(raw.size()),
                  Z_BEST_COMPRESSION) != Z_OK)
        return std::nullopt;
    packed.truncate(qsizetype(packedSize));

    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray header;
    appendBe32(header, quint32(pixels));
    appendBe32(header, quint32(pixels));
    header.append("\x01\x00\x00\x00\x00", 5); // depth 1, grey, deflate, no filter, no interlace
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", packed);
    appendChunk(png, "IEND", {});
    return png;
}

} // namespace

std::optional<QrCode> encodeQr(const QByteArray& bytes, int maxVersion) {
    // Version 0 lets the library take the smallest symbol that holds the bytes, so maxVersion can
    // be checked only afterwards. The symbol belongs to us from here and is freed on both outcomes
    // of that check.
    QRcode* symbol = QRcode_encodeData(int(bytes.size()),
                                       reinterpret_cast<const unsigned char*>(bytes.constData()), 0,
                                       QR_ECLEVEL_M);
    if (!symbol)
        return std::nullopt;
    std::optional<QrCode> out;
    if (symbol->version <= maxVersion) {
        out = QrCode{symbol->width, {}};
        out->dark.resize(qsizetype(symbol->width) * symbol->width);
        // The library keeps flags about the module's role in the higher bits; the lowest bit alone
        // says dark.
        for (qsizetype i = 0; i < out->dark.size(); ++i)
            out->dark[i] = symbol->data[i] & 1;
    }
    QRcode_free(symbol);
    return out;
}

bool writeQr(const QrCode& code, const QString& path, QString* error) {
    const int side = code.size + 2 * kQuietZone;
    // The exports' output: the old picture stays until the new one is whole, and a failure is
    // told in the same words as theirs (a missing folder, a full disk).
    detail::Output file(path);
    const auto failed = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (!file.open())
        return failed(file.error());
    if (QFileInfo(path).suffix().compare(u"svg", Qt::CaseInsensitive) == 0) {
        QByteArray svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
                         QByteArray::number(side) + ' ' + QByteArray::number(side) + "\" width=\"" +
                         QByteArray::number(side * kPixelsPerModule) + "\" height=\"" +
                         QByteArray::number(side * kPixelsPerModule) +
                         "\" shape-rendering=\"crispEdges\">\n"
                         "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n<path d=\"";
        // One closed unit square for each dark module, in module units that the viewBox scales:
        // module (0, 0) becomes "M4,4h1v1h-1z".
        for (int y = 0; y < code.size; ++y) {
            for (int x = 0; x < code.size; ++x) {
                if (code.at(x, y))
                    svg += 'M' + QByteArray::number(x + kQuietZone) + ',' +
                           QByteArray::number(y + kQuietZone) + "h1v1h-1z";
            }
        }
        svg += "\" fill=\"#000\"/>\n</svg>\n";
        file.write(svg);
    } else {
        const std::optional<QByteArray> png = pngOf(code, side);
        if (!png)
            return failed(file.fail(QStringLiteral("不能生成二维码的 PNG 图片。")).error);
        file.write(*png);
    }
    // write() returns nothing, so a failure in writing is learned here, from the result of commit.
    const WriteResult written = file.commit();
    return written.ok || failed(written.error);
}

} // namespace engine::formats
