#pragma once

#include <QList>
#include <QRect>
#include <QString>

#include <opencv2/core.hpp>

namespace scan {

// One line of print as read, with where it stands on the card.
struct TextLine {
    QString text;
    QRect box;            // in the pixels of the card as handed to the reader
    int height = 0;       // of its characters, the measure of how large the print is
    float confidence = 0; // the reader's, 0 … 100
};

// What reads the lines of print on a straightened card. The scanner takes any; TextReader is
// the one the program uses.
class LineReader {
public:
    virtual ~LineReader() = default;
    // Empty when the reader's models could be loaded.
    virtual QString error() const = 0;
    // The lines of a straightened card cleaned for reading (cleanForReading: grey, the paper
    // white), top to bottom as the card is read, whichever way up it was photographed.
    virtual QList<TextLine> readLines(const cv::Mat& clean) = 0;
};

} // namespace scan
