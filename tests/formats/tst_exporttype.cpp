/*
 * Checks how a file name picks a format, which differs between the two directions. For export,
 * exportTypeForName looks for the extension anywhere in the name; for import, importFile goes by
 * the ending alone, whatever the content. A last test pins the numeric result codes and the reason
 * texts that importReason gives for them.
 */
#include "engine/formats/Formats.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace engine::formats;

// Lets the test tables carry ExportType values through addColumn and QFETCH. The macro has to
// stand at global scope, ahead of those uses.
Q_DECLARE_METATYPE(engine::formats::ExportType)

class TestExportType : public QObject {
    Q_OBJECT
private slots:
    void exportType_data();
    void exportType();
    void importChoosesReaderByEnding_data();
    void importChoosesReaderByEnding();
    void importCodesKeepTheirNumbers();
};

// The rows fix both the match and its order: .dbf is looked for first, then .txt, then .xls,
// ignoring case. So "a.txt.dbf" is dBase, "a.txt.xls" is text and "cards.xlsx" counts as Excel
// because it contains ".xls". The dot is part of the match, as "cardsdbf" gives None.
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
    QTest::newRow("upper case") << QStringLiteral("cards.DBF") << ExportType::Dbase;
    QTest::newRow("mixed case") << QStringLiteral("Cards.Txt") << ExportType::Text;
    QTest::newRow("upper case, txt before xls") << QStringLiteral("A.TXT.XLS") << ExportType::Text;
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

// A code of 1 means one row was read. "a.csv" and "a.txt.bak" hold valid text and are still
// refused, since the ending decides.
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
    // No file is written for this row, yet the expected code is kNotText and not kCannotOpen: the
    // ending is refused first.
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
    // Rows are compared only after a successful read; codes of zero or below carry a reason
    // instead.
    if (code > 0)
        QCOMPARE(result.rows, rows);
}

void TestExportType::importCodesKeepTheirNumbers() {
    using namespace engine::formats;
    // The numbers are the reader's outcome as callers test it (above zero: rows read), and each
    // names its own reason; a renumbered code would be read as another outcome.
    const QList<std::pair<int, int>> codes = {
        {kTooManyRows, 0},   {kNoRows, -1},     {kEmptyFile, -2},   {kBadArgument, -3},
        {kInvalidInput, -4}, {kCannotOpen, -5}, {kCannotClose, -6}, {kEmptyFile2, -7},
        {kNotText, -8},      {kCancelled, -9},  {kNotDbase, -10}};
    for (const auto& [code, number] : codes)
        QCOMPARE(code, number);
    // kEmptyFile2 and kEmptyFile are different numbers with the same text.
    QCOMPARE(importReason(-7), importReason(-2));
    // A code the reader never gives falls back to one reason.
    QCOMPARE(importReason(-11), QStringLiteral(" 请与管理员联系！"));
    QCOMPARE(importReason(-99), importReason(-11));
}

QTEST_GUILESS_MAIN(TestExportType)
#include "tst_exporttype.moc"
