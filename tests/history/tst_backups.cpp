#include "TestDatabase.h"
#include "app/Startup.h"
#include "cli/Commands.h"
#include "data/Backups.h"
#include "data/SchemaVersion.h"
#include "engine/DataStore.h"
#include "engine/SqliteBackup.h"
#include "exchange/Exchange.h"
#include "platform/prompter.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A card file at the current version with two cards, and a settings file beside it.
struct CardFile {
    testsupport::TestDatabase db;
    QString old = QDir::currentPath();
    CardFile() {
        data::upgradeCardFile(db.tx());
        QDir::setCurrent(db.dir());
        QFile ini(u"pb.ini"_s);
        ini.open(QIODevice::WriteOnly);
        ini.write(db.settingsSection());
        ini.close();
        db.addCard(u"10000001"_s, {{u"dwmc"_s, u"北京饭店"_s}});
        db.addCard(u"10000002"_s, {{u"dwmc"_s, u"上海商行"_s}});
    }
    ~CardFile() { QDir::setCurrent(old); }
    int tool(const QStringList& args) { return cli::run(QStringList{u"fenghelu-cli"_s} + args); }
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
        QVERIFY(QFileInfo(path).fileName().startsWith(u"cards-"_s));
        QCOMPARE(engine::sqliteFileProblem(path), QString());
        QCOMPARE(cardsOf(path), f.cards());
        QCOMPARE(f.tool({u"backup"_s, u"copy.db"_s}), 0);
        QCOMPARE(cardsOf(u"copy.db"_s), f.cards());
        QCOMPARE(f.tool({u"backup"_s, u"copy.db"_s}), 1); // never over an existing file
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
                 (QStringList{u"deleted"_s, u"deleted"_s, u"replaced"_s, u"replaced"_s,
                              u"replaced"_s, u"replaced"_s}));
    }

    void oldBackupsAreThinnedOut() {
        REQUIRE_SQLITE();
        CardFile f;
        QDir().mkpath(u"backups"_s);
        // Twelve backups of one day long ago and a file that is not a backup.
        for (int i = 0; i < 12; ++i)
            QFile(u"backups/cards-20200101-0000%1.db"_s.arg(i, 2, 10, QLatin1Char('0')))
                .open(QIODevice::WriteOnly);
        QFile(u"backups/notes.txt"_s).open(QIODevice::WriteOnly);
        QCOMPARE(f.tool({u"backup"_s}), 0);
        const QStringList left = f.backups();
        QCOMPARE(left.size(), 10);
        QVERIFY(left.first().startsWith(u"cards-2026"_s) ||
                !left.first().startsWith(u"cards-2020"_s));
        QVERIFY(left.contains(u"cards-20200101-000011.db"_s));
        QVERIFY(!left.contains(u"cards-20200101-000002.db"_s));
        QVERIFY(QFile::exists(u"backups/notes.txt"_s));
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

    // A card file on the server: backup writes a SQLite card file with its tables.
    void aPortableCopyHoldsEveryCardTable() {
        CardFile f;
        QVERIFY(f.db.exec(u"UPDATE mp SET dwmc = '改' WHERE code = '10000002';"
                          u"INSERT INTO hy (hymc) VALUES ('餐饮')"_s));
        QString why;
        QVERIFY2(data::writePortableCopy(f.db.tx(), u"portable.db"_s, &why), qPrintable(why));
        QCOMPARE(cardsOf(u"portable.db"_s), f.cards());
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
