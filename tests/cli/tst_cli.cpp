#include "TestDatabase.h"
#include "cli/Commands.h"
#include "cli/Common.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>
#include <QTest>

#include <cstdio>
#include <unistd.h>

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
    // Runs the tool and returns what it printed on its standard output.
    QString printed(const QStringList& args, int* code) {
        QTemporaryFile capture;
        capture.open();
        cli::out().flush();
        std::fflush(stdout);
        const int saved = dup(fileno(stdout));
        dup2(capture.handle(), fileno(stdout));
        *code = run(args);
        cli::out().flush();
        std::fflush(stdout);
        dup2(saved, fileno(stdout));
        ::close(saved);
        capture.seek(0);
        return QString::fromUtf8(capture.readAll());
    }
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

    void duplicatesThenMerge() {
        Tool t;
        t.db.addCard(u"10000011"_s, {{u"name"_s, u"张三"_s},
                                     {u"yddh"_s, u"13800138000"_s},
                                     {u"zhic"_s, u"经理"_s},
                                     {u"bgdh"_s, u"0731-88886666"_s}});
        t.db.addCard(u"10000012"_s, {{u"name"_s, u"张 三"_s},
                                     {u"yddh"_s, u"+86 138 0013 8000"_s},
                                     {u"zhic"_s, u"总经理"_s},
                                     {u"bgcz"_s, u"0731-1234567"_s}});
        // The same switchboard, another person: no group.
        t.db.addCard(u"10000013"_s, {{u"name"_s, u"李四"_s}, {u"bgdh"_s, u"0731-88886666"_s}});
        int code = -1;
        const QJsonObject found =
            QJsonDocument::fromJson(t.printed({u"duplicates"_s, u"--json"_s}, &code).toUtf8())
                .object();
        QCOMPARE(code, 0);
        const QJsonArray groups = found[u"groups"].toArray();
        QCOMPARE(groups.size(), 1);
        const QJsonObject group = groups[0].toObject();
        QCOMPARE(group[u"cards"].toVariant().toStringList(),
                 (QStringList{u"10000011"_s, u"10000012"_s}));
        QCOMPARE(group[u"reasons"].toArray()[0].toObject()[u"reason"].toString(), u"mobile"_s);
        QVERIFY(group[u"differences"].toObject().contains(u"zhic"));
        QVERIFY(t.printed({u"duplicates"_s}, &code).contains(u"手机号相同（13800138000）"_s));

        const QStringList before = t.cards();
        QCOMPARE(t.run({u"merge"_s, u"10000011"_s, u"10000099"_s}), 1);
        QCOMPARE(t.run({u"merge"_s, u"10000011"_s, u"10000011"_s}), 1);
        QCOMPARE(t.run({u"merge"_s, u"10000011"_s}), 2);
        QCOMPARE(t.cards(), before);

        const QString report = t.printed({u"merge"_s, u"10000011"_s, u"10000012"_s}, &code);
        QCOMPARE(code, 0);
        QVERIFY2(report.contains(u"职务：保留“经理”，舍去 10000012 的“总经理”"_s),
                 qPrintable(report));
        QCOMPARE(t.db.column(u"SELECT code || '|' || zhic || '|' || bgcz FROM mp WHERE code "
                             u"IN ('10000011', '10000012')"_s),
                 QStringList{u"10000011|经理|0731-1234567"_s});
    }

    void importNamesCardsAlreadyThere() {
        Tool t;
        t.db.addCard(u"10000011"_s, {{u"name"_s, u"张三"_s}, {u"yddh"_s, u"13800138000"_s}});
        QFile f(u"new.txt"_s);
        QVERIFY(f.open(QIODevice::WriteOnly));
        const QByteArray empty(16, '\t');
        f.write("20000001\t\t\xd5\xc5\xc8\xfd\t\t\t\t\t13800138000" + empty + "\r\n");
        f.close();
        int code = -1;
        const QString report = t.printed({u"import"_s, u"new.txt"_s}, &code);
        QCOMPARE(code, 0);
        QVERIFY2(
            report.contains(u"第 1 张（张三）：与已有名片 10000011 手机号相同（13800138000）"_s),
            qPrintable(report));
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
