#include "scan/Scanner.h"

#include "scan/CardFinder.h"
#include "scan/Cleaning.h"
#include "scan/Photo.h"
#include "scan/TextReader.h"

#include <new>

namespace scan {
namespace {

ScanResult readCard(const cv::Mat& photo, TextReader& reader) {
    const int longSide = std::max(photo.cols, photo.rows);
    const int shortSide = std::min(photo.cols, photo.rows);
    if (photo.empty() || shortSide < kMinPhotoSide || longSide > shortSide * kMaxPhotoAspect)
        return {{},
                QStringLiteral("照片的形状不可能是一张名片（%1 × %2 像素）。")
                    .arg(photo.cols)
                    .arg(photo.rows)};
    const cv::Mat card = cardOf(photo);
    const QList<TextLine> lines = reader.readLines(cleanForReading(card));
    CardFields fields = assignFields(lines);
    if (fields.isEmpty())
        return {{}, QStringLiteral("照片里没有找到名片上的文字。")};
    return {fields, QString()};
}

} // namespace

ScanResult scanImage(const cv::Mat& photo, TextReader& reader) {
    if (!reader.error().isEmpty())
        return {{}, reader.error()};
    // Whatever the libraries underneath throw ends this photo, never the program.
    try {
        return readCard(photo, reader);
    } catch (const std::bad_alloc&) {
        return {{}, QStringLiteral("内存不够，读不了这张照片。")};
    } catch (...) {
        return {{}, QStringLiteral("读不了这张照片。")};
    }
}

ScanResult scanPhoto(const QString& path, TextReader& reader) {
    Photo photo;
    try {
        photo = loadPhoto(path);
    } catch (const std::bad_alloc&) {
        return {{}, QStringLiteral("内存不够，读不了这张照片。")};
    }
    if (!photo.error.isEmpty())
        return {{}, photo.error};
    return scanImage(photo.image, reader);
}

} // namespace scan
