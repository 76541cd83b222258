/*
 * Pins down the number a new card gets: one above the largest code that reads as a number,
 * 10000001 when there is none, and no number once 99999999 is taken. Each row of rule runs twice,
 * through nextCardNumber on a plain list and through makeCardNumber on a new database holding the
 * same codes, so the two cannot drift apart.
 */
#include "TestDatabase.h"
#include "data/CardNumber.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestCardNumber : public QObject {
    Q_OBJECT
private slots:
    void rule_data() {
        QTest::addColumn<QStringList>("codes");
        QTest::addColumn<QString>("next"); // "-" when none is left
        QTest::newRow("empty table") << QStringList() << u"10000001"_s;
        QTest::newRow("10000005 stored")
            << QStringList{u"10000001"_s, u"10000005"_s} << u"10000006"_s;
        // Compared as text, 9 would sort above 10000003 and the next number would be 10.
        QTest::newRow("9 stored, compared as a number")
            << QStringList{u"10000003"_s, u"9"_s} << u"10000004"_s;
        // 10000001 is only the start for a table without numbers, not a lower limit.
        QTest::newRow("only 9 stored") << QStringList{u"9"_s} << u"10"_s;
        QTest::newRow("a code that is no number is skipped")
            << QStringList{u"10000002"_s, u"A001"_s, u"12 3"_s, u"-5"_s, u""_s} << u"10000003"_s;
        QTest::newRow("only codes that are no number") << QStringList{u"X"_s} << u"10000001"_s;
        QTest::newRow("codes that are no number sort above the largest")
            << QStringList{u"10000009"_s, u"1000000A"_s, u"9999999X"_s} << u"10000010"_s;
        // 00000012 reads as 12, and the result 13 is not padded back to eight digits.
        QTest::newRow("leading zeros") << QStringList{u"00000012"_s, u"7"_s} << u"13"_s;
        QTest::newRow("the last number that fits") << QStringList{u"99999998"_s} << u"99999999"_s;
        QTest::newRow("no number left") << QStringList{u"99999999"_s} << u"-"_s;
    }
    void rule() {
        QFETCH(QStringList, codes);
        QFETCH(QString, next);
        const std::optional<QString> number = data::nextCardNumber(codes);
        QCOMPARE(number.value_or(u"-"_s), next);
        // The card file finds the largest number itself, by the same rule.
        testsupport::TestDatabase db;
        QVERIFY(db.ok());
        for (const QString& code : codes)
            QVERIFY(db.addCard(code));
        QCOMPARE(data::makeCardNumber(db.tx()).number.value_or(u"-"_s), next);
    }

    // One database serves the whole test, so each expected number depends on the cards added above
    // it.
    void storedAndPendingCodesCount() {
        testsupport::TestDatabase db;
        QVERIFY(db.ok());
        QCOMPARE(data::makeCardNumber(db.tx()).number.value_or(QString()), u"10000001"_s);
        db.addCard(u"10000001"_s);
        db.addCard(u"9"_s);
        QCOMPARE(data::makeCardNumber(db.tx()).number.value_or(QString()), u"10000002"_s);
        // Two cards added before a save get consecutive numbers.
        QCOMPARE(data::makeCardNumber(db.tx(), {u"10000002"_s}).number.value_or(QString()),
                 u"10000003"_s);
        db.addCard(u"99999999"_s);
        // When the range is used up, the result carries an error text in place of a number.
        const data::CardNumberResult full = data::makeCardNumber(db.tx());
        QVERIFY(!full.number);
        QVERIFY(!full.error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCardNumber)
#include "tst_cardnumber.moc"
