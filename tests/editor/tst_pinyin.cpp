/*
 * Checks the plain character rule of gf_cm_spell and the filling of a card's initials by
 * deriveInitials. initTestCase copies the shipped pinyin file into a test database and reads it
 * back through indexOf, which leaves the index in m_shipped for spell(). The other tests build
 * small indexes of their own, either from a fresh database or by hand, so a single row or cell
 * decides the result.
 */
#include "TestDatabase.h"

#include "data/Initials.h"
#include "data/Pinyin.h"
#include "editor/EditView.h"
#include "engine/DataStore.h"

#include <QFile>
#include <QSqlQuery>
#include <QTest>

using namespace Qt::StringLiterals;

using data::gf_cm_spell;

class TestPinyin : public QObject {
    Q_OBJECT

private:
    // The pinyin table the program ships, read through dw_pyb as the editor reads it.
    data::PinyinIndex m_shipped;

    // Both the definition and the transaction have to be set before retrieve(). A failed read
    // returns an empty index, which looks the same as an empty table; initTestCase notices it by
    // the size.
    static data::PinyinIndex indexOf(testsupport::TestDatabase& db) {
        engine::DataStore rows;
        rows.setDefinition(&data::pinyinDefinition());
        rows.setTransaction(&db.tx());
        if (rows.retrieve() < 0)
            return {};
        return data::buildPinyinIndex(rows);
    }

private slots:
    void initTestCase() {
        testsupport::TestDatabase db;
        QVERIFY(db.ok());
        QFile file(QStringLiteral(FHL_SOURCE_DIR "/db/pyb.tsv"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QSqlDatabase sql = db.tx().database();
        // One transaction around the 6763 inserts spares a commit for each row.
        QVERIFY(sql.transaction());
        QSqlQuery insert(sql);
        QVERIFY(insert.prepare(QStringLiteral("INSERT INTO pyb (xh, hn, py) VALUES (?, ?, ?)")));
        int rows = 0;
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QStringList parts = QString::fromUtf8(line).split(u'\t');
            if (parts.size() != 3)
                continue;
            // Binds by position, so the three fields of a line must stand in the order of the
            // column list: xh, hn, py.
            for (const QString& part : parts)
                insert.addBindValue(part);
            QVERIFY(insert.exec());
            ++rows;
        }
        QVERIFY(sql.commit());
        QCOMPARE(rows, 6763);
        m_shipped = indexOf(db);
        // An equal count also shows that no character occurs twice and no reading is blank, since
        // the index would merge or skip such rows.
        QCOMPARE(m_shipped.size(), 6763);
    }

    void spell_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<QString>("initials");

        const QString twentyHanzi = QStringLiteral("张王李赵刘陈杨黄周吴徐孙胡朱高林何郭马罗");
        const QString fortyHanzi = twentyHanzi + twentyHanzi;
        QTest::newRow("all hanzi") << QStringLiteral("张三") << 20 << QStringLiteral("zs");
        QTest::newRow("company") << QStringLiteral("中华五金") << 40 << QStringLiteral("zhwj");
        QTest::newRow("digit and letter first")
            << QStringLiteral("3M中国") << 40 << QStringLiteral("3Mzg");
        QTest::newRow("ascii word") << QStringLiteral("IBM中国") << 40 << QStringLiteral("IBMzg");
        QTest::newRow("blank between") << QStringLiteral("李 明") << 20 << QStringLiteral("lm");
        QTest::newRow("signs give nothing")
            << QStringLiteral("A-B, c.d(1)") << 20 << QStringLiteral("ABcd1");
        // This rule knows pyb and nothing else, so 喆 gives a question mark here, while
        // personInitials finds a generated reading for it and gives zz.
        QTest::newRow("hanzi outside the table")
            << QStringLiteral("张喆") << 20 << QStringLiteral("z?");
        QTest::newRow("double-byte sign") << QStringLiteral("王·明") << 20 << QStringLiteral("w?m");
        QTest::newRow("full-width letters") << QStringLiteral("ＡＢ") << 20 << QStringLiteral("??");
        QTest::newRow("beyond GBK") << QStringLiteral("王\U00020000") << 20 << QStringLiteral("w?");
        QTest::newRow("empty") << QString() << 20 << QString();
        QTest::newRow("40-byte name fills xmpy")
            << twentyHanzi << 20 << QStringLiteral("zwlzlcyhzwxshzglhgml");
        QTest::newRow("longer name cut")
            << (twentyHanzi + u"王") << 20 << QStringLiteral("zwlzlcyhzwxshzglhgml");
        QTest::newRow("80-byte company fills dwpy")
            << fortyHanzi << 40 << QStringLiteral("zwlzlcyhzwxshzglhgmlzwlzlcyhzwxshzglhgml");
        // Blanks are dropped before the width is counted: Alexander has 9 letters and Montgomery
        // 10, which leaves room for the S alone.
        QTest::newRow("long ascii name cut") << QStringLiteral("Alexander Montgomery Smithson")
                                             << 20 << QStringLiteral("AlexanderMontgomeryS");
    }

