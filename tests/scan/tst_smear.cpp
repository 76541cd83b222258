#include "scan/Smear.h"

#include <QTest>

#include <opencv2/imgproc.hpp>

namespace {

// A card of print, grey, as straightened: lines of digits and letters on white paper.
cv::Mat printedCard() {
    cv::Mat card(1000, 1600, CV_8UC1, cv::Scalar(235));
    const char* lines[] = {"Zhang Wei  Sales Manager", "Tel 021-6234 5678  Fax 021-6234 5679",
                           "Mobile 138 1234 5678", "sales@example.com  www.example.com",
                           "Room 1203, 88 Century Avenue"};
    for (int i = 0; i < 5; ++i)
        cv::putText(card, lines[i], cv::Point(80, 160 + i * 170), cv::FONT_HERSHEY_SIMPLEX,
                    i == 0 ? 2.4 : 1.8, cv::Scalar(30), i == 0 ? 5 : 4, cv::LINE_AA);
    return card;
}

// The card as a camera moving `length` pixels at `angle` degrees took it.
cv::Mat smeared(const cv::Mat& card, double angle, double length) {
    const int side = int(length) + 3;
    cv::Mat stroke = cv::Mat::zeros(side | 1, side | 1, CV_32F);
    const cv::Point2d c(stroke.cols / 2.0, stroke.rows / 2.0);
    const double a = angle * CV_PI / 180;
    const cv::Point2d half(std::cos(a) * length / 2, std::sin(a) * length / 2);
    cv::line(stroke, cv::Point(c - half), cv::Point(c + half), cv::Scalar(1), 1, cv::LINE_AA);
    stroke /= cv::sum(stroke)[0];
    cv::Mat out;
    cv::filter2D(card, out, -1, stroke, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
    cv::Mat noise(out.size(), CV_8UC1);
    cv::randn(noise, 0, 2);
    return out + noise;
}

// The share of the print's ink that a picture of it shows dark: a smear greys thin strokes.
double inkKept(const cv::Mat& picture, const cv::Mat& card) {
    const cv::Mat ink = card < 100;
    cv::Mat kept;
    cv::bitwise_and(picture < 120, ink, kept);
    return double(cv::countNonZero(kept)) / cv::countNonZero(ink);
}

// The same direction, either way along it.
double angleBetween(double a, double b) {
    const double d = std::fmod(std::abs(a - b), 180.0);
    return std::min(d, 180 - d);
}

} // namespace

class TestSmear : public QObject {
    Q_OBJECT
private slots:
    // A smear's direction and length are found whichever way the camera moved; the card
    // comes back closer to the print than the smeared photo of it.
    void aSmearIsFoundAndUndone_data() {
        QTest::addColumn<double>("angle");
        QTest::addColumn<double>("length");
        QTest::newRow("along the lines, 12 px") << 0.0 << 12.0;
        QTest::newRow("slanting, 14 px") << 35.0 << 14.0;
        QTest::newRow("across the lines, 10 px") << 90.0 << 10.0;
        QTest::newRow("slanting back, 16 px") << 150.0 << 16.0;
    }
    void aSmearIsFoundAndUndone() {
        QFETCH(double, angle);
        QFETCH(double, length);
        const cv::Mat card = printedCard();
        const cv::Mat photo = smeared(card, angle, length);
        const scan::Smear found = scan::findSmear(photo);
        QVERIFY2(found.length > 0, "no smear found");
        QVERIFY2(angleBetween(found.angle, angle) < 10, qPrintable(QString::number(found.angle)));
        QVERIFY2(std::abs(found.length / length - 1) < 0.3,
                 qPrintable(QString::number(found.length)));
        const cv::Mat undone = scan::unsmeared(photo, found);
        QCOMPARE(undone.size(), photo.size());
        const double before = inkKept(photo, card), after = inkKept(undone, card);
        QVERIFY2(after > before + 0.1, qPrintable(QStringLiteral("%1 %2").arg(after).arg(before)));
    }

    // Sharp print and print out of focus blur alike every way: nothing is deconvolved.
    void noSmearOnSharpOrDefocusedPrint_data() {
        QTest::addColumn<double>("defocus"); // sigma in pixels; 0: sharp
        QTest::newRow("sharp") << 0.0;
        QTest::newRow("out of focus") << 2.5;
    }
    void noSmearOnSharpOrDefocusedPrint() {
        QFETCH(double, defocus);
        cv::Mat card = printedCard();
        if (defocus > 0)
            cv::GaussianBlur(card, card, cv::Size(), defocus);
        const scan::Smear found = scan::findSmear(card);
        QCOMPARE(found.length, 0.0);
        const cv::Mat same = scan::unsmeared(card, found);
        QCOMPARE(same.data, card.data);
    }
};

QTEST_GUILESS_MAIN(TestSmear)
#include "tst_smear.moc"
