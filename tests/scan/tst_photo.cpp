#include "scan/Photo.h"
#include "scan/Scanner.h"
#include "scan/TextReader.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QByteArray encoded(const cv::Mat& image, const char* ext, std::vector<int> params = {}) {
    std::vector<uchar> buffer;
    if (!cv::imencode(ext, image, buffer, params))
        return {};
    return QByteArray(reinterpret_cast<const char*>(buffer.data()), qsizetype(buffer.size()));
}

// Something that looks like print on paper, so that a JPEG of it has real entropy data.
cv::Mat paper(int width, int height) {
    cv::Mat image(height, width, CV_8UC3, cv::Scalar(235, 240, 245));
    cv::RNG rng(7);
    for (int i = 0; i < 60; ++i)
        cv::putText(image, "Tel 021-6234 5678",
                    cv::Point(rng.uniform(0, width), rng.uniform(10, height)),
                    cv::FONT_HERSHEY_SIMPLEX, 0.8, cv::Scalar(30, 30, 30), 2);
    return image;
}

quint32 crc32(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A small PNG whose header declares another size: what a hostile file of a few bytes does.
QByteArray pngDeclaring(quint32 width, quint32 height) {
    QByteArray png = encoded(cv::Mat(64, 64, CV_8UC3, cv::Scalar::all(255)), ".png");
    const auto put = [&](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            png[at + i] = char(v >> (24 - 8 * i));
    };
    put(16, width); // IHDR's data starts at 16: signature 8, length 4, type 4
    put(20, height);
    put(29, crc32(png.mid(12, 17)));
    return png;
}

} // namespace

