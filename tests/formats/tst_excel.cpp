/*
 * Writes workbooks with writeExcel and has xlrd, running in a Python process, read them back, so
 * the expected values come from a reader that shares no code with the writer. The scripts print
 * JSON; readWithXlrd() turns that into an object which the tests compare with the rows they wrote.
 * Small workbooks are compared cell by cell, large ones by a SHA-256 per sheet that both sides
 * build from the same joined text. One test bypasses writeExcel and drives CompoundFileWriter
 * directly, to hit exact sector counts. The last two cover writes that must fail, one of them over
 * an existing file.
 */
#include "FormatsTestSupport.h"
#include "engine/formats/CompoundFile.h"
#include "engine/formats/Formats.h"
#include "engine/formats/Output.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace engine::formats;
using engine::Cell;
using engine::Record;
using formatstest::columns;
using formatstest::fixture;

namespace {

// Prints the workbook as xlrd sees it; with "hash", each sheet's cells as a digest only.
const QString kXlrdScript =
    QStringLiteral("import sys, json, hashlib, xlrd\n"
                   "book = xlrd.open_workbook(sys.argv[1])\n"
                   "out = {'biff': book.biff_version, 'codepage': book.codepage, 'sheets': []}\n"
                   "for sh in book.sheets():\n"
                   "    rows = [[str(v) for v in sh.row_values(r)] for r in range(sh.nrows)]\n"
                   "    s = {'name': sh.name, 'nrows': sh.nrows, 'ncols': sh.ncols}\n"
                   "    if len(sys.argv) > 2:\n"
                   "        joined = '\\x1e'.join('\\x1f'.join(r) for r in rows)\n"
                   "        s['sha256'] = hashlib.sha256(joined.encode('utf-8')).hexdigest()\n"
                   "    else:\n"
                   "        s['rows'] = rows\n"
                   "    out['sheets'].append(s)\n"
                   "print(json.dumps(out))\n");

// Prints the size and digest of one stream as xlrd's compound-document reader finds it.
const QString kCompdocScript =
    QStringLiteral("import sys, json, hashlib, io\n"
                   "from xlrd import compdoc\n"
                   "data = open(sys.argv[1], 'rb').read()\n"
                   "doc = compdoc.CompDoc(data, logfile=io.StringIO())\n"
                   "s = doc.get_named_stream(sys.argv[2])\n"
                   "print(json.dumps({'size': len(s), 'sha256': hashlib.sha256(s).hexdigest()}))\n");

// The file becomes sys.argv[1]; the extra "hash" argument makes the script's len(sys.argv) > 2
// true, so each sheet carries "sha256" instead of "rows". When the script prints no JSON object,
// its errors go to the log and the result is an empty object, which then fails the caller's
// comparisons.
QJsonObject readWithXlrd(const QString& python, const QString& file, bool hashed = false) {
    QStringList args{file};
    if (hashed)
        args << QStringLiteral("hash");
    QString errors;
    const QJsonDocument doc = formatstest::runPython(python, kXlrdScript, args, &errors);
    if (!doc.isObject())
        qWarning("xlrd failed: %s", qPrintable(errors));
    return doc.object();
}

// Gives a row the shape xlrd reports: exactly `columns` strings, where a missing trailing cell and
// a cell without a value both become empty text. The size is tested before row[c] is touched, so
// short rows are fine.
QStringList texts(const Record& row, qsizetype columns) {
    QStringList out;
    for (qsizetype c = 0; c < columns; ++c)
        out << (c < row.size() && row[c] ? *row[c] : QString());
    return out;
}

// Six columns of width 40. The longest text generated() makes for them, for row 39999, takes 32
// bytes in GBK, so nothing is cut for its column's width.
QList<engine::ColumnSpec> wideColumns() {
    QList<engine::ColumnSpec> out;
    for (int c = 0; c < 6; ++c)
        out.append({QStringLiteral("c%1").arg(c), 40, QStringLiteral("列%1").arg(c)});
    return out;
}

// Depends on nothing but its arguments. The split test calls it once for the writer and again for
// the expected digest, so any state or randomness here would make the two disagree.
Record generated(qint64 r, qsizetype columns) {
    Record row;
    for (qsizetype c = 0; c < columns; ++c)
        row.append(QStringLiteral("名片%1-%2 ABCDEFGHIJKLMNOPQRST").arg(r).arg(c));
    return row;
}

} // namespace

