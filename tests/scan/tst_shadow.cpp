#include "scan/Shadow.h"

#include <QTest>

#include <opencv2/imgproc.hpp>

namespace {

enum Desk { Plain, Checks, Grain };

// A desk with a light card on it, photographed 1200 × 900.
cv::Mat deskWithCard(Desk desk, cv::Rect card) {
    cv::Mat photo(900, 1200, CV_8UC3);
    for (int y = 0; y < photo.rows; ++y) {
        for (int x = 0; x < photo.cols; ++x) {
            const int tone = desk == Checks  ? ((x / 90 + y / 90) % 2 ? 150 : 120)
                             : desk == Grain ? int(110 + 50 * std::sin(x / 40.0))
                                             : 120;
            photo.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(tone - 20), uchar(tone), uchar(tone + 15));
        }
    }
    photo(card).setTo(cv::Scalar(235, 238, 240));
    cv::Mat noise(photo.size(), photo.type());
    cv::randn(noise, cv::Scalar::all(0), cv::Scalar::all(4));
    return photo + noise;
}

// Everything below the line from (0, top) to (width, bottom) darkened to `left` of its light.
void castShadow(cv::Mat& photo, int top, int bottom, double left) {
    for (int y = 0; y < photo.rows; ++y) {
        for (int x = 0; x < photo.cols; ++x) {
            if (y > top + (bottom - top) * x / photo.cols)
                photo.at<cv::Vec3b>(y, x) *= left;
        }
    }
}

double meanGrey(const cv::Mat& photo, cv::Rect r) {
    cv::Mat grey;
    cv::cvtColor(photo(r), grey, cv::COLOR_BGR2GRAY);
    return cv::mean(grey)[0];
}

} // namespace

class TestShadow : public QObject {
    Q_OBJECT
private slots:
    // The shadow's side comes back to the light of the rest, desk and card alike; a card's
    // edge, which runs nearly across the photo, is no shadow.
    void aHardShadowIsLightened_data() {
        QTest::addColumn<int>("desk");
        QTest::addColumn<cv::Rect>("card");
        QTest::addColumn<double>("shadow"); // 1: none
        QTest::newRow("plain desk, shadow across the card")
            << int(Plain) << cv::Rect(300, 200, 650, 400) << 0.6;
        QTest::newRow("checked desk, shadow across the card")
            << int(Checks) << cv::Rect(300, 200, 650, 400) << 0.7;
        QTest::newRow("card nearly as wide as the photo, no shadow")
            << int(Plain) << cv::Rect(60, 150, 1080, 640) << 1.0;
        QTest::newRow("checked desk, no shadow")
            << int(Checks) << cv::Rect(300, 200, 650, 400) << 1.0;
        // Its edge runs from the frame to the frame, but the desk beside it varies.
        QTest::newRow("card running off both sides, grained desk, no shadow")
            << int(Grain) << cv::Rect(0, 300, 1200, 600) << 1.0;
    }
    void aHardShadowIsLightened() {
        QFETCH(int, desk);
        QFETCH(cv::Rect, card);
        QFETCH(double, shadow);
        cv::Mat photo = deskWithCard(Desk(desk), card);
        if (shadow < 1)
            castShadow(photo, 380, 700, shadow);
        cv::GaussianBlur(photo, photo, cv::Size(3, 3), 0);
        const scan::HardShadow found = scan::findHardShadow(photo);
        if (shadow == 1) {
            QCOMPARE(found.gain, 1.0);
            return;
        }
        QVERIFY2(std::abs(found.gain * shadow - 1) < 0.08, qPrintable(QString::number(found.gain)));
        const cv::Mat even = scan::withoutShadow(photo, found);
        // Paper either side of the edge, and desk either side of it.
        const double litPaper = meanGrey(even, cv::Rect(700, 300, 60, 60));
        const double shadedPaper = meanGrey(even, cv::Rect(400, 520, 60, 60));
        QVERIFY2(std::abs(shadedPaper / litPaper - 1) < 0.06,
                 qPrintable(QStringLiteral("%1 %2").arg(shadedPaper).arg(litPaper)));
        const double litDesk = meanGrey(even, cv::Rect(1000, 100, 180, 180));
        const double shadedDesk = meanGrey(even, cv::Rect(1000, 720, 180, 180));
        QVERIFY2(std::abs(shadedDesk / litDesk - 1) < 0.1,
                 qPrintable(QStringLiteral("%1 %2").arg(shadedDesk).arg(litDesk)));
    }
};

QTEST_GUILESS_MAIN(TestShadow)
#include "tst_shadow.moc"
