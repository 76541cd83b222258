/*
 * Tests writing and reading of xlsx workbooks from both ends. The export tests hand records to
 * writeXlsx and look at the file through readXlsx, streamXlsx or Python's openpyxl, or check what
 * is left on disk after a failed write. The import tests build sheet XML by hand, pack it with
 * workbook() or zipOf(), and compare rows, result codes and Chinese error details. The table in
 * read_data() feeds two tests, so the whole-file reader and the row-cutting reader are held to the
 * same outcomes. Files go into one temporary directory shared by the whole run, and tests that
 * change the umask or the file-size limit put them back before they check results.
 */
#include "FormatsTestSupport.h"
#include "engine/formats/Formats.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

#include <zip.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

using namespace engine::formats;
using namespace Qt::StringLiterals;
using engine::Cell;
using engine::Record;
using formatstest::columns;
using formatstest::fixture;
using formatstest::render;

namespace {

// The import cases find these columns by heading, either by key ("a") or by title ("丙"), and
// results come out in this order whatever the order in the sheet. A column the sheet lacks, as b
// in most cases, gives a null cell, rendered as ∅.
const QList<engine::ColumnSpec> kSmall = {{QStringLiteral("a"), 4, QStringLiteral("甲")},
                                          {QStringLiteral("b"), 6, QStringLiteral("乙")},
                                          {QStringLiteral("c"), 6, QStringLiteral("丙")}};

using Entries = QList<QPair<QByteArray, QByteArray>>;

// A zip of the given entries, made with libzip.
QByteArray zipOf(const Entries& entries) {
    zip_error_t error;
    zip_error_init(&error);
    // The archive is built in memory: libzip writes it into this growing buffer, which starts out
    // empty.
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    // Closing the archive gives up its reference to the source. This extra one keeps the buffer
    // alive so that the finished bytes can be read afterwards.
    zip_source_keep(buffer);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    // With a last argument of 0, zip_source_buffer neither copies nor frees the data, and libzip
    // reads it only in zip_close. The list therefore holds every content until then; when it
    // grows, the QByteArray objects move but their bytes stay where they are.
    QList<QByteArray> keep = {};
    for (const auto& [name, content] : entries) {
        keep << content;
        zip_source_t* s =
            zip_source_buffer(archive, keep.last().constData(), keep.last().size(), 0);
        zip_file_add(archive, name.constData(), s, ZIP_FL_OVERWRITE);
    }
    // Entries are compressed and the directory written here, not in zip_file_add, so the buffer
    // has nothing to read before this call.
    zip_close(archive);
    QByteArray out;
    zip_source_open(buffer);
    char chunk[4096];
    zip_int64_t n;
    // A return of 0 is the end of the data and a negative one an error; both end the loop.
    while ((n = zip_source_read(buffer, chunk, sizeof chunk)) > 0)
        out.append(chunk, n);
    zip_source_close(buffer);
    // Drops the reference taken by zip_source_keep, the last one left after zip_close.
    zip_source_free(buffer);
    return out;
}

// The sheet is tied to its part only through the id rId7, which kRels resolves. A reader that
// guessed sheet1.xml from the sheetId would find nothing.
const QByteArray kWorkbook =
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<sheets><sheet name=\"名片\" sheetId=\"1\" r:id=\"rId7\"/></sheets></workbook>";
// The two targets are written in both allowed ways: the first is relative to the folder of
// xl/workbook.xml and so means xl/worksheets/cards.xml, the second starts with a slash and counts
// from the root of the package.
const QByteArray kRels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId7\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"worksheets/cards.xml\"/>"
    "<Relationship Id=\"rId8\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
    "Target=\"/xl/strings.xml\"/></Relationships>";

// The rows go in verbatim, so a case can pass broken XML, a document type or padding, and it lands
// inside sheetData.
QByteArray sheet(const QByteArray& rows) {
    return "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
           "<sheetData>" +
           rows + "</sheetData></worksheet>";
}

QByteArray strings(const QByteArray& items) {
    return "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" + items +
           "</sst>";
}

// A workbook as ECMA-376 lays it out, with the sheet and the strings where the relationships
// say, not where Excel puts them.
QByteArray workbook(const QByteArray& rows, const QByteArray& sharedItems = {},
                    const QByteArray& styles = {}, const QByteArray& workbookXml = kWorkbook) {
    Entries entries = {{"xl/workbook.xml", workbookXml},
                       {"xl/_rels/workbook.xml.rels", kRels},
                       {"xl/worksheets/cards.xml", sheet(rows)}};
    // Without shared strings or styles the part is left out altogether, though kRels still names
    // xl/strings.xml. Cases without shared strings thus also cover a relationship whose target is
    // absent.
    if (!sharedItems.isEmpty())
        entries.append({"xl/strings.xml", strings(sharedItems)});
    if (!styles.isEmpty())
        entries.append({"xl/styles.xml", styles});
    return zipOf(entries);
}

// Cell styles 0 to 5: General; Excel's built-in date 14; a date of the workbook's own; a
// time; a number with a quoted "d"; the built-in Chinese date 31.
const QByteArray kStyles =
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><numFmts>"
    "<numFmt numFmtId=\"165\" formatCode=\"yyyy\\-mm\\-dd\"/>"
    "<numFmt numFmtId=\"166\" formatCode=\"[h]:mm\"/>"
    "<numFmt numFmtId=\"167\" formatCode=\"&quot;Day &quot;0\"/></numFmts><cellXfs>"
    "<xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"165\"/><xf numFmtId=\"166\"/>"
    "<xf numFmtId=\"167\"/><xf numFmtId=\"31\"/></cellXfs></styleSheet>";

} // namespace