// The tests share one temporary directory and keep apart by file name. Data rows of the same test
// reuse a name and write over the previous file.
class TestExcel : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before each test function and each data row; if the check fails, the test
    // itself is not run.
    void init() { QVERIFY(m_dir.isValid()); }

    void writtenWorkbookReadsInXlrd();
    void labelsCutAtCharacterBoundary();
    void rowsContinueOnFurtherSheets_data();
    void rowsContinueOnFurtherSheets();
    void compoundFileAtTableBoundaries_data();
    void compoundFileAtTableBoundaries();
    void cancelledWriteKeepsOldFile();
    void unusableArgumentsFail();

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // Deleted with everything in it when the test object is destroyed.
    QTemporaryDir m_dir;
};

void TestExcel::writtenWorkbookReadsInXlrd() {
    FORMATS_REQUIRE_PYTHON(python, "xlrd");
    const QString file = path(QStringLiteral("cards.xls"));
    const QList<Record> rows = fixture();
    const WriteResult written = writeExcel(file, columns(), Rows::of(rows));
    QVERIFY2(written.ok, qPrintable(written.error));

    const QJsonObject book = readWithXlrd(python, file);
    // xlrd reports Excel 5.0 files as 50. Code page 936 is GBK, in which a hanzi takes two bytes;
    // the cutting test counts on that.
    QCOMPARE(book[u"biff"].toInt(), 50);
    QCOMPARE(book[u"codepage"].toInt(), 936);
    const QJsonArray sheets = book[u"sheets"].toArray();
    QCOMPARE(sheets.size(), 1);
    const QJsonObject sheet = sheets[0].toObject();
    QCOMPARE(sheet[u"name"].toString(), QStringLiteral("名片1"));
    // One more than the cards, because row 0 holds the column titles. That is also why card r is
    // looked up at cells[r + 1] below.
    QCOMPARE(sheet[u"nrows"].toInt(), rows.size() + 1);
    QCOMPARE(sheet[u"ncols"].toInt(), columns().size());
    const QJsonArray cells = sheet[u"rows"].toArray();
    QStringList heading;
    for (const engine::ColumnSpec& c : columns())
        heading << c.title;
    QCOMPARE(cells[0].toVariant().toStringList(), heading);
    for (qsizetype r = 0; r < rows.size(); ++r)
        QCOMPARE(cells[r + 1].toVariant().toStringList(), texts(rows[r], columns().size()));
}

// The column is 400 wide, so the limit that cuts here is the label's 255 bytes and not the
// column's width. The first value is 1 + 150 * 2 = 301 bytes and the second 300; the third is
// exactly 255 and must come back whole.
void TestExcel::labelsCutAtCharacterBoundary() {
    FORMATS_REQUIRE_PYTHON(python, "xlrd");
    const QString file = path(QStringLiteral("long.xls"));
    const QList<engine::ColumnSpec> cols = {
        {QStringLiteral("jyfw"), 400, QStringLiteral("经营范围")}};
    const QString hanzi150 = formatstest::repeated(QStringLiteral("范"), 150);
    const QList<Record> rows = {{QStringLiteral("A") + hanzi150},
                                {hanzi150},
                                {formatstest::repeated(QStringLiteral("x"), 255)}};
    QVERIFY(writeExcel(file, cols, Rows::of(rows)).ok);
    const QJsonArray cells =
        readWithXlrd(python, file)[u"sheets"].toArray()[0].toObject()[u"rows"].toArray();
    QCOMPARE(cells.size(), 4);
    // 255 bytes at most: 127 hanzi after the "A", and 127 alone (254 bytes).
    QCOMPARE(cells[1].toArray()[0].toString(),
             QStringLiteral("A") + formatstest::repeated(QStringLiteral("范"), 127));
    QCOMPARE(cells[2].toArray()[0].toString(), formatstest::repeated(QStringLiteral("范"), 127));
    QCOMPARE(cells[3].toArray()[0].toString(), formatstest::repeated(QStringLiteral("x"), 255));
}

