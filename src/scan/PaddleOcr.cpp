#include "scan/PaddleOcr.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace scan::paddle {
namespace {

bool holdsModels(const QString& folder) {
    const QDir dir(folder);
    return !folder.isEmpty() && dir.exists(QStringLiteral("det.onnx")) &&
           dir.exists(QStringLiteral("rec.onnx")) && dir.exists(QStringLiteral("cls.onnx")) &&
           dir.exists(QStringLiteral("keys.txt"));
}

cv::dnn::Net load(const QString& folder, const char* name) {
    const QString path = QDir(folder).filePath(QString::fromLatin1(name));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // From the bytes: OpenCV would take a Chinese folder name in the wrong encoding.
    const QByteArray bytes = file.readAll();
    try {
        cv::dnn::Net net = cv::dnn::readNetFromONNX(bytes.constData(), std::size_t(bytes.size()));
        net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
        return net;
    } catch (const cv::Exception&) {
        return {};
    }
}

// The four corners of a turned rectangle: top left, top right, bottom right, bottom left, as
// the print runs.
std::array<cv::Point2f, 4> corners(const cv::RotatedRect& rect) {
    cv::Point2f p[4];
    rect.points(p);
    std::sort(p, p + 4, [](const cv::Point2f& a, const cv::Point2f& b) { return a.x < b.x; });
    if (p[0].y > p[1].y)
        std::swap(p[0], p[1]);
    if (p[2].y > p[3].y)
        std::swap(p[2], p[3]);
    return {p[0], p[2], p[3], p[1]};
}

cv::Mat normalisedBlob(const cv::Mat& bgr, cv::Size size, cv::Scalar mean, cv::Scalar deviation) {
    cv::Mat resized;
    cv::resize(bgr, resized, size, 0, 0, cv::INTER_LINEAR);
    cv::Mat f;
    resized.convertTo(f, CV_32FC3, 1.0 / 255);
    cv::subtract(f, mean, f);
    cv::divide(f, deviation, f);
    return cv::dnn::blobFromImage(f);
}

cv::Mat asBgr(const cv::Mat& image) {
    if (image.channels() == 3)
        return image;
    cv::Mat bgr;
    cv::cvtColor(image, bgr, image.channels() == 4 ? cv::COLOR_BGRA2BGR : cv::COLOR_GRAY2BGR);
    return bgr;
}

} // namespace

QString modelFolder() {
    const QString fromEnvironment = qEnvironmentVariable("FHL_OCR_MODELS");
    if (!fromEnvironment.isEmpty())
        return holdsModels(fromEnvironment) ? fromEnvironment : QString();
    if (QCoreApplication::instance()) {
        const QString installed =
            QCoreApplication::applicationDirPath() + QStringLiteral("/../share/fenghelu/ocr");
        if (holdsModels(installed))
            return QFileInfo(installed).canonicalFilePath();
    }
#ifdef FHL_OCR_MODEL_DIR
    if (holdsModels(QStringLiteral(FHL_OCR_MODEL_DIR)))
        return QStringLiteral(FHL_OCR_MODEL_DIR);
#endif
    return {};
}

// The net for upright pictures is loaded when the first one comes: most photos are
// landscape, and loading a net costs a tenth of a photo's time.
Detector::Detector(const QString& folder)
    : m_folder(folder), m_landscape(load(folder, "det.onnx")) {}

