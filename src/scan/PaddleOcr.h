#pragma once

#include <QString>
#include <QStringList>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <vector>

// PaddleOCR's PP-OCRv4 mobile models run by OpenCV's DNN module: a detector that boxes every
// line of print, a recogniser that reads one line, and a classifier that tells a line upside
// down. The model files are prepared at set-up (scripts/ocr-models.py) and found beside the
// program or in the build tree; nothing is fetched at run time.
namespace scan::paddle {

// The folder of det.onnx, rec.onnx, cls.onnx and keys.txt: FHL_OCR_MODELS when set, else
// ../share/fenghelu/ocr beside the program, else the build tree's. Empty when none holds them.
QString modelFolder();

// A line of print found on the picture: its turned rectangle, and how sure the detector is.
struct Box {
    cv::RotatedRect rect;  // what is cut out to be read, with a margin round the print
    cv::RotatedRect print; // the print itself, about
    float score = 0;
};

class Detector {
public:
    explicit Detector(const QString& folder);
    bool loaded() const { return !m_landscape.empty(); }
    // The lines of print, in the picture's pixels; the picture is fitted into kSide × kShort
    // pixels (or kShort × kSide), multiples of 32 as the model takes them.
    std::vector<Box> detect(const cv::Mat& bgr);

    static constexpr int kSide = 960;
    static constexpr int kShort = 608;
    static constexpr double kGrow = 2.4;

private:
    QString m_folder;
    cv::dnn::Net m_landscape;
    cv::dnn::Net m_portrait;
};

// What the recogniser read on one line: the text, the mean probability of its characters
// and where each character stands, in the pixels of the line's picture.
struct Reading {
    QString text;
    float confidence = 0; // 0 … 1
    std::vector<float> charConfidence;
    std::vector<int> charX; // centre of each character along the line
    // How likely the recogniser found a blank anywhere between each character and the one
    // before it, though it chose none (0 … 1): it drops most blanks between digits.
    std::vector<float> blankBefore;
};

class Recogniser {
public:
    explicit Recogniser(const QString& folder);
    bool loaded() const { return !m_net.empty() && !m_keys.isEmpty(); }
    Reading read(const cv::Mat& bgrLine);

    static constexpr int kHeight = 48;
    static constexpr int kMaxWidth = 1600; // a line longer than that is cut into pieces

private:
    cv::dnn::Net m_net;
    QStringList m_keys; // index 1 … n; 0 is CTC's blank, n + 1 a blank space
};

// Whether a line picture is upside down: the probability it is turned by 180°.
class Orientation {
public:
    explicit Orientation(const QString& folder);
    bool loaded() const { return !m_net.empty(); }
    float upsideDown(const cv::Mat& bgrLine);

private:
    cv::dnn::Net m_net;
};

// The line's picture cut out of the card and turned level, at the recogniser's height.
cv::Mat cutLine(const cv::Mat& bgr, const cv::RotatedRect& rect);

// CTC greedy decoding of the recogniser's output (sequence × classes).
Reading decodeCtc(const cv::Mat& scores, const QStringList& keys, double xScale);

} // namespace scan::paddle
