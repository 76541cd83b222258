/*
 * Sets several users of one card table against each other and checks what a save does once a view
 * has gone stale or its connection is lost. Each person has a connection and a view filled from
 * the table at construction, so the order of construction, edits and saves decides who works from
 * old values. The tests compare the stored rows with what stays pending in the view, since a
 * refused save must lose neither. The last cases cover a server that never answers and a login
 * that is refused.
 */
#include "TcpProxy.h"
#include "TestDatabase.h"
#include "app/Startup.h"
#include "data/CardFaces.h"
#include "data/CardNumber.h"
#include "engine/DataStore.h"
#include "engine/SaveFailure.h"
#include "engine/Transaction.h"
#include "exchange/Exchange.h"
#include "platform/prompter.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A second person on the same card file: a connection of their own and their own view.
struct Person {
    engine::Transaction tx;
    engine::DataStore cards;
    // Connects and retrieves at once, so a person holds the cards as they stood when constructed.
    // The order matters: parameters before connect, then the view's definition and transaction
    // before retrieve, which needs both.
    explicit Person(const engine::ConnectionParameters& p) {
        tx.parameters = p;
        tx.connect();
        cards.setDefinition(&exchange::dwSjdr());
        cards.setTransaction(&tx);
        cards.retrieve();
    }
    // Looked up anew at each call, since inserted and deleted rows shift the row numbers.
    int row(const QString& code) { return cards.findText(1, code); }
    bool change(const QString& code, const QString& company) {
        return cards.setItem(row(code), u"dwmc", company);
    }
    bool save() { return engine::saveView(cards, tx); }
};

struct SharedFile {
    testsupport::TestDatabase db;
    SharedFile() {
        db.addCard(u"10000001"_s, {{u"dwmc"_s, u"北京饭店"_s}});
        db.addCard(u"10000002"_s, {{u"dwmc"_s, u"上海商场"_s}});
    }
    // Read through the fixture and not through a person's view, so pending edits do not show. The
    // order by code puts the company of 10000001 first.
    QStringList companies() { return db.column(u"SELECT dwmc FROM mp ORDER BY code"_s); }
};

} // namespace

class TestSharedFile : public QObject {
    Q_OBJECT
private slots:
    void theSecondChangeOfACardDoesNotOverwriteTheFirst() {
        SharedFile f;
        Person a(f.db.parameters()), b(f.db.parameters());
        QVERIFY(a.change(u"10000001"_s, u"甲改的"_s));
        QVERIFY(b.change(u"10000001"_s, u"乙改的"_s));
        QVERIFY(a.save());
        // B read 北京饭店, but the table now holds 甲改的, so the save must be refused instead of writing
        // over it.
        QVERIFY(!b.save());
        QCOMPARE(f.companies(), (QStringList{u"甲改的"_s, u"上海商场"_s}));
        // B's change is still pending, to be looked at again.
        QCOMPARE(b.cards.modifiedCount(), 1);
        QCOMPARE(b.cards.itemString(b.row(u"10000001"_s), u"dwmc"), u"乙改的"_s);
    }

    void aCardDeletedBySomeoneElse() {
        SharedFile f;
        Person a(f.db.parameters()), b(f.db.parameters());
        a.cards.deleteRow(a.row(u"10000002"_s));
        QVERIFY(a.save());
        QVERIFY(b.change(u"10000002"_s, u"乙改的"_s));
        // The card B edited is no longer in the table; a save that finds no row to change must
        // count as failed.
        QVERIFY(!b.save());
        QCOMPARE(b.cards.modifiedCount(), 1);
        // Deleting it a second time fails too, rather than reporting a delete that did not happen.
        Person c(f.db.parameters());
        Person d(f.db.parameters());
        c.cards.deleteRow(c.row(u"10000001"_s));
        d.cards.deleteRow(d.row(u"10000001"_s));
        QVERIFY(c.save());
        QVERIFY(!d.save());
        QCOMPARE(d.cards.deletedCount(), 1);
    }

