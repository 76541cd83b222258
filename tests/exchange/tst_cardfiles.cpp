/*
 * Checks how cards from files are made ready for the card table: missing numbers, initials and
 * surname strokes are filled in, values too long are refused or cut, and rows without content are
 * left out. Some cases hand records straight to completeCards, while others write a file beside
 * the database and read it, which covers the parsing too. The expected values rest on the pinyin
 * and the two stored cards of the fixture. A result's code is the number of cards, or an error
 * value when the input is refused.
 */
#include "TestDatabase.h"
#include "data/CardColumns.h"
#include "exchange/CardFiles.h"

#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;
namespace f = engine::formats;

namespace {

// The name must be that of an existing column, because card and value use the result directly as
// an index into the record.
int col(const char16_t* name) {
    return data::cardColumnIndex(name);
}

// Starts from a record as wide as the card table with all fields null. A column not listed stays
// null, which is not the same as one set to empty text.
engine::Record card(const QList<QPair<const char16_t*, QString>>& values) {
    engine::Record r(data::kCardColumnCount);
    for (const auto& [name, value] : values)
        r[col(name)] = value;
    return r;
}

// Null is shown as ∅, so a comparison tells it apart from an empty string.
QString value(const engine::Record& r, const char16_t* name) {
    return r[col(name)].value_or(u"∅"_s);
}

// A card file with the pinyin of a few characters, one surname and two stored cards.
struct CardFile {
    testsupport::TestDatabase db;
    CardFile() {
        // 曾 reads ceng in the character table and zeng in the surname table, so an initial of c or
        // z shows which of the two was used.
        db.exec(u"INSERT INTO pyb (xh, hn, py) VALUES ('1', '张', 'zhang');"
                u"INSERT INTO pyb (xh, hn, py) VALUES ('2', '三', 'san');"
                u"INSERT INTO pyb (xh, hn, py) VALUES ('3', '丰', 'feng');"
                u"INSERT INTO pyb (xh, hn, py) VALUES ('4', '禾', 'he');"
                u"INSERT INTO pyb (xh, hn, py) VALUES ('5', '曾', 'ceng');"
                u"CREATE TABLE xsb (xs VARCHAR(4) NOT NULL PRIMARY KEY, py VARCHAR(20));"
                u"INSERT INTO xsb (xs, py) VALUES ('曾', 'zeng')"_s);
        // The higher number is stored first, so the last card added is not the one with the
        // highest number.
        db.addCard(u"10000005"_s);
        db.addCard(u"10000002"_s);
    }
    // The list {3, 9} gives the lines in the file of the first and second card. Messages quote
    // them, so the second card is told as 第 9 行.
    f::ReadResult complete(const QList<engine::Record>& cards, bool cut = false,
                           const QStringList& pending = {}) {
        exchange::CardReadOptions options;
        options.cut = cut;
        options.pendingCodes = pending;
        return exchange::completeCards(cards, {3, 9}, db.tx(), options);
    }
};

} // namespace

class TestCardFiles : public QObject {
    Q_OBJECT
private slots:
    void newCardsGetNumbersAboveEveryOneInUse() {
        FHL_REQUIRE_DATABASE();
        CardFile file;
        // In use are 10000002 and 10000005 in the table, 10000006 as pending and 10000007 in the
        // batch itself. New numbers therefore start at 10000008, even for the first card, which
        // stands before the one that brings 10000007.
        const f::ReadResult r = file.complete(
            {card({}), card({{u"code", u"10000007"_s}}), card({})}, false, {u"10000006"_s});
        QCOMPARE(r.code, 3);
        QCOMPARE(value(r.rows[0], u"code"), u"10000008"_s);
        QCOMPARE(value(r.rows[1], u"code"), u"10000007"_s);
        QCOMPARE(value(r.rows[2], u"code"), u"10000009"_s);
    }

    void initialsAsTheEditorMakesThemUnlessTheFileHasThem() {
        FHL_REQUIRE_DATABASE();
        CardFile file;
        // 曾 as a surname is zeng: the person's initials take the surname table's reading.
        const f::ReadResult r = file.complete(
            {card({{u"dwmc", u"丰禾 Soft"_s}, {u"name", u"曾三丰"_s}}),
             card({{u"name", u"张三"_s}, {u"xmpy", u"ZS"_s}}), card({{u"dwmc", u"曾禾"_s}})});
        QCOMPARE(r.code, 3);
        // 丰 and 禾 give f and h, the blank is dropped, and the Latin word is kept whole with its
        // capital.
        QCOMPARE(value(r.rows[0], u"dwpy"), u"fhSoft"_s);
        QCOMPARE(value(r.rows[0], u"xmpy"), u"zsf"_s);
        QCOMPARE(value(r.rows[1], u"xmpy"), u"ZS"_s);
        QCOMPARE(value(r.rows[1], u"dwpy"), u"∅"_s);
        // In a company name 曾 is an ordinary character and not a surname, so it reads ceng and
        // gives c.
        QCOMPARE(value(r.rows[2], u"dwpy"), u"ch"_s);
    }

