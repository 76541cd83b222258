#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <opencv2/core.hpp>

namespace scan {

struct Photo {
    cv::Mat image; // 8-bit BGR; empty when the file could not be read
    QString error; // why, in the program's words
};

// What a photo may cost before it is decoded. A few bytes can declare a picture of billions
// of pixels, so the declared size is checked first.
struct PhotoLimits {
    qint64 maxFileBytes = qint64(256) << 20;
    qint64 maxPixels = 100'000'000;
};

// The picture formats read, by their first bytes; the suffixes the desktop knows them by.
enum class PhotoFormat { Unknown, Jpeg, Png, Bmp, Tiff, WebP, Pnm };
PhotoFormat photoFormat(const QByteArray& bytes);
const QStringList& photoSuffixes(); // "jpg", "jpeg", "png", "bmp", "tif", "tiff", "webp", "ppm" …

// Reads a photo of a card (JPEG, PNG, BMP, TIFF, WebP, PPM/PGM) from a regular file. Large photos
// are brought down to a size that reading needs while they are decoded, so that time and memory
// stay bounded whatever the camera; a picture whose shape cannot hold a card is refused.
Photo loadPhoto(const QString& path, const PhotoLimits& limits = {});
Photo decodePhoto(const QByteArray& bytes, const PhotoLimits& limits = {});

inline constexpr int kMaxPhotoSide = 2000;
inline constexpr int kMinPhotoSide = 64;  // fewer pixels across cannot show print
inline constexpr int kMaxPhotoAspect = 5; // a card, even photographed from its end

} // namespace scan
