// The companion tool killed at random moments during an import that replaces 1,000 cards by
// 100,000: each time the card file must be sound and hold either the cards from before or
// all of the imported ones, never a part, and a success told must be a success kept. And
// killed during backups (with their thinning out) and restores of a backup: the folder then
// holds only whole backups, never fewer good ones, and the card file is before or after.
// FHL_KILL_RUNS sets the number of kills of each (default 10).

#include "BenchCards.h"
#include "TestDatabase.h"
#include "data/Backups.h"
#include "data/SchemaVersion.h"
#include "engine/SqliteBackup.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

using namespace Qt::StringLiterals;

namespace {

constexpr int kImported = 100000;
constexpr int kBefore = 1000;

// The counts start at -1, which no real card file can have, so contents that could not be read
// never pass for an empty file. The digest covers only the card table; of the history just the
// number of rows is kept.
struct Contents {
    QString integrity;
    int cards = -1;
    QByteArray digest;
    int history = -1;
};

// Opens the file with a fresh connection, as the next user would. SQLite recovers from a journal
// left by a killed process when the file is first read, so what is compared is the state after
// that recovery, not the raw bytes on disk.
Contents contentsOf(const QString& path) {
    Contents c;
    engine::Transaction tx;
    tx.parameters.dbms = u"SQLite"_s;
    tx.parameters.database = path;
    if (!tx.connect()) {
        // The error text takes the place of the integrity result, so a caller's comparison with
        // "ok" fails and prints the reason.
        c.integrity = tx.sqlErrText();
        return c;
    }
    QSqlQuery q(tx.database());
    // A sound file gives the single row "ok"; a damaged one may give several rows, which are run
    // together into one text.
    q.exec(u"PRAGMA integrity_check"_s);
    while (q.next())
        c.integrity += q.value(0).toString();
    // Naming the columns in the order of cardColumns() keeps the digest independent of their order
    // in the table, which may differ between a created and an upgraded file.
    QString columns;
    for (const data::CardColumn& column : data::cardColumns())
        columns += (columns.isEmpty() ? u"" : u", ") + QString::fromUtf16(column.name);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QSqlQuery rows(tx.database());
    rows.setForwardOnly(true);
    // Sorted by code, so that equal cards give an equal digest in whatever order they were stored.
    rows.exec(u"SELECT " + columns + u" FROM mp ORDER BY code");
    c.cards = 0;
    while (rows.next()) {
        ++c.cards;
        for (int i = 0; i < data::kCardColumnCount; ++i) {
            // NULL is hashed as a byte 1 and an empty text as nothing, so the two differ in the
            // digest.
            hash.addData(rows.value(i).isNull() ? QByteArray("\1")
                                                : rows.value(i).toString().toUtf8());
            // A zero byte ends each value: without it "ab", "c" and "a", "bc" would hash alike.
            // The length must be given, as QByteArray("\0") alone would be empty.
            hash.addData(QByteArray("\0", 1));
        }
    }
    c.digest = hash.result();
    QSqlQuery history(tx.database());
    if (history.exec(u"SELECT COUNT(*) FROM mp_history"_s) && history.next())
        c.history = history.value(0).toInt();
    return c;
}

void writeSettings(const QString& dir, const QString& database) {
    QFile ini(dir + u"/pb.ini"_s);
    ini.open(QIODevice::WriteOnly);
    ini.write("[database]\ndbms=SQLite\ndatabase=" + database.toUtf8() + "\n");
}

} // namespace

