/*
 * Starts the program's connection step from settings files written for each case, and checks
 * whether it connects or tells the user why not. The settings file is named without a path, so the
 * tests run inside a temporary folder which init() enters and cleanup() leaves. Two further tests
 * read the settings directly: the connection keys as they stand in the file, and the file's name
 * on each kind of system.
 */
#include "app/Startup.h"
#include "context/Settings.h"
#include "engine/Transaction.h"
#include "platform/prompter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestStartup : public QObject {
    Q_OBJECT
private:
    // One folder serves all the tests, so what a test or data row leaves behind is there for the
    // next: init() removes pb.ini and outcomes() removes cards.db.
    QTemporaryDir m_dir;
    QString m_oldCwd;

private slots:
    void init() {
        m_oldCwd = QDir::currentPath();
        QDir::setCurrent(m_dir.path());
        QFile::remove(u"pb.ini"_s);
    }
    void cleanup() { QDir::setCurrent(m_oldCwd); }

    void outcomes_data() {
        QTest::addColumn<QByteArray>("settings"); // "-" for no settings file
        QTest::addColumn<bool>("makeDatabase");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("errorPart");
        QTest::newRow("no settings file")
            << QByteArray("-") << false << false << u"找不到设置文件 \"<dir>/pb.ini\""_s;
        QTest::newRow("only section other")
            << QByteArray("[other]\nver=2.5\n") << false << false << u"dbms"_s;
        // The blank after the equals sign belongs to the value, so it names no known dbms although
        // cards.db exists, and the message must quote it with its blank.
        QTest::newRow("blanks passed on verbatim")
            << QByteArray("[database]\ndbms= SQLite\ndatabase=cards.db\n") << true << false
            << u"\" SQLite\""_s;
        QTest::newRow("unknown dbms") << QByteArray("[database]\ndbms=Sybase\ndatabase=cards.db\n")
                                      << true << false << u"Sybase"_s;
        QTest::newRow("missing sqlite file")
            << QByteArray("[database]\ndbms=SQLite\ndatabase=cards.db\n") << false << false
            << u"找不到数据库文件 \"<dir>/cards.db\""_s;
        // The path is the working folder itself: it exists but is no file, and the message must
        // name it without the trailing dot.
        QTest::newRow("not a database file") << QByteArray("[database]\ndbms=SQLite\ndatabase=.\n")
                                             << false << false << u"找不到数据库文件 \"<dir>\""_s;
        QTest::newRow("a bad byte names its line, the other keys still read")
            << QByteArray("[database]\ndbms=SQLite\ndatabase=cards\xFF.db\n") << true << false
            << u"第 3 行"_s;
        // The card file made for this row has no bytes, which SQLite takes as an empty database.
        QTest::newRow("good sqlite file")
            << QByteArray("[database]\ndbms=SQLite\ndatabase=cards.db\n[other]\nver=9\n") << true
            << true << QString();
    }
    void outcomes() {
        QFETCH(QByteArray, settings);
        QFETCH(bool, makeDatabase);
        QFETCH(bool, opens);
        QFETCH(QString, errorPart);
        if (settings != "-") {
            QFile file(u"pb.ini"_s);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(settings);
        }
        QFile::remove(u"cards.db"_s);
        if (makeDatabase)
            QFile(u"cards.db"_s).open(QIODevice::WriteOnly);

        engine::Transaction sqlca;
        platform::ScriptedPrompter prompter;
        QString openedWith;
        const bool started =
            app::startup(sqlca, prompter, [&](const QString& file) { openedWith = file; });
        QCOMPARE(started, opens);
        if (opens) {
            QCOMPARE(openedWith, u"pb.ini"_s);
            QVERIFY(prompter.shown.isEmpty());
            QVERIFY(sqlca.isConnected());
        } else {
            QVERIFY(openedWith.isEmpty());
            QCOMPARE(prompter.shown.size(), 1);
            QCOMPARE(prompter.shown[0].caption, u"不能连接数据库"_s);
            QCOMPARE(prompter.shown[0].icon, platform::Icon::Information);
            // The folder's name differs from run to run, so the rows carry a placeholder that is
            // filled in here.
            errorPart.replace(u"<dir>"_s, QDir::currentPath());
            QVERIFY2(prompter.shown[0].text.contains(errorPart),
                     qPrintable(prompter.shown[0].text));
        }
    }

    void theEightKeysAreReadVerbatim() {
        QFile file(u"pb.ini"_s);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[database]\ndbms=QPSQL\ndatabase= cards \nuserid=u\ndbpass=p\nlogid=l\n"
                   "LogPassWord=secret\nservername=db.example:5433\ndbparm=connect_timeout=3\n");
        // Closing writes the buffered bytes out before the file is opened again by name.
        file.close();
        const engine::ConnectionParameters p = context::readConnectionParameters(u"pb.ini"_s);
        QCOMPARE(p.dbms, u"QPSQL"_s);
        QCOMPARE(p.database, u" cards "_s);
        QCOMPARE(p.userId, u"u"_s);
        QCOMPARE(p.dbPass, u"p"_s);
        QCOMPARE(p.logId, u"l"_s);
        QCOMPARE(p.logPassword, u"secret"_s);
        QCOMPARE(p.serverName, u"db.example:5433"_s);
        QCOMPARE(p.dbParm, u"connect_timeout=3"_s);
        // The file has no [other] section, yet the version reads as 1.0 and not as an empty text.
        QCOMPARE(context::readSetting(u"pb.ini"_s, context::settings::Version), u"1.0"_s);
    }

    void settingsFileNames() {
        QCOMPARE(context::settingsFileName(platform::OsKind::Unix), u"pb.ini"_s);
        QCOMPARE(context::settingsFileName(platform::OsKind::Windows), u"pb.ini"_s);
        QCOMPARE(context::settingsFileName(platform::OsKind::Macintosh),
                 u"PowerBuilder Preferences"_s);
        QCOMPARE(context::settingsFileName(platform::OsKind::Other), QString());
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
