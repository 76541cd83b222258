#include "TestDatabase.h"

#include "data/SchemaVersion.h"

#include <QFile>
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

    Tool() {
        db.writeSettingsFile();
        data::upgradeCardFile(db.tx());
    }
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
    QByteArray out = encoder.encode(text);
    if (encoder.hasError() || !encoder.isValid())
        qWarning("%s cannot hold the text", charset);
    return out;
}

QString vcard(const QString& name, const QString& company, const QString& more = {}) {
    return u"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:"_s + name + u"\r\nORG:"_s + company + u"\r\n"_s +
           more + u"END:VCARD\r\n"_s;
}

} // namespace

// Files other programs and phones wrote, through the tool's import.
class TestPhoneFiles : public QObject {
    Q_OBJECT
private slots:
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
        QTest::newRow("a short Big5 vCard")
            << u"tw.vcf"_s << encoded("Big5", vcard(u"陳明"_s, u"台灣"_s)) << u"陳明|台灣"_s
            << u"按 Big5 读入"_s;
        QTest::newRow("Shift-JIS vCard")
            << u"jp.vcf"_s
            << encoded("Shift_JIS",
                       vcard(u"山田太郎"_s, u"株式会社ソニー"_s,
                             u"TITLE:営業部長\r\nADR;TYPE=WORK:;;東京都港区港南一丁目;;;;\r\n"_s))
            << u"山田太郎|株式会社ソニー"_s << u"按 Shift_JIS 读入"_s;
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
        QCOMPARE(t.db.column(u"SELECT name || '|' || dwmc FROM mp ORDER BY code"_s).join(u';'),
                 cards);
        const QStringList notes = result[u"notes"_s].toVariant().toStringList();
        const QStringList guessed = notes.filter(u"字符集"_s);
        if (note.isEmpty()) {
            QVERIFY2(guessed.isEmpty(), qPrintable(guessed.join(u'\n')));
        } else {
            QCOMPARE(guessed.size(), 1);
            QVERIFY2(guessed[0].contains(note), qPrintable(guessed[0]));
        }
    }
};

QTEST_GUILESS_MAIN(TestPhoneFiles)
#include "tst_phonefiles.moc"