    // A card without its surname's strokes gets them from the first character of its name,
    // so that the S search finds it; strokes the file has stay.
    void surnameStrokesUnlessTheFileHasThem() {
        FHL_REQUIRE_DATABASE();
        CardFile file;
        const f::ReadResult r = file.complete(
            {card({{u"name", u"欧阳娜娜"_s}}), card({{u"name", u"曾三丰"_s}, {u"xsbh", u"9"_s}}),
             card({{u"name", u"John Smith"_s}}), card({{u"dwmc", u"丰禾"_s}})});
        QCOMPARE(r.code, 4);
        // The first character alone counts, even where the surname has two: 欧 has 8 strokes, and 阳
        // adds nothing.
        QCOMPARE(value(r.rows[0], u"xsbh"), u"8"_s);
        QCOMPARE(value(r.rows[1], u"xsbh"), u"9"_s);
        // A Latin name has no strokes to count, and a card with only a company has no name; both
        // stay null and do not become 0.
        QCOMPARE(value(r.rows[2], u"xsbh"), u"∅"_s);
        QCOMPARE(value(r.rows[3], u"xsbh"), u"∅"_s);
    }

    void tooLongValues_data() {
        QTest::addColumn<bool>("cut");
        QTest::newRow("refused, card and field named") << false;
        QTest::newRow("cut and told") << true;
    }
    void tooLongValues() {
        QFETCH(bool, cut);
        FHL_REQUIRE_DATABASE();
        CardFile file;
        // A Chinese character counts as two bytes here: the first ten fill the 20 bytes exactly,
        // and 助理 brings the total to 24.
        const QString title = u"华东区销售部高级经理"_s + u"助理"_s; // 24 bytes, 20 fit
        const f::ReadResult r = file.complete(
            {card({{u"name", u"张三"_s}}), card({{u"name", u"李四"_s}, {u"zhic", title}})}, cut);
        if (!cut) {
            QCOMPARE(r.code, int(f::kInvalidInput));
            // One value too long refuses the whole batch, so even the first card, which fits, is
            // not returned.
            QVERIFY(r.rows.isEmpty());
            QCOMPARE(r.detail, u"第 2 张名片（第 9 行，李四）的职务：24 字节，最多 20 字节"_s);
            return;
        }
        QCOMPARE(r.code, 2);
        // The ten characters that fit remain, and the note quotes the two that were taken off.
        QCOMPARE(value(r.rows[1], u"zhic"), u"华东区销售部高级经理"_s);
        QCOMPARE(r.notes,
                 QStringList{u"第 2 张名片（第 9 行，李四）的职务截到 20 字节：去掉了“助理”"_s});
    }

    // People's CSV files: rows that give a card nothing are counted and named, never cards;
    // a file of nothing but such rows is refused with the columns it knew and did not know.
    void csvRowsOfNothingAreNoCards() {
        FHL_REQUIRE_DATABASE();
        CardFile file;
        const QString path = file.db.dir() + u"/tb.csv"_s;
        // Truncating lets the same path serve each step. The file is closed when out goes out of
        // scope, so its content is on disk before it is read.
        auto write = [&](const QString& text) {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(text.toUtf8());
        };
        write(
            u"名字,姓氏,职务,自定义 1,星座\r\n三,张,经理,,\r\n,,,,\r\n,,,,双鱼座\r\n丰,曾,,,\r\n"_s);
        exchange::CardFileCards r = exchange::readCardFileCards(path, file.db.tx());
        QCOMPARE(r.read.code, 2);
        // The surname goes in front although its column comes second: 三 under 名字 and 张 under 姓氏
        // make 张三.
        QCOMPARE(value(r.read.rows[0], u"name"), u"张三"_s);
        QCOMPARE(value(r.read.rows[1], u"name"), u"曾丰"_s);
        QCOMPARE(r.blank, (QStringList{u"第 3 行"_s, u"第 4 行"_s}));
        QVERIFY(r.read.notes.contains(u"没有导入的列：星座"_s));
        QVERIFY(r.read.notes.contains(u"2 行没有任何认得的内容，没有导入：第 3 行、第 4 行"_s));

        write(u"名字,姓氏,职务,星座\r\n,,,双鱼座\r\n,,,\r\n"_s);
        r = exchange::readCardFileCards(path, file.db.tx());
        QCOMPARE(r.read.code, int(f::kInvalidInput));
        QCOMPARE(r.read.detail,
                 u"文件里没有一张名片有内容。认得的列：名字、姓氏、职务；没有认得的列：星座"_s);
        // Rows that are no card but bad ones refuse the file, each named, as the reader
        // names a vCard's.
        write(u"姓名,手机\r\n张三,1,2\r\n李四,3,4\r\n"_s);
        r = exchange::readCardFileCards(path, file.db.tx());
        QCOMPARE(r.read.code, int(f::kInvalidInput));
        QCOMPARE(r.read.detail,
                 u"第 2 行：3 个值，标题只有 2 个\n第 3 行：3 个值，标题只有 2 个"_s);
        // Here the row does hold values, but no heading is a known column, so the file is refused
        // as well.
        write(u"Foo;Bar\r\n1;2\r\n"_s);
        QCOMPARE(exchange::readCardFileCards(path, file.db.tx()).read.code, int(f::kInvalidInput));
    }

