/*
 * Checks how a card file is set up and brought up to date, through the command line and through
 * the functions under it. Each database test opens its own TestDatabase, verifies that it came up,
 * hands its transaction to the installer or the upgrade and reads the tables back. After a failure
 * the transaction must be closed and no new table left behind. The working folder is changed for
 * the whole process, because the command line finds its settings there.
 */
#include "TestDatabase.h"
#include "cli/Commands.h"
#include "cli/Install.h"
#include "data/InitialsTables.h"
#include "data/Schema.h"
#include "engine/Transaction.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Returns the first value of each row as text. A statement that fails gives an empty list, just
// like one without rows, so the callers compare counts such as "0" or "6" and do not test for
// emptiness.
QStringList column(engine::Transaction& tx, const QString& sql) {
    QStringList out;
    QSqlQuery q(tx.database());
    q.exec(sql);
    while (q.next())
        out << q.value(0).toString();
    return out;
}

} // namespace

class TestInstall : public QObject {
    Q_OBJECT
private slots:
    void initOnAnEmptyDatabaseAndRefusalOnAFilledOne() {
        if (testsupport::TestDatabase::onPostgres())
            QSKIP("the settings-file path of the tool is the same on every database");
        QTemporaryDir dir;
        const QString old = QDir::currentPath();
        // No settings file is named on the command line and database=cards.db is relative, so both
        // are found through the working folder.
        QDir::setCurrent(dir.path());
        QFile ini(u"pb.ini"_s);
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[database]\ndbms=SQLite\ndatabase=cards.db\n");
        ini.close();
        QCOMPARE(cli::run({u"fenghelu-cli"_s, u"init"_s}), 0);
        QVERIFY(QFile::exists(u"cards.db"_s));
        // Comparing the whole file byte by byte catches any write by the refused init, not only a
        // changed number of rows.
        const QByteArray before = [] {
            QFile f(u"cards.db"_s);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        QCOMPARE(cli::run({u"fenghelu-cli"_s, u"init"_s, u"--samples"_s}), 1);
        QFile after(u"cards.db"_s);
        after.open(QIODevice::ReadOnly);
        QCOMPARE(after.readAll(), before);
        QCOMPARE(cli::run({u"fenghelu-cli"_s, u"nonsense"_s}), 2);
        QDir::setCurrent(old);
    }

    void referenceData() {
        FHL_REQUIRE_DATABASE();
        testsupport::TestDatabase db(testsupport::TestDatabase::Content::Empty);
        QVERIFY(db.ok());
        engine::Transaction& tx = db.tx();
        const cli::InstallResult result = cli::installCardFile(tx, true);
        QVERIFY2(result.ok, qPrintable(result.message));
        QCOMPARE(column(tx, u"SELECT count(*) FROM pyb"_s), QStringList{u"6763"_s});
        QVERIFY(column(tx, u"SELECT count(*) FROM cyb"_s).value(0).toInt() > 1000);
        QVERIFY(column(tx, u"SELECT count(*) FROM xsb"_s).value(0).toInt() > 100);
        QCOMPARE(column(tx, u"SELECT count(*) FROM mp"_s), QStringList{u"6"_s});
        QVERIFY(column(tx, u"SELECT count(*) FROM hy"_s).value(0).toInt() >= 30);
        // Every industry fits its column.
        QCOMPARE(column(tx, u"SELECT count(*) FROM hy WHERE length(hymc) > 8"_s),
                 QStringList{u"0"_s});
        // Initials of names whose first reading is not the one names use.
        auto initials = [&](const QString& word) {
            QString out;
            for (QChar c : word) {
                QSqlQuery q(tx.database());
                // A character can have several rows, one for each reading, and the lowest xh is
                // the one used. The cast matters because as text 10 would sort before 2.
                q.prepare(u"SELECT py FROM pyb WHERE hn = ? ORDER BY CAST(xh AS INTEGER)"_s);
                q.addBindValue(QString(c));
                q.exec();
                // A character missing from pyb shows up as ? in the result instead of silently
                // shortening it.
                out += q.next() ? q.value(0).toString().left(1) : u"?"_s;
            }
            return out;
        };
        // These fail if the wrong reading comes first: 行 read as xing would give zgyx, 长 as zhang
        // would give zs for 长沙, and 重 as zhong would give zq for 重庆.
        QCOMPARE(initials(u"中国银行"_s), u"zgyh"_s);
        QCOMPARE(initials(u"北京"_s), u"bj"_s);
        QCOMPARE(initials(u"长沙"_s), u"cs"_s);
        QCOMPARE(initials(u"重庆"_s), u"cq"_s);
        QCOMPARE(initials(u"曾"_s), u"z"_s);
        QCOMPARE(column(tx, u"SELECT count(*) FROM pyb WHERE py <> lower(py)"_s),
                 QStringList{u"0"_s});
        // A second run refuses and changes nothing.
        const cli::InstallResult again = cli::installCardFile(tx, false);
        QVERIFY(!again.ok);
        QVERIFY(again.message.contains(u"mp"_s));
        QCOMPARE(column(tx, u"SELECT count(*) FROM mp"_s), QStringList{u"6"_s});
    }

    void aFailedInstallRollsBackAndLeavesNoTables() {
        FHL_REQUIRE_DATABASE();
        testsupport::TestDatabase db(testsupport::TestDatabase::Content::Empty);
        QVERIFY(db.ok());
        // The industry table's name is taken by something that is not a table, so the
        // existing-table check passes and the schema's second statement fails.
        if (testsupport::TestDatabase::onPostgres()) {
            // A table and a type cannot share a name in one PostgreSQL schema, so creating the
            // table hy fails although no table of that name is listed.
            QVERIFY(db.exec(u"CREATE TYPE hy AS (x integer)"_s));
        } else {
            // SQLite keeps tables and indexes in one namespace, so an index called hy blocks the
            // table. The index needs a table to stand on, hence other.
            QVERIFY(db.exec(u"CREATE TABLE other (x integer)"_s));
            QVERIFY(db.exec(u"CREATE INDEX hy ON other (x)"_s));
        }
        engine::Transaction& tx = db.tx();
        const cli::InstallResult result = cli::installCardFile(tx, true);
        QVERIFY(!result.ok);
        QVERIFY(!result.message.isEmpty());
        QVERIFY(!tx.inTransaction());
        const QStringList tables = tx.database().tables();
        // The schema had already got past its first statement when hy failed, so this also proves
        // that created tables are rolled back, not only rows.
        for (const QString& table : {u"mp"_s, u"hy"_s, u"pyb"_s, u"cyb"_s, u"xsb"_s})
            QVERIFY2(!tables.contains(table, Qt::CaseInsensitive), qPrintable(table));
    }

    // A card file made before the phrase and surname tables: --upgrade adds them, filled,
    // in one transaction, and leaves the cards and the other tables as they were.
    void upgradeOfAnOlderCardFile() {
        FHL_REQUIRE_DATABASE();
        testsupport::TestDatabase db; // mp, hy, pyb as an older init made them
        QVERIFY(db.ok());
        // The stored initials cswj differ from the reading zhang sun that the upgrade brings for
        // 长孙. They must stay as they are: the upgrade adds tables and does not recompute cards.
        QVERIFY(db.addCard(u"10000001"_s, {{u"name"_s, u"长孙无忌"_s}, {u"xmpy"_s, u"cswj"_s}}));
        // A single row marks pyb as already filled; the count of 1 further down shows that the
        // upgrade did not load its own readings over it.
        QVERIFY(db.exec(u"INSERT INTO pyb VALUES ('1', '长', 'chang')"_s));
        const QString cards = u"SELECT code || name || xmpy FROM mp"_s;
        const QStringList before = db.column(cards);

        const cli::InstallResult upgraded = cli::upgradeCardFile(db.tx());
        QVERIFY2(upgraded.ok, qPrintable(upgraded.message));
        QVERIFY(!db.tx().inTransaction());
        QCOMPARE(db.column(cards), before);
        QCOMPARE(db.column(u"SELECT count(*) FROM pyb"_s), QStringList{u"1"_s});
        // Kept so that the second upgrade can be shown to add no phrase twice.
        const int phrases = db.column(u"SELECT count(*) FROM cyb"_s).value(0).toInt();
        QVERIFY(phrases > 1000);
        QCOMPARE(db.column(u"SELECT py FROM xsb WHERE xs = '长孙'"_s), QStringList{u"zhang sun"_s});
        QCOMPARE(db.column(u"SELECT py FROM cyb WHERE cy = '会计'"_s), QStringList{u"kuai ji"_s});
        QCOMPARE(db.column(u"SELECT count(*) FROM cyb WHERE py IS NULL AND length(cy) > 1"_s),
                 QStringList{u"0"_s});

        // Again: nothing to do, nothing written.
        const cli::InstallResult again = cli::upgradeCardFile(db.tx());
        QVERIFY(again.ok);
        QVERIFY(again.message.contains(u"没有改动"_s));
        QCOMPARE(db.column(u"SELECT count(*) FROM cyb"_s).value(0).toInt(), phrases);

        // A table that is there but empty is filled; one with rows is left alone.
        QVERIFY(db.exec(u"DELETE FROM xsb; DELETE FROM cyb WHERE cy <> '会计'"_s));
        // Starting at -1 keeps a count that was never written from passing. cyb still has its one
        // row and is skipped, so added must equal the rows of xsb alone.
        int added = -1;
        QString why;
        QVERIFY2(data::installInitialsTables(db.tx(), &why, &added), qPrintable(why));
        // Unlike upgradeCardFile, which has ended its transaction when it returns,
        // installInitialsTables leaves the commit to its caller.
        QVERIFY(db.tx().commit());
        QCOMPARE(db.column(u"SELECT count(*) FROM cyb"_s), QStringList{u"1"_s});
        QCOMPARE(added, db.column(u"SELECT count(*) FROM xsb"_s).value(0).toInt());
        QVERIFY(added > 100);
    }

    void upgradeRefusesADatabaseWithoutCards() {
        FHL_REQUIRE_DATABASE();
        testsupport::TestDatabase db(testsupport::TestDatabase::Content::Empty);
        QVERIFY(db.ok());
        const cli::InstallResult result = cli::upgradeCardFile(db.tx());
        QVERIFY(!result.ok);
        QVERIFY(result.message.contains(u"init"_s));
        QVERIFY(!db.tx().database().tables().contains(u"cyb"_s));
    }

    // A failure part way leaves nothing behind: the caller's transaction rolls it all back.
    void failedInstallLeavesNoTable() {
        FHL_REQUIRE_DATABASE();
        testsupport::TestDatabase db;
        QVERIFY(db.ok());
        // A surname table of another shape: its rows cannot go in.
        QVERIFY(db.exec(u"CREATE TABLE xsb (xs VARCHAR(4) NOT NULL PRIMARY KEY)"_s));
        // The xsb made here is empty, so the upgrade tries to fill it and fails on the missing py
        // column. cyb did not exist before and must not remain, whichever of the two was handled
        // first.
        const cli::InstallResult result = cli::upgradeCardFile(db.tx());
        QVERIFY(!result.ok);
        QVERIFY(!db.tx().inTransaction());
        QVERIFY(!db.tx().database().tables().contains(u"cyb"_s));
    }

    void schemaStatementsDropComments() {
        // The semicolon in the comment "-- two;" must not end a statement, or there would be three
        // pieces. The second must begin directly with CREATE, with no comment or line break left
        // in front.
        const QStringList s = data::schemaStatements(
            u"-- one\nCREATE TABLE a (x INT);\n-- two;\nCREATE TABLE b (y INT);\n"_s);
        QCOMPARE(s.size(), 2);
        QVERIFY(s[1].startsWith(u"CREATE TABLE b"_s));
    }
};

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
