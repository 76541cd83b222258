/*
 * Exercises the DataStore on a table of six people: reading, scrolling, sorting, searching and
 * collecting changes, and then saving them with saveView. Each test builds a Fixture of its own,
 * so it starts from the same rows and no change carries over. A typical test of saving retrieves,
 * edits rows by number, checks the counts of pending changes and then compares the table itself
 * with what was expected. Tests of conflicts change the table directly between the read and the
 * save, as another user would.
 */
#include "TestDatabase.h"
#include "engine/DataStore.h"
#include "engine/Transaction.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using engine::Cell;
using engine::DataStore;

namespace {

// A small table of its own keeps the store's tests free of the card columns.
engine::ViewDefinition peopleView() {
    engine::ViewDefinition def;
    def.name = u"people"_s;
    def.table = u"people"_s;
    def.columns = {{u"id"_s, 8, {}}, {u"name"_s, 20, {}}, {u"city"_s, 20, {}}};
    // The one argument fills both places of :pattern. The percent sign finds all six rows, also
    // the one with a null name, because its city matches; x finds the five rows with that city and
    // y finds id 6.
    def.where = u"people.name LIKE :pattern OR people.city LIKE :pattern"_s;
    def.arguments = {u"pattern"_s};
    def.updateTable = u"people"_s;
    def.keyColumns = {u"id"_s};
    return def;
}

// Members are destroyed in reverse order, so the store goes before the definition and the database
// it was given by address. Keep store last when adding members.
struct Fixture {
    testsupport::TestDatabase db;
    engine::ViewDefinition def = peopleView();
    DataStore store;
    // Row n holds id n after a full retrieve, which the tests count on when they use row numbers.
    Fixture() {
        db.exec(u"CREATE TABLE people (id VARCHAR(8) NOT NULL PRIMARY KEY, name VARCHAR(20), "
                u"city VARCHAR(20));"
                u"INSERT INTO people VALUES ('1', '中', 'x');"
                u"INSERT INTO people VALUES ('2', '阿', 'x');"
                u"INSERT INTO people VALUES ('3', NULL, 'x');"
                u"INSERT INTO people VALUES ('4', '北', 'x');"
                u"INSERT INTO people VALUES ('5', '', 'x');"
                u"INSERT INTO people VALUES ('6', '北', 'y')"_s);
        store.setDefinition(&def);
        store.setTransaction(&db.tx());
    }
    QStringList ids() {
        QStringList out;
        for (int r = 1; r <= store.rowCount(); ++r)
            out << store.itemString(r, 1);
        return out;
    }
    // Reads the table itself and not the store, and marks a null name so that it differs from the
    // empty one.
    QStringList stored() {
        return db.column(u"SELECT id || ':' || COALESCE(name, '<null>') FROM people ORDER BY id"_s);
    }
};

} // namespace

class TestDataStore : public QObject {
    Q_OBJECT
private slots:
    void retrieveBindsTheArgumentAndSignalsTheCount() {
        Fixture f;
        QSignalSpy ends(&f.store, &DataStore::retrieveEnd);
        QCOMPARE(f.store.retrieve({u"%"_s}), 6);
        QCOMPARE(ends.size(), 1);
        QCOMPARE(ends.first().first().toInt(), 6);
        QCOMPARE(f.store.currentRow(), 1);
        // Quotes in an argument are data, never SQL.
        QCOMPARE(f.store.retrieve({u"x' OR '1'='1"_s}), 0);
        QCOMPARE(f.store.currentRow(), 0);
        QCOMPARE(f.store.retrieve({u"y"_s}), 1);
        QCOMPARE(f.ids(), QStringList{u"6"_s});
    }

