#include "TestDatabase.h"
#include "cli/Commands.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The companion tool run from a folder whose settings name the test's card file.
struct Tool {
    testsupport::TestDatabase db;
    QString old = QDir::currentPath();
    Tool() {
        QDir::setCurrent(db.dir());
        QFile ini(u"pb.ini"_s);
        ini.open(QIODevice::WriteOnly);
        ini.write(db.settingsSection());
        ini.close();
        db.addCard(u"10000001"_s, {{u"dwmc"_s, u"北京饭店"_s}, {u"jyfw"_s, u"餐饮\r\n住宿"_s}});
        db.addCard(u"10000002"_s, {{u"dwmc"_s, u"上海\t东方"_s}, {u"name"_s, u"\"李\""_s}});
        db.addCard(u"10000003"_s, {{u"dwmc"_s, u""_s}});
    }
    ~Tool() { QDir::setCurrent(old); }
    int run(const QStringList& args) { return cli::run(QStringList{u"fenghelu-cli"_s} + args); }
    QStringList cards() {
        return db.column(u"SELECT code || '|' || COALESCE(dwmc, '<null>') || '|' || "
                         u"COALESCE(name, '<null>') || '|' || COALESCE(jyfw, '<null>') FROM mp "
                         u"ORDER BY code"_s);
    }
};

} // namespace

class TestCli : public QObject {
    Q_OBJECT
private slots:
    void exportThenReplaceGivesTheSameTable_data() {
        QTest::addColumn<QString>("file");
        QTest::newRow("text") << u"cards.txt"_s;
        QTest::newRow("dBase") << u"cards.dbf"_s;
    }
    void exportThenReplaceGivesTheSameTable() {
        QFETCH(QString, file);
        Tool t;
        QVERIFY(t.db.ok());
        QStringList before = t.cards();
        QCOMPARE(t.run({u"export"_s, file}), 0);
        QVERIFY(QFile::exists(file));
        t.db.addCard(u"10000009"_s);
        QCOMPARE(t.run({u"import"_s, file, u"--replace"_s}), 0);
        // Neither file kind tells an empty text from a null: both come back null.
        before.last() = u"10000003|<null>|<null>|<null>"_s;
        QCOMPARE(t.cards(), before);
    }

    void importAppendsAndAFailingSaveWritesNothing() {
        Tool t;
        QCOMPARE(t.run({u"export"_s, u"cards.txt"_s}), 0);
        // The same codes again: the save fails on the key and nothing is written.
        QStringList before = t.cards();
        QCOMPARE(t.run({u"import"_s, u"cards.txt"_s}), 1);
        QCOMPARE(t.cards(), before);
        t.db.exec(u"DELETE FROM mp"_s);
        QCOMPARE(t.run({u"import"_s, u"cards.txt"_s}), 0);
        before.last() = u"10000003|<null>|<null>|<null>"_s;
        QCOMPARE(t.cards(), before);
    }

    void refusals_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("fileContent"); // written to bad.txt first
        QTest::addColumn<int>("exitCode");
        QTest::newRow("export without a known extension")
            << QStringList{u"export"_s, u"cards.csv"_s} << QByteArray() << 1;
        QTest::newRow("import of a file that is not there")
            << QStringList{u"import"_s, u"nosuch.txt"_s} << QByteArray() << 1;
        QTest::newRow("import of a line with too few values")
            << QStringList{u"import"_s, u"bad.txt"_s, u"--replace"_s} << QByteArray("1\t2\r\n")
            << 1;
        // One more card than an import takes: refused before anything is deleted.
        QTest::newRow("import of too many cards")
            << QStringList{u"import"_s, u"bad.txt"_s, u"--replace"_s}
            << QByteArray("1" + QByteArray(23, '\t') + "\n").repeated(1000001) << 1;
        QTest::newRow("import of another kind of file")
            << QStringList{u"import"_s, u"cards.csv"_s} << QByteArray() << 1;
        QTest::newRow("unknown command") << QStringList{u"frobnicate"_s} << QByteArray() << 2;
        QTest::newRow("import without a file") << QStringList{u"import"_s} << QByteArray() << 2;
    }
    void refusals() {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, fileContent);
        QFETCH(int, exitCode);
        Tool t;
        if (!fileContent.isEmpty()) {
            QFile f(u"bad.txt"_s);
            f.open(QIODevice::WriteOnly);
            f.write(fileContent);
        }
        const QStringList before = t.cards();
        QCOMPARE(t.run(args), exitCode);
        QCOMPARE(t.cards(), before);
        QVERIFY(!QFile::exists(u"cards.csv"_s));
    }
};

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
