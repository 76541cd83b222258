#include "scan/TextReader.h"

#include "scan/PaddleOcr.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace scan {
namespace {

using paddle::Box;

// The boxes of a picture turned half round, in the turned picture.
std::vector<Box> turnedHalfRound(const std::vector<Box>& boxes, cv::Size size) {
    const auto turn = [&](const cv::RotatedRect& r) {
        cv::Point2f p[4];
        r.points(p);
        std::vector<cv::Point2f> q;
        for (const cv::Point2f& c : p)
            q.emplace_back(float(size.width - 1) - c.x, float(size.height - 1) - c.y);
        return cv::minAreaRect(q);
    };
    std::vector<Box> out;
    for (const Box& b : boxes)
        out.push_back({turn(b.rect), turn(b.print), b.score});
    return out;
}

// Whether most print (by area) stands up: the card was photographed on its side.
bool standsUp(const std::vector<Box>& boxes) {
    double up = 0, level = 0;
    for (const Box& b : boxes) {
        const cv::Rect r = b.rect.boundingRect();
        const double area = double(r.width) * r.height;
        if (r.height > r.width * 3 / 2)
            up += area;
        else if (r.width > r.height * 3 / 2)
            level += area;
    }
    return up > level;
}

bool isHan(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x3400 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF) ||
           (u >= 0x3000 && u <= 0x303F) || (u >= 0xFF00 && u <= 0xFFEF);
}

// The recogniser leaves out most blanks between Latin letters and digits ("+86 138 …",
// "A 上海"); a run of columns without ink between two such characters is one when it is
// over a quarter of the line's height and three times the usual gap of the line (digits
// such as 1 stand apart from their neighbours more than others).
paddle::Reading withBlanks(const paddle::Reading& read, const cv::Mat& line) {
    const qsizetype n = read.text.size();
    if (std::size_t(n) != read.charX.size() || n < 2)
        return read;
    cv::Mat grey;
    cv::cvtColor(line, grey, cv::COLOR_BGR2GRAY);
    const cv::Mat band = grey.rowRange(grey.rows / 8, grey.rows - grey.rows / 8);
    cv::Mat darkest;
    cv::reduce(band, darkest, 0, cv::REDUCE_MIN);
    const auto blankRun = [&](int from, int to) {
        int longest = 0, run = 0;
        for (int x = std::max(0, from); x < std::min(to, darkest.cols); ++x) {
            run = darkest.at<uchar>(0, x) > 160 ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        return longest;
    };
    std::vector<int> gaps(std::size_t(n - 1), 0);
    std::vector<int> usual;
    for (qsizetype i = 0; i + 1 < n; ++i) {
        // Never beside a mark: a hyphen or a dot stands apart from its neighbours.
        const QChar a = read.text[i], b = read.text[i + 1];
        if (!a.isLetterOrNumber() || !b.isLetterOrNumber() || (isHan(a) && isHan(b)))
            continue;
        gaps[std::size_t(i)] = blankRun(read.charX[std::size_t(i)], read.charX[std::size_t(i + 1)]);
        usual.push_back(gaps[std::size_t(i)]);
    }
    if (usual.empty())
        return read;
    std::nth_element(usual.begin(), usual.begin() + usual.size() / 2, usual.end());
    const int wide = std::max(line.rows / 4, 3 * usual[usual.size() / 2]);
    // Between two digits, where the recogniser itself weighed a blank ("138 1234 5678": a
    // tenth or more, where between the digits of a group it weighs none), a clear gap in the
    // ink is enough. Not between letters: a narrow one (i, l) stands apart and is weighed too.
    const bool weighed = read.blankBefore.size() == std::size_t(n);
    const auto blankAfter = [&](qsizetype i) {
        return gaps[std::size_t(i)] > wide ||
               (weighed && read.text[i].isDigit() && read.text[i + 1].isDigit() &&
                read.blankBefore[std::size_t(i + 1)] >= 0.1f &&
                gaps[std::size_t(i)] >= std::max(4, line.rows / 8));
    };
    paddle::Reading out;
    out.confidence = read.confidence;
    for (qsizetype i = 0; i < n; ++i) {
        out.text += read.text[i];
        out.charConfidence.push_back(read.charConfidence[std::size_t(i)]);
        out.charX.push_back(read.charX[std::size_t(i)]);
        if (i + 1 == n)
            break;
        if (blankAfter(i)) {
            const int x0 = read.charX[std::size_t(i)], x1 = read.charX[std::size_t(i + 1)];
            out.text += u' ';
            out.charConfidence.push_back(std::min(read.charConfidence[std::size_t(i)],
                                                  read.charConfidence[std::size_t(i + 1)]));
            out.charX.push_back((x0 + x1) / 2);
        }
    }
    return out;
}

// One reading cut where a gap of a few characters' width stands between its characters:
// two columns side by side are boxed as one line at times.
QList<TextLine> linesOf(const paddle::Reading& reading, const paddle::Box& box, int lineWidth) {
    const cv::Rect r = box.rect.boundingRect();
    const cv::Rect p = box.print.boundingRect();
    const double toCard = double(r.width) / std::max(1, lineWidth);
    const int charHeight = std::max(1, int(std::min(box.print.size.width, box.print.size.height)));
    QList<TextLine> lines;
    qsizetype start = 0;
    const qsizetype n = reading.text.size();
    const auto flush = [&](qsizetype end) {
        TextLine line;
        line.text = reading.text.mid(start, end - start).trimmed();
        if (line.text.isEmpty())
            return;
        double sum = 0;
        for (qsizetype i = start; i < end; ++i)
            sum += reading.charConfidence[std::size_t(i)];
        line.confidence = float(100 * sum / double(end - start));
        const int left =
            start == 0
                ? p.x
                : r.x + int((reading.charX[std::size_t(start)] - paddle::Recogniser::kHeight / 2) *
                            toCard);
        const int right = end == n ? p.x + p.width
                                   : r.x + int((reading.charX[std::size_t(end - 1)] +
                                                paddle::Recogniser::kHeight / 2) *
                                               toCard);
        line.box = QRect(left, p.y, std::max(1, right - left), p.height);
        line.height = charHeight;
        lines << line;
    };
    // Only a gap over three times the height of the print, measured at the line's height.
    const int wide = paddle::Recogniser::kHeight * 3;
    if (std::size_t(n) == reading.charX.size()) {
        for (qsizetype i = 1; i < n; ++i) {
            if (reading.charX[std::size_t(i)] - reading.charX[std::size_t(i - 1)] > wide) {
                flush(i);
                start = i;
            }
        }
    }
    flush(n);
    return lines;
}

} // namespace

