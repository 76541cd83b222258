#pragma once

#include "scan/LineReader.h"

#include <memory>

namespace tesseract {
class TessBaseAPI;
}

namespace scan {

// Reads text with Tesseract's Simplified Chinese and English models: the reader before
// TextReader, kept to compare the two. Loading the models takes a while, so one reader
// serves many photos.
class TesseractReader : public LineReader {
public:
    TesseractReader();
    ~TesseractReader() override;
    TesseractReader(const TesseractReader&) = delete;
    TesseractReader& operator=(const TesseractReader&) = delete;

    QString error() const override { return m_error; }

    // Print far apart on one line (two columns) gives two lines.
    QList<TextLine> readLines(const cv::Mat& clean) override;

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
