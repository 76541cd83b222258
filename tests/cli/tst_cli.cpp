#include "TestDatabase.h"
#include "cli/Commands.h"
#include "cli/Common.h"
#include "context/Settings.h"
#include "data/CardColumns.h"
#include "data/CardExtras.h"
#include "data/CardVcard.h"
#include "data/SchemaVersion.h"
#include "engine/formats/Vcard.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QTest>

#include <zip.h>

#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A workbook whose first sheet is the given rows of XML, its strings inline (the one shared
// string is 姓名).
bool writeWorkbook(const QString& path, const QByteArray& rows) {
    const QByteArray parts[][2] = {
        {"xl/workbook.xml",
         "<workbook><sheets><sheet name=\"a\" sheetId=\"1\"/></sheets></workbook>"},
        {"xl/sharedStrings.xml", "<sst><si><t>姓名</t></si></sst>"},
        {"xl/worksheets/sheet1.xml", "<worksheet><sheetData>" + rows + "</sheetData></worksheet>"}};
    int error = 0;
    zip_t* archive =
        zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    for (const auto& [name, content] : parts) {
        zip_source_t* source = zip_source_buffer(archive, content.constData(), content.size(), 0);
        if (!source || zip_file_add(archive, name.constData(), source, ZIP_FL_OVERWRITE) < 0)
            return false;
    }
    return zip_close(archive) == 0;
}

QByteArray sheetRow(int line, const QStringList& values) {
    QByteArray row = "<row r=\"" + QByteArray::number(line) + "\">";
    for (const QString& v : values)
        row += "<c t=\"inlineStr\"><is><t>" + v.toUtf8() + "</t></is></c>";
    return row + "</row>";
}

// The companion tool run from a folder whose settings name the test's card file.
struct Tool {
    testsupport::TestDatabase db;
    QString old = QDir::currentPath();
    Tool() {
        QDir::setCurrent(db.dir());
        db.writeSettingsFile();
        db.addCard(u"10000001"_s, {{u"dwmc"_s, u"北京饭店"_s}, {u"jyfw"_s, u"餐饮\r\n住宿"_s}});
        db.addCard(u"10000002"_s, {{u"dwmc"_s, u"上海\t东方"_s}, {u"name"_s, u"\"李\""_s}});
        db.addCard(u"10000003"_s, {{u"dwmc"_s, u""_s}});
    }
    ~Tool() { QDir::setCurrent(old); }
    int run(const QStringList& args) { return cli::run(QStringList{u"fenghelu-cli"_s} + args); }
    // Runs the tool and returns what it printed on its standard output (and, given errors,
    // what it printed on its standard error).
    QString printed(const QStringList& args, int* code, QString* errors = nullptr) {
        QTemporaryFile capture, errorCapture;
        capture.open();
        errorCapture.open();
        cli::out().flush();
        cli::err().flush();
        std::fflush(stdout);
        std::fflush(stderr);
        const int saved = dup(fileno(stdout));
        const int savedErr = dup(fileno(stderr));
        dup2(capture.handle(), fileno(stdout));
        if (errors)
            dup2(errorCapture.handle(), fileno(stderr));
        *code = run(args);
        cli::out().flush();
        cli::err().flush();
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(saved, fileno(stdout));
        dup2(savedErr, fileno(stderr));
        ::close(saved);
        ::close(savedErr);
        capture.seek(0);
        if (errors) {
            errorCapture.seek(0);
            *errors = QString::fromUtf8(errorCapture.readAll());
        }
        return QString::fromUtf8(capture.readAll());
    }
    QStringList cards() {
        return db.column(u"SELECT code || '|' || COALESCE(dwmc, '<null>') || '|' || "
                         u"COALESCE(name, '<null>') || '|' || COALESCE(jyfw, '<null>') FROM mp "
                         u"ORDER BY code"_s);
    }
};

// A card as a line of the text export: its number and a long company name, the rest empty.
QByteArray cardLine(int code) {
    return QByteArray::number(code) + '\t' +
           QByteArray(70, 'x').replace(0, 8, QByteArray::number(code)) + QByteArray(22, '\t') +
           "\r\n";
}

} // namespace

class TestCli : public QObject {
    Q_OBJECT
private slots:
    void exportThenReplaceGivesTheSameTable_data() {
        QTest::addColumn<QStringList>("exportArgs");
        QTest::newRow("text") << QStringList{u"cards.txt"_s};
        QTest::newRow("dBase") << QStringList{u"cards.dbf"_s};
        QTest::newRow("vCard 3.0") << QStringList{u"cards.vcf"_s};
        QTest::newRow("vCard 2.1") << QStringList{u"cards.vcf"_s, u"--vcard"_s, u"2.1"_s};
        QTest::newRow("vCard 4.0") << QStringList{u"--vcard"_s, u"4.0"_s, u"cards.vcf"_s};
        QTest::newRow("CSV") << QStringList{u"cards.csv"_s};
        QTest::newRow("xlsx") << QStringList{u"cards.xlsx"_s};
    }
    void exportThenReplaceGivesTheSameTable() {
        QFETCH(QStringList, exportArgs);
        Tool t;
        QVERIFY(t.db.ok());
        QStringList before = t.cards();
        QCOMPARE(t.run(QStringList{u"export"_s} + exportArgs), 0);
        const QString file = exportArgs.filter(u"cards."_s).first();
        QVERIFY(QFile::exists(file));
        t.db.addCard(u"10000009"_s);
        QCOMPARE(t.run({u"import"_s, file, u"--replace"_s}), 0);
        // No file kind tells an empty text from a null: both come back null.
        before.last() = u"10000003|<null>|<null>|<null>"_s;
        // vCard, CSV and xlsx have one line break, LF.
        if (file.endsWith(u".vcf") || file.endsWith(u".csv") || file.endsWith(u".xlsx"))
            before.first().replace(u"\r\n"_s, u"\n"_s);
        QCOMPARE(t.cards(), before);
    }

