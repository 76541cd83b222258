/*
 * Checks the data functions behind the card list directly on a database, with no window: deleting
 * into the bin and emptying it, listing recent changes, noticing other connections and reading one
 * card. Each test that runs makes its own CardFile, with codes 10000001 to 10000004 named 人1 to
 * 人4. Changes made by plain SQL reach the history as well, so the tests use them to set up their
 * cases.
 */
#include "TestDatabase.h"
#include "data/CardListing.h"
#include "data/History.h"
#include "data/SchemaVersion.h"
#include "engine/DataStore.h"

#include <QSqlQuery>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A card file at the current version with four cards.
struct CardFile {
    testsupport::TestDatabase db;
    CardFile() {
        QString why;
        if (data::upgradeCardFile(db.tx(), &why) != data::UpgradeResult::Upgraded)
            qWarning("upgrade: %s", qPrintable(why));
        for (int i = 1; i <= 4; ++i)
            db.addCard(QString::number(10000000 + i), {{u"name"_s, u"人"_s + QString::number(i)}});
    }
    QStringList codes() { return db.column(u"SELECT code FROM mp ORDER BY code"_s); }
    // The order is the one deletedCards gives, which the tests compare as it is. Field 0 of a kept
    // version is its code, and a missing one becomes an empty string.
    QStringList deleted() {
        bool ok = false;
        QString why;
        QStringList out;
        for (const data::CardVersion& v : data::deletedCards(db.tx(), &ok, &why))
            out.append(v.card[0].value_or(QString()));
        return out;
    }
};

} // namespace

