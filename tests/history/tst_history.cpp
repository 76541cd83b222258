#include "TestDatabase.h"
#include "cli/Commands.h"
#include "data/CardColumns.h"
#include "data/CardExtras.h"
#include "data/CardListing.h"
#include "data/CardPhotos.h"
#include "data/History.h"
#include "data/SchemaVersion.h"
#include "engine/DataStore.h"
#include "exchange/Exchange.h"
#include "platform/prompter.h"

#include "cli/Common.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryFile>
#include <QTest>

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A card file at the current version, with three cards, and the companion tool run in its
// folder.
struct CardFile {
    testsupport::TestDatabase db;
    QString old = QDir::currentPath();
    CardFile() {
        QString why;
        if (data::upgradeCardFile(db.tx(), &why) != data::UpgradeResult::Upgraded)
            qWarning("upgrade: %s", qPrintable(why));
        QDir::setCurrent(db.dir());
        db.writeSettingsFile();
        db.addCard(u"10000001"_s, {{u"dwmc"_s, u"北京饭店"_s}, {u"name"_s, u"王明"_s}});
        db.addCard(u"10000002"_s, {{u"dwmc"_s, u"上海商行"_s}, {u"name"_s, u"李红"_s}});
        db.addCard(u"10000003"_s, {{u"dwmc"_s, u"长沙书院"_s}});
    }
    ~CardFile() { QDir::setCurrent(old); }
    int tool(const QStringList& args) { return cli::run(QStringList{u"fenghelu-cli"_s} + args); }
    // Runs the tool with nothing on its standard input (no terminal to ask on) and returns
    // what it printed on its standard output and error.
    QString printed(const QStringList& args, int* code) {
        QTemporaryFile capture;
        capture.open();
        cli::out().flush();
        cli::err().flush();
        std::fflush(stdout);
        std::fflush(stderr);
        const int savedOut = dup(fileno(stdout));
        const int savedErr = dup(fileno(stderr));
        const int savedIn = dup(fileno(stdin));
        const int nothing = ::open("/dev/null", O_RDONLY);
        dup2(capture.handle(), fileno(stdout));
        dup2(capture.handle(), fileno(stderr));
        dup2(nothing, fileno(stdin));
        *code = tool(args);
        cli::out().flush();
        cli::err().flush();
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(savedOut, fileno(stdout));
        dup2(savedErr, fileno(stderr));
        dup2(savedIn, fileno(stdin));
        for (int fd : {savedOut, savedErr, savedIn, nothing})
            ::close(fd);
        capture.seek(0);
        return QString::fromUtf8(capture.readAll());
    }
    QStringList cards() {
        return db.column(u"SELECT code || '|' || COALESCE(dwmc, '') || '|' || "
                         u"COALESCE(name, '') FROM mp ORDER BY code"_s);
    }
    // kind|code|dwmc|name of every kept version, oldest first.
    QStringList history() {
        return db.column(u"SELECT kind || '|' || code || '|' || COALESCE(dwmc, '') || '|' || "
                         u"COALESCE(name, '') FROM mp_history ORDER BY hid"_s);
    }
    bool sql(const QString& statements) { return db.exec(statements); }
};

} // namespace