    // Cards with every kind of further data come back from each format's export with all of it:
    // more phones (of every type), e-mails and IM addresses than the columns hold, a birthday,
    // a nickname, a note of two lines, tags (one with a comma), the UID, the whole of a value
    // its column holds cut, and properties kept as they came.
    void furtherDataComesBack_data() {
        QTest::addColumn<QStringList>("exportArgs");
        QTest::addColumn<bool>("sparseExactly");
        QTest::newRow("CSV") << QStringList{u"cards.csv"_s} << true;
        QTest::newRow("xlsx") << QStringList{u"cards.xlsx"_s} << true;
        // A vCard's further phones and e-mails fill a card's empty columns on import, as a
        // phone's contact should; cards whose columns are all used come back exactly.
        QTest::newRow("vCard 2.1") << QStringList{u"cards.vcf"_s, u"--vcard"_s, u"2.1"_s} << false;
        QTest::newRow("vCard 3.0") << QStringList{u"cards.vcf"_s} << false;
        QTest::newRow("vCard 4.0") << QStringList{u"cards.vcf"_s, u"--vcard"_s, u"4.0"_s} << false;
    }
    void furtherDataComesBack() {
        QFETCH(QStringList, exportArgs);
        QFETCH(bool, sparseExactly);
        Tool t;
        QVERIFY(t.db.ok());
        data::upgradeCardFile(t.db.tx());
        QVERIFY(t.db.exec(u"DELETE FROM mp"_s));

        // Every column used: nothing of the further data finds room in the card.
        QList<QPair<QString, QString>> full;
        for (const data::CardColumn& c : data::cardColumns()) {
            if (QStringView(c.name) != u"code")
                full.append({QString::fromUtf16(c.name), u"1"_s});
        }
        const QString longName = QString(50, u'长');
        for (auto& [column, value] : full) {
            if (column == u"dwmc")
                value = QString(40, u'长'); // 80 bytes: the column's width
            else if (column == u"name")
                value = u"欧阳娜娜"_s;
            else if (column == u"xsbh")
                value = u"15"_s;
            else if (column == u"jyfw")
                value = u"软件开发\n技术咨询"_s;
        }
        QVERIFY(t.db.addCard(u"10000011"_s, full));
        data::CardExtras all;
        all.phones = {{u"cell"_s, u"13900000001"_s}, {u"work"_s, u"0731-1"_s},
                      {u"home"_s, u"0731-2"_s},      {u"fax"_s, u"0731-3"_s},
                      {u"pager"_s, u"126-1"_s},      {u"other"_s, u"+86 731 4"_s},
                      {u"car"_s, u"13900000002"_s}};
        all.emails = {
            {u"work"_s, u"w@x.cn"_s}, {u"home"_s, u"h@x.cn"_s}, {u"other"_s, u"o@x.cn"_s}};
        all.ims = {{u"qq"_s, u"10001"_s}, {u"wechat"_s, u"ouyang"_s}, {u"xmpp"_s, u"oy@x.org"_s}};
        all.birthday = u"1980-03-14"_s;
        all.nickname = u"娜娜"_s;
        all.note = u"展会认识\n再联系, 下周"_s;
        all.tags = {u"客户"_s, u"朋友,同学"_s};
        all.uid = u"5f1c0e2a-0000-4000-8000-000000000011"_s;
        all.whole = {{u"dwmc"_s, longName}};
        // A vCard's other addresses come after the rest it keeps.
        all.unmapped = {u"X-CUSTOM;TYPE=A:zz"_s, u"ADR;TYPE=HOME:;;家里;长沙;;;"_s};
        // Few columns used, and a birthday without a year.
        QVERIFY(t.db.addCard(u"10000012"_s,
                             {{u"name"_s, u"王五"_s}, {u"xmpy"_s, u"ww"_s}, {u"xsbh"_s, u"4"_s}}));
        data::CardExtras sparse;
        sparse.phones = {{u"home"_s, u"0731-5"_s}, {u"cell"_s, u"13900000003"_s}};
        sparse.emails = {{u"home"_s, u"ww@x.cn"_s}};
        sparse.birthday = u"--12-01"_s;
        sparse.uid = u"5f1c0e2a-0000-4000-8000-000000000012"_s;
        // No further data at all.
        QVERIFY(t.db.addCard(u"10000013"_s, {{u"dwmc"_s, u"丰禾商行"_s}, {u"dwpy"_s, u"fhsh"_s}}));
        QString why;
        QVERIFY(t.db.tx().begin());
        QVERIFY2(data::writeExtras(t.db.tx(), u"10000011"_s, all, &why), qPrintable(why));
        QVERIFY2(data::writeExtras(t.db.tx(), u"10000012"_s, sparse, &why), qPrintable(why));
        QVERIFY(t.db.tx().commit());

        QString columns;
        for (const data::CardColumn& c : data::cardColumns())
            columns += (columns.isEmpty() ? u""_s : u" || '|' || "_s) + u"COALESCE("_s +
                       QString::fromUtf16(c.name) + u", '<null>')"_s;
        auto stored = [&] {
            QStringList out = t.db.column(u"SELECT "_s + columns + u" FROM mp ORDER BY code"_s);
            out << t.db.column(u"SELECT code || '|' || COALESCE(uid, '') || '|' || "
                               u"COALESCE(data, '') FROM mp_more ORDER BY code"_s);
            return out;
        };
        QCOMPARE(t.run(QStringList{u"export"_s} + exportArgs), 0);
        const QString file = exportArgs.filter(u"cards."_s).first();
        // Taken after the export: a vCard export gives the card without further data a UID.
        const QStringList before = stored();
        QCOMPARE(t.run({u"import"_s, file, u"--replace"_s}), 0);
        QStringList after = stored();
        if (!sparseExactly) {
            after.removeAt(4); // 10000012's further data
            after.removeAt(1); // and its card
            after.insert(1, before[1]);
            after.insert(4, before[4]);
        }
        QCOMPARE(after, before);
    }

    // Values stored longer than the file's fields (by another program) are cut and every
    // card cut is named by its number, the first, the last and none between.
    void exportNamesEveryCardCut() {
        if (testsupport::TestDatabase::onPostgres())
            QSKIP("the server keeps every value within its column");
        Tool t;
        QVERIFY(t.db.exec(u"UPDATE mp SET dwmc = '"_s + QString(50, u'长') +
                          u"' WHERE code IN ('10000001', '10000003')"_s));
        QVERIFY(t.db.exec(u"UPDATE mp SET jyfw = '"_s + QString(150, u'宽') +
                          u"' WHERE code = '10000003'"_s));
        int code = -1;
        QString errors;
        t.printed({u"export"_s, u"cards.dbf"_s}, &code, &errors);
        QCOMPARE(code, 0);
        QVERIFY2(errors.contains(u"编号 10000001：单位名称\n编号 10000003：单位名称、经营范围"_s),
                 qPrintable(errors));
        QVERIFY2(!errors.contains(u"10000002"_s), qPrintable(errors));
    }

