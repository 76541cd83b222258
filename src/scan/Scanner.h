#pragma once

#include "scan/FieldAssigner.h"

#include <QString>

#include <opencv2/core.hpp>

namespace scan {

class LineReader;

struct ScanResult {
    CardFields fields;
    FieldConfidence confidence;
    QString error; // empty when a card was read
};

// A photo of a business card to its fields: the card found and straightened, cleaned, read
// and its lines told apart. A photo without a readable card is an error, not an empty card.
// The card of a photo as the reader gets it: a hard shadow across the photo lightened, the
// card found, straightened and cleaned.
cv::Mat cardForReading(const cv::Mat& photo, bool* outlineFound = nullptr);

ScanResult scanImage(const cv::Mat& photo, LineReader& reader);
ScanResult scanPhoto(const QString& path, LineReader& reader);

} // namespace scan
