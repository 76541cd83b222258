#include "engine/formats/QrCode.h"

#include <QFileInfo>
#include <QImage>
#include <QSaveFile>

#include <qrencode.h>

namespace engine::formats {

namespace {
constexpr int kQuietZone = 4;
constexpr int kPixelsPerModule = 8;
} // namespace

std::optional<QrCode> encodeQr(const QByteArray& bytes, int maxVersion) {
    QRcode* symbol = QRcode_encodeData(int(bytes.size()),
                                       reinterpret_cast<const unsigned char*>(bytes.constData()), 0,
                                       QR_ECLEVEL_M);
    if (!symbol)
        return std::nullopt;
    std::optional<QrCode> out;
    if (symbol->version <= maxVersion) {
        out = QrCode{symbol->width, {}};
        out->dark.resize(qsizetype(symbol->width) * symbol->width);
        for (qsizetype i = 0; i < out->dark.size(); ++i)
            out->dark[i] = symbol->data[i] & 1;
    }
    QRcode_free(symbol);
    return out;
}

bool writeQr(const QrCode& code, const QString& path, QString* error) {
    const int side = code.size + 2 * kQuietZone;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (QFileInfo(path).suffix().compare(u"svg", Qt::CaseInsensitive) == 0) {
        QByteArray svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
                         QByteArray::number(side) + ' ' + QByteArray::number(side) + "\" width=\"" +
                         QByteArray::number(side * kPixelsPerModule) + "\" height=\"" +
                         QByteArray::number(side * kPixelsPerModule) +
                         "\" shape-rendering=\"crispEdges\">\n"
                         "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n<path d=\"";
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
        QImage image(side, side, QImage::Format_Mono);
        image.setColor(0, qRgb(255, 255, 255));
        image.setColor(1, qRgb(0, 0, 0));
        image.fill(0);
        for (int y = 0; y < code.size; ++y) {
            for (int x = 0; x < code.size; ++x)
                image.setPixel(x + kQuietZone, y + kQuietZone, code.at(x, y) ? 1 : 0);
        }
        const QImage scaled = image.scaled(side * kPixelsPerModule, side * kPixelsPerModule);
        if (!scaled.save(&file, "PNG")) {
            file.cancelWriting();
            if (error)
                *error = QStringLiteral("不能写 PNG 图片");
            return false;
        }
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace engine::formats