    // 删除旧记录 then 存盘 while someone else works on the file: only the cards the grid held
    // may go; a card added meanwhile stays, and a card gone meanwhile fails the save.
    void aReplaceDeletesOnlyTheCardsItRead_data() {
        QTest::addColumn<bool>("alsoDelete"); // the other person deletes a card the grid holds
        QTest::addColumn<bool>("saves");
        QTest::addColumn<QStringList>("stored");
        // A's grid holds 10000001 and 10000002, and B adds 10000003. A's save removes the two it
        // held and adds 10000009, which leaves 10000003 and 10000009.
        QTest::newRow("a card added") << false << true << QStringList{u"10000003"_s, u"10000009"_s};
        // B has removed 10000002 and added 10000003, so A's delete of 10000002 finds nothing. The
        // whole save is undone: 10000001 is still there and 10000009 is not.
        QTest::newRow("one card deleted and one added")
            << true << false << QStringList{u"10000001"_s, u"10000003"_s};
    }
    void aReplaceDeletesOnlyTheCardsItRead() {
        QFETCH(bool, alsoDelete);
        QFETCH(bool, saves);
        QFETCH(QStringList, stored);
        SharedFile f;
        Person a(f.db.parameters()), b(f.db.parameters());
        // Both views are filled by now, so A's grid knows nothing of what B saves next.
        QCOMPARE(a.cards.rowCount(), 2);
        if (alsoDelete)
            b.cards.deleteRow(b.row(u"10000002"_s));
        const int row = b.cards.insertRow(0);
        b.cards.setItem(row, u"code", u"10000003"_s);
        QVERIFY(b.save());

        // The rows leave the grid but wait as deletes until the save, which has to carry them out
        // together with the insert of the imported card.
        exchange::deleteAllRows(a.cards);
        a.cards.appendRecords({{u"10000009"_s, u"导入的"_s}});
        platform::ScriptedPrompter prompter;
        QCOMPARE(exchange::saveImportGrid(prompter, a.cards, a.tx), saves);
        // One message is shown whether the save succeeds or fails; its opening words tell which.
        QCOMPARE(prompter.shown.size(), 1);
        QCOMPARE(prompter.shown[0].text.startsWith(u"数据保存成功"), saves);
        QCOMPARE(f.db.column(u"SELECT code FROM mp ORDER BY code"_s), stored);
        if (!saves)
            QCOMPARE(a.cards.deletedCount(), 2); // kept, to be looked at again
    }

    void changesOfDifferentCardsBothSave() {
        SharedFile f;
        Person a(f.db.parameters()), b(f.db.parameters());
        QVERIFY(a.change(u"10000001"_s, u"甲改的"_s));
        QVERIFY(b.change(u"10000002"_s, u"乙改的"_s));
        QVERIFY(a.save());
        // B's copy of 10000001 is out of date by now, but B did not change that card, so it does
        // not stand in the way.
        QVERIFY(b.save());
        QCOMPARE(f.companies(), (QStringList{u"甲改的"_s, u"乙改的"_s}));
    }

    void twoCardsAddedAtTheSameMomentAreNeverMerged() {
        SharedFile f;
        Person a(f.db.parameters()), b(f.db.parameters());
        // Both numbers are made before either card is saved, so they may well be equal. The test
        // allows for both outcomes.
        const QString na = data::makeCardNumber(a.tx).number.value_or(QString());
        const QString nb = data::makeCardNumber(b.tx).number.value_or(QString());
        for (auto [person, number, company] :
             {std::tuple{&a, na, u"甲的新名片"_s}, std::tuple{&b, nb, u"乙的新名片"_s}}) {
            const int row = person->cards.insertRow(0);
            person->cards.setItem(row, u"code", number);
            person->cards.setItem(row, u"dwmc", company);
        }
        const bool savedA = a.save();
        const bool savedB = b.save();
        QVERIFY(savedA);
        if (na == nb)
            QVERIFY(!savedB); // the same number: the second save fails and says so
        // Looks under A's number for A's company alone: a merged or overwritten card would show
        // 乙的新名片 here.
        QCOMPARE(f.db.column(u"SELECT dwmc FROM mp WHERE code = '"_s + na + u"'"_s),
                 QStringList{u"甲的新名片"_s});
        // A view that was saved has nothing pending, while a refused one still holds its one new
        // card.
        QCOMPARE(b.cards.modifiedCount(), savedB ? 0 : 1);
    }

    void aDroppedConnectionIsMendedByTheNextSaveAndRetrieve() {
        if (!testsupport::TestDatabase::onPostgres())
            QSKIP("a file on this machine has no connection to lose");
        SharedFile f;
        Person a(f.db.parameters());
        // The server drops this person's connection, as when it is restarted.
        auto dropped = [&] {
            // The process id is asked for on this person's connection, but the fixture's
            // connection ends that process, so the session giving the order outlives it.
            QSqlQuery pid(a.tx.database());
            return pid.exec(u"SELECT pg_backend_pid()"_s) && pid.next() &&
                   f.db.exec(u"SELECT pg_terminate_backend("_s + pid.value(0).toString() + u')');
        };
        QVERIFY(a.change(u"10000001"_s, u"甲改的"_s));
        QVERIFY(dropped());
        QString why;
        // Nothing in the test reconnects; the save itself has to get over the dead connection and
        // still write the pending change.
        QVERIFY2(engine::saveView(a.cards, a.tx, &why), qPrintable(why));
        QCOMPARE(f.companies(), (QStringList{u"甲改的"_s, u"上海商场"_s}));
        // Dropped a second time, because the save has mended the connection and retrieve must meet
        // a dead one as well.
        QVERIFY(dropped());
        QCOMPARE(a.cards.retrieve(), 2);
    }

