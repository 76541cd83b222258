/*
 * Checks how cards of the same person are found, reported and merged. Small cards are built from
 * column and value pairs and handed to the functions in the data namespace, and the groups,
 * matches or printed lines that come back are compared with fixed answers. The first tests search
 * one list of cards, the next hold incoming cards against existing ones, and the last folds one
 * card into another. The records live in memory, so no database is opened.
 */
#include "data/CardColumns.h"
#include "data/Duplicates.h"

#include <QTest>

using namespace Qt::StringLiterals;
using engine::Record;

namespace {

using Fields = QList<QPair<QString, QString>>;

// The code goes in first, so a field named code would replace it; of two fields for one column the
// later stands.
Record card(const QString& code, const Fields& fields) {
    Record r(data::kCardColumnCount);
    r[data::cardColumnIndex(u"code")] = code;
    for (const auto& [column, value] : fields)
        r[data::cardColumnIndex(column)] = value;
    return r;
}

} // namespace

class TestDuplicates : public QObject {
    Q_OBJECT
private slots:
    // Rows with a reason must be linked for that reason. From the two people at one switchboard
    // onward the reason is empty, and the rows guard against linking too much.
    void pairs_data() {
        QTest::addColumn<Fields>("a");
        QTest::addColumn<Fields>("b");
        QTest::addColumn<QString>("reason"); // empty: not the same person
        const QString mobile = u"mobile"_s, email = u"email"_s, phone = u"name+office-phone"_s,
                      company = u"name+company"_s;

        QTest::newRow("mobile with +86 and blanks")
            << Fields{{u"name"_s, u"张三"_s}, {u"yddh"_s, u"13800138000"_s}}
            << Fields{{u"name"_s, u"张 三"_s}, {u"yddh"_s, u"+86 138 0013 8000"_s}} << mobile;
        QTest::newRow("mobile with 0086 and hyphens")
            << Fields{{u"yddh"_s, u"0086-138-0013-8000"_s}} << Fields{{u"yddh"_s, u"13800138000"_s}}
            << mobile;
        QTest::newRow("mobile in full-width digits")
            << Fields{{u"yddh"_s, u"１３８００１３８０００"_s}}
            << Fields{{u"yddh"_s, u"13800138000"_s}} << mobile;
        QTest::newRow("mobile among two numbers")
            << Fields{{u"yddh"_s, u"13900139000/13800138000"_s}}
            << Fields{{u"yddh"_s, u"13800138000"_s}} << mobile;
        // The number sits in bgdh on one card and in yddh on the other: its digits make it a
        // mobile, not its column.
        QTest::newRow("mobile written as office phone")
            << Fields{{u"bgdh"_s, u"138-0013-8000"_s}} << Fields{{u"yddh"_s, u"13800138000"_s}}
            << mobile;
        QTest::newRow("e-mail in another case")
            << Fields{{u"mail"_s, u"Li.Ming@Example.COM"_s}}
            << Fields{{u"mail"_s, u" li.ming@example.com"_s}} << email;
        QTest::newRow("same name and office phone in two spellings")
            << Fields{{u"name"_s, u"王芳"_s}, {u"bgdh"_s, u"0731-88886666"_s}}
            << Fields{{u"name"_s, u"王芳"_s}, {u"bgdh"_s, u"(0731)8888 6666"_s}} << phone;
        // After +86 the area code has no leading 0, so 073188886666 and 8673188886666 have to meet
        // in one form; dropping punctuation alone would not do it.
        QTest::newRow("same name and office phone with country code")
            << Fields{{u"name"_s, u"王芳"_s}, {u"bgdh"_s, u"0731-88886666"_s}}
            << Fields{{u"name"_s, u"王芳"_s}, {u"bgdh"_s, u"+86 731 8888 6666"_s}} << phone;
        QTest::newRow("company suffixes set aside")
            << Fields{{u"name"_s, u"李明"_s}, {u"dwmc"_s, u"长沙丰禾科技有限公司"_s}}
            << Fields{{u"name"_s, u"李明"_s}, {u"dwmc"_s, u"丰禾科技股份有限公司"_s}} << company;
        QTest::newRow("branch and city in brackets")
            << Fields{{u"name"_s, u"李明"_s}, {u"dwmc"_s, u"丰禾科技（长沙）有限公司"_s}}
            << Fields{{u"name"_s, u"李明"_s}, {u"dwmc"_s, u"丰禾科技有限公司上海分公司"_s}}
            << company;
        // With width and case folded and the company forms set aside, both companies come down to
        // abc. The names differ in case too and need the same folding.
        QTest::newRow("group and full-width letters")
            << Fields{{u"name"_s, u"Li Ming"_s}, {u"dwmc"_s, u"ＡＢＣ集团"_s}}
            << Fields{{u"name"_s, u"li ming"_s}, {u"dwmc"_s, u"abc 有限责任公司"_s}} << company;

        QTest::newRow("two people at one switchboard") << Fields{{u"name"_s, u"张三"_s},
                                                                 {u"bgdh"_s, u"0731-88886666"_s},
                                                                 {u"dwmc"_s, u"丰禾科技有限公司"_s}}
                                                       << Fields{{u"name"_s, u"李四"_s},
                                                                 {u"bgdh"_s, u"0731-88886666"_s},
                                                                 {u"dwmc"_s, u"丰禾科技有限公司"_s}}
                                                       << QString();
        QTest::newRow("the same name at unrelated companies")
            << Fields{{u"name"_s, u"王伟"_s}, {u"dwmc"_s, u"丰禾科技有限公司"_s}}
            << Fields{{u"name"_s, u"王伟"_s}, {u"dwmc"_s, u"蓝天电器有限公司"_s}} << QString();
        // Setting the city aside would leave 银行 on both cards and join two different banks, so the
        // place has to count when so little else is left.
        QTest::newRow("companies that differ only by place")
            << Fields{{u"name"_s, u"王伟"_s}, {u"dwmc"_s, u"长沙银行"_s}}
            << Fields{{u"name"_s, u"王伟"_s}, {u"dwmc"_s, u"北京银行"_s}} << QString();
        QTest::newRow("a name alone")
            << Fields{{u"name"_s, u"王伟"_s}} << Fields{{u"name"_s, u"王伟"_s}} << QString();
        QTest::newRow("mobiles that differ in one digit")
            << Fields{{u"yddh"_s, u"13800138000"_s}} << Fields{{u"yddh"_s, u"13800138001"_s}}
            << QString();
        QTest::newRow("e-mails that differ by a dot")
            << Fields{{u"mail"_s, u"li.ming@example.com"_s}}
            << Fields{{u"mail"_s, u"liming@example.com"_s}} << QString();
        // The two values are identical, but 110 is too short for a mobile number, so equal text in
        // yddh is not enough for a match.
        QTest::newRow("a short number in the mobile field")
            << Fields{{u"yddh"_s, u"110"_s}} << Fields{{u"yddh"_s, u"110"_s}} << QString();
        QTest::newRow("empty cards") << Fields{} << Fields{} << QString();
    }
    // The members that come back are positions in the list passed in, 0 and 1, not card codes.
    void pairs() {
        QFETCH(Fields, a);
        QFETCH(Fields, b);
        QFETCH(QString, reason);
        const QList<data::DuplicateGroup> groups =
            data::findDuplicates({card(u"10000001"_s, a), card(u"10000002"_s, b)});
        if (reason.isEmpty()) {
            QVERIFY(groups.isEmpty());
            return;
        }
        QCOMPARE(groups.size(), 1);
        QCOMPARE(groups[0].members, (QList<int>{0, 1}));
        // The expected reason has to be among the links, not the only one, so a pair may also be
        // linked by another key.
        QStringList reasons;
        for (const data::DuplicateLink& link : groups[0].links)
            reasons << data::reasonKey(link.reason);
        QVERIFY2(reasons.contains(reason), qPrintable(reasons.join(u',')));
    }

