/*
 * Checks scan::joinSides, which makes one Result out of the readings of a card's front and back.
 * Each row gives front, back and expected card as a Result of three parts in this order: values by
 * column, confidence by column, error text. A value brings along the confidence of the side it was
 * taken from, so the two maps must stay in step.
 */
#include "scan/CardSides.h"

#include <QTest>

using namespace Qt::StringLiterals;
using Result = scan::ScannerLibrary::Result;
// Lets Result be the type of a data column and be fetched by QFETCH.
Q_DECLARE_METATYPE(Result)

class TestCardSides : public QObject {
    Q_OBJECT
private slots:
    void joinsTheBackIntoTheFront_data() {
        QTest::addColumn<Result>("front");
        QTest::addColumn<Result>("back");
        QTest::addColumn<Result>("card");

        // Confidence does not decide between two different values in one column: the back's yddh
        // is surer, 99 against 80, and the front's stays. Only bgcz, which the front lacks, is
        // added.
        QTest::newRow("the back fills what the front lacks, the front's own stay")
            << Result{{{u"name"_s, u"叶萍兰"_s}, {u"yddh"_s, u"13759923657"_s}},
                      {{u"name"_s, 90}, {u"yddh"_s, 80}},
                      {}}
            << Result{{{u"yddh"_s, u"13759923650"_s}, {u"bgcz"_s, u"022-50931452"_s}},
                      {{u"yddh"_s, 99}, {u"bgcz"_s, 60}},
                      {}}
            << Result{{{u"name"_s, u"叶萍兰"_s},
                       {u"yddh"_s, u"13759923657"_s},
                       {u"bgcz"_s, u"022-50931452"_s}},
                      {{u"name"_s, 90}, {u"yddh"_s, 80}, {u"bgcz"_s, 60}},
                      {}};
        // Chinese replaces Latin text column by column. The mail address is Latin on both sides,
        // so there the front's stays with its 95.
        QTest::newRow("English on the front, Chinese on the back: the Chinese is taken")
            << Result{{{u"dwmc"_s, u"Ruifeng Law Firm"_s},
                       {u"name"_s, u"Ye Pinglan"_s},
                       {u"mail"_s, u"ye@ruifeng.cn"_s}},
                      {{u"dwmc"_s, 50}, {u"name"_s, 40}, {u"mail"_s, 95}},
                      {}}
            << Result{{{u"dwmc"_s, u"天津瑞丰律师事务所"_s},
                       {u"name"_s, u"叶萍兰"_s},
                       {u"mail"_s, u"ye@ruifeng.com"_s}},
                      {{u"dwmc"_s, 88}, {u"name"_s, 91}, {u"mail"_s, 70}},
                      {}}
            << Result{{{u"dwmc"_s, u"天津瑞丰律师事务所"_s},
                       {u"name"_s, u"叶萍兰"_s},
                       {u"mail"_s, u"ye@ruifeng.cn"_s}},
                      {{u"dwmc"_s, 88}, {u"name"_s, 91}, {u"mail"_s, 95}},
                      {}};
        // Without blanks and dashes both are 053271185457. The back is surer, 90 against 60, so
        // its column remains and the front's bgdh is removed.
        QTest::newRow("one number in two columns, one a side: the surer side's column")
            << Result{{{u"bgdh"_s, u"0532-71185457"_s}}, {{u"bgdh"_s, 60}}, {}}
            << Result{{{u"bgcz"_s, u"0532 7118 5457"_s}}, {{u"bgcz"_s, 90}}, {}}
            << Result{{{u"bgcz"_s, u"0532 7118 5457"_s}}, {{u"bgcz"_s, 90}}, {}};
        // Here the front wins with 95 against 80 and bgcz is not added. The mobile numbers differ
        // in their last digit, so the back's counts as a number of its own.
        QTest::newRow("the front's surer number stays; another number is another field")
            << Result{{{u"bgdh"_s, u"0532-71185457"_s}, {u"yddh"_s, u"13912345678"_s}},
                      {{u"bgdh"_s, 95}, {u"yddh"_s, 90}},
                      {}}
            << Result{{{u"bgcz"_s, u"0532-71185457"_s}, {u"qtqq"_s, u"13912345679"_s}},
                      {{u"bgcz"_s, 80}, {u"qtqq"_s, 70}},
                      {}}
            << Result{{{u"bgdh"_s, u"0532-71185457"_s},
                       {u"yddh"_s, u"13912345678"_s},
                       {u"qtqq"_s, u"13912345679"_s}},
                      {{u"bgdh"_s, 95}, {u"yddh"_s, 90}, {u"qtqq"_s, 70}},
                      {}};
        // The fields of the front survive beside the error, so a Result with an error need not be
        // empty.
        QTest::newRow("a back that cannot be read is the card's error")
            << Result{{{u"name"_s, u"叶萍兰"_s}}, {{u"name"_s, 90}}, {}}
            << Result{{}, {}, u"照片里没有找到名片上的文字。"_s}
            << Result{{{u"name"_s, u"叶萍兰"_s}},
                      {{u"name"_s, 90}},
                      u"照片里没有找到名片上的文字。"_s};
        QTest::newRow("the front's error comes first")
            << Result{{}, {}, u"打不开照片文件"_s} << Result{{}, {}, u"照片太小"_s}
            << Result{{}, {}, u"打不开照片文件"_s};
    }
    void joinsTheBackIntoTheFront() {
        QFETCH(Result, front);
        QFETCH(Result, back);
        QFETCH(Result, card);
        const Result joined = scan::joinSides(front, back);
        // Compared part by part, so a failure tells whether values, confidence or error went
        // wrong.
        QCOMPARE(joined.fields, card.fields);
        QCOMPARE(joined.confidence, card.confidence);
        QCOMPARE(joined.error, card.error);
    }
};

QTEST_GUILESS_MAIN(TestCardSides)
#include "tst_cardsides.moc"