// Qt Test runs each private slot as a test, once for every row of the slot with the same name plus
// _data where there is one. The slots share m_dir, so a test that depends on the state of a file
// writes or removes that file first.
class TestXlsx : public QObject {
    Q_OBJECT
private slots:
    // Runs before every test and every data row, so a missing temporary directory fails the test
    // at once instead of showing up as a puzzling write error.
    void init() { QVERIFY(m_dir.isValid()); }

    void roundTrip() {
        QList<Record> rows = fixture();
        // Text that a careless writer would change: _x0041_ looks like the escape for "A" and must
        // itself be escaped, \x01 is not allowed in XML 1.0, =1+1 must not become a formula, and
        // 007 must keep its zeros.
        rows.append({QStringLiteral("0731"), QStringLiteral("_x0041_ stays, \x01 too"), Cell(),
                     QStringLiteral("=1+1"), QStringLiteral("007")});
        const QString file = path(QStringLiteral("round.xlsx"));
        const WriteResult written = writeXlsx(file, columns(), Rows::of(rows));
        QVERIFY2(written.ok, qPrintable(written.error));
        const ReadResult read = readXlsx(file, columns());
        // On success the code is the number of records, without the heading; kCancelled,
        // kEmptyFile and the other named results stand for the rest.
        QCOMPARE(read.code, int(rows.size()));
        // A sheet does not tell an empty string from no value: both come back as null, so the
        // expected rows are brought to that form before comparing.
        for (Record& row : rows) {
            for (Cell& cell : row) {
                if (cell && cell->isEmpty())
                    cell.reset();
            }
        }
        QCOMPARE(read.rows, rows);

        // Streamed, the same cards one at a time; a sink that says stop ends the read.
        QList<Record> streamed;
        const ReadResult counted = streamXlsx(file, columns(), [&](const Record& card) {
            streamed.append(card);
            return true;
        });
        QCOMPARE(counted.code, int(rows.size()));
        QVERIFY(counted.rows.isEmpty());
        QCOMPARE(streamed, rows);
        int seen = 0;
        // The sink is called for the first card and returns true (1 < 2), then for the second and
        // returns false. The read must end there, so seen stays at 2 and the code is kCancelled
        // rather than a count.
        const ReadResult stopped =
            streamXlsx(file, columns(), [&](const Record&) { return ++seen < 2; });
        QCOMPARE(stopped.code, int(kCancelled));
        QCOMPARE(seen, 2);
    }