// Qt Test runs initTestCase first and skips the other slots if it fails. It fills the fields
// below; the two kill tests then only read them and work on copies.
class TestCrashSafety : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    // Copied for each run and never given to the tool itself, so no kill can touch it.
    QString m_pristine;
    QString m_importFile;
    Contents m_before;
    Contents m_after;
    // Duration of one undisturbed import, including the start of the process; the random kill
    // times are drawn from it.
    qint64 m_runMs = 0;

    // Gives the tool a directory with a new copy of the pristine cards and its settings. The same
    // name may be used again: the old file is removed first because QFile::copy does not
    // overwrite.
    QString prepareRun(const QString& name) {
        const QString dir = m_dir.filePath(name);
        QDir().mkpath(dir);
        QFile::remove(dir + u"/cards.db"_s);
        QFile::copy(m_pristine, dir + u"/cards.db"_s);
        QFile::setPermissions(dir + u"/cards.db"_s, QFile::ReadOwner | QFile::WriteOwner);
        writeSettings(dir, u"cards.db"_s);
        return dir;
    }
    // An unset variable or one that is not a number reads as 0, so these, zero and negative
    // numbers all give 10.
    int killRuns() const {
        return qEnvironmentVariableIntValue("FHL_KILL_RUNS") > 0
                   ? qEnvironmentVariableIntValue("FHL_KILL_RUNS")
                   : 10;
    }
    // Returns without waiting; the caller owns the process and must wait for it or kill it.
    void startImport(QProcess& tool, const QString& dir) {
        tool.setWorkingDirectory(dir);
        tool.start(QStringLiteral(FHL_CLI_PATH), {u"import"_s, m_importFile, u"--replace"_s});
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // The cards to import: generated into a card file and exported by the tool.
        const QString source = m_dir.filePath(u"source"_s);
        QDir().mkpath(source);
        // A file of zero bytes is a valid empty database to SQLite.
        QFile(source + u"/cards.db"_s).open(QIODevice::WriteOnly);
        {
            engine::Transaction tx;
            tx.parameters.dbms = u"SQLite"_s;
            tx.parameters.database = source + u"/cards.db"_s;
            QVERIFY(tx.connect());
            QVERIFY(bench::fill(tx.database(), kImported));
        }
        writeSettings(source, u"cards.db"_s);
        m_importFile = m_dir.filePath(u"import.txt"_s);
        QProcess exporter;
        exporter.setWorkingDirectory(source);
        exporter.start(QStringLiteral(FHL_CLI_PATH), {u"export"_s, m_importFile});
        QVERIFY(exporter.waitForFinished(120000));
        QCOMPARE(exporter.exitCode(), 0);

        // The card file before: a thousand other cards, with history.
        m_pristine = m_dir.filePath(u"pristine.db"_s);
        QFile(m_pristine).open(QIODevice::WriteOnly);
        {
            engine::Transaction tx;
            tx.parameters.dbms = u"SQLite"_s;
            tx.parameters.database = m_pristine;
            QVERIFY(tx.connect());
            // Run one by one, since Qt's SQLite driver refuses several statements in a single
            // exec.
            for (const QString& statement : data::schemaStatements(testsupport::schemaSql())) {
                QSqlQuery q(tx.database());
                QVERIFY(q.exec(statement));
            }
            QCOMPARE(data::upgradeCardFile(tx), data::UpgradeResult::Upgraded);
            bench::Generator gen(7);
            // One transaction for all the inserts spares a sync to disk for each card.
            QVERIFY(tx.begin());
            QSqlQuery insert(tx.database());
            insert.prepare(u"INSERT INTO mp (code, dwmc, name) VALUES (?, ?, ?)"_s);
            for (int i = 0; i < kBefore; ++i) {
                const engine::Record card = gen.card(90000000 + i);
                insert.addBindValue(*card[0]);
                insert.addBindValue(*card[1]);
                insert.addBindValue(*card[2]);
                QVERIFY(insert.exec());
            }
            QVERIFY(tx.commit());
        }
        m_before = contentsOf(m_pristine);
        QCOMPARE(m_before.cards, kBefore);

        // One import left to finish: what "after" is, and how long the whole run takes.
        const QString dir = prepareRun(u"reference"_s);
        QProcess tool;
        QElapsedTimer timer;
        timer.start();
        startImport(tool, dir);
        QVERIFY(tool.waitForFinished(300000));
        m_runMs = timer.elapsed();
        QCOMPARE(tool.exitCode(), 0);
        m_after = contentsOf(dir + u"/cards.db"_s);
        QCOMPARE(m_after.cards, kImported);
        // Replacing adds one history row for each card replaced, here 1,000, so the history count
        // also tells before from after.
        QCOMPARE(m_after.history, m_before.history + kBefore);
        qInfo("an import of %d cards takes %lld ms", kImported, m_runMs);
    }

    void killedImportsLeaveBeforeOrAfter() {
        const int runs = killRuns();
        int before = 0;
        int after = 0;
        for (int run = 0; run < runs; ++run) {
            const QString dir = prepareRun(u"run"_s);
            // The upper bound is exclusive: an import of 2,000 ms gives delays from 0 to 2,200 ms.
            // The extra tenth lets some kills come after the end, and the + 1 keeps the bound
            // above zero.
            const int delay = QRandomGenerator::global()->bounded(int(m_runMs * 11 / 10) + 1);
            QProcess tool;
            startImport(tool, dir);
            QVERIFY(tool.waitForStarted());
            // A plain sleep handles no events, so QProcess still counts a tool that has ended as
            // running. Waiting with an event loop could notice the end early, and waitForFinished
            // would then return false.
            QThread::msleep(delay);
            // The tool cannot catch this, so none of its cleanup runs.
            tool.kill();
            QVERIFY(tool.waitForFinished(60000));
            const bool toldSaved = tool.readAllStandardOutput().contains("已导入");

            const Contents now = contentsOf(dir + u"/cards.db"_s);
            QVERIFY2(now.integrity == u"ok",
                     qPrintable(u"kill after %1 ms: "_s.arg(delay) + now.integrity));
            // Count, digest and history must all match the same side, so new cards with the old
            // history fail as well.
            const bool isBefore = now.cards == m_before.cards && now.digest == m_before.digest &&
                                  now.history == m_before.history;
            const bool isAfter = now.cards == m_after.cards && now.digest == m_after.digest &&
                                 now.history == m_after.history;
            QVERIFY2(isBefore || isAfter,
                     qPrintable(u"kill after %1 ms left %2 cards"_s.arg(delay).arg(now.cards)));
            // This holds in one direction only: a kill between the save and the message leaves the
            // imported cards with nothing told, which is allowed.
            QVERIFY2(!toldSaved || isAfter, "the tool told of a save that is not there");
            (isBefore ? before : after)++;
        }
        qInfo("%d kills: %d left the cards from before, %d the imported ones", runs, before, after);
    }

    // A card file of 30,000 cards with ten good backups (of the thousand cards) taken on
    // earlier days, so that each new backup thins one out; killed while backing up or while
    // restoring the oldest of them.
    void killedBackupsAndRestoresLeaveWholeBackups() {
        const QString live = m_dir.filePath(u"live.db"_s);
        if (!QFile::exists(live)) {
            QFile(live).open(QIODevice::WriteOnly);
            engine::Transaction tx;
            tx.parameters.dbms = u"SQLite"_s;
            tx.parameters.database = live;
            QVERIFY(tx.connect());
            QVERIFY(bench::fill(tx.database(), 30000));
            QCOMPARE(data::upgradeCardFile(tx), data::UpgradeResult::Upgraded);
        }
        const Contents liveBefore = contentsOf(live);
        const QString oldest = u"cards.db-20200101-080000.db"_s;
        // Deletes the whole directory first, so nothing left by the last kill reaches the next
        // run. The backups are named from cards.db-20200101-080000.db to
        // cards.db-20200110-080000.db, day 1 being padded to 01.
        const auto prepare = [&] {
            const QString dir = m_dir.filePath(u"backups-run"_s);
            QDir(dir).removeRecursively();
            QDir().mkpath(dir + u"/backups"_s);
            QFile::copy(live, dir + u"/cards.db"_s);
            for (int day = 1; day <= 10; ++day)
                QFile::copy(m_pristine, dir + u"/backups/cards.db-202001%1-080000.db"_s.arg(
                                                  day, 2, 10, QLatin1Char('0')));
            writeSettings(dir, u"cards.db"_s);
            return dir;
        };
        const QList<QStringList> operations = {{u"backup"_s},
                                               {u"restore-backup"_s, u"backups/"_s + oldest}};
        // How long each takes when left alone.
        QList<qint64> durations;
        for (const QStringList& args : operations) {
            const QString dir = prepare();
            QProcess tool;
            tool.setWorkingDirectory(dir);
            QElapsedTimer timer;
            timer.start();
            tool.start(QStringLiteral(FHL_CLI_PATH), args);
            QVERIFY(tool.waitForFinished(120000));
            QCOMPARE(tool.exitCode(), 0);
            durations.append(timer.elapsed());
        }
        const int runs = killRuns();
        int completed = 0;
        for (int run = 0; run < runs; ++run) {
            // Even runs back up and odd ones restore: ten runs give five of each.
            const int which = run % operations.size();
            const QString dir = prepare();
            const int delay =
                QRandomGenerator::global()->bounded(int(durations[which] * 11 / 10) + 1);
            QProcess tool;
            tool.setWorkingDirectory(dir);
            tool.start(QStringLiteral(FHL_CLI_PATH), operations[which]);
            QVERIFY(tool.waitForStarted());
            QThread::msleep(delay);
            tool.kill();
            QVERIFY(tool.waitForFinished(60000));
            const QString where =
                u"%1 killed after %2 ms: "_s.arg(operations[which].first()).arg(delay);

            // Every file under a backup's name is a whole, sound backup, and none is lost.
            const QStringList names = QDir(dir + u"/backups"_s).entryList(QDir::Files);
            for (const QString& name : names) {
                const QString problem = engine::sqliteFileProblem(dir + u"/backups/"_s + name);
                QVERIFY2(problem.isEmpty(), qPrintable(where + name + u": "_s + problem));
            }
            // Ten were there at the start, so thinning out must not take one away before the new
            // backup is whole.
            const QList<data::BackupFile> good = data::listBackups(dir + u"/cards.db"_s);
            QVERIFY2(good.size() >= 10, qPrintable(where + QString::number(good.size())));
            // A backup thins out the oldest; a restore never the one it restores.
            QVERIFY2(which == 0 || QFile::exists(dir + u"/backups/"_s + oldest), qPrintable(where));
            const Contents now = contentsOf(dir + u"/cards.db"_s);
            QVERIFY2(now.integrity == u"ok", qPrintable(where + now.integrity));
            const bool isBefore = now.cards == liveBefore.cards && now.digest == liveBefore.digest;
            // The backups are copies of the pristine file, so a finished restore shows its 1,000
            // cards. After a killed backup the same cards would be an error, hence the test of
            // which.
            const bool isAfter =
                which == 1 && now.cards == m_before.cards && now.digest == m_before.digest;
            QVERIFY2(isBefore || isAfter, qPrintable(where + QString::number(now.cards)));
            if (isAfter || good.size() > 10)
                ++completed;

            // The next backup clears what the killed one left and keeps the good ones.
            QProcess next;
            next.setWorkingDirectory(dir);
            next.start(QStringLiteral(FHL_CLI_PATH), {u"backup"_s});
            QVERIFY(next.waitForFinished(60000));
            QCOMPARE(next.exitCode(), 0);
            QVERIFY2(data::listBackups(dir + u"/cards.db"_s).size() >= 10, qPrintable(where));
            // The counts with and without hidden files are equal only if no hidden file remains in
            // the folder.
            QCOMPARE(QDir(dir + u"/backups"_s).entryList(QDir::Files | QDir::Hidden).size(),
                     QDir(dir + u"/backups"_s).entryList(QDir::Files).size());
        }
        qInfo("%d kills during backups and restores: %d had finished", runs, completed);
    }
};

// Without a GUI application the test needs no display; processes and SQL drivers work with the
// core application.
QTEST_GUILESS_MAIN(TestCrashSafety)
#include "tst_crashsafety.moc"
