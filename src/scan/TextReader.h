#pragma once

#include "scan/LineReader.h"

#include <memory>

namespace scan {

namespace paddle {
class Detector;
class Recogniser;
class Orientation;
} // namespace paddle

// Reads a card with PaddleOCR's PP-OCRv4 models: every line of print boxed by the detector,
// the card turned upright when its lines stand up or are upside down, each line read by the
// recogniser. Loading the models takes a while, so one reader serves many photos.
class TextReader : public LineReader {
public:
    TextReader();
    ~TextReader() override;
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;

    QString error() const override { return m_error; }
    QList<TextLine> readLines(const cv::Mat& card) override;

    // How far the last card was turned to read it: 0, 90, 180 or 270 degrees clockwise.
    int lastTurn() const { return m_turn; }

private:
    static constexpr float kSmallestLine = 14; // pixels across a line's box on the card
    static constexpr std::size_t kMostLines = 48;

    std::unique_ptr<paddle::Detector> m_detector;
    std::unique_ptr<paddle::Recogniser> m_recogniser;
    std::unique_ptr<paddle::Orientation> m_orientation;
    QString m_error;
    int m_turn = 0;
};

} // namespace scan
