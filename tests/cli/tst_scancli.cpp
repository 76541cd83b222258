/*
 * Tests the scan command, in some places by calling cli::run in this process and in others by
 * starting the built executable when the exit code, standard output or stderr of a real run is
 * wanted. Photos come from the test data folder or are painted here, and the results are compared
 * with rows of mp or with truth.json. A Tool holds the test's database and makes its folder the
 * current one, so it is created before a test writes a photo under a relative name.
 */
#include "TestDatabase.h"
#include "cli/Commands.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Ends in a slash, so a file name can be appended directly.
const QString kPhotos = QStringLiteral(FHL_TEST_DATA_DIR "/scan/");

// The companion tool in a folder whose settings name the test's card file, with the pinyin of
// the characters the photos' names and companies need.
struct Tool {
    testsupport::TestDatabase db;
    // Read while the members are initialised, before the constructor body changes the folder.
    QString old = QDir::currentPath();
    Tool() {
        QDir::setCurrent(db.dir());
        db.writeSettingsFile();
        // A row of pyb.tsv is loaded when its second column is among these characters. A photo
        // with other characters needs them added here, or its expected initials cannot be derived
        // from this table.
        const QString wanted = u"叶萍兰天津瑞丰律师事务所武明博文医疗器械股份有限公司"_s;
        QFile file(QStringLiteral(FHL_SOURCE_DIR "/db/pyb.tsv"));
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : file.readAll().split('\n')) {
                const QStringList p = QString::fromUtf8(line).split(u'\t');
                // The piece after the last line break has no tabs and so fewer than three columns;
                // it is skipped here.
                if (p.size() == 3 && wanted.contains(p[1]))
                    db.exec(u"INSERT INTO pyb VALUES ('" + p[0] + u"', '" + p[1] + u"', '" + p[2] +
                            u"')");
            }
        }
        // One card is already there, so new cards are expected to be numbered from 10000008.
        db.addCard(u"10000007"_s, {{u"name"_s, u"张三"_s}});
    }
    // The body runs before the members are destroyed, so the process has left the test's folder by
    // the time db goes away.
    ~Tool() { QDir::setCurrent(old); }
    int run(const QStringList& args) { return cli::run(QStringList{u"fenghelu-cli"_s} + args); }
    // One string a card, in order of number. Joining with || gives NULL as soon as one part is
    // NULL, so the columns that may be empty go through COALESCE; the card made above reads
    // 10000007|张三||||.
    QStringList cards() {
        return db.column(
            u"SELECT code || '|' || COALESCE(name, '') || '|' || COALESCE(xmpy, '') || '|' || "
            u"COALESCE(dwpy, '') || '|' || COALESCE(yddh, '') || '|' || COALESCE(xsbh, '') "
            u"FROM mp ORDER BY code"_s);
    }
};

} // namespace

class TestScanCli : public QObject {
    Q_OBJECT
private slots:
    // The numbers follow the order of the photos on the command line, card12 before card06. The
    // initials take one letter a character: 叶萍兰 gives ypl and 天津瑞丰律师事务所 gives tjrflssws.
    void saveAddsEachPhotoAsANewCardWithNumberAndInitials() {
        Tool t;
        QVERIFY(t.db.ok());
        QCOMPARE(
            t.run({u"scan"_s, kPhotos + u"card12.jpg"_s, kPhotos + u"card06.jpg"_s, u"--save"_s}),
            0);
        QCOMPARE(t.cards(), (QStringList{u"10000007|张三||||"_s,
                                         u"10000008|叶萍兰|ypl|tjrflssws|+86 19814438596|5"_s,
                                         u"10000009|武明|wm|bwylqxgfyxgs|+86 13759923657|8"_s}));
    }

    // The good photo comes first, so the test also shows that a card read before the failure is
    // not left behind in mp.
    void aBrokenPhotoSavesNothing() {
        Tool t;
        QFile broken(u"broken.jpg"_s);
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("\xFF\xD8\xFF\xE0 not the rest");
        // Closing writes out what QFile still buffers; the scan would otherwise meet an empty
        // file.
        broken.close();
        QCOMPARE(t.run({u"scan"_s, kPhotos + u"card12.jpg"_s, u"broken.jpg"_s, u"--save"_s}), 1);
        QCOMPARE(t.cards(), QStringList{u"10000007|张三||||"_s});
    }

