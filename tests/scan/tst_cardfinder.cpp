/*
 * Runs photo loading, card finding, straightening and levelling on pictures whose right answer is
 * known. For photographs the answer comes from truth.json; for scenes drawn on emptyDesk() it is
 * the rectangle that was painted. Corners are compared index by index, so findCard must give them
 * in the order top left, top right, bottom right, bottom left. The tolerance is 25 pixels for
 * photographs and 12 for drawn cards.
 */
#include "scan/CardFinder.h"
#include "scan/Photo.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

using namespace Qt::StringLiterals;

// Test data cells are stored by Qt metatype, which the "panel" column needs for this OpenCV type.
Q_DECLARE_METATYPE(cv::Rect)

namespace {

const QString kPhotos = QStringLiteral(FHL_TEST_DATA_DIR "/scan/");

// Entries are keyed by the photo's file name; "corners" holds four [x, y] pairs in pixels of the
// loaded picture.
QJsonObject truth() {
    QFile file(kPhotos + u"truth.json");
    file.open(QIODevice::ReadOnly);
    return QJsonDocument::fromJson(file.readAll()).object();
}

// A desk without a card: wood grain and noise.
cv::Mat emptyDesk() {
    cv::Mat desk(900, 1200, CV_8UC3);
    for (int y = 0; y < desk.rows; ++y) {
        for (int x = 0; x < desk.cols; ++x) {
            // The value stays within 12 of zero, so the channels lie between 48 and 132 and the
            // casts to uchar cannot wrap. The inner sine shifts the stripes from row to row and
            // makes them wavy.
            const int grain = int(12 * std::sin(x / 11.0 + std::sin(y / 60.0) * 3));
            desk.at<cv::Vec3b>(y, x) =
                cv::Vec3b(uchar(60 + grain), uchar(90 + grain), uchar(120 + grain));
        }
    }
    // The matrix is unsigned, so negative draws are clipped to 0 and the noise only brightens. Two
    // calls of emptyDesk() continue the same random generator and give different noise.
    cv::Mat noise(desk.size(), desk.type());
    cv::randn(noise, cv::Scalar::all(0), cv::Scalar::all(6));
    return desk + noise;
}

} // namespace