    void openpyxlReadsTextCells() {
        FORMATS_REQUIRE_PYTHON(python, "openpyxl");
        QList<Record> rows = fixture();
        rows.append({QStringLiteral("0731"), QStringLiteral("长沙"), Cell(), Cell(), Cell()});
        const QString file = path(QStringLiteral("cards.xlsx"));
        QVERIFY(writeXlsx(file, columns(), Rows::of(rows)).ok);
        // openpyxl leaves the _xHHHH_ escapes of inline strings (the CR of a CR LF) to its
        // unescape(); Excel and WPS decode them as they read.
        const QString script =
            QStringLiteral("import sys, json, openpyxl\n"
                           "from openpyxl.utils.escape import unescape\n"
                           "ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]\n"
                           "rows = [[unescape(c.value) if c.value else c.value for c in r] for r "
                           "in ws.iter_rows()]\n"
                           "types = [c.data_type for r in ws.iter_rows(min_row=2) for c in r if "
                           "c.value is not None]\n"
                           "formats = [c.number_format for r in ws.iter_rows(min_row=2) for c in r "
                           "if c.value is not None]\n"
                           "widths = [ws.column_dimensions[k].width for k in 'ABCDE']\n"
                           "print(json.dumps({'rows': rows, 'types': sorted(set(types)), "
                           "'formats': sorted(set(formats)), 'widths': widths, 'sheets': "
                           "len(ws.parent.worksheets)}))\n");
        QString errors;
        const QJsonDocument doc = formatstest::runPython(python, script, {file}, &errors);
        QVERIFY2(doc.isObject(), qPrintable(errors));
        const QJsonArray lines = doc[u"rows"].toArray();
        // One more than the records, for the heading row, which is why record r is compared with
        // line r + 1 below.
        QCOMPARE(lines.size(), rows.size() + 1);
        for (qsizetype c = 0; c < columns().size(); ++c)
            QCOMPARE(lines[0].toArray()[c].toString(), columns()[c].title);
        for (qsizetype r = 0; r < rows.size(); ++r) {
            for (qsizetype c = 0; c < columns().size(); ++c) {
                const QJsonValue v = lines[r + 1].toArray()[c];
                // A null cell and an empty one both arrive from Python as null, so both sides are
                // reduced to an empty string.
                const QString expected = rows[r][c].value_or(QString());
                QCOMPARE(v.isNull() ? QString() : v.toString(), expected);
            }
        }
        // Every filled cell below the heading must have the string type "s" and the text format
        // "@". With another format, a spreadsheet program could turn 0731 into a number once
        // someone edits the cell.
        QCOMPARE(doc[u"types"].toArray(), QJsonArray{u"s"_qs});
        QCOMPARE(doc[u"formats"].toArray(), QJsonArray{u"@"_qs});
        QCOMPARE(doc[u"sheets"].toInt(), 1);
        // Sized to content: the 80-byte company is wide, the two-byte strokes narrow.
        const QJsonArray widths = doc[u"widths"].toArray();
        QVERIFY2(widths[1].toDouble() > 40 && widths[4].toDouble() < 12,
                 qPrintable(QString::fromUtf8(QJsonDocument(widths).toJson())));
    }

    // Each row gives the bytes of a file, the expected code (a row count above zero, or a named
    // fault) and the rendered rows: records parted by "|", cells by ",". In the date cases the
    // style alone decides: 29294 in style 1 is 1980-03-14, while in style 0, or in style 9, which
    // kStyles does not have, it stays 29294. A time of day is dropped, so 30046.75 gives
    // 1982-04-05, and a shared string in a date style stays text.
    void read_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("expected"); // rendered rows, or the error detail
        // The stream operator of a data row wants exactly the type of the column, so the fault
        // code is held as an int.
        const int invalid = kInvalidInput;
        // A1 is shared string 0, "丙", the title of column c; C1 is "a", the key of column a.
        // Values in sheet column A therefore end up last in the result and those in C first. The
        // case with prefixes adds "x:" to the row tags here but not to the cells, so names have to
        // match with or without a prefix.
        const QByteArray heading =
            "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"C1\" t=\"inlineStr\"><is><t>a</t>"
            "</is></c></row>";
        // String 1 consists of two formatted runs that must be joined to "张三". The phonetic
        // reading in rPh also holds a t element, but it must not become part of the text.
        const QByteArray shared =
            "<si><t>丙</t></si><si><r><t>张</t></r><r><t>三</t></r><rPh><t>zhang</t></rPh></si>";