std::vector<Box> Detector::detect(const cv::Mat& image) {
    std::vector<Box> boxes;
    if (!loaded() || image.empty())
        return boxes;
    const cv::Mat bgr = asBgr(image);
    // OpenCV's run of the model goes wrong once its input changes size, so each net always
    // gets the same size: the picture fitted into it, the rest filled with its mean colour.
    const bool portrait = bgr.rows > bgr.cols;
    if (portrait && m_portrait.empty())
        m_portrait = load(m_folder, "det.onnx");
    cv::dnn::Net& net = portrait ? m_portrait : m_landscape;
    if (net.empty())
        return boxes;
    const cv::Size input = portrait ? cv::Size(kShort, kSide) : cv::Size(kSide, kShort);
    const double f = std::min(double(input.width) / bgr.cols, double(input.height) / bgr.rows);
    const cv::Size size(std::clamp(int(std::lround(bgr.cols * f)), 1, input.width),
                        std::clamp(int(std::lround(bgr.rows * f)), 1, input.height));
    cv::Mat fitted(input, CV_8UC3, cv::mean(bgr));
    cv::resize(bgr, fitted(cv::Rect(cv::Point(0, 0), size)), size, 0, 0, cv::INTER_AREA);
    // The ImageNet mean and deviation, on the channels in the order the picture has them.
    net.setInput(normalisedBlob(fitted, input, cv::Scalar(0.485, 0.456, 0.406),
                                cv::Scalar(0.229, 0.224, 0.225)));
    const cv::Mat out = net.forward();
    if (out.dims != 4 || out.size[2] != input.height || out.size[3] != input.width)
        return boxes;
    const cv::Mat probability =
        cv::Mat(input.height, input.width, CV_32F,
                const_cast<float*>(out.ptr<float>()))(cv::Rect(cv::Point(0, 0), size));

    cv::Mat mask = probability > 0.3f;
    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(mask, contours, cv::RETR_LIST, cv::CHAIN_APPROX_SIMPLE);
    const double sx = double(bgr.cols) / size.width, sy = double(bgr.rows) / size.height;
    const cv::Rect inside(cv::Point(0, 0), size);
    for (const auto& contour : contours) {
        if (contour.size() < 3 || boxes.size() >= 1000)
            continue;
        cv::RotatedRect rect = cv::minAreaRect(contour);
        if (std::min(rect.size.width, rect.size.height) < 3)
            continue;
        // How sure: the mean probability inside the outline.
        const cv::Rect bounds = cv::boundingRect(contour) & inside;
        cv::Mat within = cv::Mat::zeros(bounds.size(), CV_8U);
        std::vector<std::vector<cv::Point>> shifted = {contour};
        for (cv::Point& p : shifted[0])
            p -= bounds.tl();
        cv::fillPoly(within, shifted, cv::Scalar(255));
        const float score = float(cv::mean(probability(bounds), within)[0]);
        if (score < 0.6f)
            continue;
        // The model marks the middle of a line; the line is that grown by a margin of
        // area × kGrow / perimeter all round. PaddleOCR's own 1.5 cut the tops and bottoms
        // off our cards' print: 2.2 to 3 read 7 % more fields of the photographed cards.
        // The print itself is about the middle grown by PaddleOCR's 1.5.
        const auto grown = [&](double ratio) {
            cv::RotatedRect r = rect;
            const double area = double(r.size.width) * r.size.height;
            const double margin = area * ratio / (2.0 * (r.size.width + r.size.height));
            // Along and across: the scales are the same but for rounding.
            const double s = (sx + sy) / 2;
            r.size.width = float((r.size.width + 2 * margin) * s);
            r.size.height = float((r.size.height + 2 * margin) * s);
            r.center.x = float(r.center.x * sx);
            r.center.y = float(r.center.y * sy);
            return r;
        };
        const cv::RotatedRect cut = grown(kGrow);
        if (std::min(cut.size.width, cut.size.height) < 5)
            continue;
        boxes.push_back({cut, grown(1.5), score});
    }
    return boxes;
}

cv::Mat cutLine(const cv::Mat& image, const cv::RotatedRect& rect) {
    const cv::Mat bgr = asBgr(image);
    const std::array<cv::Point2f, 4> c = corners(rect);
    const auto length = [](cv::Point2f a, cv::Point2f b) {
        return std::hypot(a.x - b.x, a.y - b.y);
    };
    const float width = std::max(length(c[0], c[1]), length(c[3], c[2]));
    const float height = std::max(length(c[0], c[3]), length(c[1], c[2]));
    if (width < 2 || height < 2)
        return {};
    const cv::Point2f target[4] = {{0, 0}, {width, 0}, {width, height}, {0, height}};
    cv::Mat line;
    cv::warpPerspective(bgr, line, cv::getPerspectiveTransform(c.data(), target),
                        cv::Size(int(std::lround(width)), int(std::lround(height))),
                        cv::INTER_CUBIC, cv::BORDER_REPLICATE);
    // A line standing up is read turned on its side.
    if (line.rows > line.cols * 3 / 2)
        cv::rotate(line, line, cv::ROTATE_90_COUNTERCLOCKWISE);
    const int w = std::clamp(int(std::lround(double(line.cols) * Recogniser::kHeight / line.rows)),
                             1, Recogniser::kMaxWidth);
    cv::resize(line, line, cv::Size(w, Recogniser::kHeight), 0, 0,
               w < line.cols ? cv::INTER_AREA : cv::INTER_CUBIC);
    return line;
}

