/*
 * Checks which server messages reach standard error while a statement runs on an open connection.
 * Each data row pairs a statement with the text expected; the statement runs with the standard
 * error descriptor pointed at a temporary file, whose content is then compared. The cases need a
 * PostgreSQL server and are skipped on other databases.
 */
#include "TestDatabase.h"

#include <QSqlQuery>
#include <QTemporaryFile>
#include <QTest>

#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Runs a statement on the connection and returns what went to standard error meanwhile.
QString saidWhileRunning(engine::Transaction& tx, const QString& sql) {
    QTemporaryFile capture;
    capture.open();
    std::fflush(stderr);
    // The switch is made on the descriptor rather than the stream, so text written by C libraries
    // is caught too; this duplicate is the way back.
    const int saved = dup(fileno(stderr));
    dup2(capture.handle(), fileno(stderr));
    QSqlQuery query(tx.database());
    query.exec(sql);
    // Text still buffered here would otherwise go to the real standard error after the switch
    // back.
    std::fflush(stderr);
    dup2(saved, fileno(stderr));
    ::close(saved);
    capture.seek(0);
    return QString::fromUtf8(capture.readAll());
}

} // namespace

class TestServerNotices : public QObject {
    Q_OBJECT
private slots:
    // What the server says beside its answers: notices are dropped, warnings told in
    // Chinese with their cause, never raw.
    void serverWordsAreToldInChinese_data() {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("said");
        QTest::newRow("a notice") << u"CREATE TABLE IF NOT EXISTS mp (code VARCHAR(8))"_s
                                  << QString();
        QTest::newRow("a warning of our own")
            << u"DO $$ BEGIN RAISE NOTICE 'n'; RAISE WARNING 'careful'; END $$"_s
            << u"数据库服务器警告（服务器原话：careful）\n"_s;
        QTest::newRow("a commit with nothing to commit")
            << u"COMMIT"_s
            << u"数据库服务器警告：没有进行中的事务，提交或回滚没有可做的（服务器原话："_s;
    }
    void serverWordsAreToldInChinese() {
        QFETCH(QString, sql);
        QFETCH(QString, said);
        if (!testsupport::TestDatabase::onPostgres())
            QSKIP("only a PostgreSQL server says more than its answers");
        FHL_REQUIRE_DATABASE();
        testsupport::TestDatabase db;
        QVERIFY(db.ok());
        const QString printed = saidWhileRunning(db.tx(), sql);
        // The empty case needs a comparison of its own, since startsWith an empty string holds for
        // whatever was printed.
        if (said.isEmpty())
            QCOMPARE(printed, QString());
        else
            QVERIFY2(printed.startsWith(said), qPrintable(printed));
        QVERIFY2(!printed.contains(u"NOTICE"_s) && !printed.contains(u"WARNING"_s),
                 qPrintable(printed));
    }
};

QTEST_GUILESS_MAIN(TestServerNotices)
#include "tst_servernotices.moc"
