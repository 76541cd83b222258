/*
 * Exports a card file of two cards with the tool's export command and lets a Python script read
 * the result back and print it as JSON. The card file is filled once in initTestCase and shared
 * through m_db by both data rows, one for CSV and one for xlsx. The rows are compared as whole
 * objects, so a missing heading, an extra one or a changed value fails alike. The export is
 * written under a relative name, which relies on initTestCase having made the database's folder
 * current.
 */
#include "TestDatabase.h"
#include "cli/Commands.h"
#include "data/CardExtras.h"
#include "data/SchemaVersion.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Each row as an object of its non-empty cells by heading.
const char* kCsv = "import sys, csv, json\n"
                   "rows = csv.DictReader(open(sys.argv[1], encoding='utf-8-sig', newline=''))\n"
                   "print(json.dumps([{k: v for k, v in r.items() if v} for r in rows]))\n";

// The first row gives the headings and zip pairs them with the cells of each later row, leaving
// out empty cells. Numbers would come out as JSON numbers, so a phone matches its expected string
// only if it was written as a text cell.
const char* kOpenpyxl =
    "import sys, json, openpyxl\n"
    "ws = openpyxl.load_workbook(sys.argv[1], read_only=True).worksheets[0]\n"
    "rows = list(ws.iter_rows(values_only=True))\n"
    "print(json.dumps([{h: v for h, v in zip(rows[0], r) if v is not None} for r in rows[1:]]))\n";

} // namespace

// Our CSV and xlsx exports as other programs read them, Python's csv module and openpyxl: the
// card's columns under their titles and its further data under Google's headings.
class TestTableReaders : public QObject {
    Q_OBJECT
    testsupport::TestDatabase* m_db = nullptr;
    // Stays empty until initTestCase has reached the change of folder, which tells cleanupTestCase
    // whether there is one to undo.
    QString m_old;

private slots:
    void initTestCase() {
        FHL_REQUIRE_DATABASE();
        m_db = new testsupport::TestDatabase;
        QVERIFY(m_db->ok());
        data::upgradeCardFile(m_db->tx());
        m_old = QDir::currentPath();
        QDir::setCurrent(m_db->dir());
        QVERIFY(m_db->writeSettingsFile());
        // The line break in jyfw has to survive inside one cell; read as the end of a row it would
        // change the number of rows.
        QVERIFY(m_db->addCard(u"10000001"_s, {{u"name"_s, u"王明"_s},
                                              {u"dwmc"_s, u"丰禾科技"_s},
                                              {u"yddh"_s, u"13900000001"_s},
                                              {u"jyfw"_s, u"软件开发\n技术咨询"_s}}));
        QVERIFY(m_db->addCard(u"10000002"_s,
                              {{u"name"_s, u"John Smith"_s}, {u"bgdh"_s, u"+1 555 0100"_s}}));
        // Two phones, so that the numbered headings are tested: they must come out as Phone 1 and
        // Phone 2 in this order. The birthday without a year begins with '-', which matters for
        // CSV.
        data::CardExtras e;
        e.tags = {u"客户"_s, u"朋友"_s};
        e.birthday = u"--03-14"_s;
        e.note = u"展会认识; 再联系\n下周"_s;
        e.phones = {{u"cell"_s, u"13800000009"_s}, {u"car"_s, u"13800000008"_s}};
        e.emails = {{u"home"_s, u"wm@home.example"_s}};
        e.ims = {{u"wechat"_s, u"wm"_s}};
        e.uid = u"5f1c0e2a-0000-4000-8000-000000000001"_s;
        QString why;
        QVERIFY(m_db->tx().begin());
        QVERIFY2(data::writeExtras(m_db->tx(), u"10000001"_s, e, &why), qPrintable(why));
        QVERIFY(m_db->tx().commit());
    }
    void cleanupTestCase() {
        if (!m_old.isEmpty())
            QDir::setCurrent(m_old);
        // Qt Test calls this even when initTestCase stopped early; m_db is then possibly still
        // null, which delete accepts.
        delete m_db;
    }

    void readers_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("module");
        QTest::newRow("CSV, Python's csv") << u"cards.csv"_s << QString::fromUtf8(kCsv) << u"csv"_s;
        QTest::newRow("xlsx, openpyxl")
            << u"cards.xlsx"_s << QString::fromUtf8(kOpenpyxl) << u"openpyxl"_s;
    }
    void readers() {
        QFETCH(QString, file);
        QFETCH(QString, script);
        QFETCH(QString, module);
        // Importing the module by itself first tells a machine without it, which skips the row,
        // from an export that cannot be read, which fails it.
        QProcess probe;
        probe.start(u"/usr/bin/python3"_s, {u"-c"_s, u"import "_s + module});
        if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
            QSKIP("python3 or its module is not installed");
        QCOMPARE(cli::run({u"fenghelu-cli"_s, u"export"_s, file}), 0);
        QProcess p;
        // The script is given the path in the database's folder, the same file the export wrote by
        // its bare name.
        p.start(u"/usr/bin/python3"_s, {u"-c"_s, script, QDir(m_db->dir()).filePath(file)});
        QVERIFY(p.waitForFinished(60000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        const QJsonArray rows = QJsonDocument::fromJson(p.readAllStandardOutput()).array();
        QCOMPARE(rows.size(), 2);
        // A spreadsheet would run a CSV value beginning with '+' or '-' as a formula: it gets an
        // apostrophe there (our import takes it away). An xlsx text cell needs none.
        const bool csv = file.endsWith(u".csv");
        // Cells that are empty were dropped by the scripts, so this lists just the headings with a
        // value. The two tags share one cell, joined by " ::: ".
        const QJsonObject first{
            {u"编号"_s, u"10000001"_s},
            {u"单位名称"_s, u"丰禾科技"_s},
            {u"姓名"_s, u"王明"_s},
            {u"移动电话"_s, u"13900000001"_s},
            {u"经营范围"_s, u"软件开发\n技术咨询"_s},
            {u"Birthday"_s, csv ? u"'--03-14"_s : u"--03-14"_s},
            {u"Notes"_s, u"展会认识; 再联系\n下周"_s},
            {u"Labels"_s, u"客户 ::: 朋友"_s},
            {u"UID"_s, u"5f1c0e2a-0000-4000-8000-000000000001"_s},
            {u"Phone 1 - Label"_s, u"Mobile"_s},
            {u"Phone 1 - Value"_s, u"13800000009"_s},
            {u"Phone 2 - Label"_s, u"Car"_s},
            {u"Phone 2 - Value"_s, u"13800000008"_s},
            {u"E-mail 1 - Label"_s, u"Home"_s},
            {u"E-mail 1 - Value"_s, u"wm@home.example"_s},
            {u"IM 1 - Service"_s, u"wechat"_s},
            {u"IM 1 - Value"_s, u"wm"_s},
        };
        QCOMPARE(rows[0].toObject(), first);
        // No further data was written for this card, so none of those headings may have a value
        // here, UID included.
        const QJsonObject second{
            {u"编号"_s, u"10000002"_s},
            {u"姓名"_s, u"John Smith"_s},
            {u"办公电话"_s, csv ? u"'+1 555 0100"_s : u"+1 555 0100"_s},
        };
        QCOMPARE(rows[1].toObject(), second);
    }
};

// A core application is enough, so the test runs without a display.
QTEST_GUILESS_MAIN(TestTableReaders)
#include "tst_tablereaders.moc"