Recogniser::Recogniser(const QString& folder) : m_net(load(folder, "rec.onnx")) {
    QFile file(QDir(folder).filePath(QStringLiteral("keys.txt")));
    if (!file.open(QIODevice::ReadOnly))
        return;
    m_keys = QString::fromUtf8(file.readAll()).split(u'\n');
    if (!m_keys.isEmpty() && m_keys.back().isEmpty())
        m_keys.removeLast();
}

Reading decodeCtc(const cv::Mat& scores, const QStringList& keys, double xScale) {
    Reading reading;
    const int steps = scores.rows;
    int previous = 0;
    double sum = 0;
    // The last index is the blank between words.
    const int blank = scores.cols - 1;
    float blankSince = 0;
    for (int t = 0; t < steps; ++t) {
        const float* row = scores.ptr<float>(t);
        const int best = int(std::max_element(row, row + scores.cols) - row);
        if (best != 0 && best != previous) {
            reading.text += best - 1 < keys.size() ? keys[best - 1] : QStringLiteral(" ");
            reading.charConfidence.push_back(row[best]);
            reading.charX.push_back(int(std::lround((t + 0.5) * xScale)));
            reading.blankBefore.push_back(blankSince);
            blankSince = 0;
            sum += row[best];
        } else if (best == 0) {
            blankSince = std::max(blankSince, row[blank]);
        }
        previous = best;
    }
    if (!reading.charConfidence.empty())
        reading.confidence = float(sum / double(reading.charConfidence.size()));
    return reading;
}

Reading Recogniser::read(const cv::Mat& line) {
    if (!loaded() || line.empty())
        return {};
    cv::Mat bgr = asBgr(line);
    // Too short a picture gives the model no room: widened with its own edge.
    const int minWidth = kHeight * 2;
    if (bgr.cols < minWidth)
        cv::copyMakeBorder(bgr, bgr, 0, 0, 0, minWidth - bgr.cols, cv::BORDER_REPLICATE);
    m_net.setInput(
        cv::dnn::blobFromImage(bgr, 1 / 127.5, cv::Size(), cv::Scalar(127.5, 127.5, 127.5)));
    const cv::Mat out = m_net.forward();
    if (out.dims != 3 || out.size[0] != 1)
        return {};
    const cv::Mat scores(out.size[1], out.size[2], CV_32F, const_cast<float*>(out.ptr<float>()));
    // One step of the output for every 8 pixels of the input.
    return decodeCtc(scores, m_keys, double(bgr.cols) / out.size[1]);
}

Orientation::Orientation(const QString& folder) : m_net(load(folder, "cls.onnx")) {}

float Orientation::upsideDown(const cv::Mat& line) {
    if (m_net.empty() || line.empty())
        return 0;
    constexpr int kWidth = 192;
    const cv::Mat bgr = asBgr(line);
    const int w = std::min(kWidth, int(std::lround(double(bgr.cols) * 48 / bgr.rows)));
    cv::Mat input;
    cv::resize(bgr, input, cv::Size(std::max(1, w), 48));
    cv::Mat blob =
        cv::dnn::blobFromImage(input, 1 / 127.5, cv::Size(), cv::Scalar(127.5, 127.5, 127.5));
    // Padded with zeros after normalising, as the model was trained.
    cv::Mat padded(std::vector<int>{1, 3, 48, kWidth}, CV_32F, cv::Scalar(0));
    for (int c = 0; c < 3; ++c) {
        const cv::Mat from(48, input.cols, CV_32F, blob.ptr<float>(0, c));
        cv::Mat to(48, kWidth, CV_32F, padded.ptr<float>(0, c));
        from.copyTo(to(cv::Rect(0, 0, input.cols, 48)));
    }
    m_net.setInput(padded);
    const cv::Mat out = m_net.forward();
    if (out.total() != 2)
        return 0;
    return out.ptr<float>()[1];
}

} // namespace scan::paddle