    // Membership carries over: card 0 meets card 2 by mobile and card 2 meets card 3 by e-mail in
    // another case, so 0 and 3 share a group with no field in common. Cards 1 and 4 join by name
    // and office phone, 010-6666 8888 against 01066668888, and the card at position 5 is in no
    // group. The groups are expected in the order of their first members.
    void groupsJoinThroughDifferentKeysAndKeepApart() {
        const QList<Record> cards = {
            card(u"1"_s, {{u"yddh"_s, u"13800138000"_s}}),
            card(u"2"_s, {{u"name"_s, u"赵六"_s}, {u"bgdh"_s, u"01066668888"_s}}),
            card(u"3"_s, {{u"yddh"_s, u"13800138000"_s}, {u"mail"_s, u"z@x.cn"_s}}),
            card(u"4"_s, {{u"mail"_s, u"Z@X.CN"_s}}),
            card(u"5"_s, {{u"name"_s, u"赵六"_s}, {u"bgdh"_s, u"010-6666 8888"_s}}),
            card(u"6"_s, {{u"name"_s, u"孙七"_s}}),
        };
        const QList<data::DuplicateGroup> groups = data::findDuplicates(cards);
        QCOMPARE(groups.size(), 2);
        QCOMPARE(groups[0].members, (QList<int>{0, 2, 3}));
        QCOMPARE(groups[1].members, (QList<int>{1, 4}));
    }

