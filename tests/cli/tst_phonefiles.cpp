/*
 * Feeds vCard and CSV files, built byte by byte in several charsets and photo encodings, to the
 * tool's import and checks the cards, notes and photo files that result. Helpers make the bytes,
 * Tool writes them into the test's folder and starts the process there, and the tests then read
 * the database and search that folder. Photo files are found by searching because their place
 * depends on where the card file lives, so the tool's data folder has to stay inside the test's
 * folder.
 */
#include "TestDatabase.h"

#include "data/SchemaVersion.h"

#include <QBuffer>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringEncoder>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// fenghelu-cli run as a user runs it, in a folder whose settings name the test's card file.
struct Tool {
    testsupport::TestDatabase db;
    int exitCode = -1;
    QString output, errors;

    // Upgrades the card file before the tool sees it, so that no test here starts with an upgrade.
    Tool() {
        db.writeSettingsFile();
        data::upgradeCardFile(db.tx());
    }
    // The tool's data folder (photos of a card file on a server) inside the test's folder.
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"XDG_DATA_HOME"_s, db.dir() + u"/data"_s);
        return env;
    }
    // Hands back the exit code alone, -1 after a crash; exitCode, output and errors stay as the
    // last import left them.
    int run(const QStringList& args) {
        QProcess tool;
        tool.setWorkingDirectory(db.dir());
        tool.setProcessEnvironment(environment());
        tool.start(QStringLiteral(FHL_CLI), args);
        tool.waitForFinished(60000);
        return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    }
    // The files of kept photos, wherever the card file keeps them.
    QStringList photos() const {
        QStringList out;
        QDirIterator files(db.dir(), {u"*.png"_s, u"*.jpg"_s}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext())
            out << QFileInfo(files.next()).fileName();
        return out;
    }
    // The kept photo of that name, wherever the card file keeps its photos.
    QString photo(const QString& name) const {
        QDirIterator files(db.dir(), {name}, QDir::Files, QDirIterator::Subdirectories);
        return files.hasNext() ? files.next() : QString();
    }
    // Writes the bytes as they are, with no text conversion, and returns the path. The file is
    // closed when f goes out of scope, so its content is complete before the tool is started on
    // it.
    QString file(const QString& name, const QByteArray& bytes) {
        QFile f(db.dir() + u'/' + name);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qWarning("cannot write %s", qPrintable(name));
        return f.fileName();
    }
    // The import's result as it tells scripts; exitCode and errors as it ended.
    QJsonObject import(const QString& path) {
        QProcess tool;
        tool.setWorkingDirectory(db.dir());
        tool.setProcessEnvironment(environment());
        tool.start(QStringLiteral(FHL_CLI), {u"import"_s, path, u"--json"_s});
        tool.waitForFinished(60000);
        exitCode = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
        output = QString::fromUtf8(tool.readAllStandardOutput());
        errors = QString::fromUtf8(tool.readAllStandardError());
        return QJsonDocument::fromJson(output.toUtf8()).object();
    }
};

QByteArray encoded(const char* charset, const QString& text) {
    QStringEncoder encoder(charset);
    // Assigning to a QByteArray is what does the encoding, as encode() returns a lazy object. With
    // auto here, hasError() below would be asked before any text was converted.
    QByteArray out = encoder.encode(text);
    // A charset this Qt build does not know makes the encoder invalid; a character the charset
    // lacks sets the error. Both are only logged, so a data row may then fail for its bytes and
    // not for the import.
    if (encoder.hasError() || !encoder.isValid())
        qWarning("%s cannot hold the text", charset);
    return out;
}

// A small picture as a phone keeps it.
QByteArray picture(const char* format, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return out;
}

// base64 folded as a writer of the version folds it: a blank before each piece.
QByteArray folded(const QByteArray& first, const QByteArray& base64, qsizetype width = 74) {
    QByteArray out = first;
    qsizetype at = std::min(base64.size(), width - first.size());
    // The lower bound keeps first() from getting a negative length when the property name alone is
    // wider than the line.
    out += base64.first(std::max<qsizetype>(at, 0)) + "\r\n";
    // Goes on where the first line stopped; base64 that fitted there adds no further line.
    for (; at < base64.size(); at += width)
        out += " " + base64.mid(at, width) + "\r\n";
    return out;
}

// Values go in unescaped, and more has to be whole lines ending in \r\n, or END:VCARD would be
// glued to the last of them.
QString vcard(const QString& name, const QString& company, const QString& more = {}) {
    return u"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:"_s + name + u"\r\nORG:"_s + company + u"\r\n"_s +
           more + u"END:VCARD\r\n"_s;
}

} // namespace

