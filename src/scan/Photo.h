#pragma once

#include <QString>

#include <opencv2/core.hpp>

namespace scan {

struct Photo {
    cv::Mat image; // 8-bit BGR; empty when the file could not be read
    QString error; // why, in the program's words
};

// Reads a JPEG or PNG photo. Large photos are brought down to a size that reading needs,
// so that time and memory stay bounded whatever the camera.
Photo loadPhoto(const QString& path);
Photo decodePhoto(const QByteArray& bytes);

inline constexpr int kMaxPhotoSide = 2000;

} // namespace scan