    // The tool itself, as a script runs it: one object a line, the fields keyed by column
    // name with how sure each is, a photo it cannot read on stderr and in the exit code.
    void jsonKeysTheFieldsByColumnName() {
        QProcess tool;
        tool.start(QStringLiteral(FHL_CLI),
                   {u"scan"_s, kPhotos + u"card12.jpg"_s, u"none.jpg"_s, u"--json"_s});
        QVERIFY(tool.waitForFinished(60000));
        // The exit code is 1 for none.jpg although card12.jpg was read and still has its line on
        // standard output.
        QCOMPARE(tool.exitCode(), 1);
        // Without trimming, the line break at the end would count as a second, empty line.
        const QList<QByteArray> lines = tool.readAllStandardOutput().trimmed().split('\n');
        QCOMPARE(lines.size(), 1);
        QFile file(kPhotos + u"truth.json"_s);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The truth file is keyed by photo name, and the expected columns lie under "fields".
        const QJsonObject want = QJsonDocument::fromJson(file.readAll())
                                     .object()[u"card12.jpg"]
                                     .toObject()[u"fields"]
                                     .toObject();
        QJsonObject got = QJsonDocument::fromJson(lines[0]).object();
        // How sure each field is, beside the fields: for every field and only those.
        const QJsonObject sure = got.take(u"confidence"_s).toObject();
        QCOMPARE(got, want);
        // QJsonObject gives its keys sorted, so equal lists mean the same set of fields.
        QCOMPARE(sure.keys(), want.keys());
        // toInt() gives 0 for a number that is not whole, so a fraction such as 0.9 fails here
        // too.
        for (const QJsonValue& v : sure)
            QVERIFY(v.isDouble() && v.toInt() > 0 && v.toInt() <= 100);
        QVERIFY(
            QString::fromUtf8(tool.readAllStandardError()).contains(u"none.jpg：打不开照片文件"_s));
    }

    // A card whose e-mail is longer than its column (40 bytes): it is saved cut to fit, and
    // the user is told, on either database.
    void anOverLongFieldIsCutToItsWidth() {
        Tool t;
        const QString mail = u"zhangsan.huadong.sales@ruifeng-law-firm.com.cn"_s; // 46
        QImage photo(1600, 1200, QImage::Format_RGB32);
        photo.fill(QColor(70, 60, 50));
        {
            // The painter lives in its own block because it must have finished with the image
            // before the image is saved.
            QPainter p(&photo);
            p.fillRect(QRect(275, 300, 1050, 600), Qt::white);
            p.setPen(Qt::black);
            QFont font(u"Noto Sans CJK SC"_s);
            font.setPixelSize(56);
            p.setFont(font);
            p.drawText(QPoint(340, 420), u"天津瑞丰律师事务所"_s);
            // The painter keeps a copy of the font, so a new size takes effect only after setFont
            // is called again.
            font.setPixelSize(48);
            p.setFont(font);
            p.drawText(QPoint(340, 530), u"叶萍兰"_s);
            font.setPixelSize(30);
            p.setFont(font);
            p.drawText(QPoint(340, 700), u"手机：13759923657"_s);
            p.drawText(QPoint(340, 760), u"邮箱："_s + mail);
        }
        QVERIFY(photo.save(u"long.png"_s));
        QProcess tool;
        // The started process inherits the current folder, which is how the bare name long.png is
        // found.
        tool.start(QStringLiteral(FHL_CLI), {u"scan"_s, u"long.png"_s, u"--save"_s});
        QVERIFY(tool.waitForFinished(60000));
        const QString errors = QString::fromUtf8(tool.readAllStandardError());
        // Cutting a field is a warning: the message is on stderr but the exit code stays 0.
        QVERIFY2(tool.exitCode() == 0, qPrintable(errors));
        QVERIFY2(errors.contains(u"截成了 40 字节"_s), qPrintable(errors));
        // The address is plain ASCII, one byte a character, so left(40) is also the first 40
        // bytes: it ends after "ruifeng-law-firm." and loses "com.cn".
        QCOMPARE(t.db.column(u"SELECT mail FROM mp WHERE code = '10000008'"_s),
                 QStringList{mail.left(40)});
    }