    void importedCardsMatchExistingOnes() {
        const QList<Record> existing = {
            card(u"10000001"_s, {{u"name"_s, u"李明"_s}, {u"yddh"_s, u"13800138000"_s}}),
            card(u"10000002"_s, {{u"name"_s, u"王芳"_s}}),
        };
        const QList<Record> incoming = {
            card(QString(), {{u"name"_s, u"钱八"_s}}),
            card(QString(), {{u"name"_s, u"李明"_s},
                             {u"yddh"_s, u"+86 13800138000"_s},
                             {u"dwmc"_s, u"丰禾科技"_s}}),
        };
        // The reader returns false at the end of the list; next lives outside the lambda so that
        // the place in the list survives between calls.
        int next = 0;
        const QList<data::DuplicateMatch> matches = data::matchExisting(incoming, [&](Record& r) {
            if (next >= existing.size())
                return false;
            r = existing[next++];
            return true;
        });
        QCOMPARE(matches.size(), 1);
        // newCard counts from 0 while the printed line counts from 1, so position 1 becomes 第 2 张.
        QCOMPARE(matches[0].newCard, 1);
        QCOMPARE(matches[0].existingCode, u"10000001"_s);
        QCOMPARE(
            data::matchLines(incoming, matches),
            QStringList{
                u"第 2 张（李明，丰禾科技）：与已有名片 10000001 手机号相同（13800138000）"_s});
    }