// A sheet holds 16384 rows, one of them the heading, which leaves 16383 cards. So 16384 cards need
// a second sheet with heading and one card, and 40000 give 16383 + 16383 + 7234, the last sheet
// counting 7235 with its heading. No cards still give one sheet with its heading.
void TestExcel::rowsContinueOnFurtherSheets_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<QList<int>>("sheetRows"); // rows per sheet, heading included
    QTest::newRow("none") << 0 << QList<int>{1};
    QTest::newRow("one full sheet") << 16383 << QList<int>{16384};
    QTest::newRow("one over") << 16384 << QList<int>{16384, 2};
    // About 10 MB: more FAT sectors than the header lists, so the DIFAT chain is used.
    QTest::newRow("40000") << 40000 << QList<int>{16384, 16384, 7235};
}

void TestExcel::rowsContinueOnFurtherSheets() {
    QFETCH(int, rows);
    QFETCH(QList<int>, sheetRows);
    FORMATS_REQUIRE_PYTHON(python, "xlrd");
    const QList<engine::ColumnSpec> cols = wideColumns();
    const QString file = path(QStringLiteral("split.xls"));
    // Rows are made on demand from their number. The lambda refers to cols, which therefore has to
    // outlive source.
    const Rows source{rows, [&](qint64 r) { return generated(r, cols.size()); }};
    const WriteResult written = writeExcel(file, cols, source);
    QVERIFY2(written.ok, qPrintable(written.error));

    const QJsonArray sheets = readWithXlrd(python, file, true)[u"sheets"].toArray();
    // Must come before the loop, which indexes sheetRows by the sheet number.
    QCOMPARE(sheets.size(), sheetRows.size());
    QStringList heading;
    for (const engine::ColumnSpec& c : cols)
        heading << c.title;
    // Runs on across the sheets without a reset, so a card lost or repeated at a sheet break
    // changes the digest of the next sheet.
    qint64 next = 0;
    for (qsizetype s = 0; s < sheets.size(); ++s) {
        const QJsonObject sheet = sheets[s].toObject();
        QCOMPARE(sheet[u"name"].toString(), QStringLiteral("名片%1").arg(s + 1));
        QCOMPARE(sheet[u"nrows"].toInt(), sheetRows[s]);
        // Each sheet starts with its own heading. Cells are joined with 0x1f and rows with 0x1e
        // and hashed as UTF-8, exactly as kXlrdScript does; a change to one side needs the same
        // change to the other.
        QStringList lines{heading.join(QChar(0x1f))};
        for (int r = 1; r < sheetRows[s]; ++r)
            lines << texts(generated(next++, cols.size()), cols.size()).join(QChar(0x1f));
        const QByteArray digest =
            QCryptographicHash::hash(lines.join(QChar(0x1e)).toUtf8(), QCryptographicHash::Sha256)
                .toHex();
        QCOMPARE(sheet[u"sha256"].toString().toLatin1(), digest);
    }
    // Checks the data table itself: the cards expected over all sheets have to add up to the
    // number written.
    QCOMPARE(next, qint64(rows));
}

void TestExcel::compoundFileAtTableBoundaries_data() {
    QTest::addColumn<int>("fatSectors");
    // The header lists 109 FAT sectors, each DIFAT sector 127 more: a stream whose table needs
    // one sector past either limit must still be found whole.
    for (int n : {109, 110, 236, 237, 238})
        QTest::addRow("%d FAT sectors", n) << n;
}

