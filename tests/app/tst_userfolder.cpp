/*
 * Prepares user folders in temporary directories and checks what is made, kept or replaced in
 * them: the settings, the card file and the help text copied from a shared folder. The folder
 * tests write a starting state where they need one, call prepareUserFolder() one or more times and
 * read the files back. The rest check where the user's folder lies by the environment, how the
 * command line is parsed and what is printed for it.
 */
#include "app/Options.h"
#include "app/UserFolder.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A file that cannot be opened gives a marker text, so that a comparison fails visibly instead of
// passing for an empty file.
QByteArray read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// QVERIFY leaves just this function when the open fails: the test is marked as failed, but its
// caller runs on. The file is closed, and so written out, on return.
void write(const QString& path, const QByteArray& content) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// The number of rows in mp, or -1 when the file does not open or the query fails. Opening a
// missing file makes an empty one under SQLite's default mode, so a card file that was never made
// ends as -1 at the query. Callers ask for more than 0, which also rules out a table without
// cards.
int cardCount(const QString& path) {
    int count = -1;
    {
        // The inner block ends the lives of db and query before removeDatabase(), which warns and
        // breaks their queries while the connection is still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"count"_s);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(u"SELECT COUNT(*) FROM mp"_s, db);
            if (query.next())
                count = query.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase(u"count"_s);
    return count;
}

} // namespace

class TestUserFolder : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_shared;