    // New cards that share a mobile with many existing ones: each new card is one line with a
    // few of them and a count of the rest, read all at once or streamed.
    void eachNewCardIsReportedOnce() {
        // Five new cards against five existing ones make 25 matching pairs, but the report has
        // five lines. Each names 10000001 to 10000003 and sums up the other 5 - 3 = 2 as 另有 2 张.
        QList<Record> existing, incoming;
        for (int i = 0; i < 5; ++i) {
            existing << card(QString::number(10000001 + i), {{u"yddh"_s, u"13800138000"_s}});
            incoming << card(QString(), {{u"name"_s, u"新" + QString::number(i)},
                                         {u"yddh"_s, u"13800138000"_s}});
        }
        const QString expected =
            u"：与已有名片 10000001 手机号相同（13800138000）；10000002 手机号相同（13800138000）；"
            u"10000003 手机号相同（13800138000）；另有 2 张"_s;
        int next = 0;
        const QList<data::DuplicateMatch> matches = data::matchExisting(incoming, [&](Record& r) {
            if (next >= existing.size())
                return false;
            r = existing[next++];
            return true;
        });
        const QStringList lines = data::matchLines(incoming, matches);
        QCOMPARE(lines.size(), 5);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(lines[i], u"第 %1 张（新%2）"_s.arg(i + 1).arg(i) + expected);

        // The streamed way: the existing cards are added first, then one new card is looked up by
        // its position. Position 4 has to give the same text as the last line above.
        data::ExistingCards held;
        for (const Record& r : existing)
            held.add(r);
        const QList<data::DuplicateMatch> streamed = held.match(4, incoming[4]);
        // Only the shown matches come back, yet the line still says two more, so that number
        // cannot be taken from the length of the list.
        QCOMPARE(streamed.size(), data::kShownMatches);
        QCOMPARE(data::matchLine(incoming[4], streamed), u"第 5 张（新4）"_s + expected);
    }

    // Both cards have a title, a company and initials, all different, so preferNewest decides
    // them. The initials must come from the same card as the company: fhkj belongs to 丰禾科技.
    void merge_data() {
        QTest::addColumn<bool>("preferNewest");
        QTest::addColumn<QString>("title");   // zhic after the merge
        QTest::addColumn<QString>("company"); // dwmc after the merge
        QTest::addColumn<QString>("initials");
        QTest::newRow("keep's values stand") << false << u"经理"_s << u"丰禾科技"_s << u"fhkj"_s;
        QTest::newRow("newest wins")
            << true << u"总经理"_s << u"丰禾科技有限公司"_s << u"fhkjyxgs"_s;
    }
    void merge() {
        QFETCH(bool, preferNewest);
        QFETCH(QString, title);
        QFETCH(QString, company);
        QFETCH(QString, initials);
        const Record keep = card(u"10000001"_s, {{u"name"_s, u"李明"_s},
                                                 {u"zhic"_s, u"经理"_s},
                                                 {u"dwmc"_s, u"丰禾科技"_s},
                                                 {u"dwpy"_s, u"fhkj"_s},
                                                 {u"yddh"_s, u"13800138000"_s}});
        const Record newer = card(u"10000009"_s, {{u"name"_s, u"李明"_s},
                                                  {u"zhic"_s, u"总经理"_s},
                                                  {u"dwmc"_s, u"丰禾科技有限公司"_s},
                                                  {u"dwpy"_s, u"fhkjyxgs"_s},
                                                  {u"bgcz"_s, u"0731-1234567"_s},
                                                  {u"yddh"_s, u"+86 138 0013 8000"_s}});
        const data::MergeResult m = data::mergeCards(keep, {newer}, preferNewest);
        auto value = [&](const char16_t* column) {
            return m.merged[data::cardColumnIndex(column)].value_or(QString());
        };
        QCOMPARE(value(u"code"), u"10000001"_s);
        QCOMPARE(value(u"bgcz"), u"0731-1234567"_s); // an empty field is filled either way
        QCOMPARE(value(u"zhic"), title);
        QCOMPARE(value(u"dwmc"), company);
        QCOMPARE(value(u"dwpy"), initials);
        // filled names only the column that keep left empty; the title and company taken from the
        // newer card under preferNewest do not belong in it.
        QCOMPARE(m.filled, QList<int>{data::cardColumnIndex(u"bgcz")});
        // The mobile number in another spelling is no disagreement.
        QCOMPARE(m.conflicts.size(), 2);
        // otherCode is the card whose value lost: 10000009 when keep's value stands, 10000001 when
        // the newer one replaces it. Three columns differ, but the initials follow the company and
        // make no third conflict.
        QCOMPARE(m.conflicts[0].otherCode, preferNewest ? u"10000001"_s : u"10000009"_s);
    }
};

QTEST_GUILESS_MAIN(TestDuplicates)
#include "tst_duplicates.moc"