    // A number the file brings that another card has is not kept: the card gets a new one.
    // A value too long for its column goes in cut and stays whole in the further data.
    void takenNumbersAndLongValuesFromAFile() {
        FHL_REQUIRE_DATABASE();
        CardFile file;
        const QString path = file.db.dir() + u"/ours.csv"_s;
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // The first number belongs to a stored card, the second is free, and the third repeats the
        // second, so the first and third cards need new ones.
        out.write(u"编号,姓名,职务\r\n10000005,甲,\r\n10000007,乙,华东区销售部高级经理助理\r\n"
                  u"10000007,丙,\r\n"_s.toUtf8());
        out.close();
        const exchange::CardFileCards r = exchange::readCardFileCards(path, file.db.tx());
        QCOMPARE(r.read.code, 3);
        // The new number is above 10000007, which comes only later in the file, so the numbers of
        // the whole file are taken into account before one is given out.
        QCOMPARE(value(r.read.rows[0], u"code"), u"10000008"_s);
        QCOMPARE(value(r.read.rows[1], u"code"), u"10000007"_s);
        QCOMPARE(value(r.read.rows[2], u"code"), u"10000009"_s);
        QCOMPARE(value(r.read.rows[1], u"zhic"), u"华东区销售部高级经理"_s);
        // The row holds the ten characters that fit, while whole keeps all twelve under the
        // column's name.
        QCOMPARE(r.extras[1].whole.value(u"zhic"_s), u"华东区销售部高级经理助理"_s);
        QVERIFY(r.extras[0].isEmpty());
        const QStringList renumbered = r.read.notes.filter(u"已经有名片用了"_s);
        QCOMPARE(
            renumbered,
            (QStringList{
                u"第 1 张名片（第 2 行，甲）的编号 10000005 已经有名片用了，给了它新的编号：10000008"_s,
                u"第 3 张名片（第 4 行，丙）的编号 10000007 已经有名片用了，给了它新的编号：10000009"_s}));
        // When the stored cards are replaced, their numbers are free.
        exchange::CardReadOptions replacing;
        replacing.replacing = true;
        QCOMPARE(
            value(exchange::readCardFileCards(path, file.db.tx(), replacing).read.rows[0], u"code"),
            u"10000005"_s);
    }

    // The name alone decides, and no file has to exist. The ending counts from the last dot in
    // either case of letters, so a.b.csv is CSV, while vcf without a dot has no kind.
    void fileKinds_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kind");
        QTest::newRow("vCard") << u"a.VCF"_s << int(exchange::CardFileKind::Vcard);
        QTest::newRow("CSV") << u"a.b.csv"_s << int(exchange::CardFileKind::Csv);
        QTest::newRow("xlsx is not xls") << u"a.xlsx"_s << int(exchange::CardFileKind::Xlsx);
        QTest::newRow("xls") << u"a.xls"_s << int(exchange::CardFileKind::Excel);
        QTest::newRow("dBase in capitals") << u"A.DBF"_s << int(exchange::CardFileKind::Dbase);
        QTest::newRow("no ending") << u"vcf"_s << int(exchange::CardFileKind::None);
    }
    void fileKinds() {
        QFETCH(QString, name);
        QFETCH(int, kind);
        QCOMPARE(int(exchange::cardFileKind(name)), kind);
    }

    void textFilesAreReadAsTheImportButtonReadsThem() {
        FHL_REQUIRE_DATABASE();
        CardFile file;
        // No number, no initials: the text import adds nothing.
        const QString path = file.db.dir() + u"/cards.txt"_s;
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // One line of 24 fields parted by 23 tabs, with text only in the second, after a UTF-8
        // byte order mark.
        out.write(
            QString(u"\t丰禾" + QString(22, u'\t') + u"\r\n").toUtf8().prepend("\xEF\xBB\xBF"));
        out.close();
        const f::ReadResult r = exchange::readCardFile(path, file.db.tx());
        QCOMPARE(r.code, 1);
        QCOMPARE(value(r.rows[0], u"code"), u"∅"_s);
        QCOMPARE(value(r.rows[0], u"dwpy"), u"∅"_s);
        // No cards.xls was written, yet the answer is kNotText: this reader is for text files
        // only.
        QCOMPARE(exchange::readCardFile(file.db.dir() + u"/cards.xls"_s, file.db.tx()).code,
                 int(f::kNotText));
    }
};

QTEST_GUILESS_MAIN(TestCardFiles)
#include "tst_cardfiles.moc"
