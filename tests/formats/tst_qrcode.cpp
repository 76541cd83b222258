/*
 * Checks encodeQr and the PNG and SVG pictures writeQr draws from its codes. One test has the
 * zbarimg program read a PNG back to the original bytes, and another compares both pictures with
 * the module matrix. The failure test runs over a table of targets that cannot be written and
 * looks at the message and at what is left on the disk. Tests that write do so in a temporary
 * folder made inside the test, so no test depends on another.
 */
#include "SmallFileSystem.h"
#include "engine/formats/QrCode.h"

#include <QDir>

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
        // The hanzi and the CR LF pairs make the scan prove that multi-byte UTF-8 and control
        // bytes survive, not just printable ASCII.
        const QByteArray text = QStringLiteral("BEGIN:VCARD\r\nFN:张三\r\nEND:VCARD\r\n").toUtf8();
        const std::optional<QrCode> code = encodeQr(text);
        QVERIFY(code);
        QTemporaryDir dir;
        const QString png = dir.filePath(QStringLiteral("code.png"));
        QVERIFY(writeQr(*code, png));
        QProcess scan;
        scan.start(zbarimg, {QStringLiteral("--raw"), QStringLiteral("-q"), png});
        QVERIFY(scan.waitForFinished(60000));
        // With --raw zbarimg prints the bare data and one line feed after it, so the output ends
        // in the text's own CR LF and then this LF.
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
        // The two calls differ only in the file name, so its ending is what picks PNG or SVG.
        QVERIFY(writeQr(*code, svg));
        const QImage image(png);
        // The quiet zone is four modules on each side, so a code of 21 is drawn 29 modules wide.
        // The division rounds down, and the next check multiplies back: 290 pixels give a scale of
        // 10 and pass, 300 also give 10 but are not 290.
        const int scale = image.width() / (code->size + 8);
        QCOMPARE(image.width(), (code->size + 8) * scale);
        int darkModules = 0, darkPixels = 0;
        for (int y = 0; y < code->size; ++y) {
            for (int x = 0; x < code->size; ++x) {
                darkModules += code->at(x, y);
                // Samples the middle of the module, shifted by the four modules of quiet zone. At
                // a scale of 10, module (0, 0) is looked at in pixel (45, 45), well away from its
                // edges.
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
        // A parse error ends the loop above just as the end of the file does, so the two must be
        // told apart before the path is used.
        QVERIFY(!xml.hasError());
        // Each dark module is a subpath of its own that starts with one M, so counting them counts
        // the modules.
        QCOMPARE(path.count(u'M'), darkModules);
    }

    // A picture that cannot be written says why in words the user reads, and an earlier
    // picture of the same name is still whole.
    void failuresAreToldAndKeepTheOldPicture_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("where"); // "missing folder", "folder", "full disk"
        QTest::addColumn<QString>("told");
        for (const char* ext : {"png", "svg"}) {
            const QString name = QStringLiteral("card.") + QLatin1String(ext);
            QTest::addRow("%s into a folder not there", ext)
                << name << QStringLiteral("missing folder") << QStringLiteral("不存在");
            QTest::addRow("%s over a folder", ext)
                << name << QStringLiteral("folder") << QStringLiteral("那里是一个文件夹");
            QTest::addRow("%s onto a full disk", ext)
                << name << QStringLiteral("full disk") << QStringLiteral("磁盘已满");
        }
    }

    void failuresAreToldAndKeepTheOldPicture() {
        QFETCH(QString, name);
        QFETCH(QString, where);
        QFETCH(QString, told);
        // Large enough that a buffered write would not reach the disk before the commit.
        const std::optional<QrCode> code = encodeQr(QByteArray(600, 'x'));
        QVERIFY(code);
        QTemporaryDir dir;
        std::optional<testsupport::SmallFileSystem> fs;
        QString path = dir.filePath(name);
        const QByteArray old(1909, 'o');
        if (where == u"missing folder") {
            path = dir.filePath(QStringLiteral("new/") + name);
        } else if (where == u"folder") {
            QVERIFY(QDir(dir.path()).mkdir(name));
        } else {
            fs.emplace(128 * 1024);
            FHL_REQUIRE_SMALL_FILE_SYSTEM(*fs);
            path = fs->filePath(name);
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(old) == old.size());
            file.close();
            // The old picture has to be written before the filling, as there would be no room for
            // it afterwards.
            QVERIFY(fs->fill());
        }
        QString error;
        QVERIFY(!writeQr(*code, path, &error));
        QVERIFY2(error.contains(told), qPrintable(error));
        QVERIFY2(!error.contains(u"No space") && !error.contains(u"No such") &&
                     !error.contains(u"Is a directory") && !error.contains(u"Unknown error"),
                 qPrintable(error));
        if (where == u"full disk") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), old);
            // Hidden files are listed too, so a half-written temporary file left beside the old
            // picture would show up as a third entry.
            QCOMPARE(QDir(fs->path()).entryList(QDir::Files | QDir::Hidden),
                     (QStringList{QStringLiteral(".filler"), name}));
        }
    }

    void tooMuchForOneCode() {
        // The same 1500 bytes are refused with a limit of 25 and taken with 40. 5000 bytes are
        // refused even then, since 40 is the largest version QR codes have.
        QVERIFY(!encodeQr(QByteArray(1500, 'x'), 25));
        QVERIFY(encodeQr(QByteArray(1500, 'x'), 40));
        QVERIFY(!encodeQr(QByteArray(5000, 'x'), 40));
    }
};

QTEST_GUILESS_MAIN(TestQrCode)
#include "tst_qrcode.moc"