// Builds each container by hand, twice per table size: once with the table exactly full and once
// with one stream sector more, which forces another FAT sector. For 109 that second case is the
// first to need a DIFAT sector.
void TestExcel::compoundFileAtTableBoundaries() {
    QFETCH(int, fatSectors);
    FORMATS_REQUIRE_PYTHON(python, "xlrd");
    using detail::CompoundFileWriter;
    // A FAT entry is four bytes, one entry for each sector of the file.
    const int perSector = CompoundFileWriter::kSectorSize / 4;
    // Rounds up: 110 and 236 FAT sectors need one DIFAT sector, (127 + 126) / 127 = 1 for the
    // latter, while 237 needs two.
    const int difatSectors = fatSectors > 109 ? (fatSectors - 109 + 126) / 127 : 0;
    // The most stream sectors that table can map together with itself, its DIFAT and the
    // directory, then one more.
    const qint64 fullSectors = qint64(fatSectors) * perSector - fatSectors - difatSectors - 1;
    for (qint64 sectors : {fullSectors, fullSectors + 1}) {
        const QString file = path(QStringLiteral("boundary.xls"));
        QByteArray chunk(CompoundFileWriter::kSectorSize, Qt::Uninitialized);
        QCryptographicHash digest(QCryptographicHash::Sha256);
        detail::Output out(file);
        QVERIFY(out.open());
        CompoundFileWriter container(out);
        container.begin();
        for (qint64 s = 0; s < sectors; ++s) {
            // The bytes depend on the sector number: sector 0 starts with 0, sector 1 with 31.
            // Neighbouring sectors that are swapped, dropped or read twice therefore change the
            // digest, which constant filling would not show.
            for (int i = 0; i < chunk.size(); ++i)
                chunk[i] = char((s * 31 + i) & 0xFF);
            out.write(chunk);
            digest.addData(chunk);
        }
        // finish() comes after the last stream sector and before commit(), so that what it adds
        // belongs to the committed file.
        QVERIFY(container.finish(QStringLiteral("Workbook")));
        QVERIFY(out.commit().ok);

        QString errors;
        const QJsonObject stream =
            formatstest::runPython(python, kCompdocScript, {file, QStringLiteral("Workbook")},
                                   &errors)
                .object();
        QVERIFY2(!stream.isEmpty(), qPrintable(errors));
        // The stream is a whole number of sectors, so its size must come back exact, without
        // padding.
        QCOMPARE(qint64(stream[u"size"].toDouble()), sectors * CompoundFileWriter::kSectorSize);
        QCOMPARE(stream[u"sha256"].toString().toLatin1(), digest.result().toHex());
    }
}

// An export stopped midway must leave the earlier content in place, and the listing by "cancel*"
// shows that no partly written file with such a name stays beside it.
void TestExcel::cancelledWriteKeepsOldFile() {
    const QString file = path(QStringLiteral("cancel.xls"));
    QVERIFY(formatstest::writeAll(file, "old"));
    QList<Record> rows(3000, fixture().first());
    // The progress callback returns false once 2000 of the 3000 rows are done, which asks the
    // writer to stop.
    const WriteResult written = writeExcel(file, columns(), Rows::of(rows),
                                           [](qint64 done, qint64) { return done < 2000; });
    QVERIFY(!written.ok);
    QCOMPARE(written.error, QStringLiteral("用户取消"));
    QCOMPARE(formatstest::readAll(file), QByteArray("old"));
    QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("cancel*")}, QDir::Files),
             QStringList{QStringLiteral("cancel.xls")});
}

void TestExcel::unusableArgumentsFail() {
    const QList<Record> rows = fixture();
    WriteResult written =
        writeExcel(path(QStringLiteral("no/such/folder/x.xls")), columns(), Rows::of(rows));
    QVERIFY(!written.ok);
    QVERIFY(!written.error.isEmpty());

    QList<engine::ColumnSpec> tooMany;
    // 257 columns are one more than the 256 a sheet of this format can have. The write must be
    // refused without leaving a file.
    for (int c = 0; c < 257; ++c)
        tooMany.append({QStringLiteral("c%1").arg(c), 4, {}});
    written = writeExcel(path(QStringLiteral("wide.xls")), tooMany, Rows::of(rows));
    QVERIFY(!written.ok);
    QVERIFY(!QFile::exists(path(QStringLiteral("wide.xls"))));
}

// Supplies a main() with a QCoreApplication, so no display is needed. The .moc include that
// follows is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestExcel)
#include "tst_excel.moc"