private slots:
    void initTestCase() { write(m_shared.filePath(u"readme.txt"_s), "帮助\n"); }

    void firstStartMakesEverything() {
        QTemporaryDir home;
        // Neither a nor b exists, so the folders above the last one must be made too.
        const QString folder = home.filePath(u"a/b/fenghelu"_s);
        const app::PreparedFolder prepared = app::prepareUserFolder(folder, m_shared.path());
        QVERIFY2(prepared.ok, qPrintable(prepared.error));
        QCOMPARE(read(folder + u"/pb.ini"),
                 "[database]\ndbms=SQLite\ndatabase=cards.db\n\n[other]\nver=1.0\n");
        QCOMPARE(read(folder + u"/readme.txt"), "帮助\n");
        QVERIFY(cardCount(folder + u"/cards.db") > 0);
        QVERIFY(!QFile::exists(folder + u"/cards.db.new"));
    }

    // What is there already stays as it is; only what is missing is made.
    void whatIsThereIsNeverTouched_data() {
        QTest::addColumn<QByteArray>("settings"); // empty: none there
        QTest::addColumn<QString>("cardFile");    // written with "mine" when not empty
        QTest::addColumn<QString>("madeCardFile");
        // The settings write the dbms in lower case and name own.db, so that file must be made,
        // and no cards.db beside it.
        QTest::newRow("settings there, its card file missing")
            << QByteArray("[database]\ndbms=sqlite\ndatabase=own.db\n[other]\nver=3\n") << QString()
            << u"own.db"_s;
        QTest::newRow("settings and card file there")
            << QByteArray("[database]\ndbms=SQLite\ndatabase=cards.db\n") << u"cards.db"_s
            << QString();
        QTest::newRow("card file there, settings missing")
            << QByteArray() << u"cards.db"_s << QString();
        // Here the database is a name on a server and not a path: a file called cards would be one
        // too many in the listing below.
        QTest::newRow("settings of a shared server: no file made")
            << QByteArray("[database]\ndbms=PostgreSQL\ndatabase=cards\n") << QString()
            << QString();
    }
    void whatIsThereIsNeverTouched() {
        QFETCH(QByteArray, settings);
        QFETCH(QString, cardFile);
        QFETCH(QString, madeCardFile);
        QTemporaryDir folder;
        const QDir dir(folder.path());
        if (!settings.isEmpty())
            write(dir.filePath(u"pb.ini"_s), settings);
        // This is no SQLite file, and preparing must still succeed: a card file that exists is not
        // judged by its content.
        if (!cardFile.isEmpty())
            write(dir.filePath(cardFile), "mine");
        write(dir.filePath(u"readme.txt"_s), "my notes");

        const app::PreparedFolder prepared = app::prepareUserFolder(folder.path(), m_shared.path());
        QVERIFY2(prepared.ok, qPrintable(prepared.error));
        if (!settings.isEmpty())
            QCOMPARE(read(dir.filePath(u"pb.ini"_s)), settings);
        if (!cardFile.isEmpty())
            QCOMPARE(read(dir.filePath(cardFile)), "mine");
        QCOMPARE(read(dir.filePath(u"readme.txt"_s)), "my notes");
        if (!madeCardFile.isEmpty())
            QVERIFY(cardCount(dir.filePath(madeCardFile)) > 0);
        // The settings and the help text are in the folder in every row, given or made; a card
        // file comes on top where the row names one. The whole listing is compared, so a stray
        // file such as cards.db.new would show. Hidden files would not, as QDir::Hidden is not
        // asked for.
        QStringList expected{u"pb.ini"_s, u"readme.txt"_s};
        for (const QString& name : {cardFile, madeCardFile})
            if (!name.isEmpty())
                expected.append(name);
        // Sorted to match QDir::Name: own.db comes before pb.ini.
        expected.sort();
        QCOMPARE(dir.entryList(QDir::Files, QDir::Name), expected);
    }

    // A newer program brings a newer help text: the copy the program gave is replaced, one
    // the user wrote into is not, and either way it is done again at every start.
    void aNewerHelpTextReplacesOnlyTheOneGiven_data() {
        QTest::addColumn<QByteArray>("usersOwn"); // written over the given text; empty: none
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("as given") << QByteArray() << QByteArray("新的帮助\n");
        QTest::newRow("the user's own") << QByteArray("my notes") << QByteArray("my notes");
    }
    void aNewerHelpTextReplacesOnlyTheOneGiven() {
        QFETCH(QByteArray, usersOwn);
        QFETCH(QByteArray, expected);
        QTemporaryDir shared, home;
        const QString folder = home.filePath(u"fenghelu"_s);
        write(shared.filePath(u"readme.txt"_s), "帮助\n");
        QVERIFY(app::prepareUserFolder(folder, shared.path()).ok);
        QCOMPARE(read(folder + u"/readme.txt"), "帮助\n");
        if (!usersOwn.isEmpty())
            write(folder + u"/readme.txt", usersOwn);
        write(shared.filePath(u"readme.txt"_s), "新的帮助\n");
        QVERIFY(app::prepareUserFolder(folder, shared.path()).ok);
        QCOMPARE(read(folder + u"/readme.txt"), expected);
        // The third text shows that a replacement counts as given in its turn; the user's own text
        // must outlast both newer ones.
        write(shared.filePath(u"readme.txt"_s), "更新的帮助\n");
        QVERIFY(app::prepareUserFolder(folder, shared.path()).ok);
        QCOMPARE(read(folder + u"/readme.txt"),
                 usersOwn.isEmpty() ? QByteArray("更新的帮助\n") : usersOwn);
    }

    // A folder prepared before the given text's digest was kept holds an earlier program's
    // text as it gave it: that too is replaced; the user's own is not.
    void anEarlierProgramsHelpTextIsReplacedToo() {
        QTemporaryDir shared, folder;
        write(shared.filePath(u"readme.txt"_s), "新的帮助\n");
        const QString help = QDir(folder.path()).filePath(u"readme.txt"_s);
        // Nothing has been prepared in this folder yet, so the text can be known as a given one
        // only by what it says.
        write(help, read(QStringLiteral(FHL_TEST_DATA_DIR "/help/readme-given-earlier.txt")));
        QVERIFY(app::prepareUserFolder(folder.path(), shared.path()).ok);
        QCOMPARE(read(help), "新的帮助\n");
    }

    // A card file that cannot be made leaves nothing behind that a later start would take
    // for the user's own; the next start tries again.
    void aFailedCardFileLeavesNothing() {
        QTemporaryDir folder;
        const QDir dir(folder.path());
        // The folder sub does not exist, and SQLite makes no folders, so the card file cannot be
        // created.
        write(dir.filePath(u"pb.ini"_s), "[database]\ndbms=SQLite\ndatabase=sub/cards.db\n");
        app::PreparedFolder prepared = app::prepareUserFolder(folder.path(), m_shared.path());
        QVERIFY(!prepared.ok);
        QVERIFY2(prepared.error.contains(u"名片库"), qPrintable(prepared.error));
        QVERIFY(!QFile::exists(dir.filePath(u"sub/cards.db"_s)));
        QVERIFY(!QFile::exists(dir.filePath(u"sub/cards.db.new"_s)));

        // Only sub is added; the settings stay, and the same call now succeeds.
        QVERIFY(dir.mkdir(u"sub"_s));
        prepared = app::prepareUserFolder(folder.path(), m_shared.path());
        QVERIFY2(prepared.ok, qPrintable(prepared.error));
        QVERIFY(cardCount(dir.filePath(u"sub/cards.db"_s)) > 0);
    }

    void folderFollowsXdgDataHome_data() {
        QTest::addColumn<QByteArray>("xdgDataHome");
        QTest::addColumn<QString>("folder");
        // The slash at the end must not be doubled in the result.
        QTest::newRow("set") << QByteArray("/srv/data/") << u"/srv/data/fenghelu"_s;
        QTest::newRow("unset") << QByteArray() << u"/home/u/.local/share/fenghelu"_s;
        QTest::newRow("relative, which the rule ignores")
            << QByteArray("data") << u"/home/u/.local/share/fenghelu"_s;
    }
    void folderFollowsXdgDataHome() {
        QFETCH(QByteArray, xdgDataHome);
        QFETCH(QString, folder);
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldXdg = qgetenv("XDG_DATA_HOME");
        qputenv("HOME", "/home/u");
        if (xdgDataHome.isEmpty())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", xdgDataHome);
        const QString found = app::userFolder();
        // The environment is put back before the comparison, which returns from the test when it
        // fails and would leave the changed values to later tests. A null old value means the
        // variable was unset, which differs from set but empty.
        qputenv("HOME", oldHome);
        oldXdg.isNull() ? qunsetenv("XDG_DATA_HOME") : qputenv("XDG_DATA_HOME", oldXdg);
        QCOMPARE(found, folder);
    }

    void options_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("userFolder");
        QTest::addColumn<QString>("screenshot");
        QTest::addColumn<bool>("error");
        QTest::addColumn<QStringList>("files"); // "./": the working folder
        QTest::newRow("none") << QStringList{} << false << QString() << false << QStringList();
        QTest::newRow("from the menu, with files handed over")
            << QStringList{u"--user-folder"_s, u"/tmp/a.vcf"_s, u"b c.jpg"_s} << true << QString()
            << false << QStringList{u"/tmp/a.vcf"_s, u"./b c.jpg"_s};
        QTest::newRow("a file after the options end")
            << QStringList{u"--"_s, u"--user-folder"_s} << false << QString() << false
            << QStringList{u"./--user-folder"_s};
        QTest::newRow("screenshot") << QStringList{u"--screenshot"_s, u"s.png"_s} << false
                                    << u"s.png"_s << false << QStringList();
        QTest::newRow("screenshot=") << QStringList{u"--screenshot=s.png"_s} << false << u"s.png"_s
                                     << false << QStringList();
        // The error does not undo what was read before it: userFolder stays true.
        QTest::newRow("screenshot without a file")
            << QStringList{u"--user-folder"_s, u"--screenshot"_s} << true << QString() << true
            << QStringList();
        QTest::newRow("screenshot= without a file")
            << QStringList{u"--screenshot="_s} << false << QString() << true << QStringList();
    }
    void options() {
        QFETCH(QStringList, args);
        QFETCH(bool, userFolder);
        QFETCH(QString, screenshot);
        QFETCH(bool, error);
        QFETCH(QStringList, files);
        // The first argument is the program's name, as in argv, and is not taken for a file.
        const app::Options options = app::parseOptions(QStringList{u"fenghelu"_s} + args);
        QCOMPARE(options.userFolder, userFolder);
        QCOMPARE(options.screenshot, screenshot);
        QCOMPARE(!options.error.isEmpty(), error);
        // Named from where the program was started: it moves to the user's folder later.
        for (QString& file : files)
            file.replace(u"./"_s, QDir::currentPath() + u'/');
        QCOMPARE(options.files, files);
    }

    // What the program prints instead of starting: the help from its first line, a usage
    // fault above the help, the version alone.
    void whatItPrintsInsteadOfStarting() {
        const QString help = app::usageText(app::parseOptions({u"fenghelu"_s, u"--help"_s}));
        QVERIFY2(help.startsWith(u"用法：fenghelu"_s), qPrintable(help));
        const QString fault =
            app::usageText(app::parseOptions({u"fenghelu"_s, u"--screenshot="_s}));
        const QStringList lines = fault.split(u'\n');
        QVERIFY2(!lines[0].isEmpty() && lines[1].startsWith(u"用法："_s), qPrintable(fault));
        QCOMPARE(app::usageText(app::parseOptions({u"fenghelu"_s, u"--version"_s})),
                 u"fenghelu " FHL_VERSION "\n"_s);
    }

    // The manager's menu entry: --manager opens it instead of the main window.
    void theManagerOption() {
        QVERIFY(!app::parseOptions({u"fenghelu"_s}).manager);
        const app::Options menu =
            app::parseOptions({u"fenghelu"_s, u"--user-folder"_s, u"--manager"_s});
        QVERIFY(menu.manager && menu.userFolder && menu.error.isEmpty() && menu.files.isEmpty());
        // After -- the option is an ordinary file name, as in the options table above.
        QVERIFY(!app::parseOptions({u"fenghelu"_s, u"--"_s, u"--manager"_s}).manager);
    }
};

QTEST_GUILESS_MAIN(TestUserFolder)
#include "tst_userfolder.moc"