    // The two sides of one card, the back printed in English: one card of both, the front's
    // Chinese kept and the back's fax and postcode added; saved as one card.
    void aBackJoinsItsFrontAsOneCard() {
        Tool t;
        QImage photo(1600, 1200, QImage::Format_RGB32);
        photo.fill(QColor(70, 60, 50));
        {
            QPainter p(&photo);
            p.fillRect(QRect(275, 300, 1050, 620), Qt::white);
            p.setPen(Qt::black);
            QFont font(u"Noto Sans CJK SC"_s);
            font.setPixelSize(50);
            p.setFont(font);
            p.drawText(QPoint(340, 420), u"Tianjin Ruifeng Law Firm"_s);
            font.setPixelSize(44);
            p.setFont(font);
            p.drawText(QPoint(340, 530), u"Ye Pinglan"_s);
            font.setPixelSize(32);
            p.setFont(font);
            p.drawText(QPoint(340, 700), u"Fax: 022-50931452"_s);
            p.drawText(QPoint(340, 770), u"P.C.: 300384"_s);
        }
        QVERIFY(photo.save(u"back.png"_s));
        QProcess tool;
        // This run has no --save. The numbers expected from the second run below also show that it
        // stored nothing.
        tool.start(QStringLiteral(FHL_CLI),
                   {u"scan"_s, kPhotos + u"card12.jpg"_s, u"--back"_s, u"back.png"_s, u"--json"_s});
        QVERIFY(tool.waitForFinished(60000));
        QVERIFY2(tool.exitCode() == 0, tool.readAllStandardError().constData());
        const QList<QByteArray> lines = tool.readAllStandardOutput().trimmed().split('\n');
        QCOMPARE(lines.size(), 1);
        QFile file(kPhotos + u"truth.json"_s);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QJsonObject want = QJsonDocument::fromJson(file.readAll())
                               .object()[u"card12.jpg"]
                               .toObject()[u"fields"]
                               .toObject();
        // The front's truth plus two columns is the whole expectation: the company and name
        // printed in English on the back must not replace or add to the front's.
        want.insert(u"bgcz"_s, u"022-50931452"_s);
        want.insert(u"yzbm"_s, u"300384"_s);
        QJsonObject got = QJsonDocument::fromJson(lines[0]).object();
        got.remove(u"confidence"_s);
        QCOMPARE(got, want);

        // Three photos give two cards, because the back is counted with card12.jpg; card06.jpg
        // after the pair starts a card of its own and gets 10000009.
        QCOMPARE(t.run({u"scan"_s, kPhotos + u"card12.jpg"_s, u"--back"_s, u"back.png"_s,
                        kPhotos + u"card06.jpg"_s, u"--save"_s}),
                 0);
        QCOMPARE(t.db.column(u"SELECT code || '|' || name || '|' || COALESCE(bgcz, '') FROM mp "
                             u"ORDER BY code"_s),
                 (QStringList{u"10000007|张三|"_s, u"10000008|叶萍兰|022-50931452"_s,
                              u"10000009|武明|021-75925807"_s}));
    }

    // Exit code 2 stands for a wrong command line, apart from the 1 for a photo that cannot be
    // read.
    void usage() {
        Tool t;
        QCOMPARE(t.run({u"scan"_s}), 2);
        QCOMPARE(t.run({u"scan"_s, u"--json"_s}), 2);
        QCOMPARE(t.run({u"scan"_s, kPhotos + u"card12.jpg"_s, u"--sav"_s}), 2);
        // A back belongs to the photo before it, and only one to each.
        QCOMPARE(t.run({u"scan"_s, u"--back"_s, kPhotos + u"card12.jpg"_s}), 2);
        QCOMPARE(t.run({u"scan"_s, kPhotos + u"card12.jpg"_s, u"--back"_s}), 2);
        // Neither b.jpg nor c.jpg is created here, so a 2 instead of a 1 shows that the arguments
        // are judged before the photos are.
        QCOMPARE(t.run({u"scan"_s, kPhotos + u"card12.jpg"_s, u"--back"_s, u"b.jpg"_s, u"--back"_s,
                        u"c.jpg"_s}),
                 2);
    }
};

// Drawing text on a QImage needs a GUI application object, which this macro creates.
QTEST_MAIN(TestScanCli)
#include "tst_scancli.moc"
