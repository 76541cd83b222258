/*
 * Checks that SearchIndex answers a typed query with the right rows, counted from 1 and in
 * ascending order. Each search test fills a DataStore, gives its rows to the index with addRows
 * and compares what match returns. match is not handed the store, so every later change to the
 * store is followed by replaceRow or removeRow for the same row. A search may build on the result
 * of the one before, which is why some tests run their queries in a fixed order on one index.
 */
#include "data/CardColumns.h"
#include "data/CardListing.h"
#include "engine/DataStore.h"
#include "manager/SearchIndex.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Columns not listed keep what a new Record holds; if a column is listed twice, the last value
// stays.
engine::Record card(const QList<QPair<QString, QString>>& values) {
    engine::Record r(data::kCardColumnCount);
    for (const auto& [column, value] : values)
        r[data::cardColumnIndex(column)] = value;
    return r;
}

// Four cards, the third with a tag given as further text.
struct Cards {
    engine::DataStore store;
    manager::SearchIndex index;
    Cards() {
        store.setDefinition(&data::cardListDefinition());
        store.appendRecords(QList<engine::Record>{
            card({{u"code"_s, u"10000001"_s},
                  {u"name"_s, u"张三"_s},
                  {u"xmpy"_s, u"ZS"_s},
                  {u"dwmc"_s, u"杭州西湖茶叶有限公司"_s},
                  {u"dwpy"_s, u"HZXHCYYXGS"_s},
                  {u"yddh"_s, u"130 5201 5622"_s},
                  {u"mail"_s, u"Zhang.San@Tea.Example"_s}}),
            card({{u"code"_s, u"10000002"_s},
                  {u"name"_s, u"李四"_s},
                  {u"xmpy"_s, u"LS"_s},
                  {u"dwmc"_s, u"北京饭店"_s},
                  {u"bgdh"_s, u"010-6512-2345"_s},
                  {u"jyfw"_s, u"餐饮 住宿"_s}}),
            card({{u"code"_s, u"10000003"_s},
                  {u"name"_s, u"王五"_s},
                  {u"dwmc"_s, u"杭州电子厂"_s},
                  {u"jtdh"_s, u"0571-8796-5622"_s}}),
            card({{u"code"_s, u"10000004"_s}, {u"name"_s, u"赵六"_s}}),
        });
        // Rows are added in two calls, both ends included, the second starting where the first
        // stopped. Only the second passes a callback for further text, which has one value per
        // line and is empty for row 4.
        index.addRows(store, 1, 2);
        index.addRows(store, 3, 4, [](int row) {
            return row == 3 ? u"客户\n重要\n+86 139-0000-1111\n1980-01-01"_s : QString();
        });
    }
};

} // namespace