    void importOfAPhonesCards() {
        Tool t;
        QFile f(u"phone.vcf"_s);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("BEGIN:VCARD\r\nVERSION:2.1\r\n"
                "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=E5=BC=A0=E4=B8=89\r\n"
                "TITLE;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:=E5=8D=8E=E4=B8=9C=E5=8C=BA=E9=94="
                "80=\r\n"
                "=E5=94=AE=E9=83=A8=E9=AB=98=E7=BA=A7=E7=BB=8F=E7=90=86=E5=8A=A9=E7=90=86\r\n"
                "TEL;CELL:13900000000\r\nEND:VCARD\r\n");
        f.close();
        // 华东区销售部高级经理助理 is 24 bytes, 20 fit the title: it goes in cut, and whole
        // into the card's further data; --cut names each value it cut.
        QCOMPARE(t.run({u"import"_s, u"phone.vcf"_s}), 0);
        QCOMPARE(t.db.column(u"SELECT code || '|' || name || '|' || zhic || '|' || yddh FROM mp "
                             u"WHERE code = '10000004'"_s),
                 QStringList{u"10000004|张三|华东区销售部高级经理|13900000000"_s});
        QCOMPARE(t.db.column(u"SELECT data FROM mp_more WHERE code = '10000004'"_s),
                 QStringList{u"{\"whole\":{\"zhic\":\"华东区销售部高级经理助理\"}}"_s});
        QCOMPARE(t.run({u"import"_s, u"phone.vcf"_s, u"--cut"_s}), 0);
        QCOMPARE(t.db.column(u"SELECT zhic FROM mp WHERE code = '10000005'"_s),
                 QStringList{u"华东区销售部高级经理"_s});
    }

