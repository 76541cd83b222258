/*
 * Checks how chosenValues merges two duplicate cards into one record. Each row says which card is
 * kept, picks at most one column from a given card, and names the one column of the result to
 * compare. The two sample cards differ in each column they share, so the value shows which card it
 * came from.
 */
#include "data/CardColumns.h"
#include "data/DuplicateReview.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Columns not listed stay null, which is how the first card comes to have no dwdz.
engine::Record card(const QString& code, const QList<QPair<QString, QString>>& values) {
    engine::Record r(data::kCardColumnCount);
    r[0] = code;
    for (const auto& [column, value] : values)
        r[data::cardColumnIndex(column)] = value;
    return r;
}

// A null cell is shown as <null>, so it cannot pass for an empty string.
QString value(const engine::Record& r, const char16_t* column) {
    return r.value(data::cardColumnIndex(column)).value_or(u"<null>"_s);
}

} // namespace

class TestDuplicateReview : public QObject {
    Q_OBJECT
private slots:
    // What the merged card holds for the picks made: keep the first or the second card, pick
    // a column from a card, or leave it.
    void chosenValues_data() {
        QTest::addColumn<int>("keep");
        QTest::addColumn<QString>("pickedColumn");
        QTest::addColumn<int>("pickedCard");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("expected");
        QTest::newRow("the kept card's value stands")
            << 0 << QString() << -1 << u"zhic"_s << u"经理"_s;
        QTest::newRow("kept second card") << 1 << QString() << -1 << u"zhic"_s << u"总监"_s;
        QTest::newRow("picked from the other") << 0 << u"zhic"_s << 1 << u"zhic"_s << u"总监"_s;
        // The kept card has no dwdz and nothing was picked, so the other card's value fills the
        // gap.
        QTest::newRow("empty filled from the other")
            << 0 << QString() << -1 << u"dwdz"_s << u"西湖路 1 号"_s;
        // An explicit pick stops that filling: the kept card has an address, but the null picked
        // from card 0 wins.
        QTest::newRow("picked empty stays empty")
            << 1 << u"dwdz"_s << 0 << u"dwdz"_s << u"<null>"_s;
        // Only name is picked, yet xmpy changes from zs to zsf with it, so initials and name stay
        // from one card.
        QTest::newRow("initials follow the picked name")
            << 0 << u"name"_s << 1 << u"xmpy"_s << u"zsf"_s;
        QTest::newRow("initials of the kept name") << 0 << QString() << -1 << u"xmpy"_s << u"zs"_s;
        QTest::newRow("company initials with the company")
            << 0 << u"dwmc"_s << 1 << u"dwpy"_s << u"xhcy"_s;
        // A pick for code has no effect, so the merged record keeps the number of the kept card.
        QTest::newRow("the number is the kept card's")
            << 1 << u"code"_s << 0 << u"code"_s << u"10000002"_s;
    }
    void chosenValues() {
        QFETCH(int, keep);
        QFETCH(QString, pickedColumn);
        QFETCH(int, pickedCard);
        QFETCH(QString, column);
        QFETCH(QString, expected);
        const QList<engine::Record> cards = {
            card(u"10000001"_s, {{u"name"_s, u"张三"_s},
                                 {u"xmpy"_s, u"zs"_s},
                                 {u"zhic"_s, u"经理"_s},
                                 {u"dwmc"_s, u"杭州西湖茶叶"_s},
                                 {u"dwpy"_s, u"hzxhcy"_s}}),
            card(u"10000002"_s, {{u"name"_s, u"张三丰"_s},
                                 {u"xmpy"_s, u"zsf"_s},
                                 {u"zhic"_s, u"总监"_s},
                                 {u"dwmc"_s, u"西湖茶叶"_s},
                                 {u"dwpy"_s, u"xhcy"_s},
                                 {u"dwdz"_s, u"西湖路 1 号"_s}}),
        };
        // One entry per column, with -1 for no pick; otherwise the entry is an index into cards.
        QList<int> pick(data::kCardColumnCount, -1);
        if (!pickedColumn.isEmpty())
            pick[data::cardColumnIndex(pickedColumn)] = pickedCard;
        const engine::Record merged = data::chosenValues(cards, keep, pick);
        QCOMPARE(value(merged, reinterpret_cast<const char16_t*>(column.utf16())), expected);
    }
};

QTEST_MAIN(TestDuplicateReview)
#include "tst_duplicatereview.moc"