// Files other programs and phones wrote, through the tool's import.
class TestPhoneFiles : public QObject {
    Q_OBJECT
private slots:
    // Rows in Big5 and Shift_JIS expect a note that names the charset; those in GBK and UTF-8
    // expect none.
    void aFileWithoutCharsetIsReadInTheOneItsTextFits_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("cards"); // name|company of each, in order
        QTest::addColumn<QString>("note");  // the note on the guess, empty for none

        const QString taiwan =
            vcard(u"陳志明"_s, u"台灣積體電路製造股份有限公司"_s,
                  u"TITLE:資深經理\r\nADR;TYPE=WORK:;;新竹科學園區力行六路八號;;;;\r\n"_s);
        QTest::newRow("Big5 vCard")
            << u"tw.vcf"_s << encoded("Big5", taiwan) << u"陳志明|台灣積體電路製造股份有限公司"_s
            << u"按 Big5 读入"_s;
        // Only four Chinese characters to judge by, so this row fails first if the guess starts to
        // need more text.
        QTest::newRow("a short Big5 vCard")
            << u"tw.vcf"_s << encoded("Big5", vcard(u"陳明"_s, u"台灣"_s)) << u"陳明|台灣"_s
            << u"按 Big5 读入"_s;
        QTest::newRow("Shift-JIS vCard")
            << u"jp.vcf"_s
            << encoded("Shift_JIS",
                       vcard(u"山田太郎"_s, u"株式会社ソニー"_s,
                             u"TITLE:営業部長\r\nADR;TYPE=WORK:;;東京都港区港南一丁目;;;;\r\n"_s))
            << u"山田太郎|株式会社ソニー"_s << u"按 Shift_JIS 读入"_s;
        // Two cards in one file, written as name|company and joined by a semicolon. GB18030
        // contains GBK, so these characters get the same bytes in either.
        QTest::newRow("GBK vCard")
            << u"cn.vcf"_s
            << encoded("GB18030",
                       vcard(u"王小明"_s, u"北京华为技术有限公司"_s, u"TITLE:销售经理\r\n"_s) +
                           vcard(u"张三"_s, u"中国银行"_s))
            << u"王小明|北京华为技术有限公司;张三|中国银行"_s << QString();
        // Two characters fit Big5 as well as GBK: GBK, as most of our users' files are.
        QTest::newRow("a short GBK vCard")
            << u"cn.vcf"_s << encoded("GB18030", vcard(u"刘德华"_s, u"北京"_s)) << u"刘德华|北京"_s
            << QString();
        // Traditional Chinese and Japanese kana in one card, to show that UTF-8 is recognised
        // before any of the older charsets is tried on it.
        QTest::newRow("UTF-8 vCard")
            << u"u.vcf"_s << vcard(u"陳志明"_s, u"株式会社ソニー"_s).toUtf8()
            << u"陳志明|株式会社ソニー"_s << QString();
        // The line's own charset wins over the file's guess.
        QTest::newRow("Big5 vCard with a line in GBK")
            << u"tw.vcf"_s
            << encoded("Big5",
                       u"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:陳志明\r\nTITLE:資深經理\r\n"
                       u"ADR;TYPE=WORK:;;新竹科學園區力行六路八號;;;;\r\nORG;CHARSET=GBK:"_s) +
                   encoded("GB18030", u"华为"_s) + "\r\nEND:VCARD\r\n"
            << u"陳志明|华为"_s << u"按 Big5 读入"_s;
        // The header is in Big5 too, so a wrong guess would lose the column names along with the
        // values. The next row has 单位 where this one has 公司, and both must end up in dwmc.
        QTest::newRow("Big5 CSV") << u"tw.csv"_s
                                  << encoded(
                                         "Big5",
                                         u"姓名,公司\r\n陳志明,台灣積體電路製造股份有限公司\r\n"_s)
                                  << u"陳志明|台灣積體電路製造股份有限公司"_s << u"按 Big5 读入"_s;
        QTest::newRow("GBK CSV") << u"cn.csv"_s
                                 << encoded("GB18030",
                                            u"姓名,单位\r\n王小明,北京华为技术有限公司\r\n"_s)
                                 << u"王小明|北京华为技术有限公司"_s << QString();
    }
    void aFileWithoutCharsetIsReadInTheOneItsTextFits() {
        FHL_REQUIRE_DATABASE();
        QFETCH(QString, fileName);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, cards);
        QFETCH(QString, note);
        Tool t;
        const QJsonObject result = t.import(t.file(fileName, bytes));
        QVERIFY2(t.exitCode == 0, qPrintable(t.output + t.errors));
        // Reads the cards in code order, which must be the order of the file for the row with two
        // cards to match.
        QCOMPARE(t.db.column(u"SELECT name || '|' || dwmc FROM mp ORDER BY code"_s).join(u';'),
                 cards);
        // A result without notes gives an empty list here. Filtering on the word for charset keeps
        // notes about other matters from upsetting the count.
        const QStringList notes = result[u"notes"_s].toVariant().toStringList();
        const QStringList guessed = notes.filter(u"字符集"_s);
        if (note.isEmpty()) {
            QVERIFY2(guessed.isEmpty(), qPrintable(guessed.join(u'\n')));
        } else {
            // One note for the file, not one for each card or line that was converted.
            QCOMPARE(guessed.size(), 1);
            QVERIFY2(guessed[0].contains(note), qPrintable(guessed[0]));
        }
    }

    void aPhonesPhotoBecomesTheCardsPhoto_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("photo"); // what is kept, empty for none
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("note"); // part of the note on a photo not kept

        // The two pictures differ in format and in size, so a row that keeps the wrong one fails
        // on both bytes and dimensions.
        const QByteArray jpeg = picture("JPEG", 48, 32);
        const QByteArray png = picture("PNG", 20, 30);
        const QByteArray head = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:张三\r\n";
        QTest::newRow("iPhone, 3.0, folded")
            << head + folded("PHOTO;ENCODING=b;TYPE=JPEG:", jpeg.toBase64()) + "END:VCARD\r\n"
            << jpeg << QSize(48, 32) << QString();
        // Android folds with blanks and ends the photo with an empty line; the second photo
        // is not the card's.
        QTest::newRow("Android, 2.1, a blank line after")
            << "BEGIN:VCARD\r\nVERSION:2.1\r\nN:张;三;;;\r\n" +
                   folded("PHOTO;ENCODING=BASE64;JPEG:", jpeg.toBase64(), 76) + "\r\n" +
                   folded("PHOTO;ENCODING=BASE64;PNG:", png.toBase64(), 76) + "\r\nEND:VCARD\r\n"
            << jpeg << QSize(48, 32) << QString();
        // Here the type and the encoding are part of the value, not parameters before the colon,
        // so the import has to take them from the data: prefix.
        QTest::newRow("4.0, a data: URI")
            << "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:张三\r\n" +
                   folded("PHOTO:data:image/png;base64,", png.toBase64()) + "END:VCARD\r\n"
            << png << QSize(20, 30) << QString();
        QTest::newRow("base64 not folded")
            << head + "PHOTO;ENCODING=b;TYPE=JPEG:" + jpeg.toBase64() + "\r\nEND:VCARD\r\n"
            << jpeg << QSize(48, 32) << QString();
        // Neither a photo nor a note is expected: a link is passed over in silence, unlike the
        // broken photos below.
        QTest::newRow("a link is not fetched")
            << head + "PHOTO;VALUE=uri:https://example.org/a.jpg\r\nEND:VCARD\r\n"
            << QByteArray() << QSize() << QString();

        // The padding follows a complete JPEG, so the header still reads well and size is the one
        // reason to refuse it: 600 KB decoded against the 512 KB named in the note.
        QByteArray large = jpeg;
        large.append(QByteArray(600 * 1024, 'x'));
        QTest::newRow("too large")
            << head + folded("PHOTO;ENCODING=b;TYPE=JPEG:", large.toBase64()) + "END:VCARD\r\n"
            << QByteArray() << QSize() << u"照片超过 512 KB"_s;
        QTest::newRow("not a picture")
            << head +
                   folded("PHOTO;ENCODING=b;TYPE=JPEG:", QByteArray("MZ\x90\0 an exe").toBase64()) +
                   "END:VCARD\r\n"
            << QByteArray() << QSize() << u"不是认得的图片"_s;
        // A PNG header that claims a picture no phone takes, to make a decoder take all memory.
        QByteArray bomb = png;
        // Width and height start at byte 16 of a PNG, after the 8-byte signature and the length
        // and type of the first chunk, 4 bytes each. The length 8 is spelled out because the value
        // begins with a zero byte, which would otherwise end the string.
        bomb.replace(16, 8, QByteArray("\x00\x01\x86\xA0\x00\x01\x86\xA0", 8));
        QTest::newRow("a header claiming 100000 x 100000 pixels")
            << head + folded("PHOTO:data:image/png;base64,", bomb.toBase64()) + "END:VCARD\r\n"
            << QByteArray() << QSize() << u"100000×100000"_s;
        // An asterisk is not a base64 character, so this fails in decoding, before there is any
        // picture to look at.
        QTest::newRow("bad base64") << head + "PHOTO;ENCODING=b;TYPE=JPEG:/9j/**\r\nEND:VCARD\r\n"
                                    << QByteArray() << QSize() << u"base64"_s;
    }
    void aPhonesPhotoBecomesTheCardsPhoto() {
        FHL_REQUIRE_DATABASE();
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, photo);
        QFETCH(QSize, size);
        QFETCH(QString, note);
        Tool t;
        const QJsonObject result = t.import(t.file(u"phone.vcf"_s, bytes));
        QVERIFY2(t.exitCode == 0, qPrintable(t.output + t.errors));
        // The card comes in whatever became of its photo.
        QCOMPARE(t.db.column(u"SELECT name FROM mp"_s), QStringList{u"张三"_s});
        const QStringList kept = t.db.column(u"SELECT data FROM mp_more"_s);
        const QStringList notes = result[u"notes"_s].toVariant().toStringList().filter(u"照片"_s);
        // No photo expected. A row in mp_more is allowed as long as it does not mention photos,
        // since the table may hold other data of the card.
        if (photo.isEmpty()) {
            QVERIFY2(kept.isEmpty() || !kept[0].contains(u"photos"_s), qPrintable(kept.join(u' ')));
            // An empty note means the photo was skipped without a word; otherwise there must be
            // exactly one note, with the card's line and name so that the user can find it.
            if (note.isEmpty()) {
                QVERIFY2(notes.isEmpty(), qPrintable(notes.join(u'\n')));
            } else {
                QCOMPARE(notes.size(), 1);
                QVERIFY2(notes[0].contains(u"第 1 行的名片（张三）"_s) && notes[0].contains(note),
                         qPrintable(notes[0]));
            }
            return;
        }
        QVERIFY2(notes.isEmpty(), qPrintable(notes.join(u'\n')));
        QCOMPARE(kept.size(), 1);
        // A missing key or broken JSON ends as an empty list, which the size check below reports.
        const QStringList names = QJsonDocument::fromJson(kept[0].toUtf8())
                                      .object()[u"photos"_s]
                                      .toVariant()
                                      .toStringList();
        QCOMPARE(names.size(), 1);
        // The card stores just the file name; the search turns it into a path and shows that the
        // file is really there.
        const QString path = t.photo(names[0]);
        QVERIFY2(!path.isEmpty(), qPrintable(names[0]));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Equal bytes mean the photo was kept as it came, not decoded and saved again.
        QCOMPARE(file.readAll(), photo);
        QCOMPARE(QImageReader(path).size(), size);
    }

    // An import that writes nothing keeps no photo; one undone keeps its cards' photos while
    // the recycle bin can give the cards back, and not after it is emptied.
    void photosGoWithTheCardsThatNamedThem() {
        FHL_REQUIRE_DATABASE();
        Tool t;
        const QByteArray photo = picture("PNG", 20, 30);
        const QByteArray good = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:张三\r\n" +
                                folded("PHOTO;ENCODING=b;TYPE=PNG:", photo.toBase64()) +
                                "END:VCARD\r\n";
        // A good card with a photo, then one without END:VCARD. The import must fail as a whole,
        // so neither the first card nor its photo may remain, even though it was read without
        // trouble.
        const QString refused =
            t.file(u"bad.vcf"_s, good + "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:李四\r\n");
        QCOMPARE(t.run({u"import"_s, refused}), 1);
        QCOMPARE(t.db.column(u"SELECT code FROM mp"_s), QStringList{});
        QCOMPARE(t.photos(), QStringList{});

        QCOMPARE(t.run({u"import"_s, t.file(u"good.vcf"_s, good)}), 0);
        const QStringList kept = t.photos();
        QCOMPARE(kept.size(), 1);
        // The card leaves mp but can still be restored, so its photo file has to stay: kept is
        // compared again after the undo.
        QCOMPARE(t.run({u"undo-import"_s}), 0);
        QCOMPARE(t.db.column(u"SELECT code FROM mp"_s), QStringList{});
        QCOMPARE(t.photos(), kept);
        // An age of 0 takes in the cards just undone. Once they are gone for good nothing names
        // the photo, and its file must go too.
        QCOMPARE(t.run({u"purge"_s, u"--older-than"_s, u"0"_s, u"--yes"_s}), 0);
        QCOMPARE(t.photos(), QStringList{});
    }
};

// QImage and its readers work without a window system, so the plain main is enough here as well.
QTEST_GUILESS_MAIN(TestPhoneFiles)
#include "tst_phonefiles.moc"
