#include "scan/TesseractReader.h"

#include <leptonica/allheaders.h>
#include <opencv2/imgproc.hpp>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>

#ifdef FHL_HAVE_OPENMP
#include <omp.h>
#endif

namespace scan {
namespace {

bool isHan(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x3400 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF) ||
           (u >= 0x3000 && u <= 0x303F) || (u >= 0xFF00 && u <= 0xFFEF);
}

int hanCount(const QString& s) {
    return int(std::count_if(s.begin(), s.end(), isHan));
}

int medianHeight(const QList<Word>& words) {
    QList<int> heights;
    for (const Word& w : words)
        heights << w.box.height();
    std::sort(heights.begin(), heights.end());
    return heights.isEmpty() ? 0 : heights[heights.size() / 2];
}

TextLine lineOf(const QList<Word>& words) {
    TextLine line;
    float confidence = 0;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const Word& w = words[i];
        if (i > 0) {
            const Word& prev = words[i - 1];
            const int gap = w.box.left() - prev.box.right();
            const bool han = isHan(prev.text.back()) && isHan(w.text.front());
            if (!han || gap > medianHeight(words) * 6 / 10)
                line.text += u' ';
        }
        line.text += w.text;
        line.box = line.box.united(w.box);
        confidence += w.confidence;
    }
    line.height = medianHeight(words);
    line.confidence = words.isEmpty() ? 0 : confidence / words.size();
    return line;
}

// Tesseract sometimes ends a line at a wide full-width colon: "电话：" and its number become
// two lines side by side. Pieces on one baseline, close together and of one size, are one.
QList<TextLine> joinPieces(QList<TextLine> lines) {
    std::sort(lines.begin(), lines.end(),
              [](const TextLine& a, const TextLine& b) { return a.box.left() < b.box.left(); });
    QList<TextLine> joined;
    for (const TextLine& piece : lines) {
        auto follows = [&](const TextLine& a) {
            const int h = std::max(a.height, piece.height);
            const int overlap = std::min(a.box.bottom(), piece.box.bottom()) -
                                std::max(a.box.top(), piece.box.top());
            const int gap = piece.box.left() - a.box.right();
            const bool oneSize = std::max(a.box.height(), piece.box.height()) * 2 <
                                 std::min(a.box.height(), piece.box.height()) * 3;
            // Right next to each other, the boxes of single characters differ in height.
            return overlap * 2 > std::min(a.box.height(), piece.box.height()) && gap > -h / 2 &&
                   (gap < h || (gap < h * 2 && oneSize));
        };
        auto it = std::find_if(joined.begin(), joined.end(), follows);
        if (it == joined.end()) {
            joined << piece;
            continue;
        }
        const int gap = piece.box.left() - it->box.right();
        const bool han = isHan(it->text.back()) && isHan(piece.text.front());
        if (!han || gap > it->height * 6 / 10)
            it->text += u' ';
        it->text += piece.text;
        it->box = it->box.united(piece.box);
        it->confidence = std::min(it->confidence, piece.confidence);
    }
    return joined;
}

} // namespace

QList<TextLine> joinWords(const QList<Word>& lineWords) {
    QList<Word> words;
    for (const Word& w : lineWords) {
        if (!w.text.trimmed().isEmpty())
            words << Word{w.text.trimmed(), w.box, w.confidence};
    }
    QList<TextLine> lines;
    const int height = medianHeight(words);
    QList<Word> current;
    for (const Word& w : words) {
        // A gap of a few characters, or print of another size (a title beside a name),
        // starts another line.
        const auto sizeJump = [](const QList<Word>& line, const Word& b) {
            // Characters differ in height ("一", digits), so only a clear jump counts.
            const int h = medianHeight(line);
            const bool letters =
                std::any_of(b.text.begin(), b.text.end(), [](QChar c) { return c.isLetter(); });
            return letters && line.size() >= 1 &&
                   (b.box.height() * 10 > h * 17 || h * 10 > b.box.height() * 17);
        };
        if (!current.isEmpty() &&
            (w.box.left() - current.back().box.right() > height * 2 || sizeJump(current, w))) {
            lines << lineOf(current);
            current.clear();
        }
        current << w;
    }
    if (!current.isEmpty())
        lines << lineOf(current);
    return lines;
}

