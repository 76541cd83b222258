/*
 * Checks the Tesseract reader at two levels: printed() draws text into an OpenCV image that a real
 * TesseractReader must read back, and word() builds word boxes by hand to test how scan::joinWords
 * groups them into lines. The first needs Tesseract with its language data and a Chinese font; the
 * second recognises nothing, so its gaps and heights are exact. Both compare lines by position, so
 * their order matters as much as their text.
 */
#include "scan/TesseractReader.h"

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Print as a clean card gives it to the reader: black on white, grey 8-bit.
cv::Mat printed(const QList<std::tuple<QString, int, QPoint>>& texts) {
    QImage image(1600, 900, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    for (const auto& [text, pixels, at] : texts) {
        QFont font;
        font.setFamilies({u"Noto Sans CJK SC"_s, u"AR PL UMing CN"_s});
        // Sized in pixels, not points, so the print's height in the image doesn't depend on a
        // screen resolution.
        font.setPixelSize(pixels);
        painter.setFont(font);
        // The point is the left end of the baseline: a 120 px name drawn at y 200 stands mostly
        // above 200.
        painter.drawText(at, text);
    }
    painter.end();
    // This Mat only borrows the QImage's pixels, which go when the function returns; clone() gives
    // the caller its own copy.
    return cv::Mat(image.height(), image.width(), CV_8UC1, image.bits(), image.bytesPerLine())
        .clone();
}

// Both corners of a QRect made from two points belong to it, hence the - 1: height 30 covers rows
// 100 to 129.
scan::Word word(const QString& text, int left, int right, int height = 30) {
    return scan::Word{text, QRect(QPoint(left, 100), QPoint(right, 100 + height - 1)), 90};
}

} // namespace

class TestTesseractReader : public QObject {
    Q_OBJECT
private slots:
    void readsLinesWithTheirBoxes() {
        scan::TesseractReader reader;
        QVERIFY2(reader.error().isEmpty(), qPrintable(reader.error()));
        const QList<scan::TextLine> lines = reader.readLines(printed({
            {u"张国华"_s, 120, QPoint(100, 200)},
            {u"电话：010-62345678"_s, 34, QPoint(100, 400)},
            {u"邮箱：zhang@example.com"_s, 34, QPoint(100, 480)},
            {u"地址：北京市海淀区中关村大街1号"_s, 34, QPoint(100, 560)},
        }));
        QStringList texts;
        for (const scan::TextLine& l : lines)
            texts << l.text;
        // A failure here leaves the test, so the indexing below can't run past the end of the
        // list.
        QVERIFY2(texts.size() == 4, qPrintable(texts.join(u" / ")));
        // The large name is read again on its own: Tesseract misreads print this size.
        QCOMPARE(texts[0], u"张国华"_s);
        QVERIFY2(texts[1].contains(u"010-62345678"_s), qPrintable(texts[1]));
        QVERIFY2(texts[2].contains(u"zhang@example.com"_s), qPrintable(texts[2]));
        QVERIFY2(texts[3].contains(u"北京市海淀区"_s), qPrintable(texts[3]));
        // Boxes stand where the print is, top to bottom, and the name's print is the largest.
        QVERIFY(lines[0].box.top() > 60 && lines[0].box.bottom() < 230);
        QVERIFY(lines[1].box.top() > 350 && lines[1].box.bottom() < 420);
        // Drawn at 120 and 34 pixels, a ratio of about 3.5, so a factor of 2 leaves room for loose
        // boxes.
        QVERIFY(lines[0].height > 2 * lines[1].height);
    }

    void aBlankCardHasNoLines() {
        scan::TesseractReader reader;
        QVERIFY(reader.readLines(printed({})).isEmpty());
    }

    void joinsWordsAsTheyStand_data() {
        QTest::addColumn<QList<scan::Word>>("words");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("Chinese close together join without a blank")
            << QList<scan::Word>{word(u"项目"_s, 0, 58), word(u"经理"_s, 62, 120)}
            << QStringList{u"项目经理"_s};
        // At a height of 30, the gap here is 31 pixels, against 3 in the row above.
        QTest::newRow("Chinese set apart keep a blank")
            << QList<scan::Word>{word(u"金兰"_s, 0, 58), word(u"项目经理"_s, 90, 210)}
            << QStringList{u"金兰 项目经理"_s};
        QTest::newRow("Latin words keep their blanks")
            << QList<scan::Word>{word(u"Tel:"_s, 0, 50), word(u"010-1234"_s, 60, 160)}
            << QStringList{u"Tel: 010-1234"_s};
        QTest::newRow("a wide gap is two columns")
            << QList<scan::Word>{word(u"手机"_s, 0, 58), word(u"13812345678"_s, 66, 250),
                                 word(u"邮箱"_s, 600, 658)}
            << QStringList{u"手机 13812345678"_s, u"邮箱"_s};
        // The gap of 19 pixels is small beside the name's height of 100, so it is the heights, 100
        // and 30, that part them.
        QTest::newRow("print of another size is another line")
            << QList<scan::Word>{word(u"王伟"_s, 0, 200, 100), word(u"总经理"_s, 220, 310, 30)}
            << QStringList{u"王伟"_s, u"总经理"_s};
    }
    void joinsWordsAsTheyStand() {
        QFETCH(QList<scan::Word>, words);
        QFETCH(QStringList, lines);
        QStringList texts;
        for (const scan::TextLine& l : scan::joinWords(words))
            texts << l.text;
        QCOMPARE(texts, lines);
    }
};

// Drawing text needs a QGuiApplication, which QTEST_GUILESS_MAIN would not create.
QTEST_MAIN(TestTesseractReader)
#include "tst_tesseractreader.moc"
