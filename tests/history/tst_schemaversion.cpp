#include "TestDatabase.h"
#include "app/Startup.h"
#include "cli/Commands.h"
#include "cli/Common.h"
#include "data/SchemaVersion.h"
#include "engine/Transaction.h"
#include "platform/prompter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <QTest>

#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Settings that reach the test's card file as someone who may only read it: on SQLite the
// file opened read-only (as a file whose mode forbids writing opens), on the server a user
// with SELECT on the three tables of the schema alone.
struct Reader {
    testsupport::TestDatabase& db;
    QString role;
    explicit Reader(testsupport::TestDatabase& owner) : db(owner) {
        engine::ConnectionParameters p = db.parameters();
        if (testsupport::TestDatabase::onPostgres()) {
            role = p.database + u"_reader"_s;
            db.exec(u"DROP ROLE IF EXISTS "_s + role);
            db.exec(u"CREATE ROLE "_s + role +
                    u" LOGIN PASSWORD 'reader-pw'; GRANT SELECT ON "
                    u"mp, hy, pyb TO "_s +
                    role);
            p.logId = role;
            p.logPassword = u"reader-pw"_s;
        } else {
            p.dbParm = u"QSQLITE_OPEN_READONLY"_s;
        }
        QFile ini(db.dir() + u"/pb.ini"_s);
        ini.open(QIODevice::WriteOnly);
        ini.write((u"[database]\ndbms="_s + p.dbms + u"\ndatabase="_s + p.database +
                   u"\nservername="_s + p.serverName + u"\nlogid="_s + p.logId +
                   u"\nLogPassWord="_s + p.logPassword + u"\ndbparm="_s + p.dbParm + u'\n')
                      .toUtf8());
    }
    ~Reader() {
        if (!role.isEmpty())
            db.exec(u"DROP OWNED BY "_s + role + u"; DROP ROLE "_s + role);
    }
    // The tool in the card file's folder; what it said on stderr.
    int tool(const QStringList& args, QString* said) {
        const QString old = QDir::currentPath();
        QDir::setCurrent(db.dir());
        QTemporaryFile capture;
        capture.open();
        std::fflush(stderr);
        const int saved = dup(fileno(stderr));
        dup2(capture.handle(), fileno(stderr));
        const int code = cli::run(QStringList{u"fenghelu-cli"_s} + args);
        cli::err().flush();
        std::fflush(stderr);
        dup2(saved, fileno(stderr));
        ::close(saved);
        QDir::setCurrent(old);
        capture.seek(0);
        *said = QString::fromUtf8(capture.readAll());
        return code;
    }
};

} // namespace

