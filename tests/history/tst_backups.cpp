#include "TestDatabase.h"
#include "app/Startup.h"
#include "cli/Commands.h"
#include "data/Backups.h"
#include "data/SchemaVersion.h"
#include "engine/DataStore.h"
#include "engine/SqliteBackup.h"
#include "exchange/Exchange.h"
#include "platform/prompter.h"

#include "SmallFileSystem.h"
#include "cli/Common.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryFile>
#include <QTest>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A card file at the current version with two cards, and a settings file beside it.
struct CardFile {
    testsupport::TestDatabase db;
    QString old = QDir::currentPath();
    CardFile() {
        data::upgradeCardFile(db.tx());
        QDir::setCurrent(db.dir());
        db.writeSettingsFile();
        db.addCard(u"10000001"_s, {{u"dwmc"_s, u"北京饭店"_s}});
        db.addCard(u"10000002"_s, {{u"dwmc"_s, u"上海商行"_s}});
    }
    ~CardFile() { QDir::setCurrent(old); }
    int tool(const QStringList& args) { return cli::run(QStringList{u"fenghelu-cli"_s} + args); }
    // Runs the tool; what it printed on standard error goes to *said.
    int tool(const QStringList& args, QString* said) {
        QTemporaryFile capture;
        capture.open();
        cli::err().flush();
        std::fflush(stderr);
        const int saved = dup(fileno(stderr));
        dup2(capture.handle(), fileno(stderr));
        const int code = tool(args);
        cli::err().flush();
        std::fflush(stderr);
        dup2(saved, fileno(stderr));
        ::close(saved);
        capture.seek(0);
        *said = QString::fromUtf8(capture.readAll());
        return code;
    }
    // Everything in the backups folder, hidden files too.
    QStringList backupFolderFiles() {
        return QDir(u"backups"_s).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    QStringList cards() {
        return db.column(u"SELECT code || COALESCE(dwmc, '') FROM mp ORDER BY code"_s);
    }
    QStringList backups() {
        QStringList out;
        for (const data::BackupFile& b : data::listBackups(db.path()))
            out.append(QFileInfo(b.path).fileName());
        return out;
    }
};

// The cards of another SQLite card file.
QStringList cardsOf(const QString& path) {
    engine::Transaction tx;
    tx.parameters.dbms = u"SQLite"_s;
    tx.parameters.database = path;
    if (!tx.connect())
        return {u"<cannot open>"_s};
    QStringList out;
    QSqlQuery q(tx.database());
    q.exec(u"SELECT code || COALESCE(dwmc, '') FROM mp ORDER BY code"_s);
    while (q.next())
        out.append(q.value(0).toString());
    return out;
}

// Runs statements on a SQLite file (made when missing); false on the first that fails.
bool execOn(const QString& path, const QString& sql) {
    QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"hostile"_s);
    db.setDatabaseName(path);
    bool ok = db.open();
    for (const QString& statement : sql.split(u";;"_s, Qt::SkipEmptyParts)) {
        QSqlQuery q(db);
        ok = ok && q.exec(statement);
    }
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(u"hostile"_s);
    return ok;
}

// The schema objects of a SQLite file, "type name" each.
QStringList schemaOf(const QString& path) {
    engine::Transaction tx;
    tx.parameters.dbms = u"SQLite"_s;
    tx.parameters.database = path;
    QStringList out;
    if (!tx.connect())
        return out;
    QSqlQuery q(tx.database());
    q.exec(
        u"SELECT type || ' ' || name || ' ' || COALESCE(sql, '') FROM sqlite_master ORDER BY 1"_s);
    while (q.next())
        out.append(q.value(0).toString());
    return out;
}

#define REQUIRE_SQLITE()                                                                           \
    do {                                                                                           \
        if (testsupport::TestDatabase::onPostgres())                                               \
            QSKIP("backups into backups/ are for a SQLite card file");                             \
    } while (false)

} // namespace

