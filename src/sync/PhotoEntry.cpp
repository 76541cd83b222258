/*
 * Turns a picture file into a JPEG within a side and a byte limit, and exports that function
 * through a versioned table. shrink() copies a JPEG that already fits; otherwise it decodes,
 * scales down, flattens transparency and encodes at falling quality until the bytes fit. The table
 * is a static constant, so the returned pointer needs no freeing and holds while the library stays
 * loaded.
 */
#include "sync/PhotoEntry.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

namespace {

QByteArray encoded(const QImage& image, int quality) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.setOptimizedWrite(true);
    return writer.write(image) ? out : QByteArray();
}

bool shrink(const QString* path, int maxSide, qint64 maxBytes, QByteArray* jpeg, QString* error) {
    QImageReader reader(*path);
    reader.setAutoTransform(true); // upright as it was taken: phones ignore EXIF turns in vCards
    const QByteArray format = reader.format();
    const QSize size = reader.size();
    // A JPEG that already fits goes as it is, without a second loss.
    if (format == "jpeg" && size.isValid() && size.width() <= maxSide && size.height() <= maxSide &&
        reader.transformation() == QImageIOHandler::TransformationNone) {
        QFile file(*path);
        // A file with too many bytes, or one that cannot be opened, falls through to decoding
        // below.
        if (file.size() <= maxBytes && file.open(QIODevice::ReadOnly)) {
            *jpeg = file.readAll();
            return true;
        }
    }
    QImage image = reader.read();
    if (image.isNull()) {
        *error = QStringLiteral("读不出照片 %1（%2）").arg(*path, reader.errorString());
        return false;
    }
    // Only ever scaled down: with maxSide 800, 4000×3000 becomes 800×600 and 600×400 stays.
    if (image.width() > maxSide || image.height() > maxSide)
        image = image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (image.hasAlphaChannel()) {
        // JPEG has no transparency: on white, as the card is printed.
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter(&flat).drawImage(0, 0, image);
        image = flat;
    }
    qint64 smallest = 0;
    // Each try encodes the same decoded image, so losses do not add up, and the first that fits
    // has the best quality.
    for (int quality : {85, 75, 65, 50, 40}) {
        const QByteArray out = encoded(image, quality);
        if (out.isEmpty())
            break;
        if (out.size() <= maxBytes) {
            *jpeg = out;
            return true;
        }
        // Stays 0 if no try could be encoded, which selects the other message below. Its KB are
        // rounded up: 102401 bytes read as 101 KB against a limit of 100.
        smallest = out.size();
    }
    *error = smallest > 0 ? QStringLiteral("照片压缩到 %1×%2 像素还有 %3 KB，超过了 %4 KB")
                                .arg(image.width())
                                .arg(image.height())
                                .arg((smallest + 1023) / 1024)
                                .arg(maxBytes / 1024)
                          : QStringLiteral("照片 %1 不能转成 JPEG").arg(*path);
    return false;
}

const FhlPhotoEntry kEntry{kPhotoEntryVersion, shrink};

} // namespace

extern "C" __attribute__((visibility("default"))) const FhlPhotoEntry* fhl_photo_entry() {
    return &kEntry;
}