    void aFailedRetrieveKeepsWhatTheStoreHeld() {
        Fixture f;
        f.store.retrieve({u"%"_s});
        // Row 3 is made current and row 2 is then deleted, so the same card is now row 2; the
        // check below expects that number to survive the failed reads.
        f.store.scrollToRow(3);
        f.store.setItem(1, 2, u"改"_s);
        f.store.deleteRow(2);
        // The second read uses a definition with another name, so definitionName() shows whether a
        // failed read has swapped it in.
        engine::ViewDefinition other = f.def;
        other.name = u"other"_s;
        QVERIFY(f.db.exec(u"DROP TABLE people"_s));
        QSignalSpy ends(&f.store, &DataStore::retrieveEnd);
        QSignalSpy failures(&f.store, &DataStore::retrieveFailed);
        QCOMPARE(f.store.retrieve({u"%"_s}), -1);
        QCOMPARE(f.store.retrieve(&other, {u"%"_s}), -1);
        // A failure is not an empty result: no retrieveEnd, and every row, change and the
        // current row stay, under the definition held before.
        QCOMPARE(ends.size(), 0);
        QCOMPARE(failures.size(), 2);
        QVERIFY(failures[0][0].toString().contains(u"people"_s));
        QCOMPARE(f.store.lastError(), failures[1][0].toString());
        QCOMPARE(f.store.definitionName(), u"people"_s);
        QCOMPARE(f.ids(), (QStringList{u"1"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s}));
        QCOMPARE(f.store.currentRow(), 2);
        QCOMPARE(f.store.deletedCount(), 1);
        QCOMPARE(f.store.modifiedCount(), 1);
        QCOMPARE(f.db.tx().sqlCode(), -1);
    }

    void nullIsKeptApartFromTheEmptyText() {
        Fixture f;
        f.store.retrieve({u"%"_s});
        QVERIFY(f.store.isNull(3, 2));
        QVERIFY(!f.store.isNull(5, 2));
        QCOMPARE(f.store.itemString(5, 2), QString());
        QVERIFY(f.store.setItem(1, 2, Cell(QString())));
        QVERIFY(!f.store.isNull(1, 2));
        QVERIFY(f.store.setItem(1, 2, std::nullopt));
        QVERIFY(f.store.isNull(1, 2));
    }

    void scrollingStopsAtBothEnds() {
        Fixture f;
        f.store.retrieve({u"%"_s});
        QVERIFY(!f.store.scrollPriorRow());
        QCOMPARE(f.store.currentRow(), 1);
        // A number past the end moves to the last row and still counts as success, unlike a step
        // beyond either end, which returns false and stays.
        QVERIFY(f.store.scrollToRow(99));
        QCOMPARE(f.store.currentRow(), 6);
        QVERIFY(!f.store.scrollNextRow());
        QCOMPARE(f.store.currentRow(), 6);
        QVERIFY(f.store.scrollPriorRow());
        QCOMPARE(f.store.currentRow(), 5);
    }

    void sortIsGbkOrderNullsFirstAndStable() {
        Fixture f;
        f.store.retrieve({u"%"_s});
        // GBK order puts 阿 before 北 before 中. By Unicode value it would be the reverse, since 中 is
        // U+4E2D, 北 U+5317 and 阿 U+963F, so the result shows which order is used.
        QVERIFY(f.store.setSort(u"name A"_s));
        f.store.sort();
        // null, empty, 阿, 北 (4 before 6: ties keep their order), 中
        QCOMPARE(f.ids(), (QStringList{u"3"_s, u"5"_s, u"2"_s, u"4"_s, u"6"_s, u"1"_s}));
        // Descending order turns the nulls to the end as well, and the second column decides
        // between the two equal names, 6 before 4.
        QVERIFY(f.store.setSort(u"name D, id D"_s));
        f.store.sort();
        QCOMPARE(f.ids(), (QStringList{u"1"_s, u"6"_s, u"4"_s, u"2"_s, u"5"_s, u"3"_s}));
        QVERIFY(!f.store.setSort(u"nosuch A"_s));
        QVERIFY(!f.store.setSort(u"name X"_s));
    }