class TestBackups : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { FHL_REQUIRE_DATABASE(); }

    // Which backups go: ages in hours before now, newest first in the expectation.
    void rotation_data() {
        QTest::addColumn<QList<int>>("hoursAgo");
        QTest::addColumn<QList<int>>("dropped"); // indexes into hoursAgo
        QTest::newRow("ten or fewer stay") << QList<int>{0, 1, 2, 500, 2000} << QList<int>{};
        QList<int> sameDay;
        for (int i = 0; i < 13; ++i)
            sameDay.append(0);
        // Thirteen of the same moment: three too many, and one of them stands for the day.
        QTest::newRow("many today") << sameDay << QList<int>{10, 11, 12};
        QList<int> daily;
        for (int day = 0; day < 40; ++day)
            daily.append(day * 24);
        QList<int> beyondThirtyDays;
        for (int day = 30; day < 40; ++day)
            beyondThirtyDays.append(day);
        QTest::newRow("one a day for forty days") << daily << beyondThirtyDays;
        QList<int> twiceDaily;
        QList<int> secondOfTheDay;
        for (int day = 0; day < 10; ++day) {
            twiceDaily << day * 24 << day * 24 + 1;
            if (day >= 5)
                secondOfTheDay << 2 * day + 1;
        }
        QTest::newRow("the newest of each older day") << twiceDaily << secondOfTheDay;
    }
    void rotation() {
        QFETCH(QList<int>, hoursAgo);
        QFETCH(QList<int>, dropped);
        const QDateTime now(QDate(2026, 12, 24), QTime(23, 0));
        QList<QDateTime> taken;
        for (int h : hoursAgo)
            taken.append(now.addSecs(-3600LL * h));
        QCOMPARE(data::backupsToDrop(taken, now), dropped);
    }

    void aBackupIsAConsistentCopyBesideTheCardFile() {
        REQUIRE_SQLITE();
        CardFile f;
        QCOMPARE(f.tool({u"backup"_s}), 0);
        QCOMPARE(f.backups().size(), 1);
        const QString path = data::listBackups(f.db.path()).first().path;
        QCOMPARE(QFileInfo(path).dir().dirName(), u"backups"_s);
        QVERIFY(QFileInfo(path).fileName().startsWith(u"cards.db-"_s));
        QCOMPARE(engine::sqliteFileProblem(path), QString());
        QCOMPARE(cardsOf(path), f.cards());
        QCOMPARE(f.tool({u"backup"_s, u"copy.db"_s}), 0);
        QCOMPARE(cardsOf(u"copy.db"_s), f.cards());
        QCOMPARE(f.tool({u"backup"_s, u"copy.db"_s}), 1); // never over an existing file
    }

    // Another program backs up the same card file in the same second: this backup takes a
    // name of its own, whether the other copy is still being written (its temporary file is
    // there) or was put in place while this one was being copied.
    void aBackupOfTheSameSecondByAnotherProgramTakesAnotherName_data() {
        QTest::addColumn<bool>("whileCopying"); // the other program's backup ends mid-copy
        QTest::newRow("the other copy still being written") << false;
        QTest::newRow("the other copy put in place meanwhile") << true;
    }
    void aBackupOfTheSameSecondByAnotherProgramTakesAnotherName() {
        QFETCH(bool, whileCopying);
        REQUIRE_SQLITE();
        CardFile f;
        const QString folder = QFileInfo(f.db.path()).dir().filePath(u"backups"_s);
        QVERIFY(QDir().mkpath(folder));
        // Every name this second or the next could give, as the other program's: its copy
        // under a temporary name (pid 1 is always alive), or the backup itself.
        QStringList theirs;
        const auto takeNames = [&](bool finished) {
            const QDateTime now = QDateTime::currentDateTime();
            for (const QDateTime& at : {now, now.addSecs(1)}) {
                for (const QString& n : {u""_s, u"-2"_s, u"-3"_s}) {
                    const QString name =
                        u"cards.db-"_s + at.toString(u"yyyyMMdd-HHmmss"_s) + n + u".db"_s;
                    QFile other(folder + u'/' + (finished ? name : u'.' + name + u".1.tmp"_s));
                    if (!other.exists() && other.open(QIODevice::WriteOnly) &&
                        other.write("theirs") == 6)
                        theirs << other.fileName();
                }
            }
        };
        bool copying = false;
        if (!whileCopying)
            takeNames(false);
        const engine::Progress otherProgram = [&](qint64, qint64) {
            if (whileCopying && !copying)
                takeNames(true);
            copying = true;
            return true;
        };
        QString why;
        const QString path = data::takeBackup(f.db.tx(), &why, otherProgram);
        QVERIFY(copying);
        QVERIFY2(!path.isEmpty(), qPrintable(why));
        QCOMPARE(engine::sqliteFileProblem(path), QString());
        QCOMPARE(cardsOf(path), f.cards());
        // The other program's copies in progress are as it left them (what it put in place
        // here is no whole card file, and is thinned out as such).
        for (const QString& file : whileCopying ? QStringList() : theirs) {
            QFile other(file);
            QVERIFY2(other.open(QIODevice::ReadOnly) && other.readAll() == "theirs",
                     qPrintable(file));
            QVERIFY(!file.endsWith(QFileInfo(path).fileName() + u".1.tmp"_s));
        }
    }

    // The program: one backup before the first save of a run, none before the next ones.
    void theProgramBacksUpBeforeItsFirstSave() {
        REQUIRE_SQLITE();
        CardFile f;
        engine::Transaction sqlca;
        platform::ScriptedPrompter prompter;
        QVERIFY(app::startup(sqlca, prompter, [](const QString&) {}));
        QVERIFY(f.backups().isEmpty());
        engine::DataStore cards;
        cards.setDefinition(&exchange::dwSjdr());
        cards.setTransaction(&sqlca);
        QCOMPARE(cards.retrieve(), 2);
        QVERIFY(cards.setItem(1, u"dwmc", QString(u"北京大饭店"_s)));
        QVERIFY(engine::saveView(cards, sqlca));
        QCOMPARE(f.backups().size(), 1);
        QCOMPARE(cardsOf(data::listBackups(f.db.path()).first().path),
                 (QStringList{u"10000001北京饭店"_s, u"10000002上海商行"_s}));
        QVERIFY(cards.deleteRow(2));
        QVERIFY(engine::saveView(cards, sqlca));
        QCOMPARE(f.backups().size(), 1);
        QVERIFY(prompter.shown.isEmpty());
    }

    // Before every import that replaces cards, in the tool and in the exchange window; a
    // plain import adds cards and needs none.
    void importsThatReplaceCardsAreBackedUp() {
        REQUIRE_SQLITE();
        CardFile f;
        QCOMPARE(f.tool({u"export"_s, u"all.txt"_s}), 0);
        QVERIFY(f.db.exec(u"DELETE FROM mp"_s));
        QCOMPARE(f.tool({u"import"_s, u"all.txt"_s}), 0);
        QCOMPARE(f.backups().size(), 0);
        QCOMPARE(f.tool({u"import"_s, u"all.txt"_s, u"--replace"_s}), 0);
        QCOMPARE(f.backups().size(), 1);

        // The exchange window's save with the old cards deleted; the run's first-save
        // backup is the same one, not a second.
        int hookRuns = 0;
        f.db.tx().setBeforeFirstWrite([&] { ++hookRuns; });
        engine::DataStore grid;
        grid.setDefinition(&exchange::dwSjdr());
        grid.setTransaction(&f.db.tx());
        QCOMPARE(grid.retrieve(), 2);
        exchange::deleteAllRows(grid);
        platform::ScriptedPrompter prompter;
        QVERIFY(exchange::saveImportGrid(prompter, grid, f.db.tx()));
        QCOMPARE(f.backups().size(), 2);
        QCOMPARE(hookRuns, 0);
        QCOMPARE(f.db.column(u"SELECT kind FROM mp_history ORDER BY hid"_s),
                 (QStringList{u"deleted"_s, u"deleted"_s, u"added"_s, u"added"_s, u"replaced"_s,
                              u"replaced"_s, u"replaced"_s, u"replaced"_s}));
    }

    // A card file of another program (vCard, CSV, Excel) replacing the cards is backed up
    // the same way.
    void cardFilesThatReplaceCardsAreBackedUp() {
        REQUIRE_SQLITE();
        CardFile f;
        QCOMPARE(f.tool({u"export"_s, u"all.vcf"_s}), 0);
        QCOMPARE(f.tool({u"import"_s, u"all.vcf"_s}), 0);
        QCOMPARE(f.backups().size(), 0);
        QCOMPARE(f.tool({u"import"_s, u"all.vcf"_s, u"--replace"_s}), 0);
        QCOMPARE(f.backups().size(), 1);
    }

    void oldBackupsAreThinnedOut() {
        REQUIRE_SQLITE();
        CardFile f;
        QCOMPARE(f.tool({u"backup"_s, u"good.db"_s}), 0);
        QDir().mkpath(u"backups"_s);
        // Twelve backups of one day long ago and a file that is not a backup.
        for (int i = 0; i < 12; ++i)
            QVERIFY(QFile::copy(u"good.db"_s, u"backups/cards.db-20200101-0000%1.db"_s.arg(
                                                  i, 2, 10, QLatin1Char('0'))));
        QFile(u"backups/notes.txt"_s).open(QIODevice::WriteOnly);
        QCOMPARE(f.tool({u"backup"_s}), 0);
        const QStringList left = f.backups();
        QCOMPARE(left.size(), 10);
        QVERIFY(!left.first().startsWith(u"cards.db-2020"_s));
        QVERIFY(left.contains(u"cards.db-20200101-000011.db"_s));
        QVERIFY(!left.contains(u"cards.db-20200101-000002.db"_s));
        QVERIFY(QFile::exists(u"backups/notes.txt"_s));
    }

    // Copies cut short (by a kill, a full disk) are no backups: they are not listed, never
    // push a whole one out of the ten kept, and the next backup clears them away, with the
    // temporary files of writers that are gone.
    void brokenBackupsNeverPushOutGoodOnes() {
        REQUIRE_SQLITE();
        CardFile f;
        QCOMPARE(f.tool({u"backup"_s, u"good.db"_s}), 0);
        QFile good(u"good.db"_s);
        QVERIFY(good.open(QIODevice::ReadOnly));
        const QByteArray whole = good.readAll();
        QDir().mkpath(u"backups"_s);
        QStringList goodOnes;
        for (int day = 1; day <= 10; ++day) {
            goodOnes << u"cards.db-202001%1-080000.db"_s.arg(day, 2, 10, QLatin1Char('0'));
            QVERIFY(QFile::copy(u"good.db"_s, u"backups/"_s + goodOnes.last()));
        }
        // Ten newer broken ones: empty, cut at a page, cut inside the header, with a hot journal.
        for (int i = 0; i < 10; ++i) {
            const QString name =
                u"backups/cards.db-20261220-0800%1.db"_s.arg(i, 2, 10, QLatin1Char('0'));
            QFile broken(name);
            QVERIFY(broken.open(QIODevice::WriteOnly));
            const qsizetype cut = i % 4 == 0   ? 0
                                  : i % 4 == 1 ? 4096
                                  : i % 4 == 2 ? 60
                                               : whole.size();
            broken.write(whole.left(cut));
            if (i % 4 == 3) {
                QFile journal(name + u"-journal"_s);
                QVERIFY(journal.open(QIODevice::WriteOnly));
                journal.write(QByteArray(512, '\1'));
            }
        }
        // Temporary files: of a writer that has ended, and of one still running (this test).
        QProcess ended;
        ended.start(u"true"_s);
        QVERIFY(ended.waitForStarted());
        const qint64 endedPid = ended.processId();
        QVERIFY(ended.waitForFinished());
        const QString gone = u"backups/.cards.db-20261224-080000.db.%1.tmp"_s.arg(endedPid);
        const QString running = u"backups/.cards.db-20261224-090000.db.%1.tmp"_s.arg(getpid());
        QFile(gone).open(QIODevice::WriteOnly);
        QFile(running).open(QIODevice::WriteOnly);

        QCOMPARE(f.backups(), QStringList(goodOnes.rbegin(), goodOnes.rend()));
        QCOMPARE(f.tool({u"backup"_s}), 0);
        const QStringList left = f.backups();
        QCOMPARE(left.size(), 10);
        QVERIFY(left.first().startsWith(u"cards.db-2026"_s));
        QCOMPARE(left.mid(1), QStringList(goodOnes.rbegin(), goodOnes.rend() - 1));
        QVERIFY(!QFile::exists(u"backups/cards.db-20261220-080001.db"_s));
        QVERIFY(!QFile::exists(gone));
        QVERIFY(QFile::exists(running));
    }

    // cards.db and cards.sqlite in one folder: each its own backups, thinned apart.
    void cardFilesOfOneStemKeepTheirBackupsApart() {
        REQUIRE_SQLITE();
        CardFile f;
        QVERIFY(QFile::copy(f.db.path(), u"cards.sqlite"_s));
        QFile ini(u"other.ini"_s);
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[database]\ndbms=SQLite\ndatabase=cards.sqlite\n");
        ini.close();
        QCOMPARE(f.tool({u"backup"_s}), 0);
        const QStringList first = f.backups();
        QCOMPARE(first.size(), 1);
        for (int i = 0; i < 11; ++i)
            QCOMPARE(f.tool({u"--settings"_s, u"other.ini"_s, u"backup"_s}), 0);
        QCOMPARE(f.backups(), first);
        const QList<data::BackupFile> other = data::listBackups(u"cards.sqlite"_s);
        QCOMPARE(other.size(), 10);
        QVERIFY(QFileInfo(other.first().path).fileName().startsWith(u"cards.sqlite-"_s));
    }

    // A card file is personal data: its backups are no more readable than it is.
    void backupsTakeTheCardFilesPermissions_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("folderMode");
        QTest::newRow("owner only") << 0600 << 0700;
        QTest::newRow("group reads") << 0640 << 0750;
        QTest::newRow("everyone reads") << 0644 << 0755;
    }
    void backupsTakeTheCardFilesPermissions() {
        REQUIRE_SQLITE();
        QFETCH(int, mode);
        QFETCH(int, folderMode);
        CardFile f;
        const mode_t umaskBefore = ::umask(0);
        QVERIFY(QFile::setPermissions(f.db.path(), QFileDevice::Permissions()));
        QVERIFY(::chmod(QFile::encodeName(f.db.path()).constData(), mode_t(mode)) == 0);
        const int automatic = f.tool({u"backup"_s});
        const int explicitFile = f.tool({u"backup"_s, u"copy.db"_s});
        ::umask(umaskBefore);
        QCOMPARE(automatic, 0);
        QCOMPARE(explicitFile, 0);
        const auto modeOf = [](const QString& path) {
            struct stat info {};
            ::stat(QFile::encodeName(path).constData(), &info);
            return int(info.st_mode & 0777);
        };
        QCOMPARE(modeOf(data::listBackups(f.db.path()).first().path), mode);
        QCOMPARE(modeOf(u"copy.db"_s), mode);
        QCOMPARE(modeOf(u"backups"_s), folderMode);
    }

    void restoreBackupChecksAndKeepsTheCurrentFile() {
        REQUIRE_SQLITE();
        CardFile f;
        QCOMPARE(f.tool({u"backup"_s, u"good.db"_s}), 0);
        QVERIFY(f.db.exec(u"DELETE FROM mp WHERE code = '10000001'"_s));
        QVERIFY(f.db.addCard(u"10000009"_s, {{u"dwmc"_s, u"后来的"_s}}));
        const QStringList now = f.cards();

        // A damaged copy: pages overwritten in the middle, and one cut short.
        QVERIFY(QFile::copy(u"good.db"_s, u"damaged.db"_s));
        QFile damaged(u"damaged.db"_s);
        QVERIFY(damaged.open(QIODevice::ReadWrite));
        const qint64 size = damaged.size();
        damaged.seek(size / 2);
        damaged.write(QByteArray(8192, '\x5a'));
        damaged.close();
        QFile cut(u"cut.db"_s);
        QVERIFY(cut.open(QIODevice::WriteOnly));
        QFile good(u"good.db"_s);
        QVERIFY(good.open(QIODevice::ReadOnly));
        cut.write(good.read(size / 3));
        cut.close();
        QFile notACardFile(u"notes.db"_s);
        QVERIFY(notACardFile.open(QIODevice::WriteOnly));
        notACardFile.write("just some text, not a database at all");
        notACardFile.close();
        for (const QString& bad : {u"damaged.db"_s, u"cut.db"_s, u"notes.db"_s, u"nosuch.db"_s}) {
            QCOMPARE(f.tool({u"restore-backup"_s, bad}), 1);
            QCOMPARE(f.cards(), now);
        }
        QCOMPARE(f.backups().size(), 0);

        QCOMPARE(f.tool({u"restore-backup"_s, u"good.db"_s}), 0);
        QCOMPARE(f.cards(), (QStringList{u"10000001北京饭店"_s, u"10000002上海商行"_s}));
        QCOMPARE(f.backups().size(), 1);
        QCOMPARE(cardsOf(data::listBackups(f.db.path()).first().path), now);
    }

    // Only a card file of ours is restored: anything its version's schema does not make is
    // refused and named, and the card file, its schema and the backups stay as they were.
    void hostileBackupsAreRefused_data() {
        QTest::addColumn<bool>("fromGoodBackup"); // else a new, unrelated SQLite file
        QTest::addColumn<QString>("sql");         // statements separated by ";;"
        QTest::addColumn<QString>("named");
        QTest::newRow("an extra trigger")
            << true << u"CREATE TRIGGER wipe AFTER UPDATE ON mp BEGIN DELETE FROM mp; END"_s
            << u"多出触发器 wipe"_s;
        QTest::newRow("history triggers dropped")
            << true << u"DROP TRIGGER mp_history_update;;DROP TRIGGER mp_history_delete"_s
            << u"缺少触发器 mp_history_delete；缺少触发器 mp_history_update"_s;
        QTest::newRow("no card table") << true << u"DROP TABLE mp"_s << u"缺少表 mp"_s;
        QTest::newRow("a column more")
            << true << u"ALTER TABLE mp ADD COLUMN extra TEXT"_s << u"表 mp 的定义与本程序的不同"_s;
        QTest::newRow("a changed index")
            << true
            << u"DROP INDEX mp_history_code;;CREATE INDEX mp_history_code ON mp_history (dwmc)"_s
            << u"索引 mp_history_code 的定义与本程序的不同"_s;
        QTest::newRow("an extra table and view")
            << true << u"CREATE TABLE notes (t TEXT);;CREATE VIEW everything AS SELECT * FROM mp"_s
            << u"多出视图 everything；多出表 notes"_s;
        QTest::newRow("a version number but no card tables")
            << false
            << u"CREATE TABLE fhl_schema (version INTEGER NOT NULL);;"
               u"INSERT INTO fhl_schema VALUES (2)"_s
            << u"缺少表 hy"_s;
        QTest::newRow("a newer program's card file")
            << true << u"UPDATE fhl_schema SET version = version + 1"_s << u"较新版本"_s;
        QTest::newRow("an unrelated SQLite database")
            << false << u"CREATE TABLE notes (t TEXT);;INSERT INTO notes VALUES ('x')"_s
            << u"不是名片库"_s;
    }
    void hostileBackupsAreRefused() {
        REQUIRE_SQLITE();
        QFETCH(bool, fromGoodBackup);
        QFETCH(QString, sql);
        QFETCH(QString, named);
        CardFile f;
        QCOMPARE(f.tool({u"backup"_s, u"good.db"_s}), 0);
        QVERIFY(f.db.exec(u"UPDATE mp SET dwmc = '改过' WHERE code = '10000001'"_s));
        if (fromGoodBackup)
            QVERIFY(QFile::copy(u"good.db"_s, u"hostile.db"_s));
        QVERIFY(execOn(u"hostile.db"_s, sql));
        const QStringList cards = f.cards();
        const QStringList schema = schemaOf(f.db.path());
        QString said;
        QCOMPARE(f.tool({u"restore-backup"_s, u"hostile.db"_s}, &said), 1);
        QVERIFY2(said.contains(named), qPrintable(said));
        QVERIFY2(said.contains(u"没有恢复"_s), qPrintable(said));
        QCOMPARE(f.cards(), cards);
        QCOMPARE(schemaOf(f.db.path()), schema);
        QCOMPARE(f.backupFolderFiles(), QStringList());
        // The same file without the change is restored.
        QCOMPARE(f.tool({u"restore-backup"_s, u"good.db"_s}), 0);
        QCOMPARE(f.cards(), (QStringList{u"10000001北京饭店"_s, u"10000002上海商行"_s}));
    }

    // A backup made by an older version is a card file of ours too: restored and upgraded.
    void olderCardFilesAreRestoredAndUpgraded_data() {
        QTest::addColumn<int>("version");
        for (int v = 1; v < data::currentSchemaVersion(); ++v)
            QTest::addRow("version %d", v) << v;
    }
    void olderCardFilesAreRestoredAndUpgraded() {
        REQUIRE_SQLITE();
        QFETCH(int, version);
        CardFile f;
        {
            QFile(u"old.db"_s).open(QIODevice::WriteOnly);
            engine::Transaction old;
            old.parameters.dbms = u"SQLite"_s;
            old.parameters.database = u"old.db"_s;
            QVERIFY(old.connect());
            QString why;
            QVERIFY2(data::installSchema(old, version, &why), qPrintable(why));
            QVERIFY(old.inTransaction() ? old.commit() : true);
            QSqlQuery q(old.database());
            QVERIFY(q.exec(u"INSERT INTO mp (code, dwmc) VALUES ('20000001', '旧版')"_s));
        }
        QCOMPARE(data::upgradeCardFile(f.db.tx()), data::UpgradeResult::UpToDate);
        QString said;
        QCOMPARE(f.tool({u"restore-backup"_s, u"old.db"_s}, &said), 0);
        QCOMPARE(f.cards(), QStringList{u"20000001旧版"_s});
        QCOMPARE(data::schemaVersion(f.db.tx()), data::currentSchemaVersion());
        QCOMPARE(schemaOf(f.db.path()), schemaOf(data::listBackups(f.db.path()).first().path));
    }

    // The card file is made anew from our schema with the rows copied in: the backup's
    // journal mode and a writer's unfinished mark in it do not come along; its cards and
    // history do.
    void aRestoredCardFileIsOurs() {
        REQUIRE_SQLITE();
        CardFile f;
        QVERIFY(f.db.exec(u"UPDATE mp SET dwmc = '北京老饭店' WHERE code = '10000001'"_s));
        QCOMPARE(f.tool({u"backup"_s, u"wal.db"_s}), 0);
        QVERIFY(execOn(u"wal.db"_s, u"PRAGMA journal_mode = WAL;;"
                                    u"INSERT INTO fhl_mark (kind, action) VALUES ('merged', 7)"_s));
        const QStringList cards = f.cards();
        const QStringList schema = schemaOf(f.db.path());
        QVERIFY(f.db.exec(u"DELETE FROM mp"_s));
        QCOMPARE(f.tool({u"restore-backup"_s, u"wal.db"_s}), 0);
        QCOMPARE(f.cards(), cards);
        QCOMPARE(schemaOf(f.db.path()), schema);
        QCOMPARE(f.db.column(u"PRAGMA journal_mode"_s), QStringList{u"delete"_s});
        QFile header(f.db.path());
        QVERIFY(header.open(QIODevice::ReadOnly));
        QCOMPARE(header.read(20).mid(18), QByteArray("\1\1")); // rollback journal, not WAL
        QCOMPARE(f.db.column(u"SELECT dwmc FROM mp_history"_s), QStringList{u"北京饭店"_s});
        QVERIFY(f.db.exec(u"UPDATE mp SET dwmc = '又改' WHERE code = '10000002'"_s));
        QCOMPARE(
            f.db.column(u"SELECT kind || COALESCE(action, '-') FROM mp_history ORDER BY hid"_s),
            (QStringList{u"changed-"_s, u"changed-"_s}));
        QCOMPARE(f.backupFolderFiles().size(), 1); // the backup before the restore, nothing else
    }

    // The backup taken just before a restore thins the folder: never of the one restored.
    void restoringTheOldestKeptBackupKeepsIt() {
        REQUIRE_SQLITE();
        CardFile f;
        QCOMPARE(f.tool({u"backup"_s, u"good.db"_s}), 0);
        QDir().mkpath(u"backups"_s);
        for (int day = 1; day <= 10; ++day)
            QVERIFY(QFile::copy(u"good.db"_s, u"backups/cards.db-202001%1-080000.db"_s.arg(
                                                  day, 2, 10, QLatin1Char('0'))));
        const QString oldest = u"backups/cards.db-20200101-080000.db"_s;
        QVERIFY(f.db.exec(u"DELETE FROM mp"_s));
        QCOMPARE(f.tool({u"restore-backup"_s, oldest}), 0);
        QCOMPARE(f.cards(), cardsOf(u"good.db"_s));
        QVERIFY(QFile::exists(oldest));
        QCOMPARE(f.backups().size(), 11);
        QVERIFY(f.backups().first().startsWith(u"cards.db-2026"_s));
    }

    // What cannot be done is said in Chinese, and nothing is left behind.
    void refusedBackupsAndRestoresLeaveNothing_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("said");
        QTest::newRow("restore of a missing file")
            << QStringList{u"restore-backup"_s, u"nosuch.db"_s} << u"找不到备份文件 nosuch.db"_s;
        QTest::newRow("restore of the card file itself")
            << QStringList{u"restore-backup"_s, u"cards.db"_s} << u"就是现在的名片库本身"_s;
        QTest::newRow("restore of the card file by another path")
            << QStringList{u"restore-backup"_s, u"./link.db"_s} << u"就是现在的名片库本身"_s;
        QTest::newRow("restore of a folder")
            << QStringList{u"restore-backup"_s, u"folder"_s} << u"不是文件"_s;
        QTest::newRow("backup into a missing folder")
            << QStringList{u"backup"_s, u"/nonexistent/x.db"_s} << u"文件夹 /nonexistent 不存在"_s;
        QTest::newRow("backup over a file")
            << QStringList{u"backup"_s, u"pb.ini"_s} << u"已经存在"_s;
    }
    void refusedBackupsAndRestoresLeaveNothing() {
        REQUIRE_SQLITE();
        QFETCH(QStringList, args);
        QFETCH(QString, said);
        CardFile f;
        QVERIFY(QFile::link(f.db.path(), u"link.db"_s));
        QVERIFY(QDir().mkdir(u"folder"_s));
        const QStringList files =
            QDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        const QStringList cards = f.cards();
        QString message;
        QCOMPARE(f.tool(args, &message), 1);
        QVERIFY2(message.contains(said), qPrintable(message));
        QCOMPARE(QDir().entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), files);
        QCOMPARE(f.cards(), cards);
    }

    // A full disk and a backups folder that cannot be written: the cause, in Chinese, and no
    // journal, temporary file or half a backup left.
    void aFullOrReadOnlyDiskIsToldAndLeavesNothing() {
        REQUIRE_SQLITE();
        testsupport::SmallFileSystem fs(2 * 1024 * 1024);
        FHL_REQUIRE_SMALL_FILE_SYSTEM(fs);
        CardFile f;
        QCOMPARE(f.tool({u"backup"_s, u"good.db"_s}), 0);
        QVERIFY(fs.fill(8192));
        QString said;
        const QString target = fs.filePath(u"b.db"_s);
        QCOMPARE(f.tool({u"backup"_s, target}, &said), 1);
        QVERIFY2(said.contains(u"磁盘已满"_s), qPrintable(said));
        QCOMPARE(QDir(fs.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u".filler"_s});

        // The card file on the full disk: the restore fails before it changes anything.
        const QString cardFile = fs.filePath(u"cards.db"_s);
        QVERIFY(QFile::remove(fs.filePath(u".filler"_s)));
        QVERIFY(QFile::copy(f.db.path(), cardFile));
        QFile ini(u"full.ini"_s);
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[database]\ndbms=SQLite\ndatabase=" + cardFile.toUtf8() + "\n");
        ini.close();
        QVERIFY(fs.fill(4096));
        QVERIFY(f.db.exec(u"UPDATE mp SET dwmc = '改过'"_s));
        QCOMPARE(f.tool({u"--settings"_s, u"full.ini"_s, u"restore-backup"_s, f.db.path()}, &said),
                 1);
        QVERIFY2(said.contains(u"磁盘已满"_s) && said.contains(u"名片库没有改动"_s),
                 qPrintable(said));
        QCOMPARE(cardsOf(cardFile), cardsOf(u"good.db"_s));
        QCOMPARE(QDir(fs.filePath(u"backups"_s)).entryList(QDir::Files | QDir::Hidden),
                 QStringList());

        // backups/ on a disk that is read-only.
        QVERIFY(QFile::remove(fs.filePath(u".filler"_s)));
        QVERIFY(QDir(fs.path()).rmdir(u"backups"_s));
        QVERIFY(QFile::remove(cardFile));
        QVERIFY(fs.setReadOnly());
        QVERIFY(QFile::link(fs.path(), u"backups"_s));
        for (const QStringList& args :
             {QStringList{u"backup"_s}, QStringList{u"restore-backup"_s, u"good.db"_s}}) {
            QCOMPARE(f.tool(args, &said), 1);
            QVERIFY2(said.contains(u"磁盘是只读的"_s), qPrintable(said));
        }
        QCOMPARE(f.cards(), (QStringList{u"10000001改过"_s, u"10000002改过"_s}));
    }

    // A card file on the server: backup writes a SQLite card file with its tables.
    void aPortableCopyHoldsEveryCardTable() {
        CardFile f;
        QVERIFY(f.db.exec(u"UPDATE mp SET dwmc = '改' WHERE code = '10000002';"
                          u"INSERT INTO hy (hymc) VALUES ('餐饮')"_s));
        QString why;
        QVERIFY2(data::writePortableCopy(f.db.tx(), u"portable.db"_s, &why), qPrintable(why));
        QCOMPARE(cardsOf(u"portable.db"_s), f.cards());
        QCOMPARE(QFile::permissions(u"portable.db"_s) &
                     (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());
        QCOMPARE(QDir().entryList({u".portable*"_s}, QDir::Files | QDir::Hidden), QStringList());
        engine::Transaction copy;
        copy.parameters.dbms = u"SQLite"_s;
        copy.parameters.database = u"portable.db"_s;
        QVERIFY(copy.connect());
        QCOMPARE(data::schemaVersion(copy), data::currentSchemaVersion());
        {
            QSqlQuery q(copy.database());
            QVERIFY(q.exec(u"SELECT (SELECT hymc FROM hy) || (SELECT dwmc FROM mp_history)"_s));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toString(), u"餐饮上海商行"_s);
        }
        if (testsupport::TestDatabase::onPostgres())
            QCOMPARE(f.tool({u"backups"_s}), 1);
    }
};

QTEST_MAIN(TestBackups)
#include "tst_backups.moc"