TesseractReader::TesseractReader() : m_api(std::make_unique<tesseract::TessBaseAPI>()) {
    // Tesseract asks for four threads per line whatever the machine; on fewer cores they only
    // wait for each other. Dynamic teams get no more threads than there are free cores.
#ifdef FHL_HAVE_OPENMP
    omp_set_dynamic(1);
#endif
    // Tesseract's picture library reports on stderr what it copes with itself.
    setMsgSeverity(L_SEVERITY_NONE);
    // The models Debian installs, found by Tesseract's own default path.
    if (m_api->Init(nullptr, "chi_sim+eng", tesseract::OEM_LSTM_ONLY) != 0) {
        m_error =
            QStringLiteral("找不到文字识别的模型（tesseract-ocr-chi-sim、tesseract-ocr-eng）。");
        m_api.reset();
        return;
    }
    // Cards hold short lines scattered over the face, not paragraphs.
    m_api->SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
    m_chinese = std::make_unique<tesseract::TessBaseAPI>();
    if (m_chinese->Init(nullptr, "chi_sim", tesseract::OEM_LSTM_ONLY) != 0) {
        m_error =
            QStringLiteral("找不到文字识别的模型（tesseract-ocr-chi-sim、tesseract-ocr-eng）。");
        m_api.reset();
        m_chinese.reset();
        return;
    }
    m_chinese->SetPageSegMode(tesseract::PSM_SINGLE_LINE);
    // Tesseract's own notes ("Detected 14 diacritics") are no message of this program.
    for (auto* api : {m_api.get(), m_chinese.get()})
        api->SetVariable("debug_file", "/dev/null");
}

TesseractReader::~TesseractReader() {
    for (auto* api : {m_api.get(), m_chinese.get()}) {
        if (api)
            api->End();
    }
}

QList<TextLine> TesseractReader::recognise(tesseract::TessBaseAPI& api, const cv::Mat& grey,
                                           bool oneLine) {
    QList<TextLine> lines;
    api.SetImage(grey.data, grey.cols, grey.rows, 1, int(grey.step));
    // A straightened card is kCardSide pixels over its 90 mm: about 450 dots per inch.
    api.SetSourceResolution(450);
    if (api.Recognize(nullptr) != 0)
        return lines;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it)
        return lines;
    QList<Word> words;
    const auto flush = [&] {
        lines << (oneLine ? QList<TextLine>{lineOf(words)} : joinWords(words));
        words.clear();
    };
    do {
        if (it->Empty(tesseract::RIL_WORD))
            continue;
        if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE) && !words.isEmpty())
            flush();
        std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_WORD));
        int left = 0, top = 0, right = 0, bottom = 0;
        it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom);
        if (text)
            words << Word{QString::fromUtf8(text.get()),
                          QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)),
                          it->Confidence(tesseract::RIL_WORD)};
    } while (it->Next(tesseract::RIL_WORD));
    if (!words.isEmpty())
        flush();
    api.Clear();
    return lines;
}

QList<TextLine> TesseractReader::readLines(const cv::Mat& clean) {
    if (!m_api || clean.empty())
        return {};
    cv::Mat grey = clean;
    if (grey.type() != CV_8UC1)
        grey.convertTo(grey, CV_8UC1);
    // Without any print darker than half-grey there is nothing to read: Tesseract would
    // spend seconds on the specks of an empty desk.
    if (cv::countNonZero(grey < 128) < grey.total() / 2000)
        return {};
    QList<TextLine> lines = recognise(*m_api, grey);
    // Specks and rules: no print is this small on a card read at this size.
    lines.removeIf([](const TextLine& l) { return l.height < kSmallestPrint; });

    // Tesseract misreads print far larger than body text (a name in 30 points), and at times
    // a line of Chinese as Latin letters; such lines are read again on their own, brought
    // down to the size the models know best, by the Chinese model alone. Lines of numbers
    // and addresses in Latin letters are left as they are.
    for (TextLine& line : lines) {
        const int digits = int(
            std::count_if(line.text.begin(), line.text.end(), [](QChar c) { return c.isDigit(); }));
        const bool latinWords = hanCount(line.text) == 0 && digits < 5 &&
                                !line.text.contains(u'@') && !line.text.contains(u'.');
        if (line.height < kLargePrint && !latinWords && line.confidence >= 70)
            continue;
        if (line.box.height() > 3 * line.height) // not one line of print
            continue;
        const int pad = line.height / 4;
        const cv::Rect area = cv::Rect(line.box.left() - pad, line.box.top() - pad,
                                       line.box.width() + 2 * pad, line.box.height() + 2 * pad) &
                              cv::Rect(0, 0, grey.cols, grey.rows);
        // Large print at two sizes: which one a face reads best at differs.
        TextLine read;
        read.confidence = -1;
        for (const int size : {kBodyPrint, kBodyPrint * 3 / 2}) {
            if (size > kBodyPrint && line.height < kLargePrint)
                break;
            cv::Mat piece;
            const double f = std::min(1.0, double(size) / line.height);
            cv::resize(grey(area), piece, cv::Size(), f, f, cv::INTER_AREA);
            const QList<TextLine> again = recognise(*m_chinese, piece, true);
            if (again.size() == 1 && again.front().confidence > read.confidence)
                read = again.front();
        }
        if (read.confidence < 0)
            continue;
        const bool hanInstead = hanCount(line.text) == 0 && hanCount(read.text) >= 2;
        if ((hanCount(line.text) > 0 && read.confidence > line.confidence) ||
            (hanInstead && read.confidence > 60)) {
            line.text = read.text;
            line.confidence = read.confidence;
        }
    }

    lines = joinPieces(lines);
    std::stable_sort(lines.begin(), lines.end(), [](const TextLine& a, const TextLine& b) {
        return a.box.center().y() < b.box.center().y();
    });
    return lines;
}

} // namespace scan