    void aSaveWithTheServerGoneSaysSoAndKeepsTheChanges() {
        if (!testsupport::TestDatabase::onPostgres())
            QSKIP("a file on this machine has no server to stop");
        SharedFile f;
        engine::ConnectionParameters p = f.db.parameters();
        // Relies on a server name of the form host:port; the two parts become the proxy's target.
        const QStringList hostPort = p.serverName.split(u':');
        // Only this person goes through the proxy. Stopping it cuts them off while the fixture
        // keeps its direct connection and can still read the table.
        testsupport::TcpProxy server(hostPort[0], quint16(hostPort[1].toUInt()));
        QVERIFY(server.ok());
        p.serverName = u"127.0.0.1:"_s + QString::number(server.port());
        Person a(p);
        QCOMPARE(a.cards.rowCount(), 2);
        QVERIFY(a.change(u"10000001"_s, u"甲改的"_s));

        server.stop();
        QString why;
        engine::SaveFailure failure;
        QVERIFY(!engine::saveView(a.cards, a.tx, &why, &failure));
        // The cause is for code to act on and the text in why is for the user; both must point to
        // the lost connection.
        QCOMPARE(failure.cause, engine::FailureCause::ConnectionGone);
        QVERIFY2(why.contains(u"连接断了"), qPrintable(why));
        QCOMPARE(a.cards.modifiedCount(), 1);
        QCOMPARE(f.companies(), (QStringList{u"北京饭店"_s, u"上海商场"_s}));

        // The server is back: the next save connects again and goes through.
        server.start();
        QVERIFY2(engine::saveView(a.cards, a.tx, &why), qPrintable(why));
        QCOMPARE(f.companies(), (QStringList{u"甲改的"_s, u"上海商场"_s}));
    }

    void aServerThatDoesNotAnswerTimesOut() {
        // A listener that accepts and never speaks: the connect gives up after its timeout.
        QTcpServer silent;
        // The operating system completes the handshake for a listening socket without an event
        // loop, so the client gets its connection and then waits for a reply that never comes.
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        engine::Transaction tx;
        tx.parameters.dbms = u"PostgreSQL"_s;
        tx.parameters.serverName = u"127.0.0.1:"_s + QString::number(silent.serverPort());
        tx.parameters.database = u"cards"_s;
        tx.parameters.logId = u"nobody"_s;
        tx.parameters.dbParm = u"connect_timeout=2"_s;
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!tx.connect());
        // The timeout asked for is 2 seconds. The wide limit leaves room for a slow machine and
        // only rules out an endless wait.
        QVERIFY2(timer.elapsed() < 30000, "the connect did not give up");
        QVERIFY(!tx.sqlErrText().isEmpty());
    }

    void aWrongPasswordIsReportedWithoutThePassword() {
        if (!testsupport::TestDatabase::onPostgres())
            QSKIP("a card file on this machine has no password");
        testsupport::TestDatabase db;
        QTemporaryDir dir;
        const QString old = QDir::currentPath();
        // The settings are written under the relative name pb.ini, so the working directory moves
        // to a temporary one and goes back once startup has returned.
        QDir::setCurrent(dir.path());
        QByteArray settings = db.settingsSection();
        const QByteArray wrong = "Wr0ngPassw0rd";
        // Replaced together with its key, so another setting that happens to contain the same text
        // as the password stays as it is.
        settings.replace(QByteArray("LogPassWord=" + qgetenv("FHL_PG_PASSWORD")),
                         QByteArray("LogPassWord=" + wrong));
        QFile ini(u"pb.ini"_s);
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(settings);
        ini.close();
        engine::Transaction sqlca;
        platform::ScriptedPrompter prompter;
        bool opened = false;
        QVERIFY(!app::startup(sqlca, prompter, [&](const QString&) { opened = true; }));
        QDir::setCurrent(old);
        QVERIFY(!opened);
        QCOMPARE(prompter.shown.size(), 1);
        QCOMPARE(prompter.shown[0].caption, u"不能连接数据库"_s);
        QVERIFY2(prompter.shown[0].text.contains(u"password"_s),
                 qPrintable(prompter.shown[0].text));
        // The message may contain the word password, but not the value that was tried.
        QVERIFY(!prompter.shown[0].text.contains(QString::fromLatin1(wrong)));
    }
};

QTEST_MAIN(TestSharedFile)
#include "tst_sharedfile.moc"