    void findText() {
        Fixture f;
        f.store.retrieve({u"%"_s});
        // findText() takes a column number and returns a row number, 0 if nothing matches. The
        // third argument is the row where the search starts, so from 5 it finds 6 and not 4.
        QCOMPARE(f.store.findText(2, u"北"), 4);
        QCOMPARE(f.store.findText(2, u"北", 5), 6);
        QCOMPARE(f.store.findText(2, u"无"), 0);
        QCOMPARE(f.store.findText(2, u""), 5); // the empty text, not the null
    }

    // changes is a list of steps, a letter followed by an id: i inserts, c and r change the name,
    // d deletes, and D deletes every row and takes no id. deleted and modified are the counts
    // expected before saving.
    void update_data() {
        QTest::addColumn<QString>("changes");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("deleted");
        QTest::addColumn<int>("modified");
        const QStringList all{u"1:中"_s, u"2:阿"_s, u"3:<null>"_s, u"4:北"_s, u"5:"_s, u"6:北"_s};
        QTest::newRow("nothing") << u""_s << all << 0 << 0;
        QTest::newRow("insert") << u"i7"_s << (all + QStringList{u"7:新"_s}) << 0 << 1;
        QTest::newRow("change") << u"c1"_s << QStringList{u"1:改"_s, u"2:阿"_s, u"3:<null>"_s,
                                                          u"4:北"_s, u"5:"_s,   u"6:北"_s}
                                << 0 << 1;
        QTest::newRow("delete") << u"d2"_s
                                << QStringList{u"1:中"_s, u"3:<null>"_s, u"4:北"_s, u"5:"_s,
                                               u"6:北"_s}
                                << 1 << 0;
        // The new row was not in the database, so deleting it again leaves nothing to save.
        QTest::newRow("insert then delete") << u"i7 d7"_s << all << 0 << 0;
        // The delete has to reach the database before the insert, or the stored key 1 would clash
        // with the new row.
        QTest::newRow("delete and insert the same key")
            << u"d1 i1"_s
            << QStringList{u"1:新"_s, u"2:阿"_s, u"3:<null>"_s, u"4:北"_s, u"5:"_s, u"6:北"_s} << 1
            << 1;
        // A row changed first and deleted after is still deleted, one at a time or all at once.
        QTest::newRow("change then delete")
            << u"c2 d2"_s << QStringList{u"1:中"_s, u"3:<null>"_s, u"4:北"_s, u"5:"_s, u"6:北"_s}
            << 1 << 0;
        QTest::newRow("change then delete all") << u"c2 D"_s << QStringList() << 6 << 0;
        // The second change is found by the values read, not by the first change.
        QTest::newRow("change twice")
            << u"c1 r1"_s
            << QStringList{u"1:再改"_s, u"2:阿"_s, u"3:<null>"_s, u"4:北"_s, u"5:"_s, u"6:北"_s}
            << 0 << 1;
        // The old value is compared when saving, and in SQL a null does not equal anything, so it
        // needs a test of its own to be found.
        QTest::newRow("change a null to a text")
            << u"c3"_s
            << QStringList{u"1:中"_s, u"2:阿"_s, u"3:改"_s, u"4:北"_s, u"5:"_s, u"6:北"_s} << 0
            << 1;
    }
    void update() {
        QFETCH(QString, changes);
        QFETCH(QStringList, expected);
        QFETCH(int, deleted);
        QFETCH(int, modified);
        Fixture f;
        f.store.retrieve({u"%"_s});
        for (const QString& change : changes.split(u' ', Qt::SkipEmptyParts)) {
            const QString id = change.mid(1);
            if (change[0] == u'i') {
                const int row = f.store.insertRow(0);
                f.store.setItem(row, 1, id);
                f.store.setItem(row, 2, u"新"_s);
            } else if (change[0] == u'c') {
                // Looks the row up by id, because row numbers shift after a delete.
                f.store.setItem(f.store.findText(1, id), 2, u"改"_s);
            } else if (change[0] == u'r') {
                f.store.setItem(f.store.findText(1, id), 2, u"再改"_s);
            } else if (change[0] == u'D') {
                f.store.deleteAllRows();
            } else {
                f.store.deleteRow(f.store.findText(1, id));
            }
        }
        QCOMPARE(f.store.deletedCount(), deleted);
        QCOMPARE(f.store.modifiedCount(), modified);
        QVERIFY(engine::saveView(f.store, f.db.tx()));
        QCOMPARE(f.stored(), expected);
        QCOMPARE(f.store.deletedCount(), 0);
        QCOMPARE(f.store.modifiedCount(), 0);
    }

