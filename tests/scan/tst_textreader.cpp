#include "scan/PaddleOcr.h"
#include "scan/TextReader.h"

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <opencv2/imgproc.hpp>

using namespace Qt::StringLiterals;

namespace {

// A straightened card, dark print on light paper, in colour as the scanner hands it over.
cv::Mat printed(const QList<std::tuple<QString, int, QPoint>>& texts) {
    QImage image(1600, 960, QImage::Format_RGB888);
    image.fill(QColor(246, 243, 236));
    QPainter painter(&image);
    painter.setPen(QColor(30, 30, 40));
    for (const auto& [text, pixels, at] : texts) {
        QFont font;
        font.setFamilies({u"Noto Sans CJK SC"_s, u"AR PL UMing CN"_s});
        font.setPixelSize(pixels);
        painter.setFont(font);
        painter.drawText(at, text);
    }
    painter.end();
    cv::Mat rgb(image.height(), image.width(), CV_8UC3, image.bits(), image.bytesPerLine());
    cv::Mat bgr;
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    return bgr;
}

const QList<std::tuple<QString, int, QPoint>> kCard = {
    {u"华信医疗器械有限公司"_s, 56, QPoint(120, 160)},
    {u"彭磊"_s, 90, QPoint(120, 330)},
    {u"销售总监"_s, 40, QPoint(420, 330)},
    {u"电话：0755-6717 9573"_s, 40, QPoint(120, 560)},
    {u"office@huaxin.cn"_s, 40, QPoint(120, 660)},
    {u"苏州市工业园区星湖街328号"_s, 40, QPoint(120, 760)},
};

// The recogniser puts a blank where a gap is wide, or not: what follows takes both.
QStringList texts(const QList<scan::TextLine>& lines) {
    QStringList out;
    for (const scan::TextLine& l : lines)
        out << QString(l.text).remove(u' ');
    return out;
}

} // namespace

class TestTextReader : public QObject {
    Q_OBJECT
    scan::TextReader reader; // the models are loaded once for every test
private slots:
    void initTestCase() { QVERIFY2(reader.error().isEmpty(), qPrintable(reader.error())); }

    // Each line as printed, top to bottom, whichever way up the card was photographed; the
    // boxes where the print stands on the upright card.
    void readsLinesFromAnyAngle_data() {
        QTest::addColumn<int>("turn");
        QTest::newRow("upright") << 0;
        QTest::newRow("a quarter clockwise") << 90;
        QTest::newRow("upside down") << 180;
        QTest::newRow("a quarter anticlockwise") << 270;
    }
    void readsLinesFromAnyAngle() {
        QFETCH(int, turn);
        cv::Mat card = printed(kCard);
        if (turn == 90)
            cv::rotate(card, card, cv::ROTATE_90_CLOCKWISE);
        else if (turn == 180)
            cv::rotate(card, card, cv::ROTATE_180);
        else if (turn == 270)
            cv::rotate(card, card, cv::ROTATE_90_COUNTERCLOCKWISE);
        const QList<scan::TextLine> lines = reader.readLines(card);
        QCOMPARE(texts(lines), QStringList({u"华信医疗器械有限公司"_s, u"彭磊"_s, u"销售总监"_s,
                                            u"电话：0755-67179573"_s, u"office@huaxin.cn"_s,
                                            u"苏州市工业园区星湖街328号"_s}));
        QCOMPARE((reader.lastTurn() + turn) % 360, 0);
        // The name is the largest print, and stands left of its title.
        QVERIFY(lines[1].height > lines[2].height * 3 / 2);
        QVERIFY(lines[1].box.right() < lines[2].box.left());
        QVERIFY(std::abs(lines[0].box.left() - 120) < 30);
        for (const scan::TextLine& l : lines)
            QVERIFY2(l.confidence > 80, qPrintable(l.text));
    }

    // Two columns that the detector boxes as one line are two lines.
    void printFarApartIsTwoLines() {
        const QList<scan::TextLine> lines =
            reader.readLines(printed({{u"手机：138 1234 5678"_s, 40, QPoint(100, 400)},
                                      {u"传真：021-6234 5678"_s, 40, QPoint(900, 400)}}));
        QCOMPARE(texts(lines), QStringList({u"手机：13812345678"_s, u"传真：021-62345678"_s}));
        QVERIFY(lines[0].box.right() < lines[1].box.left());
    }

    // A name set down the side of the card, one character under the other, beside level
    // print: read as the name, its height the size of its characters.
    void aColumnSetTopToBottomIsReadAsALine() {
        QList<std::tuple<QString, int, QPoint>> card = {
            {u"青禾集团股份有限公司"_s, 50, QPoint(100, 150)},
            {u"电话：029-28377835"_s, 36, QPoint(100, 500)},
            {u"西安市碑林区南二环西段12号"_s, 36, QPoint(100, 600)}};
        const QString name = u"黄志强"_s;
        for (int i = 0; i < name.size(); ++i)
            card.append({name.mid(i, 1), 96, QPoint(1350, 260 + i * 112)});
        const QList<scan::TextLine> lines = reader.readLines(printed(card));
        const QStringList read = texts(lines);
        QVERIFY2(read.contains(name), qPrintable(read.join(u" | ")));
        const scan::TextLine& column = lines[read.indexOf(name)];
        QVERIFY2(column.height > 80 && column.height < 120,
                 qPrintable(QString::number(column.height)));
        QVERIFY(read.contains(u"青禾集团股份有限公司"_s));
    }

    void aBlankCardHasNoLines() { QVERIFY(reader.readLines(printed({})).isEmpty()); }

    void missingModelsAreAnError() {
        qputenv("FHL_OCR_MODELS", "/nonexistent");
        const scan::TextReader without;
        qunsetenv("FHL_OCR_MODELS");
        QVERIFY(without.error().startsWith(u"找不到文字识别的模型"_s));
    }

    // CTC: 0 is the blank, class i the dictionary's line i, the class after the last line a
    // space; a class repeated is one character unless a blank stands between.
    void decodesTheRecognisersOutput() {
        const QStringList keys = {u"王"_s, u"伟"_s, u"1"_s};
        const QList<int> best = {0, 1, 1, 0, 2, 2, 4, 3, 0, 3, 3};
        cv::Mat scores(int(best.size()), int(keys.size()) + 2, CV_32F, cv::Scalar(0.01));
        for (int t = 0; t < best.size(); ++t)
            scores.at<float>(t, best[t]) = 0.9f;
        const scan::paddle::Reading r = scan::paddle::decodeCtc(scores, keys, 8);
        QCOMPARE(r.text, u"王伟 11"_s);
        QCOMPARE(r.charX, (std::vector<int>{12, 36, 52, 60, 76}));
        QCOMPARE(r.confidence, 0.9f);
        // How likely a blank was between each character and the one before, where the
        // recogniser chose none.
        scores.at<float>(3, int(keys.size()) + 1) = 0.3f;
        const scan::paddle::Reading again = scan::paddle::decodeCtc(scores, keys, 8);
        QCOMPARE(again.blankBefore, (std::vector<float>{0.01f, 0.3f, 0, 0, 0.01f}));
    }
};

QTEST_MAIN(TestTextReader)
#include "tst_textreader.moc"