    void spell() {
        QFETCH(QString, text);
        QFETCH(int, maxLength);
        QFETCH(QString, initials);
        QCOMPARE(gf_cm_spell(text, m_shipped, maxLength), initials);
    }

    void indexTakesFirstRowAndStoredCase() {
        testsupport::TestDatabase db;
        QVERIFY(db.ok());
        // Rows come back in the order they were stored, whatever their numbers.
        QVERIFY(db.exec(QStringLiteral("INSERT INTO pyb VALUES ('9', '中', 'zhong');"
                                       "INSERT INTO pyb VALUES ('1', '中', 'Yy');"
                                       "INSERT INTO pyb VALUES ('2', '国', NULL);"
                                       "INSERT INTO pyb VALUES ('3', '国', '');"
                                       "INSERT INTO pyb VALUES ('4', '国', 'Guo');"
                                       "INSERT INTO pyb VALUES ('5', NULL, 'xx')")));
        // 中 keeps the reading of its first row, z from zhong. 国 takes the first row that has a
        // reading, so null and the empty text are passed over and Guo gives a capital G. The row
        // without a character adds nothing, which leaves two entries.
        const data::PinyinIndex index = indexOf(db);
        QCOMPARE(index.size(), 2);
        QCOMPARE(gf_cm_spell(u"中国", index, 20), QStringLiteral("zG"));
    }

    void emptyTableGivesQuestionMarks() {
        testsupport::TestDatabase db;
        QVERIFY(db.ok());
        const data::PinyinIndex index = indexOf(db);
        QVERIFY(index.isEmpty());
        QCOMPARE(gf_cm_spell(u"3M中国", index, 40), QStringLiteral("3M??"));
    }

    // A null cell and an empty text are treated differently: null clears the initials of that
    // field, while an empty text in either field leaves both initials alone, even the one whose
    // source is filled in.
    void derivation_data() {
        QTest::addColumn<engine::Cell>("name");
        QTest::addColumn<engine::Cell>("company");
        QTest::addColumn<QString>("xmpy");
        QTest::addColumn<QString>("dwpy");

        const engine::Cell null;
        QTest::newRow("both given")
            << engine::Cell(u"李明"_s) << engine::Cell(u"中国"_s) << u"lm"_s << u"zg"_s;
        QTest::newRow("no company") << engine::Cell(u"李明"_s) << null << u"lm"_s << QString();
        QTest::newRow("no name") << null << engine::Cell(u"中国"_s) << QString() << u"zg"_s;
        QTest::newRow("neither") << null << null << QString() << QString();
        // Cleared to the empty text: the initials stay as they were.
        QTest::newRow("name cleared")
            << engine::Cell(QString()) << engine::Cell(u"中国"_s) << u"old"_s << u"old"_s;
        QTest::newRow("company cleared")
            << engine::Cell(u"李明"_s) << engine::Cell(QString()) << u"old"_s << u"old"_s;
    }

    void derivation() {
        QFETCH(engine::Cell, name);
        QFETCH(engine::Cell, company);
        QFETCH(QString, xmpy);
        QFETCH(QString, dwpy);

        data::InitialsData index;
        index.chars = {{U'李', u'l'}, {U'明', u'm'}, {U'中', u'z'}, {U'国', u'g'}};
        engine::DataStore cards;
        cards.setDefinition(&editor::editDefinition());
        cards.insertRow(0);
        cards.insertRow(0);
        // Row 2 is current and both rows start with old initials, so a change to the wrong card
        // would show.
        QVERIFY(cards.setRow(2));
        for (int row : {1, 2}) {
            cards.setItem(row, u"xmpy", u"old"_s);
            cards.setItem(row, u"dwpy", u"old"_s);
        }
        cards.setItem(2, u"name", name);
        cards.setItem(2, u"dwmc", company);

        data::deriveInitials(cards, index);
        // Compares cells and not strings, so that a null name has to give the empty text and not a
        // null.
        QCOMPARE(cards.item(2, cards.columnIndex(u"xmpy")), engine::Cell(xmpy));
        QCOMPARE(cards.item(2, cards.columnIndex(u"dwpy")), engine::Cell(dwpy));
        QCOMPARE(cards.itemString(1, u"xmpy"), u"old"_s); // only the current card
    }

    void derivationTakesEditInProgress() {
        data::InitialsData index;
        index.chars = {{U'王', u'w'}, {U'五', u'w'}};
        engine::DataStore cards;
        cards.setDefinition(&editor::editDefinition());
        cards.setRow(cards.insertRow(0));
        // The name is set only in this handler, like text still being typed. The result ww is
        // possible only if deriveInitials requests the text before it reads the row.
        connect(&cards, &engine::DataStore::acceptTextRequested, &cards,
                [&cards] { cards.setItem(1, u"name", u"王五"_s); });
        data::deriveInitials(cards, index);
        QCOMPARE(cards.itemString(1, u"xmpy"), u"ww"_s);
    }
};

QTEST_GUILESS_MAIN(TestPinyin)
#include "tst_pinyin.moc"