class TestCardListing : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { FHL_REQUIRE_DATABASE(); }

    void deletedCardsGoToTheBin() {
        CardFile f;
        QString why;
        // No card has the code 10000009: that is no error, and the result counts only the two
        // really deleted.
        QCOMPARE(data::deleteCards(f.db.tx(), {u"10000002"_s, u"10000004"_s, u"10000009"_s}, &why),
                 2);
        QCOMPARE(f.codes(), (QStringList{u"10000001"_s, u"10000003"_s}));
        // The card deleted last comes first.
        QCOMPARE(f.deleted(), (QStringList{u"10000004"_s, u"10000002"_s}));
        QVERIFY(!f.db.tx().inTransaction());
    }

    // Several cards deleted at once go together or not at all.
    void aDeleteThatFailsPartWayDeletesNone() {
        if (testsupport::TestDatabase::onPostgres())
            QSKIP("the refusing trigger is written for SQLite");
        CardFile f;
        QSqlQuery trigger(f.db.tx().database());
        // 10000002 could be deleted by itself, so finding it again below shows that the refusal of
        // 10000003 took the whole call back.
        QVERIFY(
            trigger.exec(u"CREATE TRIGGER keep_three BEFORE DELETE ON mp "
                         u"WHEN old.code = '10000003' BEGIN SELECT RAISE(ABORT, 'kept'); END"_s));
        QString why;
        // -1 means failure, as distinct from 0 for nothing to delete. The text raised by the
        // trigger must reach the caller, and the transaction must be closed.
        QCOMPARE(data::deleteCards(f.db.tx(), {u"10000002"_s, u"10000003"_s}, &why), -1);
        QVERIFY2(why.contains(u"kept"_s), qPrintable(why));
        QVERIFY(!f.db.tx().inTransaction());
        QCOMPARE(f.codes(),
                 (QStringList{u"10000001"_s, u"10000002"_s, u"10000003"_s, u"10000004"_s}));
        // The bin entry of 10000002 has to be taken back together with its deletion.
        QCOMPARE(f.deleted(), QStringList());
    }

    void listsTheCardsChangedLast() {
        CardFile f;
        // 10000003 is changed first and third, so it must appear once, placed by its latest change
        // ahead of 10000001.
        QVERIFY(f.db.exec(u"UPDATE mp SET name = 'a' WHERE code = '10000003';"
                          u"UPDATE mp SET name = 'b' WHERE code = '10000001';"
                          u"UPDATE mp SET name = 'c' WHERE code = '10000003';"
                          u"UPDATE mp SET name = 'd' WHERE code = '10000002';"
                          u"DELETE FROM mp WHERE code = '10000002'"_s));
        bool ok = false;
        QString why;
        // A card an import added is new, not changed.
        data::AddedCards added;
        // The calls must come in this order, with the commit made here after finish; && stops at
        // the first that fails.
        QVERIFY(added.begin(f.db.tx(), &why) && added.add(u"10000004"_s, &why) &&
                added.finish(&why) && f.db.tx().commit());
        // The deleted card is in the bin, not among the changed ones.
        QCOMPARE(data::recentlyChangedCodes(f.db.tx(), 10, &ok, &why),
                 (QStringList{u"10000003"_s, u"10000001"_s}));
        QVERIFY2(ok, qPrintable(why));
        // The limit keeps the newest end of the list.
        QCOMPARE(data::recentlyChangedCodes(f.db.tx(), 1, &ok, &why), QStringList{u"10000003"_s});
    }

    void emptyingTheBinKeepsTheHistoryOfCardsStillThere() {
        CardFile f;
        QVERIFY(f.db.exec(u"UPDATE mp SET name = 'x' WHERE code = '10000001';"
                          u"DELETE FROM mp WHERE code IN ('10000002', '10000003')"_s));
        QString why;
        QCOMPARE(data::emptyRecycleBin(f.db.tx(), &why), 2);
        QCOMPARE(f.deleted(), QStringList());
        // Of the three entries only the change to 10000001 is left, since that card still exists.
        QCOMPARE(f.db.column(u"SELECT code FROM mp_history"_s), QStringList{u"10000001"_s});
        // An already empty bin gives 0, not a failure.
        QCOMPARE(data::emptyRecycleBin(f.db.tx(), &why), 0);
    }

    // What another connection commits changes the stamp; reading does not.
    void theStampMovesWithOthersChanges_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("a new card") << u"INSERT INTO mp (code) VALUES ('10000005')"_s;
        // The number of cards stays the same here, so a stamp built on the count alone would miss
        // this row.
        QTest::newRow("a changed card") << u"UPDATE mp SET name = 'y' WHERE code = '10000002'"_s;
        QTest::newRow("a deleted card") << u"DELETE FROM mp WHERE code = '10000001'"_s;
    }
    void theStampMovesWithOthersChanges() {
        QFETCH(QString, change);
        CardFile f;
        const QString before = data::changeStamp(f.db.tx());
        QVERIFY(!before.isEmpty());
        // A second connection to the same database stands in for another user. Its change has to
        // be committed before the first connection can be expected to notice.
        engine::Transaction other;
        other.parameters = f.db.parameters();
        QVERIFY(other.connect());
        QVERIFY(f.codes().size() == 4);
        QCOMPARE(data::changeStamp(f.db.tx()), before);
        QVERIFY(other.begin());
        QSqlQuery query(other.database());
        QVERIFY(query.exec(change));
        QVERIFY(other.commit());
        QVERIFY(data::changeStamp(f.db.tx()) != before);
    }

    void oneCardByItsNumber() {
        CardFile f;
        engine::DataStore one;
        one.setDefinition(&data::oneCardDefinition());
        // The definition and the transaction are both set before retrieve, which needs to know
        // what to read and where.
        one.setTransaction(&f.db.tx());
        QCOMPARE(one.retrieve({u"10000003"_s}), 1);
        // Rows count from 1.
        QCOMPARE(one.itemString(1, u"name"), u"人3"_s);
        // 1000000 is the beginning of all four codes and still finds nothing: the whole number
        // must match.
        QCOMPARE(one.retrieve({u"1000000"_s}), 0);
    }
};

// Creates no GUI application, so a test that needs a widget cannot go in here.
QTEST_GUILESS_MAIN(TestCardListing)
#include "tst_cardlisting.moc"
