#include "scan/Scanner.h"

#include "scan/CardFinder.h"
#include "scan/Cleaning.h"
#include "scan/Photo.h"
#include "scan/TextReader.h"

namespace scan {

ScanResult scanImage(const cv::Mat& photo, TextReader& reader) {
    if (!reader.error().isEmpty())
        return {{}, reader.error()};
    const cv::Mat card = cardOf(photo);
    const QList<TextLine> lines = reader.readLines(cleanForReading(card));
    CardFields fields = assignFields(lines);
    if (fields.isEmpty())
        return {{}, QStringLiteral("照片里没有找到名片上的文字。")};
    return {fields, QString()};
}

ScanResult scanPhoto(const QString& path, TextReader& reader) {
    const Photo photo = loadPhoto(path);
    if (!photo.error.isEmpty())
        return {{}, photo.error};
    return scanImage(photo.image, reader);
}

} // namespace scan