class TestCardFinder : public QObject {
    Q_OBJECT
private slots:
    // The generator keeps where it put each card's corners.
    void findsTheCornersOfPhotographedCards_data() {
        QTest::addColumn<QString>("photo");
        for (const char* name : {"card01.jpg", "card04.jpg", "card06.jpg", "card12.jpg"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void findsTheCornersOfPhotographedCards() {
        QFETCH(QString, photo);
        const scan::Photo p = scan::loadPhoto(kPhotos + photo);
        QVERIFY(p.error.isEmpty());
        const std::optional<scan::Corners> corners = scan::findCard(p.image);
        // Returns from the test when nothing was found, so that the optional is not dereferenced
        // empty below.
        QVERIFY(corners);
        const QJsonArray want = truth()[photo].toObject()[u"corners"].toArray();
        for (int i = 0; i < 4; ++i) {
            const QJsonArray w = want[i].toArray();
            // Straight-line distance: a corner 15 pixels right and 20 down is 25 off and already
            // fails.
            const double off =
                std::hypot((*corners)[i].x - w[0].toDouble(), (*corners)[i].y - w[1].toDouble());
            QVERIFY2(off < 25, qPrintable(u"corner %1 is %2 pixels off"_s.arg(i).arg(off)));
        }
    }

    void straightensToTheCardsProportions() {
        const scan::Photo p = scan::loadPhoto(kPhotos + u"card03.jpg");
        const std::optional<scan::Corners> corners = scan::findCard(p.image);
        QVERIFY(corners);
        const cv::Mat card = scan::straighten(p.image, *corners);
        // The card lies with its long side across, so the width takes the fixed size and the
        // height follows. The check below lets ratios from about 1.55 to 1.79 pass around 1.67.
        QCOMPARE(card.cols, scan::kCardSide);
        // 90 x 54 mm as printed, within what averaging the edges of a slanted view gives.
        QVERIFY2(std::abs(double(card.cols) / card.rows - 90.0 / 54) < 0.12,
                 qPrintable(u"%1 x %2"_s.arg(card.cols).arg(card.rows)));
    }

    void aDeskWithoutACardHasNoOutline() {
        QVERIFY(!scan::findCard(emptyDesk()));
        // Starts as true so that the check below proves cardOf wrote to it. Without a card the
        // whole picture comes back, scaled so that its longer side is kCardSide.
        bool found = true;
        const cv::Mat whole = scan::cardOf(emptyDesk(), &found);
        QVERIFY(!found);
        QCOMPARE(std::max(whole.cols, whole.rows), scan::kCardSide);
    }

    // Lines of print turned by a few degrees come back level, whichever way they lean.
    void deskewLevelsTurnedText_data() {
        QTest::addColumn<double>("turn");
        QTest::newRow("3 degrees") << 3.0;
        QTest::newRow("-4 degrees") << -4.0;
    }
    void deskewLevelsTurnedText() {
        QFETCH(double, turn);
        cv::Mat page(600, 1000, CV_8UC3, cv::Scalar::all(255));
        for (int i = 0; i < 8; ++i)
            cv::putText(page, "Tel 010-62345678 sales@example.com", cv::Point(40, 60 + i * 65),
                        cv::FONT_HERSHEY_SIMPLEX, 1.1, cv::Scalar::all(0), 2);
        cv::Mat turned;
        // The border is filled with white; black corners from the turning would be strong slanted
        // edges of their own.
        cv::warpAffine(page, turned, cv::getRotationMatrix2D(cv::Point2f(500, 300), turn, 1),
                       page.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(255));
        double found = 0;
        const cv::Mat level = scan::deskew(turned, &found);
        // Either sign is accepted for the reported angle. The second deskew below settles the
        // direction: turned the wrong way, 3 degrees would become 6 and the angle found again
        // would not be near 0.
        QVERIFY2(std::abs(found + turn) < 0.5 || std::abs(found - turn) < 0.5,
                 qPrintable(QString::number(found)));
        double again = 0;
        scan::deskew(level, &again);
        QVERIFY2(std::abs(again) < 0.5, qPrintable(QString::number(again)));
    }

    // A card whose top is a dark band, as dark as the desk: found whole, band and all.
    void aCardWithADarkBandIsFoundWhole() {
        cv::Mat photo = emptyDesk();
        const cv::Rect card(300, 250, 700, 420);
        photo(card).setTo(cv::Scalar(245, 245, 245));
        // Below the band only 700 by 310 pixels of paper remain, so an outline of the paper alone
        // has its top corners 110 pixels too low.
        photo(cv::Rect(card.x, card.y, card.width, 110)).setTo(cv::Scalar(150, 60, 40));
        const std::optional<scan::Corners> found = scan::findCard(photo);
        QVERIFY(found);
        // The corners are the last painted pixels: 300 + 700 - 1 = 999 and 250 + 420 - 1 = 669.
        const cv::Point2f want[4] = {{300, 250}, {999, 250}, {999, 669}, {300, 669}};
        for (int i = 0; i < 4; ++i)
            QVERIFY2(
                std::hypot((*found)[i].x - want[i].x, (*found)[i].y - want[i].y) < 12,
                qPrintable(
                    QStringLiteral("%1: %2, %3").arg(i).arg((*found)[i].x).arg((*found)[i].y)));
    }

    // A band or panel about as dark as the desk does not stand out from it by brightness or
    // colour; only the paper does, which has no card's proportions without it. White print
    // inside the band must not be taken for the card's edge.
    void aCardWithAPanelAsDarkAsTheDeskIsFoundWhole_data() {
        QTest::addColumn<cv::Rect>("panel");
        // The same rectangle is painted in the test function; the two must be changed together or
        // the panels leave the card. Without its panel the paper measures 700 by 270, 700 by 290
        // or 440 by 420, against 700 by 420 for the card.
        const cv::Rect card(300, 250, 700, 420);
        QTest::newRow("band at the top") << cv::Rect(card.x, card.y, card.width, 150);
        QTest::newRow("band at the bottom")
            << cv::Rect(card.x, card.y + card.height - 130, card.width, 130);
        QTest::newRow("panel on the left") << cv::Rect(card.x, card.y, 260, card.height);
    }
    void aCardWithAPanelAsDarkAsTheDeskIsFoundWhole() {
        QFETCH(cv::Rect, panel);
        cv::Mat photo = emptyDesk();
        const cv::Rect card(300, 250, 700, 420);
        photo(card).setTo(cv::Scalar(240, 242, 244));
        photo(panel).setTo(cv::Scalar(50, 60, 70));
        // Two white bars 22 pixels high, from 30 and 75 pixels below the panel's top. They stay
        // inside even the lowest panel of 130 pixels.
        for (int i = 0; i < 2; ++i)
            photo(cv::Rect(panel.x + 40, panel.y + 30 + i * 45, panel.width / 2, 22))
                .setTo(cv::Scalar::all(235));
        // Softens the painted steps, so the outline has to be found without pixel-sharp edges.
        cv::GaussianBlur(photo, photo, cv::Size(5, 5), 0);
        const std::optional<scan::Corners> found = scan::findCard(photo);
        QVERIFY(found);
        const cv::Point2f want[4] = {{300, 250}, {999, 250}, {999, 669}, {300, 669}};
        for (int i = 0; i < 4; ++i)
            QVERIFY2(
                std::hypot((*found)[i].x - want[i].x, (*found)[i].y - want[i].y) < 12,
                qPrintable(
                    QStringLiteral("%1: %2, %3").arg(i).arg((*found)[i].x).arg((*found)[i].y)));
    }

    // A hard shadow across the photo, a phone held over it, darkens the desk and part of the
    // card alike: its edge and the frame make a larger four-sided outline than the card.
    void aShadowAcrossThePhotoIsNotTheCard() {
        // The desk is made brighter so that the shadow has something to darken: paper in the
        // shadow falls to 240 x 0.45 = 108, below the lit desk. No single brightness then parts
        // card from desk.
        cv::Mat photo = emptyDesk() + cv::Scalar::all(70);
        const cv::Rect card(300, 250, 700, 420);
        photo(card).setTo(cv::Scalar(240, 242, 244));
        for (int y = 0; y < photo.rows; ++y) {
            for (int x = 0; x < photo.cols; ++x) {
                // The shadow's edge runs from y = 470 at the card's left side to y = 586 at its
                // right, so it crosses the card, which spans 250 to 669.
                if (y > 420 + x / 6)
                    photo.at<cv::Vec3b>(y, x) *= 0.45;
            }
        }
        cv::GaussianBlur(photo, photo, cv::Size(5, 5), 0);
        const std::optional<scan::Corners> found = scan::findCard(photo);
        QVERIFY(found);
        const cv::Point2f want[4] = {{300, 250}, {999, 250}, {999, 669}, {300, 669}};
        for (int i = 0; i < 4; ++i)
            QVERIFY2(
                std::hypot((*found)[i].x - want[i].x, (*found)[i].y - want[i].y) < 12,
                qPrintable(
                    QStringLiteral("%1: %2, %3").arg(i).arg((*found)[i].x).arg((*found)[i].y)));
    }

    void unreadableFilesAreErrors_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("text") << QByteArray("not a photo at all");
        QFile good(kPhotos + u"card01.jpg");
        good.open(QIODevice::ReadOnly);
        // The first 300 bytes still begin like a JPEG, so recognising the format is not enough to
        // accept the file.
        QTest::newRow("JPEG cut short") << good.read(300);
    }
    void unreadableFilesAreErrors() {
        QFETCH(QByteArray, bytes);
        const scan::Photo p = scan::decodePhoto(bytes);
        QVERIFY(p.image.empty());
        QVERIFY(!p.error.isEmpty());
    }

    void largePhotosAreBroughtDown() {
        // At 4000 by 3000 the longer side is brought to kMaxPhotoSide and the other must keep the
        // proportion. The 1500 below belongs to a limit of 2000 and has to change with it.
        cv::Mat big(3000, 4000, CV_8UC3, cv::Scalar::all(200));
        std::vector<uchar> png;
        cv::imencode(".png", big, png);
        const scan::Photo p = scan::decodePhoto(
            QByteArray(reinterpret_cast<const char*>(png.data()), qsizetype(png.size())));
        QCOMPARE(p.image.cols, scan::kMaxPhotoSide);
        QCOMPARE(p.image.rows, 1500);
    }
};

QTEST_GUILESS_MAIN(TestCardFinder)
#include "tst_cardfinder.moc"
