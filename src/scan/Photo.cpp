#include "scan/Photo.h"

#include <QFile>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace scan {
namespace {

// A file cut short (an interrupted copy) still decodes, grey where the rest is missing;
// its end marker tells. A JPEG's main picture ends after any thumbnail in front of it.
bool isComplete(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xD8"))
        return bytes.lastIndexOf("\xFF\xD9") >= bytes.size() / 2;
    if (bytes.startsWith("\x89PNG"))
        return bytes.lastIndexOf("IEND") >= bytes.size() - 64;
    return true;
}

} // namespace

Photo decodePhoto(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return {{}, QStringLiteral("照片文件是空的。")};
    // imdecode takes the bytes as they are, so paths with Chinese names never reach OpenCV.
    const cv::Mat raw(1, int(bytes.size()), CV_8UC1, const_cast<char*>(bytes.constData()));
    cv::Mat image;
    try {
        image = cv::imdecode(raw, cv::IMREAD_COLOR);
    } catch (const cv::Exception&) {
        image.release();
    }
    if (image.empty() || image.cols < 16 || image.rows < 16 || !isComplete(bytes))
        return {{}, QStringLiteral("照片文件已损坏或不是 JPEG、PNG 图片。")};
    const int side = std::max(image.cols, image.rows);
    if (side > kMaxPhotoSide) {
        const double f = double(kMaxPhotoSide) / side;
        cv::resize(image, image, cv::Size(), f, f, cv::INTER_AREA);
    }
    return {image, QString()};
}

Photo loadPhoto(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, u"打不开照片文件 " + path + u"：" + file.errorString()};
    return decodePhoto(file.readAll());
}

} // namespace scan
