#include "data/CardColumns.h"
#include "sync/SyncCard.h"

#include <QTest>

using namespace Qt::StringLiterals;
using engine::Record;

namespace {

int col(const char16_t* name) {
    return data::cardColumnIndex(name);
}

Record card(const QList<QPair<const char16_t*, QString>>& values) {
    Record out(data::kCardColumnCount);
    for (const auto& [name, value] : values)
        out[col(name)] = value;
    return out;
}

} // namespace

class TestSyncCard : public QObject {
    Q_OBJECT
private slots:
    // One field, as base, ours and theirs: what the merge keeps and whether it is a conflict.
    void theConflictTable_data() {
        QTest::addColumn<bool>("withBase");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("ours");
        QTest::addColumn<QString>("theirs");
        QTest::addColumn<QString>("merged");
        QTest::addColumn<bool>("conflict");
        QTest::newRow("unchanged") << true << "经理"
                                   << "经理"
                                   << "经理"
                                   << "经理" << false;
        QTest::newRow("changed here only") << true << "经理"
                                           << "总监"
                                           << "经理"
                                           << "总监" << false;
        QTest::newRow("changed there only") << true << "经理"
                                            << "经理"
                                            << "总监"
                                            << "总监" << false;
        QTest::newRow("emptied there only") << true << "经理"
                                            << "经理"
                                            << ""
                                            << "" << false;
        QTest::newRow("same change on both") << true << "经理"
                                             << "总监"
                                             << "总监"
                                             << "总监" << false;
        QTest::newRow("changed differently") << true << "经理"
                                             << "总监"
                                             << "主任"
                                             << "总监" << true;
        QTest::newRow("emptied here, changed there") << true << "经理"
                                                     << ""
                                                     << "主任"
                                                     << "" << true;
        QTest::newRow("first pairing: empty here") << false << ""
                                                   << ""
                                                   << "主任"
                                                   << "主任" << false;
        QTest::newRow("first pairing: empty there") << false << ""
                                                    << "经理"
                                                    << ""
                                                    << "经理" << false;
        QTest::newRow("first pairing: both differ") << false << ""
                                                    << "经理"
                                                    << "主任"
                                                    << "经理" << true;
    }
    void theConflictTable() {
        QFETCH(bool, withBase);
        QFETCH(QString, base);
        QFETCH(QString, ours);
        QFETCH(QString, theirs);
        QFETCH(QString, merged);
        QFETCH(bool, conflict);
        const Record b = card({{u"name", u"李明"_s}, {u"zhic", base}});
        const Record o = card({{u"code", u"10000001"_s}, {u"name", u"李明"_s}, {u"zhic", ours}});
        const Record t = card({{u"name", u"李明"_s}, {u"zhic", theirs}});
        const carddav::CardMerge m = carddav::mergeCards(withBase ? &b : nullptr, o, t);
        QCOMPARE(m.merged.value(col(u"zhic")).value_or(QString()), merged);
        QCOMPARE(m.merged.value(col(u"code")), engine::Cell(u"10000001"_s));
        QCOMPARE(m.conflicts.size(), conflict ? 1 : 0);
        if (conflict) {
            QCOMPARE(m.conflicts[0].column, col(u"zhic"));
            QCOMPARE(m.conflicts[0].theirs, theirs);
        }
    }

    // The duplicate rules decide what counts as the same value: no conflict for a number
    // written another way, nor for an address in other letter case.
    void valuesTheDuplicateRulesCallTheSameAreNoConflict() {
        const Record b = card({{u"yddh", u"13800000000"_s}, {u"mail", u"a@b.cn"_s}});
        const Record o = card({{u"yddh", u"138 0000 0000"_s}, {u"mail", u"A@B.cn"_s}});
        const Record t = card({{u"yddh", u"+86 13800000000"_s}, {u"mail", u"a@b.CN"_s}});
        const carddav::CardMerge m = carddav::mergeCards(&b, o, t);
        QVERIFY(m.conflicts.isEmpty());
        QCOMPARE(m.merged, o);
    }

    // What we send comes back as the same card, and a phone's own properties survive a
    // change made here.
    void aSentCardReadsBackAndKeepsWhatThePhoneAdded() {
        Record mine = card({{u"code", u"10000001"_s},
                            {u"dwmc", u"丰禾科技"_s},
                            {u"name", u"李明"_s},
                            {u"zhic", u"经理"_s},
                            {u"yddh", u"13800000000"_s},
                            {u"jyfw", u"软件；\n咨询"_s},
                            {u"qtqq", u"微信:lm"_s},
                            {u"dwpy", u"fhkj"_s}});
        const QByteArray phone =
            "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:u1\r\nFN:李明\r\nTEL;TYPE=CELL:13800000000\r\n"
            "BDAY:1980-01-02\r\nNOTE:从手机上\r\n  写的\r\nPHOTO;ENCODING=b;TYPE=JPEG:AAAA\r\n"
            "item1.X-ABLABEL:朋友\r\nEND:VCARD\r\n";
        const QByteArray body =
            carddav::cardBody(mine, u"u1"_s, phone, engine::formats::VcardVersion::V30);
        const carddav::ServerCard back = carddav::readServerCard(body);
        QVERIFY(back.ok);
        QCOMPARE(back.uid, u"u1"_s);
        QVERIFY(carddav::sameContent(back.card, mine));
        for (const QByteArray kept :
             {"BDAY:1980-01-02", "NOTE:从手机上 写的", "PHOTO;ENCODING=b", "item1.X-ABLABEL:朋友"})
            QVERIFY2(body.contains(kept), kept.constData());
        QCOMPARE(body.count("UID:"), 1);
        QCOMPARE(body.count("FN:"), 1);
        QCOMPARE(body.count("TEL"), 1);
        mine[col(u"zhic")] = u"总监"_s;
        QVERIFY(!carddav::sameContent(back.card, mine));
        // Initials and card numbers are each side's own.
        mine = back.card;
        mine[col(u"dwpy")] = u"x"_s;
        mine[col(u"code")] = u"99"_s;
        QVERIFY(carddav::sameContent(back.card, mine));
    }

    // A server's value longer than its column is cut as the card file holds it.
    void aLongValueIsCutToItsColumn() {
        const QByteArray body =
            "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:" + QByteArray(60, 'a') + "\r\nEND:VCARD\r\n";
        const carddav::ServerCard c = carddav::readServerCard(body);
        QVERIFY(c.ok);
        QCOMPARE(c.card[col(u"name")]->size(), data::cardColumnWidth(u"name"));
        QVERIFY(!carddav::readServerCard("not a card").ok);
    }
};

QTEST_GUILESS_MAIN(TestSyncCard)
#include "tst_synccard.moc"