class TestHistory : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { FHL_REQUIRE_DATABASE(); }

    // Each kind of change leaves the card's earlier version, named by the writer or by the
    // statement; the name ends with its transaction, committed or rolled back.
    void eachKindOfChangeIsKept_data() {
        QTest::addColumn<int>("mark"); // -1: none
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("kept");
        QTest::newRow("plain change")
            << -1 << u"UPDATE mp SET name = '王大明' WHERE code = '10000001'"_s
            << u"changed|10000001|北京饭店|王明"_s;
        QTest::newRow("plain delete") << -1 << u"DELETE FROM mp WHERE code = '10000001'"_s
                                      << u"deleted|10000001|北京饭店|王明"_s;
        QTest::newRow("replaced by an import")
            << int(data::ChangeKind::Replaced) << u"DELETE FROM mp WHERE code = '10000001'"_s
            << u"replaced|10000001|北京饭店|王明"_s;
        QTest::newRow("merged") << int(data::ChangeKind::Merged)
                                << u"UPDATE mp SET name = '王大明' WHERE code = '10000001'"_s
                                << u"merged|10000001|北京饭店|王明"_s;
        QTest::newRow("restored") << int(data::ChangeKind::Restored)
                                  << u"UPDATE mp SET dwmc = NULL WHERE code = '10000001'"_s
                                  << u"restored|10000001|北京饭店|王明"_s;
    }
    void eachKindOfChangeIsKept() {
        QFETCH(int, mark);
        QFETCH(QString, statement);
        QFETCH(QString, kept);
        CardFile f;
        QVERIFY(f.db.ok());
        engine::Transaction& tx = f.db.tx();
        QString why;
        qint64 action = 0;
        QVERIFY(tx.begin());
        if (mark >= 0) {
            action = data::markChanges(tx, data::ChangeKind(mark), u"test"_s, &why);
            QVERIFY2(action > 0, qPrintable(why));
        }
        QVERIFY(f.sql(statement));
        QVERIFY(tx.commit());
        QCOMPARE(f.history(), QStringList{kept});
        QCOMPARE(f.db.column(u"SELECT COALESCE(action, 0) FROM mp_history"_s),
                 QStringList{QString::number(action)});
        QCOMPARE(f.db.column(u"SELECT COALESCE(changed_by, '<none>') FROM mp_history"_s),
                 QStringList{testsupport::TestDatabase::onPostgres() ? f.db.parameters().logId
                                                                     : u"<none>"_s});

        // A write in a later transaction, and one after a rolled-back mark, is plain again.
        QVERIFY(tx.begin());
        QVERIFY(data::markChanges(tx, data::ChangeKind::Merged, {}, &why) >= 0);
        QVERIFY(tx.rollback());
        QVERIFY(f.sql(u"UPDATE mp SET zhic = '经理' WHERE code = '10000002'"_s));
        QCOMPARE(f.history().last(), u"changed|10000002|上海商行|李红"_s);
    }

    void aFailedSaveKeepsNoHistory() {
        CardFile f;
        engine::DataStore cards;
        cards.setDefinition(&exchange::dwSjdr());
        cards.setTransaction(&f.db.tx());
        QCOMPARE(cards.retrieve(), 3);
        // The delete goes through, then the new card's number is taken: all of it rolls back.
        QVERIFY(cards.setItem(1, u"name", QString(u"改过"_s)));
        QVERIFY(cards.deleteRow(3));
        const int row = cards.insertRow(0);
        QVERIFY(cards.setItem(row, u"code", QString(u"10000002"_s)));
        QString why;
        QVERIFY(!engine::saveView(cards, f.db.tx(), &why));
        QVERIFY(f.history().isEmpty());
        QCOMPARE(f.cards().size(), 3);
    }

    void aDeletedCardComesBack() {
        CardFile f;
        QVERIFY(f.sql(u"UPDATE mp SET name = '王大明' WHERE code = '10000001';"
                      u"DELETE FROM mp WHERE code = '10000001'"_s));
        QCOMPARE(f.tool({u"restore"_s, u"10000001"_s}), 0);
        QCOMPARE(f.cards().first(), u"10000001|北京饭店|王大明"_s);
        // The recycle bin is empty again, and a second restore is refused.
        bool ok = false;
        QString why;
        QVERIFY(data::deletedCards(f.db.tx(), &ok, &why).isEmpty());
        QVERIFY(ok);
        QCOMPARE(f.tool({u"restore"_s, u"10000001"_s}), 1);
    }

    // The recycle bin lists the card deleted last first; restoring several is all or none.
    void theBinNewestFirstAndSeveralRestoredWholeOrNotAtAll() {
        CardFile f;
        QVERIFY(f.sql(u"DELETE FROM mp WHERE code = '10000003'"_s));
        QVERIFY(f.sql(u"DELETE FROM mp WHERE code = '10000001'"_s));
        bool ok = false;
        QString why;
        QStringList bin;
        for (const data::CardVersion& v : data::deletedCards(f.db.tx(), &ok, &why))
            bin << v.card.value(0).value_or(QString());
        QVERIFY2(ok, qPrintable(why));
        QCOMPARE(bin, (QStringList{u"10000001"_s, u"10000003"_s}));

        // 10000003's number is taken meanwhile: 10000001, restored before it, stays deleted.
        QVERIFY(f.db.addCard(u"10000003"_s, {{u"dwmc"_s, u"新来的公司"_s}}));
        const QStringList cards = f.cards();
        const QStringList history = f.history();
        QVERIFY(!data::restoreDeletedCards(f.db.tx(), {u"10000001"_s, u"10000003"_s}).ok);
        QVERIFY(!f.db.tx().inTransaction());
        QCOMPARE(f.cards(), cards);
        QCOMPARE(f.history(), history);
    }

    // Each version shows the time of its own change in local time, however many versions
    // share one change's time.
    void versionsShowTheirOwnTimeInLocalTime() {
        CardFile f;
        for (const QString& code : {u"10000001"_s, u"10000002"_s, u"10000003"_s})
            QVERIFY(f.sql(u"DELETE FROM mp WHERE code = '"_s + code + u"'"_s));
        QVERIFY(f.sql(u"UPDATE mp_history SET changed_at = '2026-01-02 03:04:05' "
                      u"WHERE kind = 'deleted' AND code IN ('10000001', '10000003')"_s));
        QVERIFY(f.sql(u"UPDATE mp_history SET changed_at = '2026-06-30 23:30:00' "
                      u"WHERE kind = 'deleted' AND code = '10000002'"_s));
        const QByteArray zone = qgetenv("TZ");
        qputenv("TZ", "CST-8"); // eight hours east, no summer time: no zone files needed
        tzset();
        bool ok = false;
        QString why;
        QStringList times;
        for (const data::CardVersion& v : data::deletedCards(f.db.tx(), &ok, &why))
            times << v.changedAt;
        if (zone.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", zone);
        tzset();
        QVERIFY2(ok, qPrintable(why));
        QCOMPARE(times, (QStringList{u"2026-01-02 11:04:05"_s, u"2026-07-01 07:30:00"_s,
                                     u"2026-01-02 11:04:05"_s}));
    }

    void anEarlierVersionBecomesAChangeOfItsOwn() {
        CardFile f;
        QVERIFY(f.sql(u"UPDATE mp SET name = '王二' WHERE code = '10000001';"
                      u"UPDATE mp SET name = '王三' WHERE code = '10000001'"_s));
        QCOMPARE(f.tool({u"restore"_s, u"10000001"_s, u"--version"_s, u"1"_s}), 0);
        QCOMPARE(f.cards().first(), u"10000001|北京饭店|王明"_s);
        QCOMPARE(f.history(), (QStringList{u"changed|10000001|北京饭店|王明"_s,
                                           u"changed|10000001|北京饭店|王二"_s,
                                           u"restored|10000001|北京饭店|王三"_s}));
        // And that restore can itself be undone by going back to version 3.
        QCOMPARE(f.tool({u"restore"_s, u"10000001"_s, u"--version"_s, u"3"_s}), 0);
        QCOMPARE(f.cards().first(), u"10000001|北京饭店|王三"_s);
    }

    void refusedRestores_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("number taken by another card") << QStringList{u"10000002"_s} << 1;
        QTest::newRow("card never changed") << QStringList{u"10000003"_s} << 1;
        QTest::newRow("no such version") << QStringList{u"10000002"_s, u"--version"_s, u"5"_s} << 1;
        QTest::newRow("version not a number")
            << QStringList{u"10000002"_s, u"--version"_s, u"x"_s} << 2;
        QTest::newRow("version missing") << QStringList{u"10000002"_s, u"--version"_s} << 2;
    }
    void refusedRestores() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        CardFile f;
        // 10000002 was deleted, and a different card took its number.
        QVERIFY(f.sql(u"DELETE FROM mp WHERE code = '10000002'"_s));
        QVERIFY(f.db.addCard(u"10000002"_s, {{u"dwmc"_s, u"新来的公司"_s}}));
        const QStringList cards = f.cards();
        const QStringList history = f.history();
        QCOMPARE(f.tool(QStringList{u"restore"_s} + args), exitCode);
        QCOMPARE(f.cards(), cards);
        QCOMPARE(f.history(), history);
    }

    void undoImportBringsBackTheReplacedCards() {
        CardFile f;
        const QStringList before = f.cards();
        QFile file(u"new.txt"_s);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("20000001\t\xd0\xc2\xb9\xab\xcb\xbe"); // 新公司 in GBK
        for (int i = 2; i < 24; ++i)
            file.write("\t");
        file.write("\r\n");
        file.close();
        QCOMPARE(f.tool({u"import"_s, u"new.txt"_s, u"--replace"_s}), 0);
        QCOMPARE(f.cards(), QStringList{u"20000001|新公司|"_s});
        QCOMPARE(f.db.column(u"SELECT DISTINCT kind FROM mp_history"_s),
                 QStringList{u"replaced"_s});
        // A change after the import is kept too when the import is undone.
        QVERIFY(f.sql(u"UPDATE mp SET name = '赵' WHERE code = '20000001'"_s));

        QCOMPARE(f.tool({u"undo-import"_s}), 0);
        QCOMPARE(f.cards(), before);
        QCOMPARE(f.history().last(), u"restored|20000001|新公司|赵"_s);
        QCOMPARE(f.tool({u"undo-import"_s}), 1); // once only
        QCOMPARE(f.cards(), before);
    }

    // An import that appended is undone by taking out the cards it added — as they are now,
    // into the recycle bin — and nothing else: not the cards from before, not their changes,
    // not an earlier import.
    void undoImportTakesOutWhatAnAppendingImportAdded_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QByteArray text;
        for (const char* code : {"20000001", "20000002"}) {
            text += QByteArray(code) + "\t\xd0\xc2\xb9\xab\xcb\xbe"; // 新公司 in GBK
            text += QByteArray(22, '\t') + "\r\n";
        }
        QTest::newRow("text, streamed") << u"new.txt"_s << text;
        QTest::newRow("vCard, numbered on import")
            << u"new.vcf"_s
            << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:张新\r\nORG:新公司\r\nEND:VCARD\r\n"
                          "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:李新\r\nORG:新公司\r\nEND:VCARD\r\n");
    }
    void undoImportTakesOutWhatAnAppendingImportAdded() {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        CardFile f;
        QFile replacing(u"old.txt"_s);
        QVERIFY(replacing.open(QIODevice::WriteOnly));
        for (const char* code : {"10000001", "10000002", "10000003"})
            replacing.write(QByteArray(code) + "\told" + QByteArray(22, '\t') + "\r\n");
        replacing.close();
        QCOMPARE(f.tool({u"import"_s, u"old.txt"_s, u"--replace"_s}), 0);
        QFile added(file);
        QVERIFY(added.open(QIODevice::WriteOnly));
        added.write(content);
        added.close();
        QCOMPARE(f.tool({u"import"_s, file}), 0);
        QCOMPARE(f.cards().size(), 5);
        const QStringList addedCodes = f.db.column(u"SELECT code FROM mp WHERE dwmc = '新公司'"_s);
        QCOMPARE(addedCodes.size(), 2);
        // Changes after the import: one of the cards from before, one of the added ones.
        QVERIFY(f.sql(u"UPDATE mp SET name = '改过' WHERE code = '10000002';"
                      u"UPDATE mp SET name = '也改过' WHERE code = '"_s +
                      addedCodes[1] + u"'"_s));
        const QStringList kept = f.db.column(
            u"SELECT code || '|' || COALESCE(dwmc, '') || '|' || COALESCE(name, '') FROM mp "
            u"WHERE COALESCE(dwmc, '') <> '新公司' ORDER BY code"_s);
        QCOMPARE(kept.size(), 3);

        int code = -1;
        const QString said = f.printed({u"undo-import"_s}, &code);
        QCOMPARE(code, 0);
        QVERIFY2(said.contains(u"删除了它新增的 2 张名片"_s), qPrintable(said));
        QCOMPARE(f.cards(), kept);
        // In the recycle bin as they were last; the record of the import is no version.
        bool ok = false;
        QString why;
        const QList<data::CardVersion> bin = data::deletedCards(f.db.tx(), &ok, &why);
        QVERIFY2(ok, qPrintable(why));
        QCOMPARE(bin.size(), 2);
        const QList<data::CardVersion> versions =
            data::cardVersions(f.db.tx(), addedCodes[1], &ok, &why);
        QCOMPARE(versions.size(), 2);
        QCOMPARE(versions[0].kind, u"changed"_s);
        QCOMPARE(versions[1].kind, u"restored"_s);
        QCOMPARE(versions[1].card.value(2).value_or(QString()), u"也改过"_s);
        QCOMPARE(f.tool({u"restore"_s, addedCodes[0]}), 0);
        QCOMPARE(f.cards().size(), 4);
        QCOMPARE(f.tool({u"undo-import"_s}), 1); // once only: the earlier import stays
        QCOMPARE(f.cards().size(), 4);
    }

    // The exchange window's save of the rows it read, the old cards kept: the new rows are an
    // appending import; a card changed in the same save stays a plain change and is kept.
    void undoImportTakesOutWhatTheExchangeWindowAppended_data() {
        QTest::addColumn<bool>("alsoChanged");
        QTest::newRow("new cards only") << false;
        QTest::newRow("new cards and a changed one") << true;
    }
    void undoImportTakesOutWhatTheExchangeWindowAppended() {
        QFETCH(bool, alsoChanged);
        CardFile f;
        engine::DataStore grid;
        grid.setDefinition(&exchange::dwSjdr());
        grid.setTransaction(&f.db.tx());
        QCOMPARE(grid.retrieve(), 3);
        QList<engine::Record> cards;
        for (const QString& code : {u"20000001"_s, u"20000002"_s}) {
            engine::Record card(data::kCardColumnCount);
            card[0] = code;
            card[1] = u"新公司"_s;
            cards << card;
        }
        grid.appendRecords(cards);
        if (alsoChanged)
            QVERIFY(grid.setItem(1, u"name", QString(u"王大明"_s)));
        platform::ScriptedPrompter prompter;
        QVERIFY(exchange::saveImportGrid(prompter, grid, f.db.tx()));
        QCOMPARE(f.cards().size(), 5);
        QStringList history{u"added|20000001||"_s, u"added|20000002||"_s};
        if (alsoChanged)
            history << u"changed|10000001|北京饭店|王明"_s;
        QCOMPARE(f.history(), history);

        QCOMPARE(f.tool({u"undo-import"_s}), 0);
        QCOMPARE(f.cards(), (QStringList{alsoChanged ? u"10000001|北京饭店|王大明"_s
                                                     : u"10000001|北京饭店|王明"_s,
                                         u"10000002|上海商行|李红"_s, u"10000003|长沙书院|"_s}));
    }

    void undoImportWithoutAnImportIsRefused() {
        CardFile f;
        QCOMPARE(f.tool({u"undo-import"_s}), 1);
        QCOMPARE(f.cards().size(), 3);
    }

    void aMergeKeepsBothCardsAsMerged() {
        CardFile f;
        QVERIFY(f.sql(u"UPDATE mp SET name = NULL WHERE code = '10000001'"_s));
        QCOMPARE(f.tool({u"merge"_s, u"10000001"_s, u"10000002"_s}), 0);
        // A save deletes first.
        QCOMPARE(f.history(),
                 (QStringList{u"changed|10000001|北京饭店|王明"_s,
                              u"merged|10000002|上海商行|李红"_s, u"merged|10000001|北京饭店|"_s}));
        QCOMPARE(f.tool({u"restore"_s, u"10000002"_s}), 0);
        QCOMPARE(f.cards().mid(0, 2),
                 (QStringList{u"10000001|北京饭店|李红"_s, u"10000002|上海商行|李红"_s}));
    }

    void purgeDropsOnlyOlderHistory() {
        CardFile f;
        QVERIFY(f.sql(u"UPDATE mp SET name = 'a' WHERE code = '10000001';"
                      u"UPDATE mp SET name = 'b' WHERE code = '10000002';"
                      u"UPDATE mp_history SET changed_at = '2020-01-01 00:00:00' "
                      u"WHERE code = '10000001'"_s));
        QCOMPARE(f.tool({u"purge"_s, u"--older-than"_s, u"30"_s}), 0);
        QCOMPARE(f.history(), QStringList{u"changed|10000002|上海商行|李红"_s});
        QCOMPARE(f.tool({u"purge"_s}), 2);
        QCOMPARE(f.tool({u"purge"_s, u"--older-than"_s, u"-1"_s}), 2);
    }

    // A purge removes the kept photos that only the dropped versions named: a deleted card's
    // once its last version goes, never one a card or a kept version still names.
    void purgeRemovesThePhotosNoOneNamesAnyMore() {
        CardFile f;
        // On a server the photos live in the user's data folder: keep it inside the test's.
        const QByteArray oldXdg = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QDir(f.db.dir()).filePath(u"data"_s).toUtf8());
        engine::Transaction& tx = f.db.tx();
        auto keep = [&](const QString& code) {
            const QString source = QDir(f.db.dir()).filePath(code + u".jpg"_s);
            QFile file(source);
            if (!file.open(QIODevice::WriteOnly) || file.write("photo") != 5)
                return QString();
            file.close();
            QString why;
            data::CardExtras extras;
            extras.photos = {data::keepPhoto(tx, code, source, &why)};
            if (extras.photos.first().isEmpty() || !tx.begin() ||
                !data::writeExtras(tx, code, extras, &why) || !tx.commit())
                qWarning("keep a photo: %s", qPrintable(why));
            return data::photoPath(tx, extras.photos.first());
        };
        const QString live = keep(u"10000001"_s);     // the card has it now
        const QString replaced = keep(u"10000002"_s); // only a recent version names it
        const QString deleted = keep(u"10000003"_s);  // only the binned card's old version does
        QString why;
        QVERIFY(tx.begin() && data::writeExtras(tx, u"10000002"_s, data::CardExtras{}, &why) &&
                tx.commit());
        QCOMPARE(data::deleteCards(tx, {u"10000003"_s}, &why), 1);
        QVERIFY(f.sql(u"UPDATE mp_history SET changed_at = '2020-01-01 00:00:00' "
                      u"WHERE code = '10000003'"_s));
        for (const QString& photo : {live, replaced, deleted})
            QVERIFY2(QFile::exists(photo), qPrintable(photo));

        int code = -1;
        QString said = f.printed({u"purge"_s, u"--older-than"_s, u"30"_s}, &code);
        QCOMPARE(code, 0);
        QVERIFY2(said.contains(u"1 张不再用到的照片"_s), qPrintable(said));
        QVERIFY(!QFile::exists(deleted));
        QVERIFY(QFile::exists(live) && QFile::exists(replaced));

        said = f.printed({u"purge"_s, u"--older-than"_s, u"0"_s, u"--yes"_s}, &code);
        QCOMPARE(code, 0);
        QVERIFY(!QFile::exists(replaced));
        QVERIFY(QFile::exists(live));
        qputenv("XDG_DATA_HOME", oldXdg);
    }

    // Emptying the whole history and the recycle bin is asked about first: without a
    // terminal it needs --yes; --dry-run tells what would go and drops nothing.
    void purgeOfEverythingNeedsYesAndDryRunTellsWhatGoes() {
        CardFile f;
        QVERIFY(f.sql(u"UPDATE mp SET name = 'a' WHERE code = '10000001';"
                      u"DELETE FROM mp WHERE code = '10000003';"
                      u"UPDATE mp_history SET changed_at = '2020-01-01 00:00:00' "
                      u"WHERE code = '10000001'"_s));
        const QStringList history = f.history();
        int code = -1;
        QString said = f.printed({u"purge"_s, u"--older-than"_s, u"0"_s}, &code);
        QCOMPARE(code, 1);
        QVERIFY2(said.contains(u"--yes"_s) && said.contains(u"2 个历史版本"_s), qPrintable(said));
        QCOMPARE(f.history(), history);

        const QList<std::pair<QString, QString>> dryRuns = {
            {u"0"_s, u"2 个历史版本（其中 1 张删除的名片从此不能恢复）"_s},
            {u"30"_s, u"会删除 30 天以前的 1 个历史版本和"_s}};
        for (const auto& [days, what] : dryRuns) {
            said = f.printed({u"purge"_s, u"--older-than"_s, days, u"--dry-run"_s}, &code);
            QCOMPARE(code, 0);
            QVERIFY2(said.contains(what), qPrintable(said));
            QCOMPARE(f.history(), history);
        }
        said = f.printed({u"purge"_s, u"--older-than"_s, u"0"_s, u"--yes"_s}, &code);
        QCOMPARE(code, 0);
        QCOMPARE(f.history(), QStringList());
        // With nothing left there is nothing to ask about.
        QCOMPARE(f.tool({u"purge"_s, u"--older-than"_s, u"0"_s}), 0);
    }

    // history of a number no card ever had is a mistake; of a card never changed it is not.
    void historyOfANumberNoCardHad_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("never there") << QStringList{u"99999999"_s} << 1;
        QTest::newRow("never there, json") << QStringList{u"99999999"_s, u"--json"_s} << 1;
        QTest::newRow("there, never changed") << QStringList{u"10000002"_s} << 0;
        QTest::newRow("deleted") << QStringList{u"10000003"_s} << 0;
    }
    void historyOfANumberNoCardHad() {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        CardFile f;
        QVERIFY(f.sql(u"DELETE FROM mp WHERE code = '10000003'"_s));
        QCOMPARE(f.tool(QStringList{u"history"_s} + args), exitCode);
    }

    // Values come from any imported file: a terminal's escape codes and control characters
    // in them are shown, not obeyed.
    void printedCardsShowControlCharactersEscaped() {
        CardFile f;
        const QString hostile = u"\x1b]0;pwned\x07恶意\x1b[2J\n第二行\u202e"_s;
        QVERIFY(f.db.addCard(u"10000008"_s, {{u"dwmc"_s, hostile}, {u"yddh"_s, u"13800138000"_s}}));
        QVERIFY(f.db.addCard(u"10000009"_s, {{u"name"_s, hostile}, {u"yddh"_s, u"13800138000"_s}}));
        QVERIFY(f.sql(u"UPDATE mp SET zhic = '经理' WHERE code = '10000008';"
                      u"DELETE FROM mp WHERE code = '10000009'"_s));
        QVERIFY(f.db.addCard(u"10000009"_s, {{u"name"_s, hostile}, {u"yddh"_s, u"13800138000"_s}}));
        for (const QStringList& args :
             {QStringList{u"history"_s, u"10000008"_s}, QStringList{u"duplicates"_s}}) {
            int code = -1;
            const QString said = f.printed(args, &code);
            QCOMPARE(code, 0);
            QVERIFY2(said.contains(u"\\x1b]0;pwned\\x07恶意\\x1b[2J\\n第二行\\u202e"_s),
                     qPrintable(said));
            for (const char16_t c : {u'\x1b', u'\x07', u'\u202e'})
                QVERIFY2(!said.contains(c), qPrintable(args.join(u' ')));
        }
        QVERIFY(f.sql(u"DELETE FROM mp WHERE code = '10000009'"_s));
        int code = -1;
        const QString said = f.printed({u"deleted"_s}, &code);
        QCOMPARE(code, 0);
        QVERIFY2(said.contains(u"\\x1b]0;pwned"_s) && !said.contains(u'\x1b'), qPrintable(said));

        // The import's report of cards like ones already there names them the same way.
        QFile vcard(u"hostile.vcf"_s);
        QVERIFY(vcard.open(QIODevice::WriteOnly));
        vcard.write("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:\x1b]0;pwned\x07\xe6\x81\xb6\r\n"
                    "TEL;TYPE=CELL:13800138000\r\nEND:VCARD\r\n");
        vcard.close();
        const QString imported = f.printed({u"import"_s, u"hostile.vcf"_s}, &code);
        QCOMPARE(code, 0);
        QVERIFY2(imported.contains(u"\\x1b]0;pwned\\x07恶"_s) && !imported.contains(u'\x1b'),
                 qPrintable(imported));
    }

    // Two clients on one card file, changing cards at the same time and one after the other:
    // every version is kept, each with the client's user on the server.
    void twoClientsKeepEveryVersion() {
        CardFile f;
        engine::Transaction other;
        other.parameters = f.db.parameters();
        QVERIFY(other.connect());
        engine::Transaction& mine = f.db.tx();
        auto update = [](engine::Transaction& tx, const QString& sql) {
            QSqlQuery q(tx.database());
            return q.exec(sql);
        };
        if (testsupport::TestDatabase::onPostgres()) {
            // Open at the same time: each has written before the other commits.
            QVERIFY(mine.begin());
            QVERIFY(other.begin());
            QString why;
            QVERIFY(data::markChanges(other, data::ChangeKind::Merged, {}, &why) > 0);
            QVERIFY(update(mine, u"UPDATE mp SET name = '甲' WHERE code = '10000001'"_s));
            QVERIFY(update(other, u"UPDATE mp SET name = '乙' WHERE code = '10000002'"_s));
            QVERIFY(other.commit());
            QVERIFY(mine.commit());
        } else {
            QVERIFY(update(mine, u"UPDATE mp SET name = '甲' WHERE code = '10000001'"_s));
            QVERIFY(update(other, u"UPDATE mp SET name = '乙' WHERE code = '10000002'"_s));
        }
        QVERIFY(update(other, u"UPDATE mp SET name = '丙' WHERE code = '10000001'"_s));
        QVERIFY(update(mine, u"DELETE FROM mp WHERE code = '10000001'"_s));
        const QString otherKind =
            testsupport::TestDatabase::onPostgres() ? u"merged"_s : u"changed"_s;
        const QStringList expected{
            u"changed|10000001|北京饭店|王明"_s, otherKind + u"|10000002|上海商行|李红"_s,
            u"changed|10000001|北京饭店|甲"_s, u"deleted|10000001|北京饭店|丙"_s};
        const QStringList kept = f.history();
        QCOMPARE(kept, expected);
    }
};

QTEST_GUILESS_MAIN(TestHistory)
#include "tst_history.moc"
