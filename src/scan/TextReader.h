#pragma once

#include <QList>
#include <QRect>
#include <QString>

#include <opencv2/core.hpp>

#include <memory>

namespace tesseract {
class TessBaseAPI;
}

namespace scan {

// One line of print as read, with where it stands on the card.
struct TextLine {
    QString text;
    QRect box;            // in the pixels of the picture read
    int height = 0;       // of its characters, the measure of how large the print is
    float confidence = 0; // Tesseract's, 0 … 100
};

// Reads text with Tesseract's Simplified Chinese and English models. Loading the models
// takes a while, so one reader serves many photos.
class TextReader {
public:
    TextReader();
    ~TextReader();
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;

    // Empty when the models could not be loaded.
    QString error() const { return m_error; }

    // The lines of a cleaned card, top to bottom. Print far apart on one line (two
    // columns) gives two lines.
    QList<TextLine> readLines(const cv::Mat& clean);

private:
    static QList<TextLine> recognise(tesseract::TessBaseAPI& api, const cv::Mat& grey,
                                     bool oneLine = false);

    static constexpr int kSmallestPrint = 12; // pixels of character height
    static constexpr int kLargePrint = 56;
    static constexpr int kBodyPrint = 36;

    std::unique_ptr<tesseract::TessBaseAPI> m_api;     // Chinese and English, the whole card
    std::unique_ptr<tesseract::TessBaseAPI> m_chinese; // Chinese alone, large print again
    QString m_error;
};

// Joins the words of one line: Chinese characters close together join without a blank,
// other words with one, and a gap wider than a few characters starts a new line.
struct Word {
    QString text;
    QRect box;
    float confidence = 0;
};
QList<TextLine> joinWords(const QList<Word>& lineWords);

} // namespace scan
