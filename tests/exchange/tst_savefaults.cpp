/*
 * Imports 300 cards over six old ones, makes the save fail in one of five ways, and compares the
 * table before and after. Each data row names a fault and the words its message must hold; faults
 * that the database in use cannot have are skipped. Read-only access and short lock waits are
 * arranged before tx connects, while deleting, locking, filling and stopping the server come
 * between the import and the save. The order matters, because connecting, retrieving and importing
 * must still succeed for the save to be the step that fails.
 */
#include "SmallFileSystem.h"
#include "TcpProxy.h"
#include "TestDatabase.h"
#include "engine/DataStore.h"
#include "engine/Transaction.h"
#include "engine/formats/Formats.h"
#include "exchange/Exchange.h"
#include "platform/prompter.h"

#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Every row of mp, every column, nulls told apart from empty texts.
QStringList dump(const QSqlDatabase& db) {
    // Sorting by code makes two dumps comparable as lists. A failed query gives one marker row
    // instead of an empty list, so an unreadable table cannot pass for an empty one.
    QStringList rows;
    QSqlQuery q(db);
    if (!q.exec(u"SELECT * FROM mp ORDER BY code"_s))
        return {u"<cannot read: "_s + q.lastQuery() + u'>'};
    while (q.next()) {
        QStringList cells;
        for (int c = 0; c < q.record().count(); ++c)
            cells.append(q.isNull(c) ? u"<null>"_s : q.value(c).toString());
        rows.append(cells.join(u'|'));
    }
    return rows;
}

// A file that cannot be opened gives an empty array.
QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// What a failed import does to the card file: whatever stops the save (the file deleted,
// read-only, locked or full, the server stopped in the middle), the table stays exactly as it
// was, the import grid keeps every change, and the message says why.
class TestSaveFaults : public QObject {
    Q_OBJECT
private slots:
    void aFailedImportLeavesTheTableAsItWas_data() {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("because"); // words the message must hold
        QTest::newRow("card file deleted") << u"deleted"_s << u"已经不在了"_s;
        QTest::newRow("read-only card file") << u"read-only"_s << u"只读"_s;
        QTest::newRow("locked card file") << u"locked"_s << u"锁住"_s;
        QTest::newRow("full card file") << u"full"_s << u"磁盘已满"_s;
        QTest::newRow("server stopped mid-import") << u"server stopped"_s << u"连接断了"_s;
    }