class TestPhoto : public QObject {
    Q_OBJECT
private slots:
    // Pictures refused before decoding, each by what is wrong with it; what is read is
    // never more than the reading size.
    void refusesPicturesThatCannotBeCards_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        const QByteArray jpeg = encoded(paper(1200, 800), ".jpg", {cv::IMWRITE_JPEG_QUALITY, 80});
        QTest::newRow("thin strip")
            << encoded(cv::Mat(16, 4000, CV_8UC3, cv::Scalar::all(200)), ".png")
            << u"照片太小（4000 × 16 像素），看不清名片上的字。"_s;
        QTest::newRow("long strip")
            << encoded(cv::Mat(100, 4000, CV_8UC3, cv::Scalar::all(200)), ".png")
            << u"照片的形状不可能是一张名片（4000 × 100 像素）。"_s;
        QTest::newRow("declared 40000 × 16")
            << pngDeclaring(40000, 16) << u"照片太小（40000 × 16 像素），看不清名片上的字。"_s;
        QTest::newRow("declared 20000 × 20000")
            << pngDeclaring(20000, 20000)
            << u"照片太大（20000 × 20000 像素），最多读 10000 万像素。"_s;
        QTest::newRow("jpeg cut short, end marker put after it")
            << jpeg.left(jpeg.size() * 2 / 3) + "\xFF\xD9"
            << u"照片文件已损坏或不是 JPEG、PNG、BMP、TIFF、WebP 图片。"_s;
        QTest::newRow("jpeg cut short")
            << jpeg.left(jpeg.size() * 2 / 3)
            << u"照片文件已损坏或不是 JPEG、PNG、BMP、TIFF、WebP 图片。"_s;
        QTest::newRow("png cut short")
            << encoded(paper(300, 200), ".png").chopped(100)
            << u"照片文件已损坏或不是 JPEG、PNG、BMP、TIFF、WebP 图片。"_s;
        QTest::newRow("not a picture")
            << QByteArray("GIF89a and so on")
            << u"照片文件已损坏或不是 JPEG、PNG、BMP、TIFF、WebP 图片。"_s;
        QTest::newRow("empty") << QByteArray() << u"照片文件是空的。"_s;
    }
    void refusesPicturesThatCannotBeCards() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        const scan::Photo photo = scan::decodePhoto(bytes);
        QCOMPARE(photo.error, error);
        QVERIFY(photo.image.empty());
    }

    void limitsAreTheCallers() {
        const QByteArray png = encoded(paper(400, 300), ".png");
        QVERIFY(scan::decodePhoto(png, {1 << 20, 120'000}).error.isEmpty());
        QCOMPARE(scan::decodePhoto(png, {1 << 20, 119'999}).error,
                 u"照片太大（400 × 300 像素），最多读 11 万像素。"_s);
    }

    // Every format the desktop may hand over decodes to the same picture; a JPEG with bytes
    // after its end (a camera's trailer) is whole.
    void readsEveryPhotoFormat_data() {
        QTest::addColumn<QByteArray>("bytes");
        const cv::Mat image = paper(640, 400);
        for (const char* ext : {".jpg", ".png", ".bmp", ".tiff", ".webp", ".ppm"})
            QTest::newRow(ext) << encoded(image, ext);
        QTest::newRow("jpeg with a trailer") << encoded(image, ".jpg") + QByteArray(300, 'x');
    }
    void readsEveryPhotoFormat() {
        QFETCH(QByteArray, bytes);
        QVERIFY(!bytes.isEmpty());
        const scan::Photo photo = scan::decodePhoto(bytes);
        QVERIFY2(photo.error.isEmpty(), qPrintable(photo.error));
        QCOMPARE(photo.image.cols, 640);
        QCOMPARE(photo.image.rows, 400);
        QCOMPARE(photo.image.type(), CV_8UC3);
    }

    void largePhotosAreBroughtDown_data() {
        QTest::addColumn<QString>("ext");
        QTest::newRow("jpeg, reduced while decoding") << u".jpg"_s;
        QTest::newRow("png") << u".png"_s;
    }
    void largePhotosAreBroughtDown() {
        QFETCH(QString, ext);
        const scan::Photo photo =
            scan::decodePhoto(encoded(paper(6000, 4000), ext.toLatin1().constData()));
        QVERIFY2(photo.error.isEmpty(), qPrintable(photo.error));
        QCOMPARE(std::max(photo.image.cols, photo.image.rows), scan::kMaxPhotoSide);
        QVERIFY(std::abs(photo.image.cols * 2 - photo.image.rows * 3) <= 3);
    }

    // Only regular files: a pipe without a writer, a device without end, a folder and a
    // sparse file far over the limit are refused at once.
    void readsOnlyRegularFilesOfBoundedSize() {
        QTemporaryDir dir;
        const QString fifo = dir.filePath(u"pipe.jpg"_s);
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QElapsedTimer clock;
        clock.start();
        for (const QString& path : {fifo, u"/dev/zero"_s})
            QCOMPARE(scan::loadPhoto(path).error,
                     path + u" 不是普通文件（是设备、管道之类），不是照片文件。"_s);
        QCOMPARE(scan::loadPhoto(dir.path()).error,
                 dir.path() + u" 是一个文件夹，不是照片文件。"_s);
        QVERIFY(clock.elapsed() < 5000);

        QFile sparse(dir.filePath(u"huge.jpg"_s));
        QVERIFY(sparse.open(QIODevice::WriteOnly));
        QVERIFY(sparse.resize(qint64(300) << 20));
        sparse.close();
        QCOMPARE(scan::loadPhoto(sparse.fileName()).error,
                 u"照片文件太大（300 MB），最多读 256 MB："_s + sparse.fileName());
    }

    // Why a photo does not open is told in words a person reads, not the system's English.
    void tellsWhyAPhotoDoesNotOpen() {
        QTemporaryDir dir;
        const QString plain = dir.filePath(u"plain.jpg"_s);
        QFile file(plain);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("x") == 1);
        file.close();
        const QString loop = dir.filePath(u"loop.jpg"_s);
        QCOMPARE(
            ::symlink(QFile::encodeName(loop).constData(), QFile::encodeName(loop).constData()), 0);
        QList<std::pair<QString, QString>> cases{
            {dir.filePath(u"none.jpg"_s), u"找不到这个文件。"_s},
            {plain + u"/a.jpg"_s, u"找不到这个文件，路径里有一段不是文件夹。"_s},
            {loop, u"符号链接绕成了圈。"_s}};
        // Root reads whatever the mode says.
        if (::geteuid() != 0 && QFile::setPermissions(plain, {}))
            cases.append({plain, u"没有读这个文件的权限。"_s});
        for (const auto& [path, why] : cases)
            QCOMPARE(scan::loadPhoto(path).error, u"打不开照片文件 "_s + path + u"："_s + why);
    }

    // What the scanner is handed directly is checked too: a strip makes no card to look for.
    void aStripIsRefusedByTheScanner() {
        scan::TextReader reader;
        const scan::ScanResult result =
            scan::scanImage(cv::Mat(16, 40000, CV_8UC3, cv::Scalar::all(255)), reader);
        QCOMPARE(result.error, u"照片的形状不可能是一张名片（40000 × 16 像素）。"_s);
    }
};

QTEST_GUILESS_MAIN(TestPhoto)
#include "tst_photo.moc"