class TestSearchIndex : public QObject {
    Q_OBJECT
private slots:
    void findsByEveryKindOfText_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QList<int>>("rows");
        QTest::newRow("nothing typed") << u""_s << QList<int>{1, 2, 3, 4};
        QTest::newRow("blanks alone") << u"  "_s << QList<int>{1, 2, 3, 4};
        QTest::newRow("part of a company") << u"杭州"_s << QList<int>{1, 3};
        QTest::newRow("inside a company") << u"西湖茶"_s << QList<int>{1};
        QTest::newRow("initials of a name, lower case") << u"zs"_s << QList<int>{1};
        QTest::newRow("initials of a company") << u"hzxh"_s << QList<int>{1};
        QTest::newRow("last digits of a phone with blanks") << u"5622"_s << QList<int>{1, 3};
        // Row 1 holds 130 5201 5622; without blanks that is 13052015622, which contains 52015622.
        QTest::newRow("digits across the blanks") << u"52015622"_s << QList<int>{1};
        QTest::newRow("digits across dashes") << u"87965622"_s << QList<int>{3};
        QTest::newRow("a number typed with its dashes") << u"6512-2345"_s << QList<int>{2};
        // The dash is typed where the card has a blank, so the term can only match by its digits,
        // while 张三 matches as text.
        QTest::newRow("a number with its dashes beside a name")
            << u"张三 5201-5622"_s << QList<int>{1};
        // Joined, the query is 13052015622, the number in row 1. Taken as three terms, 1305, 2015
        // and 622 are also runs of those digits, so either reading finds row 1.
        QTest::newRow("a number typed with other blanks") << u"1305 2015 622"_s << QList<int>{1};
        QTest::newRow("a part of an e-mail, any case") << u"SAN@tea"_s << QList<int>{1};
        QTest::newRow("every term must hold") << u"杭州 5622"_s << QList<int>{1, 3};
        QTest::newRow("terms from two fields") << u"王五 电子"_s << QList<int>{3};
        QTest::newRow("terms that no card holds together") << u"李四 杭州"_s << QList<int>{};
        QTest::newRow("further text") << u"客户"_s << QList<int>{3};
        QTest::newRow("a further phone's digits") << u"13900001111"_s << QList<int>{3};
        // The further phone ends in 1111 and the next line's digits are 19800101; run together
        // they would contain this query.
        QTest::newRow("no digits across two further values") << u"111119800101"_s << QList<int>{};
        // Row 2 holds both 北京饭店 and 李四, but in separate fields.
        QTest::newRow("no run across two fields") << u"饭店李四"_s << QList<int>{};
        QTest::newRow("the card number") << u"10000004"_s << QList<int>{4};
        QTest::newRow("nothing like it") << u"上海"_s << QList<int>{};
    }
    void findsByEveryKindOfText() {
        QFETCH(QString, query);
        QFETCH(QList<int>, rows);
        Cards cards;
        const std::vector<int> found = cards.index.match(query);
        // Comparing lists checks the order of the rows as well as which ones were found.
        QCOMPARE(QList<int>(found.begin(), found.end()), rows);
    }

    // Typing on narrows the last result; a key taken back or another word widens it again.
    void typingOnAndBack() {
        // One index serves the whole sequence, so each query meets the state left by the one
        // before. Going from 王 with row 3 to 5 must bring back rows 1 and 2.
        Cards cards;
        const QList<QPair<QString, QList<int>>> keys = {
            {u"杭"_s, {1, 3}},   {u"杭州"_s, {1, 3}}, {u"杭州西"_s, {1}},  {u"杭州"_s, {1, 3}},
            {u"杭州 王"_s, {3}}, {u"王"_s, {3}},      {u"5"_s, {1, 2, 3}}, {u"56"_s, {1, 3}},
            {u"562"_s, {1, 3}},  {u"5622"_s, {1, 3}}, {u"5622 z"_s, {1}},  {u""_s, {1, 2, 3, 4}},
        };
        for (const auto& [query, rows] : keys) {
            const std::vector<int> found = cards.index.match(query);
            QCOMPARE(QList<int>(found.begin(), found.end()), rows);
        }
    }

    // Among many cards a result of few is looked through card by card: only while the
    // typing narrows it; a shorter word searches all cards again.
    void aFewFoundAmongManyWidenAgain() {
        engine::DataStore store;
        store.setDefinition(&data::cardListDefinition());
        QList<engine::Record> cards;
        for (int i = 1; i <= 20; ++i)
            cards << card({{u"code"_s, QString::number(10000000 + i)},
                           {u"dwmc"_s, i == 3   ? u"杭州西湖"_s
                                       : i == 7 ? u"杭州电子"_s
                                                : u"北京"_s}});
        store.appendRecords(cards);
        manager::SearchIndex index;
        index.addRows(store, 1, 20);
        // 杭州西 leaves only row 3, so going back to 杭州 must find row 7 again, which the last result
        // no longer holds.
        const QList<QPair<QString, QList<int>>> keys = {
            {u"杭州"_s, {3, 7}}, {u"杭州西"_s, {3}}, {u"杭州"_s, {3, 7}}, {u"西湖"_s, {3}}};
        for (const auto& [query, rows] : keys) {
            const std::vector<int> found = index.match(query);
            QCOMPARE(QList<int>(found.begin(), found.end()), rows);
        }
    }

    // Cards changed and gone in place, in a card file of many blocks of text: every card is
    // still found at its row, the rows after a gone one moved up, in every block; narrowing
    // a search made before the change looks at the changed text.
    void changedAndGoneInPlace() {
        constexpr int kCards = 25000; // several blocks, searched in parts
        // The x ends the number: card5x@ finds card 5 alone, where card5 would also find card 50
        // and card 500.
        auto mail = [](int i) -> QString {
            return u"card"_s + QString::number(i) + u"x@e.example"_s;
        };
        engine::DataStore store;
        store.setDefinition(&data::cardListDefinition());
        QList<engine::Record> cards;
        for (int i = 1; i <= kCards; ++i)
            cards << card({{u"code"_s, QString::number(10000000 + i)}, {u"mail"_s, mail(i)}});
        store.appendRecords(cards);
        manager::SearchIndex index;
        index.addRows(store, 1, kCards);
        QCOMPARE(index.match(u"card1"_s).size(), size_t(11111)); // 1, 10–19, 100–199, …
        const int mailColumn = store.columnIndex(u"mail");
        // One text gets shorter here and one longer below, so the text behind each has to shift in
        // either direction.
        store.setItem(9000, mailColumn, u"moved@e.example"_s);
        index.replaceRow(store, 9000);
        store.setItem(2, mailColumn, mail(2) + u" 更长的一段文字，挪动它后面的卡片"_s);
        index.replaceRow(store, 2);
        // From the highest row down, so that each number still means the original card: with row 5
        // deleted first, card 4097 would already be at row 4096.
        for (int row : {20000, 4097, 5}) { // the first card of a block among them
            store.deleteRow(row);
            index.removeRow(row);
        }
        QCOMPARE(index.size(), kCards - 3);
        // Takes the expected row from the store by card number, independently of the index. Three
        // rows are gone, so card 25000 is now at row 24997.
        auto rowOf = [&](int i) { return store.findText(1, QString::number(10000000 + i)); };
        // Neighbours of the removed and changed cards are among these, as are the first and last
        // card. The first query, card1x@, also extends card1, which was searched before the
        // changes.
        for (int i : {1, 2, 3, 4, 6, 4096, 4098, 4099, 8193, 8999, 9001, 19999, 20001, kCards}) {
            const std::vector<int> found =
                index.match(QString(u"card"_s + QString::number(i) + u"x@"));
            QCOMPARE(QList<int>(found.begin(), found.end()), QList<int>{rowOf(i)});
        }
        // Cards 5, 4097 and 20000 were removed; card 9000 is still there, but its old text must no
        // longer be found.
        for (const QString& gone :
             {u"card5x@"_s, u"card4097x@"_s, u"card20000x@"_s, u"card9000x@"_s})
            QVERIFY(index.match(gone).empty());
        QCOMPARE(index.match(u"moved@"_s), std::vector<int>{rowOf(9000)});
        QCOMPARE(index.match(u"挪动"_s), std::vector<int>{2});
        // The last search's result was made before a change: a search that narrows it
        // looks again.
        QCOMPARE(index.match(u"card2500"_s), (std::vector<int>{rowOf(2500), rowOf(25000)}));
        // Card 7 now sits at row 6, outside the result for card2500. The next query extends that
        // search, so merely filtering the old result would miss it.
        store.setItem(rowOf(7), mailColumn, u"card25007x@e.example"_s);
        index.replaceRow(store, rowOf(7));
        QCOMPARE(index.match(u"card25007"_s), std::vector<int>{rowOf(7)});
    }

    void digitsOfAText() {
        // The 86 of the country code stays; plus sign, brackets, blanks and dashes go.
        QCOMPARE(manager::digitsOf(u"+86 (130) 5201-5622"), u"8613052015622"_s);
        QCOMPARE(manager::digitsOf(u"无"), QString());
    }
};

// Nothing here needs a widget, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(TestSearchIndex)
#include "tst_searchindex.moc"
