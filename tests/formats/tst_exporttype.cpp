#include "engine/formats/Formats.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace engine::formats;

Q_DECLARE_METATYPE(engine::formats::ExportType)

class TestExportType : public QObject {
    Q_OBJECT
private slots:
    void exportType_data();
    void exportType();
    void importChoosesReaderByEnding_data();
    void importChoosesReaderByEnding();
    void importReason_data();
    void importReason();
};

void TestExportType::exportType_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<ExportType>("type");
    QTest::newRow("dbf") << QStringLiteral("cards.dbf") << ExportType::Dbase;
    QTest::newRow("txt") << QStringLiteral("cards.txt") << ExportType::Text;
    QTest::newRow("xls") << QStringLiteral("cards.xls") << ExportType::Excel;
    QTest::newRow("xlsx contains .xls") << QStringLiteral("cards.xlsx") << ExportType::Excel;
    QTest::newRow("txt before xls") << QStringLiteral("a.txt.xls") << ExportType::Text;
    QTest::newRow("dbf before txt") << QStringLiteral("a.txt.dbf") << ExportType::Dbase;
    QTest::newRow("contained, not ending") << QStringLiteral("a.dbf.bak") << ExportType::Dbase;
    QTest::newRow("upper case") << QStringLiteral("cards.DBF") << ExportType::None;
    QTest::newRow("mixed case") << QStringLiteral("cards.Txt") << ExportType::None;
    QTest::newRow("csv") << QStringLiteral("cards.csv") << ExportType::None;
    QTest::newRow("no dot") << QStringLiteral("cardsdbf") << ExportType::None;
    QTest::newRow("empty") << QString() << ExportType::None;
    QTest::newRow("hanzi name") << QStringLiteral("名片.txt") << ExportType::Text;
}

void TestExportType::exportType() {
    QFETCH(QString, name);
    QFETCH(ExportType, type);
    QCOMPARE(exportTypeForName(name), type);
}

void TestExportType::importChoosesReaderByEnding_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("writtenAs"); // "dbf", "txt" or "" for none
    QTest::addColumn<int>("code");
    QTest::newRow("dbf") << QStringLiteral("a.dbf") << QStringLiteral("dbf") << 1;
    QTest::newRow("DBF") << QStringLiteral("a.DBF") << QStringLiteral("dbf") << 1;
    QTest::newRow("txt") << QStringLiteral("a.txt") << QStringLiteral("txt") << 1;
    QTest::newRow("TxT") << QStringLiteral("a.TxT") << QStringLiteral("txt") << 1;
    QTest::newRow("text in a csv")
        << QStringLiteral("a.csv") << QStringLiteral("txt") << int(kNotText);
    QTest::newRow("xls") << QStringLiteral("a.xls") << QString() << int(kNotText);
    QTest::newRow("ending only counts")
        << QStringLiteral("a.txt.bak") << QStringLiteral("txt") << int(kNotText);
}

void TestExportType::importChoosesReaderByEnding() {
    QFETCH(QString, name);
    QFETCH(QString, writtenAs);
    QFETCH(int, code);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QList<engine::ColumnSpec> columns = {{QStringLiteral("code"), 8, QStringLiteral("编号")}};
    const QList<engine::Record> rows = {{QStringLiteral("名片")}};
    const QString path = dir.filePath(name);
    if (writtenAs == u"dbf")
        QVERIFY(writeDbase(path, columns, Rows::of(rows)).ok);
    else if (writtenAs == u"txt")
        QVERIFY(writeText(path, columns, Rows::of(rows)).ok);
    const ReadResult result = importFile(path, columns);
    QCOMPARE(result.code, code);
    if (code > 0)
        QCOMPARE(result.rows, rows);
}

void TestExportType::importReason_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("reason");
    QTest::newRow("0") << 0 << QStringLiteral(" 行太多！");
    QTest::newRow("-1") << -1 << QStringLiteral(" 没有行！");
    QTest::newRow("-2") << -2 << QStringLiteral(" 空文件！");
    QTest::newRow("-3") << -3 << QStringLiteral(" 非法参数！");
    QTest::newRow("-4") << -4 << QStringLiteral(" 无效输入！");
    QTest::newRow("-5") << -5 << QStringLiteral(" 不能打开文件！");
    QTest::newRow("-6") << -6 << QStringLiteral(" 不能关闭文件！");
    QTest::newRow("-7") << -7 << QStringLiteral(" 空文件！");
    QTest::newRow("-8") << -8 << QStringLiteral(" 非TXT文件！");
    QTest::newRow("-9") << -9 << QStringLiteral(" 用户取消导入！");
    QTest::newRow("-10") << -10 << QStringLiteral(" 不是标准的DBF3文件！");
    QTest::newRow("-11") << -11 << QStringLiteral(" 请与管理员联系！");
    QTest::newRow("-99") << -99 << QStringLiteral(" 请与管理员联系！");
}

void TestExportType::importReason() {
    QFETCH(int, code);
    QFETCH(QString, reason);
    QCOMPARE(engine::formats::importReason(code), reason);
}

QTEST_GUILESS_MAIN(TestExportType)
#include "tst_exporttype.moc"