    // One bad card: the import names it and does nothing, or with --skip-bad imports the
    // others and lists it. The good cards keep their further data, with no version made.
    void aBadCardAndSkipBad() {
        Tool t;
        QFile f(u"three.vcf"_s);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:甲\r\nCATEGORIES:客户,朋友\r\n"
                "BDAY:--03-14\r\nEMAIL:a@x.cn\r\nEMAIL:b@x.cn\r\nEND:VCARD\r\n"
                "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;ENCODING=QUOTED-PRINTABLE:=ZZ\r\nEND:VCARD\r\n"
                "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:丙\r\nEND:VCARD\r\n");
        f.close();
        const QStringList before = t.cards();
        QCOMPARE(t.run({u"import"_s, u"three.vcf"_s}), 1);
        QCOMPARE(t.cards(), before);
        int code = -1;
        const QString report = t.printed({u"import"_s, u"three.vcf"_s, u"--skip-bad"_s}, &code);
        QCOMPARE(code, 0);
        QVERIFY2(report.contains(u"已导入 2 张名片"_s), qPrintable(report));
        QVERIFY2(report.contains(u"第 9 行：quoted-printable 编码有误（第 11 行）"_s),
                 qPrintable(report));
        QCOMPARE(t.db.column(u"SELECT name FROM mp WHERE code > '10000003' ORDER BY code"_s),
                 (QStringList{u"甲"_s, u"丙"_s}));
        QCOMPARE(t.db.column(u"SELECT data FROM mp_more"_s),
                 QStringList{u"{\"birthday\":\"--03-14\",\"emails\":[{\"type\":\"other\","
                             u"\"value\":\"b@x.cn\"}],\"tags\":[\"客户\",\"朋友\"]}"_s});
        // No versions: the further data went in before its card. The added cards' numbers are
        // kept for undo-import.
        QCOMPARE(t.db.column(u"SELECT kind FROM mp_history"_s),
                 (QStringList{u"added"_s, u"added"_s}));
    }

    void importForScripts() {
        Tool t;
        QFile f(u"people.csv"_s);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(
            u"姓名,职务,手机\r\n张三,华东区销售部高级经理助理,13900000000\r\n,,\r\n"_s.toUtf8());
        f.close();
        int code = -1;
        const QJsonObject o =
            QJsonDocument::fromJson(
                t.printed({u"import"_s, u"people.csv"_s, u"--json"_s}, &code).toUtf8())
                .object();
        QCOMPARE(code, 0);
        QCOMPARE(o[u"imported"_s].toInt(), 1);
        QCOMPARE(o[u"blank"_s].toArray().size(), 1);
        const QJsonObject cut = o[u"cut"_s].toArray().first().toObject();
        QCOMPARE(cut[u"column"_s].toString(), u"zhic"_s);
        QCOMPARE(cut[u"whole"_s].toString(), u"华东区销售部高级经理助理"_s);
        QCOMPARE(cut[u"code"_s].toString(), u"10000004"_s);
    }

    void qrCodeScansBackToTheCard_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("full");
        QTest::newRow("PNG") << u"card.png"_s << false;
        QTest::newRow("a full card leaves out what a phone needs least") << u"full.png"_s << true;
    }
    void qrCodeScansBackToTheCard() {
        QFETCH(QString, file);
        QFETCH(bool, full);
        const QString zbarimg = QStandardPaths::findExecutable(u"zbarimg"_s);
        if (zbarimg.isEmpty())
            QSKIP("zbarimg is not installed (Debian: zbar-tools)");
        Tool t;
        QString code = u"10000002"_s;
        if (full) {
            code = u"10000008"_s;
            // Every long column full to its width: more than one code holds.
            QList<QPair<QString, QString>> values = {{u"name"_s, u"张三"_s},
                                                     {u"yddh"_s, u"13900000000"_s}};
            for (const char* column : {"dwmc", "dwdz", "khyh"})
                values.append({QString::fromLatin1(column), QString(40, u'名')});
            for (const char* column : {"jyfw", "zycp"})
                values.append({QString::fromLatin1(column), QString(100, u'名')});
            QVERIFY(t.db.addCard(code, values));
        }
        QCOMPARE(t.run({u"qr"_s, code, u"-o"_s, file}), 0);
        QProcess scan;
        scan.start(zbarimg, {u"--raw"_s, u"-q"_s, file});
        QVERIFY(scan.waitForFinished(60000));
        QCOMPARE(scan.exitCode(), 0);
        const QByteArray scanned = scan.readAllStandardOutput();
        const engine::formats::VcardReadResult read =
            engine::formats::readVcards(QByteArrayView(scanned));
        QVERIFY2(read.code == 1, qPrintable(read.detail + QString::fromUtf8(scanned)));
        const engine::Record card = data::cardFromVcard(read.cards[0]).card;
        auto cell = [&](int c) { return card[c].value_or(u"<null>"_s); };
        if (!full) {
            // code, dwmc, name, jyfw as the table holds them
            QCOMPARE(cell(0) + u'|' + cell(1) + u'|' + cell(2) + u'|' + cell(15),
                     u"10000002|上海\t东方|\"李\"|<null>"_s);
            return;
        }
        QCOMPARE(cell(2), u"张三"_s);
        QCOMPARE(cell(7), u"13900000000"_s);
        QCOMPARE(cell(1), QString(40, u'名'));
        QCOMPARE(cell(0), u"<null>"_s); // the card number was left out, and more
        QVERIFY(t.run({u"qr"_s, u"99999999"_s, u"-o"_s, file}) == 1);
        QCOMPARE(t.run({u"qr"_s, code, u"-o"_s, u"card.jpg"_s}), 2);
    }

    void importAppendsAndAFailingSaveWritesNothing() {
        Tool t;
        QCOMPARE(t.run({u"export"_s, u"cards.txt"_s}), 0);
        // The same codes again: the save fails on the key and nothing is written.
        QStringList before = t.cards();
        QCOMPARE(t.run({u"import"_s, u"cards.txt"_s}), 1);
        QCOMPARE(t.cards(), before);
        t.db.exec(u"DELETE FROM mp"_s);
        QCOMPARE(t.run({u"import"_s, u"cards.txt"_s}), 0);
        before.last() = u"10000003|<null>|<null>|<null>"_s;
        QCOMPARE(t.cards(), before);
    }

    // The import is read and written a part at a time, in one transaction: whatever goes
    // wrong, however late in the file, nothing is deleted and nothing written.
    void aLateFaultWritesNothing_data() {
        QTest::addColumn<QByteArray>("last"); // the file's last line, after 12,000 good cards
        QTest::addColumn<bool>("replace");
        QTest::newRow("last line unreadable") << QByteArray("1\t2\r\n") << true;
        QTest::newRow("the first card's number again") << cardLine(20000001) << true;
        QTest::newRow("a number already in the card file") << cardLine(10000001) << false;
        QTest::newRow("unterminated quote") << QByteArray("\"20099999") << true;
    }
    void aLateFaultWritesNothing() {
        QFETCH(QByteArray, last);
        QFETCH(bool, replace);
        Tool t;
        QByteArray content;
        for (int i = 0; i < 12000; ++i)
            content += cardLine(20000001 + i);
        QVERIFY(content.size() > 1 << 20); // more than one read of the file
        QFile f(u"big.txt"_s);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content + last);
        f.close();
        const QStringList before = t.cards();
        QStringList args{u"import"_s, u"big.txt"_s};
        if (replace)
            args << u"--replace"_s;
        QCOMPARE(t.run(args), 1);
        QCOMPARE(t.cards(), before);
        // The same file without its last line goes in whole.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        QCOMPARE(t.run(args), 0);
        QCOMPARE(t.cards().size(), replace ? 12000 : 12003);
    }

    // A CSV of our own layout goes in as it is read, several hundred cards at a time: a card
    // without a number gets one above every number of the file, even those still to come; a
    // number held in the card file, or by a card earlier in the file (written or not yet),
    // is given up for a new one and told; a replace gives no new card a removed card's number.
    void numbersOfACardStream_data() {
        QTest::addColumn<bool>("replace");
        QTest::addColumn<QStringList>("expected"); // code|name of the cards the test names
        QTest::newRow("appended") << false
                                  << QStringList{
                                         u"10000002|\"李\""_s,       u"30000000|早"_s,
                                         u"30000001|没有编号"_s,     u"30000002|也占10000002"_s,
                                         u"30000003|再用20000000"_s, u"30000004|同批再用"_s};
        QTest::newRow("replacing")
            << true
            << QStringList{u"10000002|也占10000002"_s, u"30000000|早"_s, u"30000001|没有编号"_s,
                           u"30000002|再用20000000"_s, u"30000003|同批再用"_s};
    }
    void numbersOfACardStream() {
        QFETCH(bool, replace);
        QFETCH(QStringList, expected);
        Tool t;
        QByteArray csv = "编号,姓名,单位名称\r\n20000000,早,甲\r\n,没有编号,乙\r\n";
        for (int i = 1; i <= 600; ++i)
            csv += QByteArray::number(20000000 + i) + ",,公司\r\n";
        csv += u"10000002,也占10000002,丙\r\n20000000,再用20000000,丁\r\n"
               u"20000700,,戊\r\n20000700,同批再用,己\r\n30000000,早,晚\r\n"_s.toUtf8();
        QFile f(u"own.csv"_s);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(csv);
        f.close();
        QStringList args{u"import"_s, u"own.csv"_s};
        if (replace)
            args << u"--replace"_s;
        int code = -1;
        QString errors;
        const QString report = t.printed(args, &code, &errors);
        QCOMPARE(code, 0);
        QVERIFY2(report.contains(u"已导入 607 张名片"_s), qPrintable(report));
        // 30000000 is the file's last card: the card without a number goes above it.
        const QStringList named = t.db.column(
            u"SELECT code || '|' || COALESCE(name, '<null>') FROM mp WHERE code = '10000002' "
            u"OR code >= '30000000' ORDER BY code"_s);
        QCOMPARE(named, expected);
        QCOMPARE(t.db.column(u"SELECT count(*) FROM mp WHERE code = '20000700'"_s),
                 QStringList{u"1"_s});
        const QString told = report + errors;
        QVERIFY2(told.contains(u"第 604 张名片（第 605 行，再用20000000）的编号 20000000 已经有名片"
                               u"用了，给了它新的编号："_s),
                 qPrintable(told));
        // Which cards came in is kept for undo-import, with the numbers they were given.
        if (!replace) {
            QCOMPARE(t.db.column(u"SELECT count(*) FROM mp_history WHERE kind = 'added' AND "
                                 u"code IN (SELECT code FROM mp)"_s),
                     QStringList{u"607"_s});
            return;
        }
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(u"姓名\r\n张三\r\n"_s.toUtf8());
        f.close();
        QCOMPARE(t.run(args), 0);
        QCOMPARE(t.db.column(u"SELECT code FROM mp"_s), QStringList{u"30000004"_s});
    }

    // Cards far into a file, past what is read ahead, come in the file's order: their new
    // numbers, the values cut, the blank and the bad rows named by their own lines.
    void aLongFileComesInOrder() {
        Tool t;
        QByteArray csv = "姓名,单位名称\r\n";
        QStringList names;
        for (int i = 1; i <= 900; ++i) {
            if (i == 300) {
                csv += ",\r\n";
            } else if (i == 500) {
                csv += "多,余,值\r\n";
            } else if (i == 700) {
                csv += "长名," + QByteArray(85, 'x') + "\r\n";
                names << u"长名"_s;
            } else {
                csv += u"人%1,公司\r\n"_s.arg(i).toUtf8();
                names << u"人%1"_s.arg(i);
            }
        }
        QFile f(u"long.csv"_s);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(csv);
        f.close();
        int code = -1;
        QString errors;
        const QString report =
            t.printed({u"import"_s, u"long.csv"_s, u"--cut"_s, u"--skip-bad"_s}, &code, &errors);
        const QString told = report + errors;
        QCOMPARE(code, 0);
        QVERIFY2(report.contains(u"已导入 898 张名片"_s), qPrintable(told));
        QCOMPARE(t.db.column(u"SELECT name FROM mp WHERE code > '10000003' ORDER BY code"_s),
                 names);
        QVERIFY2(told.contains(
                     u"第 698 张名片（第 701 行，长名）的单位名称截到 80 字节：去掉了“xxxxx”"_s),
                 qPrintable(told));
        QVERIFY2(
            told.contains(u"跳过了 1 张读不出来的名片：\n  第 501 行：3 个值，标题只有 2 个"_s),
            qPrintable(told));
        QVERIFY2(told.contains(u"1 行没有任何认得的内容，没有导入：第 301 行"_s), qPrintable(told));
    }

    // A file found bad after hundreds of its cards were written takes them all back.
    void aFileThatFailsLateLeavesNothing() {
        Tool t;
        const QString counts = u"SELECT (SELECT count(*) FROM mp) || ' ' || (SELECT count(*) FROM "
                               u"mp_more) || ' ' || (SELECT count(*) FROM mp_history) || ' ' || "
                               u"(SELECT count(*) FROM mp_action)"_s;
        QCOMPARE(t.run({u"init"_s, u"--upgrade"_s}), 0);
        const QStringList before = t.db.column(counts);
        QByteArray csv = "姓名,单位名称,备注\r\n";
        for (int i = 1; i <= 800; ++i)
            csv += u"人%1,公司,注%1\r\n"_s.arg(i).toUtf8();
        csv += "最后,\"没有结束" + QByteArray(3 << 20, 'y');
        QFile f(u"late.csv"_s);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(csv);
        f.close();
        int code = -1;
        QString errors;
        t.printed({u"import"_s, u"late.csv"_s}, &code, &errors);
        QCOMPARE(code, 1);
        QVERIFY2(errors.contains(u"引号没有结束"_s), qPrintable(errors));
        QCOMPARE(t.db.column(counts), before);
    }

    // The same through a sheet, whose rows are cut on one thread and read on others; an empty
    // row element carries no card and takes no card's place.
    void aLongSheetComesInOrder() {
        Tool t;
        QByteArray rows =
            "<row r=\"1\"><c t=\"s\"><v>0</v></c>" + sheetRow(1, {u"单位名称"_s}).sliced(10);
        QStringList names;
        for (int i = 1; i <= 900; ++i) {
            const int line = i + 1;
            if (i == 300) {
                rows += sheetRow(line, {u" "_s});
            } else if (i == 400) {
                rows += "<row r=\"" + QByteArray::number(line) + "\"/>";
            } else if (i == 500) {
                rows += sheetRow(line, {u"多"_s, u"余"_s, u"值"_s});
            } else if (i == 700) {
                rows += sheetRow(line, {u"长名"_s, QString(85, u'x')});
                names << u"长名"_s;
            } else {
                rows += sheetRow(line, {u"人%1"_s.arg(i), u"公司"_s});
                names << u"人%1"_s.arg(i);
            }
        }
        QVERIFY(writeWorkbook(u"long.xlsx"_s, rows));
        int code = -1;
        QString errors;
        const QString report =
            t.printed({u"import"_s, u"long.xlsx"_s, u"--cut"_s, u"--skip-bad"_s}, &code, &errors);
        const QString told = report + errors;
        QCOMPARE(code, 0);
        QVERIFY2(report.contains(u"已导入 897 张名片"_s), qPrintable(told));
        QCOMPARE(t.db.column(u"SELECT name FROM mp WHERE code > '10000003' ORDER BY code"_s),
                 names);
        QVERIFY2(told.contains(
                     u"第 697 张名片（第 701 行，长名）的单位名称截到 80 字节：去掉了“xxxxx”"_s),
                 qPrintable(told));
        QVERIFY2(
            told.contains(u"跳过了 1 张读不出来的名片：\n  第 501 行：3 个值，标题只有 2 个"_s),
            qPrintable(told));
        QVERIFY2(told.contains(u"1 行没有任何认得的内容，没有导入：第 301 行"_s), qPrintable(told));
    }

    // A row found bad after hundreds were read is the one named, not the sheet's cut end
    // after it, and the cards before it are taken back.
    void aSheetThatFailsLateLeavesNothing() {
        Tool t;
        QCOMPARE(t.run({u"init"_s, u"--upgrade"_s}), 0);
        const QString counts = u"SELECT (SELECT count(*) FROM mp) || ' ' || (SELECT count(*) FROM "
                               u"mp_history)"_s;
        const QStringList before = t.db.column(counts);
        QByteArray rows = sheetRow(1, {u"姓名"_s, u"备注"_s});
        for (int i = 2; i <= 801; ++i)
            rows += sheetRow(i, {u"人%1"_s.arg(i), u"注"_s});
        rows += "<row r=\"802\"><c t=\"s\"><v>9</v></c></row><row r=\"803\"><c><v>1";
        QVERIFY(writeWorkbook(u"late.xlsx"_s, rows));
        int code = -1;
        QString errors;
        t.printed({u"import"_s, u"late.xlsx"_s}, &code, &errors);
        QCOMPARE(code, 1);
        QVERIFY2(errors.contains(u"第 802 行：共享字符串 9 不存在"_s), qPrintable(errors));
        QCOMPARE(t.db.column(counts), before);
    }

    void duplicatesThenMerge() {
        Tool t;
        t.db.addCard(u"10000011"_s, {{u"name"_s, u"张三"_s},
                                     {u"yddh"_s, u"13800138000"_s},
                                     {u"zhic"_s, u"经理"_s},
                                     {u"bgdh"_s, u"0731-88886666"_s}});
        t.db.addCard(u"10000012"_s, {{u"name"_s, u"张 三"_s},
                                     {u"yddh"_s, u"+86 138 0013 8000"_s},
                                     {u"zhic"_s, u"总经理"_s},
                                     {u"bgcz"_s, u"0731-1234567"_s}});
        // The same switchboard, another person: no group.
        t.db.addCard(u"10000013"_s, {{u"name"_s, u"李四"_s}, {u"bgdh"_s, u"0731-88886666"_s}});
        int code = -1;
        const QJsonObject found =
            QJsonDocument::fromJson(t.printed({u"duplicates"_s, u"--json"_s}, &code).toUtf8())
                .object();
        QCOMPARE(code, 0);
        const QJsonArray groups = found[u"groups"].toArray();
        QCOMPARE(groups.size(), 1);
        const QJsonObject group = groups[0].toObject();
        QCOMPARE(group[u"cards"].toVariant().toStringList(),
                 (QStringList{u"10000011"_s, u"10000012"_s}));
        QCOMPARE(group[u"reasons"].toArray()[0].toObject()[u"reason"].toString(), u"mobile"_s);
        QVERIFY(group[u"differences"].toObject().contains(u"zhic"));
        QVERIFY(t.printed({u"duplicates"_s}, &code).contains(u"手机号相同（13800138000）"_s));

        const QStringList before = t.cards();
        QCOMPARE(t.run({u"merge"_s, u"10000011"_s, u"10000099"_s}), 1);
        QCOMPARE(t.run({u"merge"_s, u"10000011"_s, u"10000011"_s}), 1);
        QCOMPARE(t.run({u"merge"_s, u"10000011"_s}), 2);
        QCOMPARE(t.cards(), before);

        const QString report = t.printed({u"merge"_s, u"10000011"_s, u"10000012"_s}, &code);
        QCOMPARE(code, 0);
        QVERIFY2(report.contains(u"职务：保留“经理”，舍去 10000012 的“总经理”"_s),
                 qPrintable(report));
        QCOMPARE(t.db.column(u"SELECT code || '|' || zhic || '|' || bgcz FROM mp WHERE code "
                             u"IN ('10000011', '10000012')"_s),
                 QStringList{u"10000011|经理|0731-1234567"_s});
    }

    // The history's note of a merge names every card, more than its column holds: cut to fit,
    // the merge goes through and each merged card can be brought back.
    void aMergeOfTenCards() {
        Tool t;
        QStringList codes;
        for (int i = 0; i < 10; ++i) {
            codes << QString::number(10000020 + i);
            QVERIFY(t.db.addCard(codes.last(), {{u"name"_s, u"张三"_s}}));
        }
        QString errors;
        int code = -1;
        t.printed(QStringList{u"merge"_s} + codes, &code, &errors);
        QVERIFY2(code == 0, qPrintable(errors));
        QCOMPARE(t.db.column(u"SELECT code FROM mp WHERE code >= '10000020'"_s),
                 QStringList{codes[0]});
        const QStringList notes =
            t.db.column(u"SELECT note FROM mp_action WHERE kind = 'merged'"_s);
        QCOMPARE(notes.size(), 1);
        QVERIFY2(notes[0].size() <= 80 && notes[0].startsWith(u"merge 10000020 10000021"),
                 qPrintable(notes[0]));
        for (const QString& other : codes.mid(1))
            QCOMPARE(t.run({u"restore"_s, other}), 0);
        QCOMPARE(t.db.column(u"SELECT code FROM mp WHERE code >= '10000020' ORDER BY code"_s),
                 codes);
    }

    void importNamesCardsAlreadyThere() {
        Tool t;
        t.db.addCard(u"10000011"_s, {{u"name"_s, u"张三"_s}, {u"yddh"_s, u"13800138000"_s}});
        QFile f(u"new.txt"_s);
        QVERIFY(f.open(QIODevice::WriteOnly));
        const QByteArray empty(16, '\t');
        f.write("20000001\t\t\xd5\xc5\xc8\xfd\t\t\t\t\t13800138000" + empty + "\r\n");
        f.close();
        int code = -1;
        const QString report = t.printed({u"import"_s, u"new.txt"_s}, &code);
        QCOMPARE(code, 0);
        QVERIFY2(
            report.contains(u"第 1 张（张三）：与已有名片 10000011 手机号相同（13800138000）"_s),
            qPrintable(report));
    }

    // The manual's own example: the desktop's settings named from another folder that has a
    // card file of its own. The card file beside the settings is the one changed, and named.
    void aRelativeCardFileIsTheOneBesideTheSettings() {
        if (testsupport::TestDatabase::onPostgres())
            QSKIP("a database on a server lies in no folder");
        Tool t;
        QVERIFY(QDir().mkpath(u"desk"_s) && QDir().mkpath(u"elsewhere"_s));
        for (const QString& folder : {u"desk"_s, u"elsewhere"_s}) {
            QFile ini(folder + u"/pb.ini"_s);
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write("[database]\ndbms=SQLite\ndatabase=cards.db\n");
        }
        int code = -1;
        t.printed({u"--settings"_s, u"desk/pb.ini"_s, u"init"_s}, &code);
        QCOMPARE(code, 0);
        QVERIFY(QFile::exists(u"desk/cards.db"_s));
        QVERIFY(QDir::setCurrent(u"elsewhere"_s));
        t.printed({u"init"_s, u"--samples"_s}, &code);
        QCOMPARE(code, 0);
        QFile card(u"one.txt"_s);
        QVERIFY(card.open(QIODevice::WriteOnly));
        card.write(cardLine(20000001));
        card.close();
        QString report;
        t.printed({u"--settings"_s, u"../desk/pb.ini"_s, u"import"_s, u"one.txt"_s}, &code,
                  &report);
        QCOMPARE(code, 0);
        const QString desk = QDir(t.db.dir()).filePath(u"desk/cards.db"_s);
        QVERIFY2(report.contains(u"名片库："_s + desk), qPrintable(report));
        auto codes = [](const QString& file) {
            engine::Transaction tx;
            tx.parameters.dbms = u"SQLite"_s;
            tx.parameters.database = file;
            tx.connect();
            QSqlQuery q(tx.database());
            q.exec(u"SELECT code FROM mp ORDER BY code"_s);
            QStringList out;
            while (q.next())
                out << q.value(0).toString();
            return out;
        };
        QCOMPARE(codes(desk), QStringList{u"20000001"_s});
        QVERIFY(!codes(u"cards.db"_s).contains(u"20000001"_s));
    }

    // No settings named and none in the working folder: the desktop's own, when it has them.
    void withoutSettingsTheDesktopsCardFile_data() {
        QTest::addColumn<bool>("settingsHere");
        QTest::newRow("none here: the desktop's") << false;
        QTest::newRow("the working folder's come first") << true;
    }
    void withoutSettingsTheDesktopsCardFile() {
        QFETCH(bool, settingsHere);
        Tool t;
        const QByteArray oldXdg = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QDir(t.db.dir()).filePath(u"data"_s).toUtf8());
        QVERIFY(QDir().mkpath(u"data/fenghelu"_s) && QDir().mkpath(u"work"_s));
        QVERIFY(QFile::rename(u"pb.ini"_s, u"data/fenghelu/pb.ini"_s));
        QFile card(u"work/one.txt"_s);
        QVERIFY(card.open(QIODevice::WriteOnly));
        card.write(cardLine(20000001));
        card.close();
        QVERIFY(QDir::setCurrent(u"work"_s));
        if (settingsHere) {
            QFile ini(u"pb.ini"_s);
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write("[database]\ndbms=SQLite\ndatabase=here.db\n");
        }
        int code = -1;
        QString report;
        t.printed({u"import"_s, u"one.txt"_s}, &code, &report);
        qputenv("XDG_DATA_HOME", oldXdg);
        // The working folder's settings name a card file that is not there: refused, untouched.
        QCOMPARE(code, settingsHere ? 1 : 0);
        QCOMPARE(t.cards().size(), settingsHere ? 3 : 4);
        if (!settingsHere)
            QVERIFY2(report.contains(u"名片库："_s + context::cardFileName(t.db.parameters())),
                     qPrintable(report));
    }

    // A wrong command line names its mistake in one line, then shows that command's usage
    // alone, and nothing runs.
    void usageMistakes_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("mistake"); // in the first line
        QTest::addColumn<QString>("usage");   // the usage shown: the command's own line
        QTest::newRow("import without a file")
            << QStringList{u"import"_s, u"--replace"_s} << u"缺少要导入的文件"_s
            << u"import 文件 [--replace] [--cut]"_s;
        QTest::newRow("an option import does not have")
            << QStringList{u"import"_s, u"a.txt"_s, u"--replase"_s} << u"--replase"_s
            << u"import 文件"_s;
        QTest::newRow("export without a file")
            << QStringList{u"export"_s} << u"缺少要导出的文件"_s << u"export 文件"_s;
        QTest::newRow("a vCard version we do not write")
            << QStringList{u"export"_s, u"cards.vcf"_s, u"--vcard"_s, u"5.0"_s} << u"vCard 5.0"_s
            << u"export 文件 [--vcard"_s;
        QTest::newRow("a version that is no number")
            << QStringList{u"restore"_s, u"10000001"_s, u"--version"_s, u"x"_s} << u"“x”"_s
            << u"restore 编号 [--version N]"_s;
        QTest::newRow("purge without a number")
            << QStringList{u"purge"_s} << u"--older-than"_s << u"purge --older-than"_s;
        QTest::newRow("merge of one card")
            << QStringList{u"merge"_s, u"10000001"_s} << u"至少两个编号"_s << u"merge 保留编号"_s;
        QTest::newRow("an unknown command")
            << QStringList{u"frobnicate"_s} << u"frobnicate"_s << u"--help 列出全部用法"_s;
        QTest::newRow("the tool's version with more after it")
            << QStringList{u"--version"_s, u"x"_s} << u"--version"_s << u"--help 列出全部用法"_s;
    }
    // The help text a new card file gets names every command and every option of the tool,
    // as the tool's own usage lists them.
    void theHelpTextTellsEveryCommandAndOption() {
        Tool t;
        int code = -1;
        const QString usage = t.printed({u"--help"_s}, &code);
        QCOMPARE(code, 0);
        QFile file(QStringLiteral(FHL_SOURCE_DIR "/docs/readme.txt"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString help = QString::fromUtf8(file.readAll());
        QStringList missing;
        static const QRegularExpression command(u"^  ([a-z-]+)( |$)"_s,
                                                QRegularExpression::MultilineOption);
        for (auto it = command.globalMatch(usage); it.hasNext();) {
            const QString name = it.next().captured(1);
            // A word of its own: "restore" inside "restore-backup" does not count.
            const QRegularExpression word(u"(?<![a-z-])"_s + name + u"(?![a-z-])"_s);
            if (!help.contains(word))
                missing << name;
        }
        static const QRegularExpression option(u"--[a-z][a-z-]+"_s);
        for (auto it = option.globalMatch(usage); it.hasNext();) {
            const QString name = it.next().captured(0);
            if (!help.contains(name))
                missing << name;
        }
        QVERIFY(usage.contains(u"--prefer"_s)); // the options were found at all
        missing.removeDuplicates();
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u", ")));
    }

    void usageMistakes() {
        QFETCH(QStringList, args);
        QFETCH(QString, mistake);
        QFETCH(QString, usage);
        Tool t;
        const QStringList before = t.cards();
        int code = -1;
        QString errors;
        const QString printed = t.printed(args, &code, &errors);
        QCOMPARE(code, 2);
        QVERIFY(printed.isEmpty());
        const QStringList lines = errors.split(u'\n', Qt::SkipEmptyParts);
        QVERIFY2(lines.size() >= 2 && lines[0].contains(mistake), qPrintable(errors));
        QVERIFY2(lines.mid(1).join(u'\n').contains(usage), qPrintable(errors));
        // Only that command's usage, not the tool's whole list.
        QVERIFY2(lines.size() <= 6, qPrintable(errors));
        QCOMPARE(t.cards(), before);
    }

    // A file the tool cannot take is told as what it is, before the card file is opened,
    // and nothing changes.
    void filesTheToolCannotTake_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("told"); // on standard error
        const QStringList import{u"import"_s};
        const QStringList exportTo{u"export"_s};
        QTest::newRow("import of a SQLite card file")
            << import + QStringList{u"other.db"_s}
            << u"other.db 是一个名片库（SQLite 数据库），不能导入；能导入的是 .dbf、.txt、.vcf、"
               u".csv 或 .xlsx 文件。\n要用它替换现在的名片库：fenghelu-cli restore-backup "
               u"other.db"_s;
        QTest::newRow("import of the card file in use")
            << QStringList{u"--settings"_s, u"in-use.ini"_s, u"import"_s, u"other.db"_s}
            << u"other.db 就是设置文件 in-use.ini 指定的名片库"_s;
        QTest::newRow("import of a kind the tool does not read")
            << import + QStringList{u"cards.json"_s}
            << u"不能导入 cards.json：不认识这种文件；能导入的是 .dbf、.txt、.vcf、.csv 或 .xlsx "
               u"文件。"_s;
        QTest::newRow("import of an old Excel file")
            << import + QStringList{u"cards.xls"_s} << u".xls 文件请先另存为 .xlsx"_s;
        QTest::newRow("import of a folder")
            << import + QStringList{u"folder"_s} << u"folder 是一个文件夹，不是文件"_s;
        QTest::newRow("import of a folder written with a slash")
            << import + QStringList{u"folder.csv/"_s} << u"folder.csv/ 是一个文件夹"_s;
        QTest::newRow("import of a CSV file that is not there")
            << import + QStringList{u"nosuch.csv"_s} << u"找不到要导入的文件 nosuch.csv"_s;
        QTest::newRow("import for a script of a card file")
            << import + QStringList{u"other.db"_s, u"--json"_s} << u"是一个名片库"_s;
        QTest::newRow("export to a folder written with a slash")
            << exportTo + QStringList{u"folder/"_s}
            << u"folder/ 是一个文件夹，不是文件；请给出要导出的文件，例如 folder/名片.xlsx"_s;
        QTest::newRow("export to a folder that is there")
            << exportTo + QStringList{u"folder"_s} << u"folder 是一个文件夹"_s;
        QTest::newRow("export to a folder not yet there")
            << exportTo + QStringList{u"new/"_s} << u"new/ 是一个文件夹"_s;
        QTest::newRow("a QR code into a folder not there")
            << QStringList{u"qr"_s, u"10000001"_s, u"-o"_s, u"new/card.png"_s}
            << u"不能创建文件 new/card.png：文件夹 "_s;
        QTest::newRow("a backup into a folder")
            << QStringList{u"backup"_s, u"folder"_s}
            << u"folder 是一个文件夹；请给出备份文件的名字，例如 folder/"_s;
        QTest::newRow("settings that are a folder")
            << QStringList{u"--settings"_s, u"folder"_s, u"show"_s, u"10000001"_s}
            << u"folder 是一个文件夹，不是文件"_s;
        QTest::newRow("a new card file in a folder not there")
            << QStringList{u"--settings"_s, u"new.ini"_s, u"init"_s} << u"new/cards.db：文件夹 "_s;
        QTest::newRow("export of vCards to a folder")
            << exportTo + QStringList{u"folder.csv/x.vcf/"_s} << u"x.vcf/ 是一个文件夹"_s;
    }
    void filesTheToolCannotTake() {
        QFETCH(QStringList, args);
        QFETCH(QString, told);
        Tool t;
        QVERIFY(QDir().mkdir(u"folder"_s) && QDir().mkdir(u"folder.csv"_s));
        for (const auto& [name, content] :
             {std::pair{u"other.db"_s, QByteArray("SQLite format 3\0\x10\0", 18)},
              std::pair{u"cards.json"_s, QByteArray("[]")},
              std::pair{u"cards.xls"_s, QByteArray("\xd0\xcf\x11\xe0")},
              std::pair{u"in-use.ini"_s,
                        QByteArray("[database]\ndbms=SQLite\ndatabase=other.db\n")},
              std::pair{u"new.ini"_s,
                        QByteArray("[database]\ndbms=SQLite\ndatabase=new/cards.db\n")}}) {
            QFile f(name);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(content) == content.size());
        }
        const QStringList before = t.cards();
        int code = -1;
        QString errors;
        const QString printed = t.printed(args, &code, &errors);
        QCOMPARE(code, 1);
        QVERIFY2(errors.contains(told), qPrintable(errors));
        // Not the classic window's words, which name only text files.
        QVERIFY2(!errors.contains(u"非TXT"_s), qPrintable(errors));
        if (args.contains(u"--json"_s))
            QVERIFY2(
                QJsonDocument::fromJson(printed.toUtf8())[u"error"_s].toString().contains(told),
                qPrintable(printed));
        else
            QVERIFY2(printed.isEmpty(), qPrintable(printed));
        QCOMPARE(t.cards(), before);
        QVERIFY(QDir(u"folder"_s).isEmpty());
    }

    void refusals_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("fileContent"); // written to bad.txt first
        QTest::addColumn<int>("exitCode");
        QTest::newRow("export without a known extension")
            << QStringList{u"export"_s, u"cards.json"_s} << QByteArray() << 1;
        QTest::newRow("a vCard version for another kind of file")
            << QStringList{u"export"_s, u"cards.json"_s, u"--vcard"_s, u"3.0"_s} << QByteArray()
            << 2;
        QTest::newRow("a vCard version we do not write")
            << QStringList{u"export"_s, u"cards.vcf"_s, u"--vcard"_s, u"5"_s} << QByteArray() << 2;
        QTest::newRow("import of a file that is not there")
            << QStringList{u"import"_s, u"nosuch.txt"_s} << QByteArray() << 1;
        QTest::newRow("import of a line with too few values")
            << QStringList{u"import"_s, u"bad.txt"_s, u"--replace"_s} << QByteArray("1\t2\r\n")
            << 1;
        // One more card than an import takes, each with a number of its own so that only the
        // limit can refuse them: refused before anything is deleted.
        QByteArray tooMany;
        tooMany.reserve(33 * 1000001);
        for (int i = 0; i < 1000001; ++i)
            tooMany += QByteArray::number(10000000 + i) + QByteArray(23, '\t') + '\n';
        QTest::newRow("import of too many cards")
            << QStringList{u"import"_s, u"bad.txt"_s, u"--replace"_s} << tooMany << 1;
        QTest::newRow("import of another kind of file")
            << QStringList{u"import"_s, u"cards.json"_s} << QByteArray() << 1;
        QTest::newRow("import of a broken vCard")
            << QStringList{u"import"_s, u"bad.vcf"_s} << QByteArray("BEGIN:VCARD\r\nFN:A\r\n") << 1;
        QTest::newRow("unknown command") << QStringList{u"frobnicate"_s} << QByteArray() << 2;
        QTest::newRow("import without a file") << QStringList{u"import"_s} << QByteArray() << 2;
    }
    void refusals() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, fileContent);
        QFETCH(int, exitCode);
        // The limit is the file's, counted alike on either database; a million inserts on
        // the server would only cost time.
        if (fileContent.size() > 1000000 && testsupport::TestDatabase::onPostgres())
            QSKIP("counted the same on SQLite");
        Tool t;
        if (!fileContent.isEmpty()) {
            QFile f(args.filter(u"bad."_s).first());
            f.open(QIODevice::WriteOnly);
            f.write(fileContent);
        }
        const QStringList before = t.cards();
        QCOMPARE(t.run(args), exitCode);
        QCOMPARE(t.cards(), before);
        QVERIFY(!QFile::exists(u"cards.json"_s));
        QVERIFY(!QFile::exists(u"cards.vcf"_s));
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