TextReader::TextReader() {
    const QString folder = paddle::modelFolder();
    if (!folder.isEmpty()) {
        m_detector = std::make_unique<paddle::Detector>(folder);
        m_recogniser = std::make_unique<paddle::Recogniser>(folder);
        m_orientation = std::make_unique<paddle::Orientation>(folder);
    }
    if (folder.isEmpty() || !m_detector->loaded() || !m_recogniser->loaded() ||
        !m_orientation->loaded())
        m_error = QStringLiteral("找不到文字识别的模型（det.onnx、rec.onnx、cls.onnx、keys.txt），"
                                 "请重新安装丰禾录。");
}

TextReader::~TextReader() = default;

QList<TextLine> TextReader::readLines(const cv::Mat& card) {
    m_turn = 0;
    if (!m_error.isEmpty() || card.empty())
        return {};
    cv::Mat bgr = card;
    if (card.channels() == 1)
        cv::cvtColor(card, bgr, cv::COLOR_GRAY2BGR);
    std::vector<Box> boxes = m_detector->detect(bgr);
    if (standsUp(boxes)) {
        // Boxed again once turned: the detector parts print standing up otherwise, a label
        // letter from its value.
        cv::rotate(bgr, bgr, cv::ROTATE_90_CLOCKWISE);
        boxes = m_detector->detect(bgr);
        m_turn = 90;
    }
    // Upside down when most of the largest lines say so.
    std::vector<const Box*> largest;
    for (const Box& b : boxes)
        largest.push_back(&b);
    std::sort(largest.begin(), largest.end(),
              [](const Box* a, const Box* b) { return a->rect.size.area() > b->rect.size.area(); });
    largest.resize(std::min<std::size_t>(largest.size(), 8));
    int down = 0;
    for (const Box* b : largest)
        down += m_orientation->upsideDown(paddle::cutLine(bgr, b->rect)) > 0.5f ? 1 : 0;
    if (!largest.empty() && down * 2 > int(largest.size())) {
        boxes = turnedHalfRound(boxes, bgr.size());
        cv::rotate(bgr, bgr, cv::ROTATE_180);
        m_turn = (m_turn + 180) % 360;
    }

    // A QR code or a pattern falls into many small boxes, no print among them: only boxes
    // of a line's height are read, the largest first, and no more than a card holds.
    boxes.erase(std::remove_if(boxes.begin(), boxes.end(),
                               [](const Box& b) {
                                   return std::min(b.rect.size.width, b.rect.size.height) <
                                          kSmallestLine;
                               }),
                boxes.end());
    if (boxes.size() > kMostLines) {
        std::partial_sort(
            boxes.begin(), boxes.begin() + kMostLines, boxes.end(),
            [](const Box& a, const Box& b) { return a.rect.size.area() > b.rect.size.area(); });
        boxes.resize(kMostLines);
    }
    QList<TextLine> lines;
    for (const Box& b : boxes) {
        const cv::Mat line = paddle::cutLine(bgr, b.rect);
        if (line.empty())
            continue;
        const paddle::Reading reading = withBlanks(m_recogniser->read(line), line);
        // What the recogniser is unsure of throughout is a logo or a pattern, not print.
        if (reading.text.trimmed().isEmpty() || reading.confidence < 0.5f)
            continue;
        lines << linesOf(reading, b, line.cols);
    }
    // In reading order: top to bottom, and left to right along a row.
    std::stable_sort(lines.begin(), lines.end(), [](const TextLine& a, const TextLine& b) {
        return a.box.center().y() < b.box.center().y();
    });
    for (qsizetype start = 0; start < lines.size();) {
        qsizetype end = start + 1;
        while (end < lines.size() &&
               lines[end].box.center().y() - lines[start].box.center().y() <
                   std::min(lines[start].box.height(), lines[end].box.height()) / 2)
            ++end;
        std::stable_sort(
            lines.begin() + start, lines.begin() + end,
            [](const TextLine& a, const TextLine& b) { return a.box.left() < b.box.left(); });
        start = end;
    }
    return lines;
}

} // namespace scan
