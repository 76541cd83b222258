#include "engine/formats/QrCode.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

using namespace engine::formats;

class TestQrCode : public QObject {
    Q_OBJECT
private slots:
    void pngScansBack() {
        const QString zbarimg = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
        if (zbarimg.isEmpty())
            QSKIP("zbarimg is not installed (Debian: zbar-tools)");
        const QByteArray text = QStringLiteral("BEGIN:VCARD\r\nFN:张三\r\nEND:VCARD\r\n").toUtf8();
        const std::optional<QrCode> code = encodeQr(text);
        QVERIFY(code);
        QTemporaryDir dir;
        const QString png = dir.filePath(QStringLiteral("code.png"));
        QVERIFY(writeQr(*code, png));
        QProcess scan;
        scan.start(zbarimg, {QStringLiteral("--raw"), QStringLiteral("-q"), png});
        QVERIFY(scan.waitForFinished(60000));
        QCOMPARE(scan.readAllStandardOutput(), text + '\n');
    }

    // The picture holds the same modules as the code, in both kinds, with a quiet zone.
    void pngAndSvgDrawTheModules() {
        const std::optional<QrCode> code = encodeQr("fenghelu");
        QVERIFY(code);
        QCOMPARE(code->size, 21); // the smallest symbol holds eight bytes
        QTemporaryDir dir;
        const QString png = dir.filePath(QStringLiteral("code.png"));
        const QString svg = dir.filePath(QStringLiteral("code.svg"));
        QVERIFY(writeQr(*code, png));
        QVERIFY(writeQr(*code, svg));
        const QImage image(png);
        const int scale = image.width() / (code->size + 8);
        QCOMPARE(image.width(), (code->size + 8) * scale);
        int darkModules = 0, darkPixels = 0;
        for (int y = 0; y < code->size; ++y) {
            for (int x = 0; x < code->size; ++x) {
                darkModules += code->at(x, y);
                darkPixels += qGray(image.pixel((x + 4) * scale + scale / 2,
                                                (y + 4) * scale + scale / 2)) < 128;
            }
        }
        QCOMPARE(darkPixels, darkModules);
        QCOMPARE(qGray(image.pixel(1, 1)), 255);

        QFile file(svg);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&file);
        QString path;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement() && xml.name() == u"path")
                path = xml.attributes().value(QStringLiteral("d")).toString();
        }
        QVERIFY(!xml.hasError());
        QCOMPARE(path.count(u'M'), darkModules);
    }

    void tooMuchForOneCode() {
        QVERIFY(!encodeQr(QByteArray(1500, 'x'), 25));
        QVERIFY(encodeQr(QByteArray(1500, 'x'), 40));
        QVERIFY(!encodeQr(QByteArray(5000, 'x'), 40));
    }
};

QTEST_GUILESS_MAIN(TestQrCode)
#include "tst_qrcode.moc"
