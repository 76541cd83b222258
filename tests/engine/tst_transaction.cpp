/*
 * Checks how a database kind is turned into a Qt driver name, how connect reports failure, and
 * that a database file can be opened, used and closed. The parameters are set first; after
 * connect, sqlCode gives 0 or -1 and sqlErrText the reason. No database server is needed.
 */
#include "engine/Transaction.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestTransaction : public QObject {
    Q_OBJECT
private slots:
    void driverNames_data() {
        QTest::addColumn<QString>("dbms");
        QTest::addColumn<QString>("driver");
        QTest::newRow("Qt name") << u"QSQLITE"_s << u"QSQLITE"_s;
        QTest::newRow("plain") << u"SQLite"_s << u"QSQLITE"_s;
        QTest::newRow("postgres") << u"PostgreSQL"_s << u"QPSQL"_s;
        QTest::newRow("Qt postgres") << u"QPSQL"_s << u"QPSQL"_s;
        // An empty driver name stands for a kind that is not known.
        QTest::newRow("unknown") << u"ODBC"_s << QString();
        QTest::newRow("blanks are not trimmed") << u" SQLite"_s << QString();
    }
    void driverNames() {
        QFETCH(QString, dbms);
        QFETCH(QString, driver);
        QCOMPARE(engine::Transaction::qtDriverFor(dbms), driver);
    }

    void failures_data() {
        QTest::addColumn<QString>("dbms");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("errorPart");
        QTest::newRow("no dbms") << QString() << QString() << u"dbms"_s;
        QTest::newRow("unknown dbms") << u"Oracle"_s << QString() << u"Oracle"_s;
        QTest::newRow("missing sqlite file")
            << u"SQLite"_s << u"nosuch.db"_s << u"找不到数据库文件 \"<dir>/nosuch.db\""_s;
        QTest::newRow("no sqlite file named") << u"SQLite"_s << QString() << u"database"_s;
    }
    void failures() {
        QFETCH(QString, dbms);
        QFETCH(QString, database);
        QFETCH(QString, errorPart);
        QTemporaryDir dir;
        engine::Transaction tx;
        tx.parameters.dbms = dbms;
        // An empty name is passed on as it is, for filePath would turn it into the directory's own
        // path and the case of no file named would go untested.
        tx.parameters.database = database.isEmpty() ? QString() : dir.filePath(database);
        QVERIFY(!tx.connect());
        QCOMPARE(tx.sqlCode(), -1);
        // The directory differs at each run, so the expected text carries a placeholder that is
        // filled in here.
        errorPart.replace(u"<dir>"_s, dir.path());
        QVERIFY2(tx.sqlErrText().contains(errorPart), qPrintable(tx.sqlErrText()));
        // SQLite by default creates a file that is missing, so a mistyped path could leave an
        // empty database behind.
        QVERIFY(!QFile::exists(dir.filePath(u"nosuch.db"_s)));
    }

    void connectsToAnExistingFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"cards.db"_s);
        // A file of zero bytes is enough, as SQLite takes it for an empty database.
        QFile(path).open(QIODevice::WriteOnly);
        engine::Transaction tx;
        tx.parameters.dbms = u"SQLite"_s;
        tx.parameters.database = path;
        QVERIFY(tx.connect());
        QCOMPARE(tx.sqlCode(), 0);
        QVERIFY(tx.begin());
        QVERIFY(tx.commit());
        tx.disconnect();
        QVERIFY(!tx.isConnected());
    }

    void errorTextsNeverShowThePassword() {
        engine::Transaction tx;
        tx.parameters.logPassword = u"s3cret"_s;
        tx.setError(u"login failed with s3cret"_s);
        QVERIFY(!tx.sqlErrText().contains(u"s3cret"_s));
    }
};

QTEST_GUILESS_MAIN(TestTransaction)
#include "tst_transaction.moc"