    void failedUpdateKeepsEveryPendingChange() {
        Fixture f;
        f.store.retrieve({u"%"_s});
        f.store.deleteRow(f.store.findText(1, u"2"));
        f.store.setItem(1, 2, u"改"_s);
        const int row = f.store.insertRow(0);
        f.store.setItem(row, 1, u"4"_s); // a key that is stored already
        QString why;
        QVERIFY(!engine::saveView(f.store, f.db.tx(), &why));
        // Said in words that name the key, not the database's English.
        QCOMPARE(why, u"id 4 已经有了，不能重复保存。"_s);
        // The save is all or nothing: the delete of 2 and the new name of 1 are valid by
        // themselves but are not kept when the insert fails.
        QCOMPARE(f.stored(),
                 (QStringList{u"1:中"_s, u"2:阿"_s, u"3:<null>"_s, u"4:北"_s, u"5:"_s, u"6:北"_s}));
        QCOMPARE(f.store.deletedCount(), 1);
        QCOMPARE(f.store.modifiedCount(), 2);
        // Mend the key and the same pending changes save.
        f.store.setItem(row, 1, u"9"_s);
        QVERIFY(engine::saveView(f.store, f.db.tx()));
        // Six rows, less the deleted 2, plus the new 9, makes six again.
        QCOMPARE(f.db.column(u"SELECT count(*) FROM people"_s), QStringList{u"6"_s});
    }

    void updateOfARowGoneMeanwhileFails() {
        Fixture f;
        f.store.retrieve({u"%"_s});
        // The update finds no row to change, and that has to count as a failure, not as a save
        // with nothing to do.
        f.db.exec(u"DELETE FROM people WHERE id = '1'"_s);
        f.store.setItem(1, 2, u"改"_s);
        QVERIFY(!engine::saveView(f.store, f.db.tx()));
        QCOMPARE(f.store.modifiedCount(), 1);
    }

    void updateOfARowChangedMeanwhileFails() {
        Fixture f;
        f.store.retrieve({u"%"_s});
        // The name read was 中 and the table now holds another, so saving would overwrite someone's
        // change. For g the city differs instead, a column the store did not change, and the save
        // goes through.
        f.db.exec(u"UPDATE people SET name = 'other' WHERE id = '1'"_s);
        f.store.setItem(1, 2, u"改"_s);
        QVERIFY(!engine::saveView(f.store, f.db.tx()));
        // A column nobody else touched still saves.
        Fixture g;
        g.store.retrieve({u"%"_s});
        g.db.exec(u"UPDATE people SET city = 'z' WHERE id = '1'"_s);
        g.store.setItem(1, 2, u"改"_s);
        QVERIFY(engine::saveView(g.store, g.db.tx()));
    }

