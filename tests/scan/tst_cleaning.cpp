#include "scan/Cleaning.h"

#include <QTest>

#include <opencv2/imgproc.hpp>

namespace {

// A card with a line of print, lit from one side: the far side is half as bright. With a
// panel colour, the print stands on a band of it across the card.
cv::Mat shadedCard(cv::Scalar paper, cv::Scalar ink, cv::Scalar panel = cv::Scalar(-1)) {
    cv::Mat card(500, 900, CV_8UC3, paper);
    if (panel[0] >= 0)
        card(cv::Rect(0, 150, 900, 180)).setTo(panel);
    cv::putText(card, "13812345678", cv::Point(100, 260), cv::FONT_HERSHEY_SIMPLEX, 2.0, ink, 5);
    for (int x = 0; x < card.cols; ++x)
        card.col(x) *= 1.0 - 0.5 * x / card.cols;
    return card;
}

} // namespace

class TestCleaning : public QObject {
    Q_OBJECT
private slots:
    // A card found as a thin strip of a photo is cleaned, not thrown out of OpenCV.
    void slivers_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("wide strip") << 2000 << 1;
        QTest::newRow("tall strip") << 1 << 1500;
        QTest::newRow("one pixel") << 1 << 1;
        QTest::newRow("just enough") << 400 << 17;
    }
    void slivers() {
        QFETCH(int, width);
        QFETCH(int, height);
        const cv::Mat card(height, width, CV_8UC3, cv::Scalar(40, 40, 40));
        cv::Mat clean;
        try {
            clean = scan::cleanForReading(card);
        } catch (const cv::Exception& e) {
            QFAIL(e.what());
        }
        QCOMPARE(clean.type(), CV_8UC1);
        QCOMPARE(clean.size(), card.size());
    }

    // Whatever the card's colours and light, the paper comes out white and the print dark.
    void printBlackOnWhite_data() {
        QTest::addColumn<cv::Scalar>("paper");
        QTest::addColumn<cv::Scalar>("ink");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<cv::Scalar>("panel");
        const cv::Scalar none(-1);
        QTest::newRow("white card")
            << cv::Scalar(245, 245, 245) << cv::Scalar(30, 30, 30) << false << none;
        QTest::newRow("cream card, blue print")
            << cv::Scalar(225, 238, 245) << cv::Scalar(120, 40, 20) << false << none;
        QTest::newRow("dark blue card, white print")
            << cv::Scalar(70, 40, 25) << cv::Scalar(235, 235, 235) << true << none;
        QTest::newRow("black card, gold print")
            << cv::Scalar(20, 20, 20) << cv::Scalar(60, 170, 210) << true << none;
        // A photo in dim light or in a shadow: the paper darker than a dark card's would be in
        // full light, yet its print darker still.
        QTest::newRow("white card in dim light")
            << cv::Scalar(120, 120, 120) << cv::Scalar(20, 20, 20) << false << none;
        QTest::newRow("white card, its far side in the shade")
            << cv::Scalar(170, 170, 170) << cv::Scalar(30, 30, 30) << false << none;
        QTest::newRow("white card, white print on a blue band")
            << cv::Scalar(245, 245, 245) << cv::Scalar(245, 245, 245) << false
            << cv::Scalar(160, 90, 20);
    }
    void printBlackOnWhite() {
        QFETCH(cv::Scalar, paper);
        QFETCH(cv::Scalar, ink);
        QFETCH(bool, dark);
        QFETCH(cv::Scalar, panel);
        const cv::Mat card = shadedCard(paper, ink, panel);
        cv::Mat grey;
        cv::cvtColor(card, grey, cv::COLOR_BGR2GRAY);
        QCOMPARE(scan::isDarkCard(grey), dark);

        const cv::Mat clean = scan::cleanForReading(card);
        QCOMPARE(clean.type(), CV_8UC1);
        cv::Mat printMask(card.size(), CV_8UC1, cv::Scalar(0));
        cv::putText(printMask, "13812345678", cv::Point(100, 260), cv::FONT_HERSHEY_SIMPLEX, 2.0,
                    cv::Scalar(255), 5);
        cv::Mat nearPrint;
        cv::dilate(printMask, nearPrint, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(9, 9)));
        // The paper, on the lit and on the shaded side alike, white.
        cv::Mat away = clean.clone();
        away.setTo(255, nearPrint);
        // The edges of a band may keep a thin line, as a rule printed there would.
        if (panel[0] >= 0) {
            away.rowRange(144, 157).setTo(255);
            away.rowRange(324, 337).setTo(255);
        }
        QVERIFY2(cv::countNonZero(away < 230) == 0,
                 qPrintable(QString::number(cv::countNonZero(away < 230))));
        // The print dark, on the lit and on the shaded side alike.
        const double drawn = cv::countNonZero(printMask);
        cv::Mat darkInPrint;
        cv::bitwise_and(clean < 170, printMask, darkInPrint);
        QVERIFY2(cv::countNonZero(darkInPrint) > 0.8 * drawn,
                 qPrintable(QString::number(cv::countNonZero(darkInPrint) / drawn)));
    }
};

QTEST_GUILESS_MAIN(TestCleaning)
#include "tst_cleaning.moc"