        // C2 is the plain number 731 and goes to column a; A2 points to shared string 1 and goes
        // to c; no heading names b. Hence "731,∅,张三".
        QTest::newRow("shared, rich and inline strings, numbers kept as written")
            << workbook(heading +
                            "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>1</v></c><c r=\"C2\"><v>731</v>"
                            "</c></row>",
                        shared)
            << 1 << QStringLiteral("731,∅,张三");
        // Cells without a reference take the next column in turn, and the empty one still uses up
        // its place: TRUE lands in A, nothing in B, the text in C. The empty row 9 adds no record,
        // so the count is 1.
        QTest::newRow("gaps between rows, cells without a reference, booleans")
            << workbook(heading +
                            "<row r=\"5\"><c t=\"b\"><v>1</v></c><c/><c t=\"str\"><v>x_x000D_y</v>"
                            "</c></row><row r=\"9\"/>",
                        shared)
            << 1 << QStringLiteral("x\ry,∅,TRUE");
        // A birthday typed into a spreadsheet is a number that only its style calls a date.
        QTest::newRow("dates by their cell style")
            << workbook(heading +
                            "<row r=\"2\"><c r=\"A2\" s=\"1\"><v>29294</v></c><c r=\"C2\" "
                            "s=\"3\"><v>1.5</v></c></row><row r=\"3\"><c r=\"A3\" s=\"2\" "
                            "t=\"n\"><v>30046.75</v></c><c r=\"C3\" s=\"4\"><v>7</v></c></row>"
                            "<row r=\"4\"><c r=\"A4\" s=\"5\"><v>59</v></c><c r=\"C4\" "
                            "s=\"0\"><v>29294</v></c></row><row r=\"5\"><c r=\"A5\" s=\"9\">"
                            "<v>29294</v></c><c r=\"C5\" s=\"1\" t=\"s\"><v>0</v></c></row>",
                        shared, kStyles)
            << 4 << QStringLiteral("1.5,∅,1980-03-14|7,∅,1982-04-05|29294,∅,1900-02-28|丙,∅,29294");
        // The 1904 count starts 1462 days later than the usual one: 27832 + 1462 = 29294, the same
        // birthday as in the case before. The workbook is copied first because replace() changes
        // the array it is called on.
        QTest::newRow("dates of a workbook counted from 1904")
            << workbook(heading + "<row r=\"2\"><c r=\"A2\" s=\"1\"><v>27832</v></c></row>", shared,
                        kStyles,
                        QByteArray(kWorkbook).replace("<sheets>",
                                                      "<workbookPr date1904=\"1\"/><sheets>"))
            << 1 << QStringLiteral("∅,∅,1980-03-14");
        // The escape _x000D_ stands for a carriage return. Written raw, a CR LF would reach the
        // reader as a bare LF, since XML parsers normalise line ends.
        QTest::newRow("escaped characters in strings")
            << workbook(heading + "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>a_x000D_\nb"
                                  "</t></is></c></row>",
                        shared)
            << 1 << QStringLiteral("∅,∅,a\r\nb");