    // Deleting every row read goes as one statement; it must never delete more or fewer cards
    // than the rows deleted one by one would.
    void deletingEveryRowRead_data() {
        QTest::addColumn<bool>("wholeTable");   // the view reads the table without condition
        QTest::addColumn<bool>("keepLast");     // the last row read is not deleted
        QTest::addColumn<QString>("meanwhile"); // someone else's change after the read
        QTest::addColumn<bool>("saves");
        QTest::addColumn<QString>("stored");
        QTest::newRow("every card") << true << false << QString() << true << u"9:新"_s;
        QTest::newRow("all but one") << true << true << QString() << true << u"6:北|9:新"_s;
        QTest::newRow("a card added meanwhile stays")
            << true << false << u"INSERT INTO people VALUES ('7', '后', 'x')"_s << true
            << u"7:后|9:新"_s;
        // The stored rows lack 9 as well, so the pending insert is not kept when the delete fails.
        QTest::newRow("a card gone meanwhile fails the save")
            << true << false << u"DELETE FROM people WHERE id = '2'"_s << false
            << u"1:中|3:<null>|4:北|5:|6:北"_s;
        // As many cards as were read, but not the same ones: nothing may be deleted.
        QTest::newRow("a card gone and another added meanwhile fails the save")
            << true << false
            << u"DELETE FROM people WHERE id = '2'; INSERT INTO people VALUES ('7', '后', 'x')"_s
            << false << u"1:中|3:<null>|4:北|5:|6:北|7:后"_s;
        QTest::newRow("a condition limits the delete")
            << false << false << QString() << true << u"6:北|9:新"_s;
    }
    void deletingEveryRowRead() {
        QFETCH(bool, wholeTable);
        QFETCH(bool, keepLast);
        QFETCH(QString, meanwhile);
        QFETCH(bool, saves);
        QFETCH(QString, stored);
        Fixture f;
        if (wholeTable) {
            // The store reads through the address of f.def, so clearing the condition here takes
            // effect in the next retrieve.
            f.def.where.clear();
            f.def.arguments.clear();
            QCOMPARE(f.store.retrieve(), 6);
        } else {
            QCOMPARE(f.store.retrieve({u"x"_s}), 5);
        }
        if (keepLast) {
            // Deleting row 1 moves the others up, so this loop removes all but id 6.
            while (f.store.rowCount() > 1)
                f.store.deleteRow(1);
        } else {
            f.store.deleteAllRows();
        }
        // Taken before the save, because a successful save sets the count to 0.
        const int deleted = f.store.deletedCount();
        f.store.appendRecords({{u"9"_s, u"新"_s, u"x"_s}});
        if (!meanwhile.isEmpty())
            QVERIFY(f.db.exec(meanwhile));
        QCOMPARE(engine::saveView(f.store, f.db.tx()), saves);
        QCOMPARE(f.stored().join(u'|'), stored);
        // A failed save keeps every pending change; a saved one clears them.
        QCOMPARE(f.store.deletedCount(), saves ? 0 : deleted);
        QCOMPARE(f.store.modifiedCount(), saves ? 0 : 1);
    }

    void retrieveDropsPendingChanges() {
        Fixture f;
        f.store.retrieve({u"%"_s});
        f.store.deleteRow(1);
        f.store.insertRow(0);
        f.store.retrieve({u"%"_s});
        QCOMPARE(f.store.deletedCount(), 0);
        QCOMPARE(f.store.modifiedCount(), 0);
        QCOMPARE(f.store.rowCount(), 6);
    }

    void insertRowPositions() {
        Fixture f;
        f.store.retrieve({u"%"_s});
        // 0 appends and returns the new row's number, while 1 inserts before row 1 and pushes the
        // others down.
        QCOMPARE(f.store.insertRow(0), 7);
        QVERIFY(f.store.setRow(1));
        QCOMPARE(f.store.insertRow(1), 1);
        QCOMPARE(f.store.itemString(2, 1), u"1"_s);
        // The card that was current stays current, one row further down.
        QCOMPARE(f.store.currentRow(), 2);
        // An inserted row nobody filled in is not saved.
        QCOMPARE(f.store.modifiedCount(), 0);
    }
};

QTEST_GUILESS_MAIN(TestDataStore)
#include "tst_datastore.moc"
