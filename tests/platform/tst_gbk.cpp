/*
 * Checks the GBK helpers that measure, encode, decode, sort and cut text. The tests hold the
 * functions against one another: byteLength() has to agree with the size encode() gives, decode()
 * has to bring back what encode() wrote, and truncated() has to stay within its limit by both
 * measures.
 */
#include "platform/gbk.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestGbk : public QObject {
    Q_OBJECT
private slots:
    void byteLength_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("bytes");
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("ascii") << QStringLiteral("IBM 3M") << 6;
        QTest::newRow("hanzi") << QStringLiteral("中国银行") << 8;
        // ASCII takes one byte and a hanzi two, so this is 1 + 1 + 2 + 2 = 6.
        QTest::newRow("mixed") << QStringLiteral("3M中国") << 6;
        QTest::newRow("full-width blank and colon") << QStringLiteral("　：") << 4;
        QTest::newRow("arrows") << QStringLiteral("←↑") << 4;
        // Not in GBK: GB18030 writes it in four bytes, and that is what it takes.
        QTest::newRow("outside GBK") << QStringLiteral("\U00020000") << 4;
    }
    void byteLength() {
        QFETCH(QString, text);
        QFETCH(int, bytes);
        QCOMPARE(gbk::byteLength(text), bytes);
        QCOMPARE(gbk::encode(text).size(), bytes);
    }

    // GB2312 orders its level-one hanzi by pinyin, so comparing keys gives a, bei, zhong. Digits
    // compare by character, not by value, so "10" comes before "9", and ASCII comes before hanzi.
    void sortKeyFollowsPinyinForLevelOneHanzi() {
        QVERIFY(gbk::sortKey(u"阿") < gbk::sortKey(u"北"));
        QVERIFY(gbk::sortKey(u"北") < gbk::sortKey(u"中"));
        QVERIFY(gbk::sortKey(u"10") < gbk::sortKey(u"9"));
        QVERIFY(gbk::sortKey(u"Z") < gbk::sortKey(u"阿"));
    }

    void decodeIsStrict() {
        QCOMPARE(gbk::decode(QByteArray("\xD6\xD0\xB9\xFA")).value_or(QString()),
                 QStringLiteral("中国"));
        QCOMPARE(gbk::decode(QByteArray("abc")).value_or(QString()), QStringLiteral("abc"));
        QVERIFY(!gbk::decode(QByteArray("\xD6")).has_value());     // cut in the middle
        QVERIFY(!gbk::decode(QByteArray("\xFF\xFF")).has_value()); // not a GBK character
        // These bytes are valid GBK but not UTF-8: after the lead byte D6 a byte from 80 to BF has
        // to follow, and D0 is not one.
        QVERIFY(!gbk::decodeUtf8(QByteArray("\xD6\xD0")).has_value());
        // What encode() writes for a character GBK lacks comes back.
        const QString rare = QStringLiteral("\U00020000");
        QCOMPARE(gbk::decode(gbk::encode(rare)).value_or(QString()), rare);
        // Three bytes of a four-byte code: the last one is missing.
        QVERIFY(!gbk::decode(QByteArray("\x81\x30\x81")).has_value());
        // The three user-defined areas hold no characters of ours, nor does a four-byte code
        // for a private-use character.
        for (const char* code : {"\xAA\xA1", "\xF8\xA1", "\xA1\x40", "\x83\x38\x96\x37"})
            QVERIFY2(!gbk::decode(QByteArray(code)).has_value(), code);
    }

    // The same good text is decoded before and after a failure, so a decoder that carried state
    // over from the bad bytes would be noticed.
    void aBadFourByteSequenceDoesNotSpoilTheNextDecode() {
        const QByteArray good = gbk::encode(u"\u4D77中"); // four bytes, then two
        QCOMPARE(gbk::decode(good), std::optional<QString>(u"\u4D77中"_s));
        QVERIFY(!gbk::decode(QByteArray("\xFE\x39\xFE\x39")).has_value());
        QCOMPARE(gbk::decode(good), std::optional<QString>(u"\u4D77中"_s));
    }

    void truncatedNeverSplitsACharacter() {
        // Two hanzi take 4 bytes and a third would make 6, so a limit of 5 leaves one byte unused.
        QCOMPARE(gbk::truncated(u"中国银行", 5), QStringLiteral("中国"));
        QCOMPARE(gbk::truncated(u"a中国", 2), QStringLiteral("a"));
        QCOMPARE(gbk::truncated(u"abc", 10), QStringLiteral("abc"));
        // Exactly at the limit nothing is cut.
        QCOMPARE(gbk::truncated(u"中国银行", 4), QStringLiteral("中国"));
        QCOMPARE(gbk::truncated(u"a中", 3), QStringLiteral("a中"));
        QCOMPARE(gbk::truncated(u"中国银行", 8), QStringLiteral("中国银行"));
    }

    // Texts from outside may hold lone surrogates; whatever the text, the result is a prefix
    // that encodes within the limit.
    void truncatedNeverExceedsItsLimit_data() {
        QTest::addColumn<QString>("text");
        // Together the two halves form one character outside the basic plane; the rows also place
        // them alone or in the wrong order.
        const QChar high(char16_t(0xD83D));
        const QChar low(char16_t(0xDE00));
        QTest::newRow("high, high, low") << (QString(high) + high + low + u"a");
        QTest::newRow("low first") << (QString(low) + high + low);
        QTest::newRow("high at the end") << (QStringLiteral("中") + high);
        QTest::newRow("high before hanzi") << (QString(high) + u"中国");
        QTest::newRow("a proper pair") << (QStringLiteral("a") + high + low + u"b");
        QTest::newRow("character GBK lacks") << QStringLiteral("€中\u00E9");
    }
    void truncatedNeverExceedsItsLimit() {
        QFETCH(QString, text);
        const int whole = int(gbk::encode(text).size());
        // Tries each limit from a negative one, which has to act like 0, to one byte more than the
        // whole text needs.
        for (int limit = -1; limit <= whole + 1; ++limit) {
            const QString cut = gbk::truncated(text, limit);
            QVERIFY(text.startsWith(cut));
            QVERIFY2(
                gbk::encode(cut).size() <= std::max(limit, 0),
                qPrintable(
                    QStringLiteral("limit %1: %2 bytes").arg(limit).arg(gbk::encode(cut).size())));
            QVERIFY(gbk::byteLength(cut) <= std::max(limit, 0));
        }
        QCOMPARE(gbk::truncated(text, whole), text);
    }
};

QTEST_GUILESS_MAIN(TestGbk)
#include "tst_gbk.moc"
