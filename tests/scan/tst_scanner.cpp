#include "scan/Scanner.h"
#include "scan/TextReader.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

using namespace Qt::StringLiterals;

namespace {

const QString kPhotos = QStringLiteral(FHL_TEST_DATA_DIR "/scan/");

} // namespace

class TestScanner : public QObject {
    Q_OBJECT
    scan::TextReader reader; // loading the models once serves every test
private slots:
    // Whole photos: light and dark cards, Chinese, English and one-letter labels, four
    // layouts and our own card face. Each field as printed, the blanks in a mobile number
    // too (card01, face04: the recogniser drops them).
    void readsPhotographedCards_data() {
        QTest::addColumn<QString>("photo");
        for (const char* name : {"card01.jpg", "card02.jpg", "card03.jpg", "card06.jpg",
                                 "card12.jpg", "face02.jpg", "face04.jpg"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void readsPhotographedCards() {
        QFETCH(QString, photo);
        QFile file(kPhotos + u"truth.json");
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject want = QJsonDocument::fromJson(file.readAll())
                                     .object()[photo]
                                     .toObject()[u"fields"]
                                     .toObject();
        const scan::ScanResult result = scan::scanPhoto(kPhotos + photo, reader);
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        for (const QString& column : want.keys())
            QCOMPARE(result.fields.value(column), want[column].toString());
        QCOMPARE(result.fields.size(), want.size());
    }

    // A photo taken with the card on its side or upside down reads as the upright one.
    void readsTurnedPhotos_data() {
        QTest::addColumn<int>("turn");
        QTest::newRow("a quarter clockwise") << int(cv::ROTATE_90_CLOCKWISE);
        QTest::newRow("upside down") << int(cv::ROTATE_180);
        QTest::newRow("a quarter anticlockwise") << int(cv::ROTATE_90_COUNTERCLOCKWISE);
    }
    void readsTurnedPhotos() {
        QFETCH(int, turn);
        const QString name = u"card06.jpg"_s;
        QFile file(kPhotos + u"truth.json");
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject want =
            QJsonDocument::fromJson(file.readAll()).object()[name].toObject()[u"fields"].toObject();
        cv::Mat photo = cv::imread(QString(kPhotos + name).toStdString());
        cv::rotate(photo, photo, turn);
        const scan::ScanResult result = scan::scanImage(photo, reader);
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        for (const QString& column : want.keys())
            QCOMPARE(result.fields.value(column), want[column].toString());
        QCOMPARE(result.fields.size(), want.size());
    }

    // A phone held over the card casts a hard shadow across the photo, and a photo taken in
    // dim light darkens the paper below what a dark card's is in full light.
    void readsShadowedAndDimPhotos_data() {
        QTest::addColumn<QString>("photo");
        QTest::addColumn<double>("shadow"); // what the shadow leaves of the light; 1: none
        QTest::addColumn<double>("light");
        QTest::newRow("card01, a hard shadow") << u"card01.jpg"_s << 0.4 << 1.0;
        QTest::newRow("card06, dim light") << u"card06.jpg"_s << 1.0 << 0.3;
        QTest::newRow("card12, dim light and a shadow") << u"card12.jpg"_s << 0.45 << 0.55;
    }
    void readsShadowedAndDimPhotos() {
        QFETCH(QString, photo);
        QFETCH(double, shadow);
        QFETCH(double, light);
        QFile file(kPhotos + u"truth.json");
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject want = QJsonDocument::fromJson(file.readAll())
                                     .object()[photo]
                                     .toObject()[u"fields"]
                                     .toObject();
        cv::Mat image = cv::imread(QString(kPhotos + photo).toStdString());
        QVERIFY(!image.empty());
        // The shadow's edge runs from the top edge of the photo to its right edge, across
        // the card's right half.
        for (int y = 0; y < image.rows; ++y) {
            for (int x = 0; x < image.cols; ++x) {
                const double f = light * (x - image.cols * 0.45 > y * 0.6 ? shadow : 1.0);
                image.at<cv::Vec3b>(y, x) *= f;
            }
        }
        const scan::ScanResult result = scan::scanImage(image, reader);
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        for (const QString& column : want.keys())
            QCOMPARE(result.fields.value(column), want[column].toString());
        QCOMPARE(result.fields.size(), want.size());
    }

    // The camera moved along the lines while the shutter was open: each point of the photo
    // is a short stroke, and digits run into each other (3974 read as 3071).
    void readsASmearedPhoto() {
        const QString photo = u"card02.jpg"_s;
        const double angle = 0, length = 10;
        QFile file(kPhotos + u"truth.json");
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject want = QJsonDocument::fromJson(file.readAll())
                                     .object()[photo]
                                     .toObject()[u"fields"]
                                     .toObject();
        const cv::Mat image = cv::imread(QString(kPhotos + photo).toStdString());
        QVERIFY(!image.empty());
        cv::Mat stroke = cv::Mat::zeros(15, 15, CV_32F);
        const double a = angle * CV_PI / 180;
        const cv::Point2d half(std::cos(a) * length / 2, std::sin(a) * length / 2);
        cv::line(stroke, cv::Point(cv::Point2d(7, 7) - half), cv::Point(cv::Point2d(7, 7) + half),
                 cv::Scalar(1), 1, cv::LINE_AA);
        stroke /= cv::sum(stroke)[0];
        cv::Mat smeared;
        cv::filter2D(image, smeared, -1, stroke, cv::Point(-1, -1), 0, cv::BORDER_REPLICATE);
        const scan::ScanResult result = scan::scanImage(smeared, reader);
        QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
        for (const QString& column : want.keys())
            QCOMPARE(result.fields.value(column), want[column].toString());
        QCOMPARE(result.fields.size(), want.size());
    }

    void aPhotoWithoutACardIsAnError() {
        QTemporaryDir dir;
        cv::Mat desk(900, 1200, CV_8UC3, cv::Scalar(60, 90, 120));
        cv::Mat noise(desk.size(), desk.type());
        cv::randn(noise, cv::Scalar::all(0), cv::Scalar::all(8));
        const QString path = dir.filePath(u"desk.png"_s);
        QVERIFY(cv::imwrite(path.toStdString(), desk + noise));
        const scan::ScanResult result = scan::scanPhoto(path, reader);
        QCOMPARE(result.error, u"照片里没有找到名片上的文字。"_s);
        QVERIFY(result.fields.isEmpty());
    }

    void aBrokenOrMissingFileIsAnError() {
        QTemporaryDir dir;
        QFile broken(dir.filePath(u"名片.jpg"_s));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        QFile good(kPhotos + u"card01.jpg");
        QVERIFY(good.open(QIODevice::ReadOnly));
        broken.write(good.read(2000)); // a transfer cut short
        broken.close();
        QCOMPARE(scan::scanPhoto(broken.fileName(), reader).error,
                 u"照片文件已损坏或不是 JPEG、PNG、BMP、TIFF、WebP 图片。"_s);
        QVERIFY(scan::scanPhoto(dir.filePath(u"none.jpg"_s), reader)
                    .error.startsWith(u"打不开照片文件"_s));
    }
};

QTEST_GUILESS_MAIN(TestScanner)
#include "tst_scanner.moc"