    void aFailedImportLeavesTheTableAsItWas() {
        QFETCH(QString, fault);
        QFETCH(QString, because);
        FHL_REQUIRE_DATABASE();
        const bool pg = testsupport::TestDatabase::onPostgres();
        // On PostgreSQL this leaves read-only, locked and server stopped; on SQLite it leaves
        // deleted, read-only, locked and full.
        if (pg && (fault == u"deleted" || fault == u"full"))
            QSKIP("a card file on the server cannot be deleted or filled from here");
        if (!pg && fault == u"server stopped")
            QSKIP("a card file on this machine has no server");

        testsupport::TestDatabase db;
        QVERIFY(db.ok());
        // The old codes run from 10000001 to 10000006 and the imported ones from 20000001 to
        // 20000300. They never meet, so a duplicate key cannot be what stops the save.
        for (int i = 1; i <= 6; ++i)
            QVERIFY(db.addCard(QString::number(10000000 + i),
                               {{u"dwmc"_s, u"原有单位"_s}, {u"name"_s, u"原有"_s}}));

        // The card file this import works on, and how it is reached.
        engine::ConnectionParameters parameters = db.parameters();
        // The file system and the proxy are declared before the transactions that use them. Locals
        // are destroyed in reverse order, so the connections go first.
        testsupport::SmallFileSystem fs(1024 * 1024);
        std::unique_ptr<testsupport::TcpProxy> server;
        QString cardFile;
        if (!pg) {
            FHL_REQUIRE_SMALL_FILE_SYSTEM(fs);
            cardFile = fs.filePath(u"cards.db"_s);
            // The import works on a copy inside the small file system, where it can be deleted,
            // filled or made read-only without touching the database that db has open.
            QVERIFY(QFile::copy(db.path(), cardFile));
            parameters.database = cardFile;
            // SQLite waits at most 300 ms for a lock, so the locked case fails soon.
            parameters.dbParm = u"QSQLITE_BUSY_TIMEOUT=300"_s;
            // A disk made read-only while a file on it is open for writing cannot be had.
            if (fault == u"read-only")
                QVERIFY(fs.setReadOnly());
        } else if (fault == u"server stopped") {
            // serverName has the form host:port. The proxy connects on to that address, and tx is
            // pointed at the proxy's local port instead, so the connection can be cut during the
            // save.
            const QStringList hostPort = parameters.serverName.split(u':');
            server =
                std::make_unique<testsupport::TcpProxy>(hostPort[0], quint16(hostPort[1].toUInt()));
            QVERIFY(server->ok());
            parameters.serverName = u"127.0.0.1:"_s + QString::number(server->port());
        } else if (fault == u"read-only") {
            // The option makes the session's transactions read-only by default: connecting and
            // retrieving still work, and the first write is refused.
            parameters.dbParm += u";options=-cdefault_transaction_read_only=on"_s;
        } else if (fault == u"locked") {
            parameters.dbParm += u";options=-clock_timeout=300"_s;
        }
        // If dbParm was empty, appending has left it as ";options=...", and the leading semicolon
        // is taken off.
        parameters.dbParm.remove(QRegularExpression(u"^;"_s));
        engine::Transaction tx;
        tx.parameters = parameters;
        QVERIFY2(tx.connect(), qPrintable(tx.sqlErrText()));
        const QStringList before = dump(tx.database());
        // The count also shows that the dump was really read, as a failed one would have a single
        // row.
        QCOMPARE(before.size(), 6);

        // Delete the old records, import 300 cards of a file, then save.
        QTemporaryDir files;
        const QString file = files.filePath(u"cards.txt"_s);
        QList<engine::Record> cards;
        for (int i = 1; i <= 300; ++i) {
            engine::Record card(exchange::dwSjdr().columns.size());
            card[0] = QString::number(20000000 + i);
            card[1] = u"导入的单位名称"_s;
            card[2] = u"导入"_s;
            cards.append(card);
        }
        QVERIFY(engine::formats::writeText(file, exchange::dwSjdr().columns,
                                           engine::formats::Rows::of(cards))
                    .ok);
        engine::DataStore grid;
        grid.setDefinition(&exchange::dwSjdr());
        grid.setTransaction(&tx);
        // The old rows have to be retrieved before they are deleted in the grid; that is how the
        // save comes to have six deletions to carry out.
        QCOMPARE(grid.retrieve(), 6);
        exchange::deleteAllRows(grid);
        platform::ScriptedPrompter prompter;
        // The scripted prompter answers the file dialog of importCards() with the file just
        // written.
        prompter.fileChoices = {{1, file, u"cards.txt"_s}};
        QCOMPARE(exchange::importCards(prompter, grid), 300);
        // Taken after the import and before the fault, so any later difference in the bytes comes
        // from the save.
        const QByteArray fileBefore = pg ? QByteArray() : bytesOf(cardFile);

        // A second connection holds the lock in an open transaction until it is rolled back after
        // the save.
        engine::Transaction other;
        if (fault == u"deleted") {
            QVERIFY(QFile::remove(cardFile));
        } else if (fault == u"locked") {
            other.parameters = db.parameters();
            if (!pg)
                other.parameters.database = cardFile;
            QVERIFY(other.connect());
            QSqlQuery lock(other.database());
            QVERIFY(other.begin());
            // The DELETE matches no card. On PostgreSQL the ACCESS EXCLUSIVE lock keeps out
            // readers as well as writers.
            QVERIFY(lock.exec(pg ? u"LOCK TABLE mp IN ACCESS EXCLUSIVE MODE"_s
                                 : u"DELETE FROM mp WHERE code = 'none'"_s));
            if (!pg) // SQLite locks the file for writing once a write has begun
                QVERIFY(lock.exec(u"INSERT INTO mp (code) VALUES ('99999999')"_s));
        } else if (fault == u"full") {
            QVERIFY(fs.fill());
        } else if (fault == u"server stopped") {
            server->stopAfter(4000); // a few dozen cards into the save
        }

        // Messages from the import are dropped, so that the single one expected below is the one
        // from the save.
        prompter.shown.clear();
        QVERIFY(!exchange::saveImportGrid(prompter, grid, tx));
        QCOMPARE(prompter.shown.size(), 1);
        QCOMPARE(prompter.shown[0].caption, u"错误"_s);
        QVERIFY2(prompter.shown[0].text.contains(because), qPrintable(prompter.shown[0].text));
        QVERIFY(!prompter.shown[0].text.contains(u"主键重复"_s));
        // The grid still holds the six deletions and the 300 new cards as unsaved work, so the
        // user could save again.
        QCOMPARE(grid.deletedCount(), 6);
        QCOMPARE(grid.modifiedCount(), 300);

        // The lock has to go before the table is read: on PostgreSQL it would block the dump, and
        // on SQLite the inserted card 99999999 has to be undone.
        if (fault == u"locked")
            other.rollback();
        if (pg) {
            // Read through the test database's own connection, as the one in tx is broken once the
            // server has stopped.
            QCOMPARE(dump(db.tx().database()), before);
        } else {
            // A deleted file is still readable through the connection that has it open on Unix,
            // but no longer by its path, so its bytes are compared only in the other cases.
            QCOMPARE(dump(tx.database()), before);
            if (fault != u"deleted")
                QCOMPARE(bytesOf(cardFile), fileBefore);
        }
    }
};

QTEST_GUILESS_MAIN(TestSaveFaults)
#include "tst_savefaults.moc"