        // What XML allows in a sheet besides the plain form: references, character data,
        // comments, a namespace prefix, single quotes, a '>' inside a quoted value.
        QTest::newRow("references, character data, comments, prefixes")
            << zipOf(
                   {{"xl/workbook.xml", kWorkbook},
                    {"xl/_rels/workbook.xml.rels", kRels},
                    {"xl/strings.xml", strings(shared)},
                    {"xl/worksheets/cards.xml",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><x:worksheet "
                     "xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                     "<!-- made by hand --><x:sheetData>" +
                         QByteArray(heading).replace("<row", "<x:row").replace("</row", "</x:row") +
                         "<x:row r='2' x:note=\"a>b\"><x:c r=\"A2\"><x:v>&#x41;&amp;&lt;"
                         "</x:v></x:c><x:c r=\"C2\" t=\"inlineStr\"><x:is><x:t><![CDATA[<&>]]>"
                         "&#24352;</x:t></x:is></x:c></x:row></x:sheetData></x:worksheet>"}})
            << 1 << QStringLiteral("<&>张,∅,A&<");
        QTest::newRow("a sheet in UTF-16, read by the general reader")
            << zipOf({{"xl/workbook.xml", kWorkbook},
                      {"xl/_rels/workbook.xml.rels", kRels},
                      {"xl/strings.xml", strings(shared)},
                      {"xl/worksheets/cards.xml",
                       [&]() -> QByteArray {
                           const QString xml =
                               QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>") +
                               QString::fromUtf8(sheet(heading + "<row r=\"2\"><c r=\"A2\"><v>7</v>"
                                                                 "</c></row>"));
                           // The byte order mark FF FE announces little-endian text. utf16() gives
                           // the machine's own order, so the two agree on little-endian machines;
                           // each code unit takes two bytes, hence size * 2.
                           return QByteArray("\xFF\xFE") +
                                  QByteArray(reinterpret_cast<const char*>(xml.utf16()),
                                             xml.size() * 2);
                       }()}})
            << 1 << QStringLiteral("∅,∅,7");
        // Z is the 26th column, AA the 27th, BA the 53rd.
        QTest::newRow("columns from AA on")
            << workbook("<row r=\"1\"><c r=\"Z1\" t=\"s\"><v>0</v></c><c r=\"BA1\" "
                        "t=\"inlineStr\"><is><t>甲</t></is></c><c r=\"AA1\" t=\"inlineStr\"><is>"
                        "<t>乙</t></is></c></row><row r=\"2\"><c r=\"Z2\"><v>26</v></c><c "
                        "r=\"AA2\"><v>27</v></c><c r=\"BA2\"><v>53</v></c></row>",
                        shared)
            << 1 << QStringLiteral("53,27,26");
        // The expected detail is empty here, so read() only asks that some explanation be given,
        // not which one.
        QTest::newRow("a document type with entities of its own")
            << workbook("<!DOCTYPE x [<!ENTITY a \"b\">]>" + heading, shared) << invalid
            << QString();
        QTest::newRow("tags that do not pair")
            << workbook(heading + "<row r=\"2\"><c r=\"A2\"><v>1</c></v></row>", shared) << invalid
            << QString();
        QTest::newRow("empty file") << QByteArray() << int(kEmptyFile) << QString();
        // A heading without records is kNoRows, whereas a sheet without even a heading, as in the
        // next case, counts as kEmptyFile.
        QTest::newRow("heading only") << workbook(heading, shared) << int(kNoRows) << QString();
        QTest::newRow("empty sheet") << workbook({}) << int(kEmptyFile) << QString();
        // Starts with the signature of a zip entry but has no archive behind it, so a check of the
        // first bytes alone would not be enough.
        QTest::newRow("not a zip") << QByteArray("PK\x03\x04 not really") << invalid
                                   << QStringLiteral("不是 xlsx 工作簿（打不开 zip 包）");
        QTest::newRow("a zip without a workbook")
            << zipOf({{"hello.txt", "hi"}}) << invalid
            << QStringLiteral("不是 xlsx 工作簿（没有 xl/workbook.xml）");
        // The first 150 bytes end inside the heading row, so the sheet breaks off before any
        // record. The zip itself is sound; only the XML in it is incomplete.
        QTest::newRow("sheet cut off")
            << zipOf({{"xl/workbook.xml", kWorkbook},
                      {"xl/_rels/workbook.xml.rels", kRels},
                      {"xl/worksheets/cards.xml", sheet(heading).left(150)}})
            << invalid << QString();
        // The table holds strings 0 and 1, so index 9 is out of range. The message names row 3,
        // the r attribute of the row, although it is the second row in the sheet.
        QTest::newRow("shared string that is not there")
            << workbook(heading + "<row r=\"3\"><c r=\"A3\" t=\"s\"><v>9</v></c></row>", shared)
            << invalid << QStringLiteral("第 3 行：共享字符串 9 不存在");
        // Whitespace packs about a thousand to one: far more than any real part.
        const QByteArray air(17 << 20, ' ');
        // The 17 MB of spaces exceed both bounds in the message: over 16 MB unpacked and over 100
        // times the packed size. They follow row 2, which is why the fault is reported there.
        QTest::newRow("a sheet that unpacks far beyond its packed size")
            << workbook(heading + "<row r=\"2\"><c r=\"A2\"><v>1</v></c></row>" + air, shared)
            << invalid
            << QStringLiteral("第 2 行：xl/worksheets/cards.xml 解压后超过 16 MB，是压缩前的 100 "
                              "倍以上，不像真的工作簿（可能是“压缩炸弹”）");
        QTest::newRow("shared strings that unpack far beyond their packed size")
            << workbook(heading, shared + air) << invalid
            << QStringLiteral("读不了共享字符串表：xl/strings.xml 解压后超过 16 MB，是压缩前的 "
                              "100 倍以上，不像真的工作簿（可能是“压缩炸弹”）");
        // Read as letters in base 26, ZZZZ is column 475254, while the last column of an Excel
        // sheet is XFD, number 16384.
        QTest::newRow("cell reference beyond the sheet")
            << workbook(heading + "<row r=\"3\"><c r=\"ZZZZ3\"><v>1</v></c></row>", shared)
            << invalid << QStringLiteral("第 3 行：单元格位置 ZZZZ3 不对");
    }
    // Reads the content straight from memory. A fault must leave no rows behind, even where good
    // ones came before it, as with the missing shared string.
    void read() {
        QFETCH(QByteArray, content);
        QFETCH(int, code);
        QFETCH(QString, expected);
        const ReadResult result = readXlsx(QByteArrayView(content), kSmall);
        QCOMPARE(result.code, code);
        if (code > 0) {
            QCOMPARE(render(result.rows), expected);
        } else {
            QVERIFY(result.rows.isEmpty());
            if (!expected.isEmpty())
                QCOMPARE(result.detail, expected);
            else if (code == kInvalidInput)
                QVERIFY(!result.detail.isEmpty());
        }
    }

    // The tool's import cuts the sheet into rows and reads their cells elsewhere: every sheet
    // above gives the same rows and the same faults that way.
    void recordsOfCutRows_data() { read_data(); }
    void recordsOfCutRows() {
        QFETCH(QByteArray, content);
        const QString file = path(QStringLiteral("records.xlsx"));
        QVERIFY(formatstest::writeAll(file, content));
        // The whole-file reader provides the expected outcome, so no second set of results has to
        // be kept in step with read_data().
        const ReadResult whole = readXlsx(QByteArrayView(content), kSmall);
        int records = 0;
        const CsvTable cut = readXlsxRecords(file, [&](QStringList&, qint64) {
            ++records;
            return true;
        });
        if (whole.code > 0) {
            QCOMPARE(cut.code, whole.code + 1); // the heading is a record too
        } else if (whole.code == kNoRows) {
            // What is kNoRows for the reader of records is a success here: the heading alone
            // counts as one record.
            QCOMPARE(cut.code, 1);
        } else {
            QCOMPARE(cut.code, whole.code);
            QCOMPARE(cut.detail, whole.detail);
        }
    }

    // Where a row ends is found from its end tag alone; what looks like one elsewhere is not,
    // and a fault anywhere in a row is told by the row's number, after the rows before it.
    void cutRows_data() {
        // The sheet is given as raw XML, so a case can leave out the closing tags. The expected
        // text joins the records as "line:cells" with "|" and ends with the fault, if there is
        // one.
        QTest::addColumn<QByteArray>("sheetXml");
        QTest::addColumn<QString>("expected"); // the records, or the fault
        const QByteArray start =
            "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
            "<sheetData><row r=\"1\"><c t=\"s\"><v>0</v></c><c t=\"inlineStr\"><is><t>a</t>"
            "</is></c></row>";
        const QByteArray end = "</sheetData></worksheet>";
        // None of the three </row> texts in row 2 ends it. The empty row 4 gives no record, and
        // row 5 keeps its own number and an empty first cell, since its only value is in B5:
        // "5:,8".
        QTest::newRow("an end tag in a comment, character data, an instruction")
            << start +
                   "<row r=\"2\"><!-- </row> --><c t=\"inlineStr\"><is><t><![CDATA[</row>]]>"
                   "</t></is></c><?x </row>?><c><v>7</v></c></row><row r=\"4\"/>"
                   "<row r=\"5\"><c r=\"B5\"><v>8</v></c></row>" +
                   end
            << u"1:丙,a|2:</row>,7|5:,8"_s;
        // Row 4 is faulty as well, but the missing string in row 3 comes first and must be the one
        // reported, after rows 1 and 2 have been delivered.
        QTest::newRow("a bad shared string after good rows")
            << start +
                   "<row r=\"2\"><c><v>1</v></c></row><row r=\"3\"><c t=\"s\"><v>9</v></c>"
                   "</row><row r=\"4\"><c><v>1</c></v></row>" +
                   end
            << u"1:丙,a|2:1|第 3 行：共享字符串 9 不存在"_s;
        QTest::newRow("tags that do not pair inside a row")
            << start + "<row r=\"2\"><c><v>1</v></c></row><row r=\"3\"><c><v>1</c></v></row>" + end
            << u"1:丙,a|2:1|第 3 行：工作表不是有效的 XML：结束标签 c 没有配对"_s;
        QTest::newRow("a sheet that ends inside a row")
            << start + "<row r=\"2\"><c><v>1</v></c></row><row r=\"3\"><c><v>5</v></c><c>"
            << u"1:丙,a|2:1|第 3 行：工作表不是有效的 XML：文件不完整"_s;
        // Two faults in one row: the bad cell stands before the place where the sheet breaks off,
        // so it is the one reported.
        QTest::newRow("a sheet that ends inside a row after a bad cell")
            << start + "<row r=\"2\"><c t=\"s\"><v>9</v></c><c><v>"
            << u"1:丙,a|第 2 行：共享字符串 9 不存在"_s;
    }
    void cutRows() {
        QFETCH(QByteArray, sheetXml);
        QFETCH(QString, expected);
        const QString file = path(QStringLiteral("cut.xlsx"));
        QVERIFY(
            formatstest::writeAll(file, zipOf({{"xl/workbook.xml", kWorkbook},
                                               {"xl/_rels/workbook.xml.rels", kRels},
                                               {"xl/strings.xml", strings("<si><t>丙</t></si>")},
                                               {"xl/worksheets/cards.xml", sheetXml}})));
        QStringList seen;
        const CsvTable table = readXlsxRecords(file, [&](QStringList& cells, qint64 line) {
            seen << QString::number(line) + u':' + cells.join(u',');
            return true;
        });
        // A fault replaces the count with its code, so the detail is added as the last item. On
        // success the code must equal the number of calls to the sink, heading included.
        if (table.code <= 0)
            seen << table.detail;
        else
            QCOMPARE(table.code, seen.size());
        QCOMPARE(seen.join(u'|'), expected);
    }

    // A row is held whole until its cells are read: one beyond any real row is refused.
    void aRowBeyondItsLimit() {
        QByteArray cells;
        quint32 seed = 7;
        // Each round adds a value of 512 KB, so after 34 rounds the values and their tags pass 17
        // MB, safely beyond the limit of 16 MB for a row.
        while (cells.size() <= (17 << 20)) {
            QByteArray value(1 << 19, 'a');
            for (char& c : value) {
                // Pseudo-random letters pack poorly. A run of one letter would shrink more than a
                // hundredfold, and the check for parts that unpack too far could refuse the sheet
                // before the row limit was reached. The fixed seed makes every run the same, and
                // the unsigned product wraps around by definition.
                seed = seed * 1664525u + 1013904223u;
                c = char('a' + (seed >> 24) % 26);
            }
            cells += "<c t=\"inlineStr\"><is><t>" + value + "</t></is></c>";
        }
        const QString file = path(QStringLiteral("wide.xlsx"));
        QVERIFY(formatstest::writeAll(
            file, workbook("<row r=\"1\"><c t=\"inlineStr\"><is><t>a</t></is></c></row>"
                           "<row r=\"2\">" +
                           cells + "</row>")));
        int records = 0;
        const CsvTable table = readXlsxRecords(file, [&](QStringList&, qint64) {
            ++records;
            return true;
        });
        // The heading has already been delivered when row 2 is refused.
        QCOMPARE(records, 1);
        QCOMPARE(table.code, int(kInvalidInput));
        QCOMPARE(table.detail, u"第 2 行：一行超过 16 MB"_s);
    }

    void failedWriteKeepsOldFile() {
        const QString file = path(QStringLiteral("old.xlsx"));
        QVERIFY(formatstest::writeAll(file, "old"));
        const QList<Record> rows = fixture();
        // A progress callback that returns false cancels the export. The old content must survive
        // and no scratch file remain; the names of those start with a dot, so the listing needs
        // QDir::Hidden.
        QVERIFY(
            !writeXlsx(file, columns(), Rows::of(rows), [](qint64, qint64) { return false; }).ok);
        QCOMPARE(formatstest::readAll(file), QByteArray("old"));
        QCOMPARE(QDir(m_dir.path())
                     .entryList({QStringLiteral(".fenghelu-*")}, QDir::Files | QDir::Hidden),
                 QStringList());
        QVERIFY(
            !writeXlsx(path(QStringLiteral("no/such/folder.xlsx")), columns(), Rows::of(rows)).ok);
    }

    // A file-size limit (ulimit -f, with SIGXFSZ ignored as many shells' children have it) cuts
    // the scratch file of the rows: refused with the reason, the old file kept.
    void scratchFileCutShortKeepsOldFile() {
        const QString file = path(QStringLiteral("old.xlsx"));
        QVERIFY(formatstest::writeAll(file, "old"));
        QList<Record> rows;
        // Each name is 60 characters of three bytes in UTF-8, so 3000 rows come to at least
        // 540,000 bytes, well over the 64 KB allowed below.
        for (int i = 0; i < 3000; ++i)
            rows.append({QString::number(i), QString(60, u'名'), Cell(), Cell(), Cell()});
        struct rlimit before {};
        QVERIFY(::getrlimit(RLIMIT_FSIZE, &before) == 0);
        // By default SIGXFSZ ends the process. Ignored, it lets the write beyond the limit fail
        // with an error that writeXlsx can report.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = before;
        // Only the soft limit is lowered. The hard limit stays as it was, so the old value can be
        // restored without special rights.
        small.rlim_cur = 64 << 10;
        QVERIFY(::setrlimit(RLIMIT_FSIZE, &small) == 0);
        // The result is only stored here: a failing QVERIFY returns from the function at once and
        // would leave the limit and the signal handler changed for the tests that follow.
        const WriteResult written = writeXlsx(file, columns(), Rows::of(rows));
        ::setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, oldHandler);
        QVERIFY(!written.ok);
        QVERIFY2(written.error.contains(u"没有导出"), qPrintable(written.error));
        QCOMPARE(formatstest::readAll(file), QByteArray("old"));
        QCOMPARE(QDir(m_dir.path())
                     .entryList({QStringLiteral(".fenghelu-*")}, QDir::Files | QDir::Hidden),
                 QStringList());
        // With room again the same rows are written whole.
        QVERIFY(writeXlsx(file, columns(), Rows::of(rows)).ok);
        QCOMPARE(readXlsx(file, columns()).code, int(rows.size()));
    }

    // A new export is as readable as the user's other new files, not by the owner alone.
    void exportFollowsTheUmask_data() {
        // The modes are 0666 without the bits of the mask: 022 leaves 0644, 077 leaves 0600 and
        // 002 leaves 0664.
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("mode");
        QTest::newRow("022") << 022 << 0644;
        QTest::newRow("077") << 077 << 0600;
        QTest::newRow("002") << 002 << 0664;
    }
    void exportFollowsTheUmask() {
        QFETCH(int, mask);
        QFETCH(int, mode);
        const QString file = path(QStringLiteral("mode.xlsx"));
        // The data rows share one file name. Without the removal, the second row would replace an
        // existing file rather than create a new one.
        QFile::remove(file);
        // The umask belongs to the whole process, so it is put back right after the write and
        // before any check can leave the function.
        const mode_t before = ::umask(mode_t(mask));
        const bool ok = writeXlsx(file, columns(), Rows::of(fixture())).ok;
        ::umask(before);
        QVERIFY(ok);
        struct stat info {};
        QVERIFY(::stat(QFile::encodeName(file).constData(), &info) == 0);
        QCOMPARE(int(info.st_mode & 0777), mode);
    }

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // Lives as long as the test object and deletes the directory with everything in it at the end.
    QTemporaryDir m_dir;
};

// Supplies a main() with a QCoreApplication, so the tests run without a display. The .moc file has
// to be included after it because a class with Q_OBJECT is defined in a source file, not in a
// header.
QTEST_GUILESS_MAIN(TestXlsx)
#include "tst_xlsx.moc"