class TestSchemaVersion : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { FHL_REQUIRE_DATABASE(); }

    // The card file the previous version of the tool made (init --samples), committed as it
    // was: it opens, gains the history and keeps every row.
    void theCommittedOldCardFileIsUpgraded() {
        if (testsupport::TestDatabase::onPostgres())
            QSKIP("the committed card file is a SQLite file");
        testsupport::TestDatabase db(testsupport::TestDatabase::Content::Empty);
        db.tx().disconnect();
        QFile::remove(db.path());
        QVERIFY(QFile::copy(QStringLiteral(FHL_TEST_DATA_DIR "/cardfile/version1.db"), db.path()));
        QFile::setPermissions(db.path(), QFile::ReadOwner | QFile::WriteOwner);
        QVERIFY(db.tx().connect());
        QCOMPARE(data::schemaVersion(db.tx()), 1);
        const QStringList counts = db.column(
            u"SELECT (SELECT COUNT(*) FROM mp) || ' ' || (SELECT COUNT(*) FROM hy) || ' ' || "
            u"(SELECT COUNT(*) FROM pyb)"_s);
        QCOMPARE(counts, QStringList{u"6 62 6763"_s});
        const QStringList cards = db.column(u"SELECT code || dwmc || name FROM mp ORDER BY code"_s);

        QString message;
        QCOMPARE(data::upgradeCardFile(db.tx(), &message), data::UpgradeResult::Upgraded);
        QCOMPARE(data::schemaVersion(db.tx()), data::currentSchemaVersion());
        QCOMPARE(db.column(u"SELECT (SELECT COUNT(*) FROM mp) || ' ' || (SELECT COUNT(*) FROM hy) "
                           u"|| ' ' || (SELECT COUNT(*) FROM pyb)"_s),
                 counts);
        QCOMPARE(db.column(u"SELECT code || dwmc || name FROM mp ORDER BY code"_s), cards);
        QCOMPARE(db.column(
                     u"SELECT (SELECT COUNT(*) FROM cyb) > 0 AND (SELECT COUNT(*) FROM xsb) > 0"_s),
                 QStringList{u"1"_s});
        QVERIFY(db.exec(u"DELETE FROM mp WHERE code = '10000001'"_s));
        QCOMPARE(db.column(u"SELECT kind || ' ' || name FROM mp_history"_s),
                 QStringList{u"deleted 王明"_s});
        QCOMPARE(data::upgradeCardFile(db.tx(), &message), data::UpgradeResult::UpToDate);
    }

    void aCardFileOfTheSchemaAloneIsUpgradedOnBothDatabases() {
        testsupport::TestDatabase db;
        QVERIFY(db.ok());
        QVERIFY(db.addCard(u"1"_s, {{u"name"_s, u"甲"_s}}));
        QCOMPARE(data::upgradeCardFile(db.tx()), data::UpgradeResult::Upgraded);
        QVERIFY(db.exec(u"UPDATE mp SET name = '乙'"_s));
        QCOMPARE(db.column(u"SELECT kind || ' ' || name FROM mp_history"_s),
                 QStringList{u"changed 甲"_s});
    }

    // A file as each older program left it comes up to the newest version, each step once,
    // and works: its history keeps a change.
    void everyOlderVersionIsUpgraded() {
        for (int version = 1; version < data::currentSchemaVersion(); ++version) {
            testsupport::TestDatabase db;
            QVERIFY(db.addCard(u"1"_s, {{u"name"_s, u"甲"_s}}));
            QString message;
            if (version > 1)
                QCOMPARE(data::upgradeCardFile(db.tx(), &message, version),
                         data::UpgradeResult::Upgraded);
            QCOMPARE(data::schemaVersion(db.tx()), version);
            QVERIFY2(data::upgradeCardFile(db.tx(), &message) == data::UpgradeResult::Upgraded,
                     qPrintable(u"from version "_s + QString::number(version) + u": "_s + message));
            QCOMPARE(data::schemaVersion(db.tx()), data::currentSchemaVersion());
            QCOMPARE(data::upgradeCardFile(db.tx()), data::UpgradeResult::UpToDate);
            QVERIFY(db.exec(u"UPDATE mp SET name = '乙'"_s));
            QCOMPARE(db.column(u"SELECT kind || ' ' || name FROM mp_history"_s),
                     QStringList{u"changed 甲"_s});
        }
    }

    // An older card file that can only be read opens for reading: nothing is upgraded, that
    // saving is not possible is said once with the reason, and each write is refused with it.
    void aCardFileThatCanOnlyBeReadOpensForReading() {
        testsupport::TestDatabase db;
        QVERIFY(db.addCard(u"10000001"_s, {{u"name"_s, u"甲"_s}}));
        Reader reader(db);
        const QString reason =
            testsupport::TestDatabase::onPostgres() ? u"只有读的权限"_s : u"只能读"_s;
        QString said;
        QCOMPARE(reader.tool({u"export"_s, u"out.txt"_s}, &said), 0);
        QVERIFY2(said.count(u"不能保存"_s) == 1 && said.contains(reason), qPrintable(said));
        QVERIFY(QFileInfo(db.dir() + u"/out.txt"_s).size() > 0);
        QCOMPARE(reader.tool({u"import"_s, u"out.txt"_s}, &said), 1);
        // Said on opening, and again as the reason of the refused write.
        QVERIFY2(said.contains(u"没有写入任何名片"_s) && said.count(reason) == 2, qPrintable(said));
        QCOMPARE(db.column(u"SELECT code FROM mp"_s), QStringList{u"10000001"_s});
        QCOMPARE(data::schemaVersion(db.tx()), 1);
        QVERIFY(!QFileInfo::exists(db.dir() + u"/backups"_s));

        // The program opens it too, and says so once.
        const QString old = QDir::currentPath();
        QDir::setCurrent(db.dir());
        engine::Transaction sqlca;
        platform::ScriptedPrompter prompter;
        const bool opened = app::startup(sqlca, prompter, [](const QString&) {});
        QDir::setCurrent(old);
        QVERIFY(opened);
        QCOMPARE(prompter.shown.size(), 1);
        QVERIFY2(prompter.shown[0].text.contains(reason), qPrintable(prompter.shown[0].text));
        QVERIFY(!sqlca.writeRefusal().isEmpty());
        sqlca.disconnect();

        // Once the owner has upgraded it, a reader still reads the version, or does without.
        QCOMPARE(data::upgradeCardFile(db.tx()), data::UpgradeResult::Upgraded);
        QCOMPARE(reader.tool({u"export"_s, u"out.txt"_s}, &said), 0);
        QVERIFY2(!said.contains(u"第 1 版"_s), qPrintable(said));
        if (testsupport::TestDatabase::onPostgres()) {
            QVERIFY(db.exec(u"REVOKE SELECT ON fhl_schema FROM PUBLIC"_s));
            QCOMPARE(reader.tool({u"export"_s, u"out.txt"_s}, &said), 0);
        }
    }

    // A step that fails leaves the file as it was: no half of the upgrade stays.
    void aFailingUpgradeChangesNothing() {
        testsupport::TestDatabase db;
        QVERIFY(db.exec(u"CREATE TABLE mp_history (x INTEGER)"_s));
        QString message;
        QCOMPARE(data::upgradeCardFile(db.tx(), &message), data::UpgradeResult::Failed);
        QVERIFY2(message.contains(u"升级"_s), qPrintable(message));
        QCOMPARE(data::schemaVersion(db.tx()), 1);
        const QStringList tables = db.tx().database().tables();
        QVERIFY(!tables.contains(u"mp_action"_s, Qt::CaseInsensitive));
        QVERIFY(!tables.contains(u"fhl_schema"_s, Qt::CaseInsensitive));
        QVERIFY(!db.tx().inTransaction());
    }

    void aNewerCardFileIsRefused() {
        testsupport::TestDatabase db;
        QCOMPARE(data::upgradeCardFile(db.tx()), data::UpgradeResult::Upgraded);
        // The very next version is as new as any: the one a program just one step ahead made.
        const QString next = QString::number(data::currentSchemaVersion() + 1);
        QVERIFY(db.exec(u"UPDATE fhl_schema SET version = "_s + next));
        QVERIFY(db.addCard(u"1"_s));
        QString message;
        QCOMPARE(data::upgradeCardFile(db.tx(), &message), data::UpgradeResult::TooNew);
        QVERIFY2(message.contains(u"较新版本"_s), qPrintable(message));

        // The tool refuses it too, for a reading command as for a writing one.
        const QString old = QDir::currentPath();
        QDir::setCurrent(db.dir());
        QVERIFY(db.writeSettingsFile());
        const int exportCode = cli::run({u"fenghelu-cli"_s, u"export"_s, u"x.txt"_s});
        const int deletedCode = cli::run({u"fenghelu-cli"_s, u"deleted"_s});
        QDir::setCurrent(old);
        QCOMPARE(exportCode, 1);
        QCOMPARE(deletedCode, 1);
        QVERIFY(!QFile::exists(db.dir() + u"/x.txt"_s));
        QCOMPARE(db.column(u"SELECT version FROM fhl_schema"_s), QStringList{next});
    }

    // The program: start-up upgrades an old file and stops at a newer one with a message.
    void startupUpgradesOrRefuses() {
        if (testsupport::TestDatabase::onPostgres())
            QSKIP("start-up is tried on a SQLite file");
        testsupport::TestDatabase db;
        const QString old = QDir::currentPath();
        QDir::setCurrent(db.dir());
        QVERIFY(db.writeSettingsFile());
        engine::Transaction sqlca;
        platform::ScriptedPrompter prompter;
        bool opened = app::startup(sqlca, prompter, [](const QString&) {});
        QVERIFY(opened);
        QCOMPARE(data::schemaVersion(sqlca), data::currentSchemaVersion());
        sqlca.disconnect();

        QVERIFY(db.exec(u"UPDATE fhl_schema SET version = 99"_s));
        opened = app::startup(sqlca, prompter, [](const QString&) {});
        QDir::setCurrent(old);
        QVERIFY(!opened);
        QCOMPARE(prompter.shown.size(), 1);
        QCOMPARE(prompter.shown[0].caption, u"不能打开名片库"_s);
        QVERIFY(prompter.shown[0].text.contains(u"较新版本"_s));
    }

    void initMakesTheNewestVersion() {
        testsupport::TestDatabase db(testsupport::TestDatabase::Content::Empty);
        const QString old = QDir::currentPath();
        QDir::setCurrent(db.dir());
        QVERIFY(db.writeSettingsFile());
        const int code = cli::run({u"fenghelu-cli"_s, u"init"_s, u"--samples"_s});
        QDir::setCurrent(old);
        QCOMPARE(code, 0);
        QCOMPARE(data::schemaVersion(db.tx()), data::currentSchemaVersion());
        QVERIFY(db.exec(u"DELETE FROM mp"_s));
        QCOMPARE(db.column(u"SELECT COUNT(*) FROM mp_history WHERE kind = 'deleted'"_s),
                 QStringList{u"6"_s});
    }
};

QTEST_MAIN(TestSchemaVersion)
#include "tst_schemaversion.moc"
