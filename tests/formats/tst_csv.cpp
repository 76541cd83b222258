/*
 * Tests CSV writing and reading against exact bytes, against Python's csv module and against each
 * other. Whole tables go through writeCsv and readCsv, which fit cells to column specs, while the
 * lower-level tests call readCsvRecords, which hands raw records, heading included, to a callback.
 * A slot ending in _data supplies rows for the slot of the same name, which runs once per row. The
 * tests share one temporary directory, so each uses file names of its own.
 */
#include "FormatsTestSupport.h"
#include "engine/formats/Formats.h"
#include "platform/gbk.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>

using namespace engine::formats;
using engine::Cell;
using engine::Record;
using formatstest::columns;
using formatstest::fixture;
using formatstest::render;

namespace {

// CSV has one spelling for null and for an empty string: nothing between two separators. Reading
// gives null for both, so the expected rows are folded the same way before comparing. The list is
// taken by value, which leaves the caller's rows as they were written.
QList<Record> emptyAsNull(QList<Record> rows) {
    for (Record& row : rows) {
        // A record shorter than the column list gains null cells at its end, as a row read back
        // has one cell for each column.
        row.resize(columns().size());
        for (Cell& cell : row) {
            if (cell && cell->isEmpty())
                cell.reset();
        }
    }
    return rows;
}

// Headings may use either the names or the titles, and the data rows of read() rely on both.
// Rendered rows follow this order, whatever order the file's heading has.
const QList<engine::ColumnSpec> kSmall = {{QStringLiteral("a"), 4, QStringLiteral("甲")},
                                          {QStringLiteral("b"), 6, QStringLiteral("乙")},
                                          {QStringLiteral("c"), 6, QStringLiteral("丙")}};

} // namespace

class TestCsv : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test function and each data row, so a missing temporary directory stops the
    // test here and not as a confusing write error.
    void init() { QVERIFY(m_dir.isValid()); }

    void writtenBytes() {
        // Each cell pins one writing rule: leading zeros stay, a comma or quote forces quoting
        // with inner quotes doubled, null and empty both write nothing, a line break is quoted and
        // kept as CRLF, and blanks at either end stay without needing quotes.
        const QList<Record> rows = {
            {QStringLiteral("0731"), QStringLiteral("a,b \"c\""), Cell()},
            {QString(), QStringLiteral("两行\r\n第二"), QStringLiteral(" 空格 ")},
        };
        const QString file = path(QStringLiteral("bytes.csv"));
        const WriteResult written = writeCsv(file, kSmall, Rows::of(rows));
        QVERIFY2(written.ok, qPrintable(written.error));
        // The mark comes first, then the titles (not the names) as heading. The first record ends
        // in a bare comma because its third cell is null, and the second begins with one because
        // its first is empty.
        const QByteArray expected = "\xEF\xBB\xBF" + QStringLiteral("甲,乙,丙\r\n"
                                                                    "0731,\"a,b \"\"c\"\"\",\r\n"
                                                                    ",\"两行\r\n第二\", 空格 \r\n")
                                                         .toUtf8();
        QCOMPARE(formatstest::readAll(file), expected);
    }

    void pythonCsvReadsWhatWeWrite() {
        FORMATS_REQUIRE_PYTHON(python, "csv");
        const QString file = path(QStringLiteral("cards.csv"));
        const QList<Record> rows = fixture();
        QVERIFY(writeCsv(file, columns(), Rows::of(rows)).ok);
        // utf-8-sig drops the mark, which would otherwise stick to the first title. newline=''
        // stops Python from translating line ends, so breaks inside quoted values arrive as
        // written.
        const QString script =
            QStringLiteral("import sys, json, csv\n"
                           "with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:\n"
                           "    print(json.dumps(list(csv.reader(f))))\n");
        QString errors;
        const QJsonDocument doc = formatstest::runPython(python, script, {file}, &errors);
        QVERIFY2(doc.isArray(), qPrintable(errors));
        const QJsonArray lines = doc.array();
        // One line more than the rows, for the heading. With this size settled, lines[r + 1] below
        // is the line of rows[r].
        QCOMPARE(lines.size(), rows.size() + 1);
        for (qsizetype c = 0; c < columns().size(); ++c)
            QCOMPARE(lines[0].toArray()[c].toString(), columns()[c].title);
        for (qsizetype r = 0; r < rows.size(); ++r) {
            for (qsizetype c = 0; c < columns().size(); ++c)
                QCOMPARE(lines[r + 1].toArray()[c].toString(), rows[r][c].value_or(QString()));
        }
    }

    void roundTrip() {
        const QString file = path(QStringLiteral("round.csv"));
        const QList<Record> rows = fixture();
        QVERIFY(writeCsv(file, columns(), Rows::of(rows)).ok);
        const ReadResult read = readCsv(file, columns());
        QCOMPARE(read.code, int(rows.size()));
        QCOMPARE(read.rows, emptyAsNull(rows));
        // Notes list columns that were left out. The file was written with the same columns it is
        // read with, so there is nothing to report.
        QVERIFY(read.notes.isEmpty());
    }

    // A positive code is the number of rows read, and expected then holds them rendered, with
    // cells joined by commas, rows by | and null shown as ∅. Otherwise code is an error and
    // expected is its detail, left empty where the detail is not compared.
    void read_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("expected"); // rendered rows, or the error detail
        QTest::addColumn<QString>("notes");
        auto u = [](QStringView text) { return QString(text.toString()).toUtf8(); };
        const QByteArray bom("\xEF\xBB\xBF");
        const int invalid = kInvalidInput;

        // Cells follow their heading and not their position: 3 stands under 丙 and goes to c, 1
        // under 甲 goes to a, and b has no heading, so it is null.
        QTest::newRow("titles in another order, one missing")
            << bom + u(u"丙,甲\r\n3,1\r\n") << 1 << QStringLiteral("1,∅,3") << QString();
        QTest::newRow("column names in any case")
            << u(u"B,a,C\n2,1,3\n") << 1 << QStringLiteral("1,2,3") << QString();
        QTest::newRow("unknown columns are named and left out")
            << u(u"甲,备注,乙,Fax\r\n1,x,2,y\r\n") << 1 << QStringLiteral("1,2,∅")
            << QStringLiteral("没有导入的列：备注、Fax");
        // The first 甲 wins, so a is 1. The 2 under the second is dropped with a note and does not
        // move on into b, which stays null.
        QTest::newRow("a column twice: the second is left out")
            << u(u"甲,甲\r\n1,2\r\n") << 1 << QStringLiteral("1,∅,∅")
            << QStringLiteral("没有导入的列：甲（重复）");
        // Four lines give two records: a short row is filled with nulls, the blank line is skipped
        // and not read as a row of nulls, and the final record counts without a line end.
        QTest::newRow("short rows, blank lines, no last line end")
            << u(u"甲,乙,丙\r\n1\r\n\r\n,2") << 2 << QStringLiteral("1,∅,∅|∅,2,∅") << QString();
        // Four cells stand under two headings, but the two extra ones are empty and are ignored.
        // The row "more values than headings" differs in having a value, 3, in the extra place,
        // which is an error because dropping it would lose data.
        QTest::newRow("trailing empty cells past the heading")
            << u(u"甲,乙\r\n1,2,,\r\n") << 1 << QStringLiteral("1,2,∅") << QString();
        QTest::newRow("quoted comma, quote and line break")
            << u(u"甲,乙\r\n\"a,b\",\"x\"\"\r\ny\"\r\n") << 1 << QStringLiteral("a,b,x\"\r\ny,∅")
            << QString();
        // Nothing in the file names its encoding. These bytes are not valid UTF-8, so the reader
        // has to fall back to GBK.
        QTest::newRow("GBK without a mark, as Chinese Excel saves it")
            << gbk::encode(u"甲,乙\r\n名片,二\r\n") << 1 << QStringLiteral("名片,二,∅")
            << QString();
        QTest::newRow("lone CR line ends")
            << u(u"甲,乙\r1,2\r") << 1 << QStringLiteral("1,2,∅") << QString();

        QTest::newRow("empty file") << QByteArray() << int(kEmptyFile) << QString() << QString();
        QTest::newRow("only a mark") << bom << int(kEmptyFile) << QString() << QString();
        QTest::newRow("heading only") << u(u"甲,乙\r\n") << int(kNoRows) << QString() << QString();
        QTest::newRow("no heading we know")
            << u(u"x,y\r\n1,2\r\n") << invalid << QStringLiteral("第 1 行：标题行里没有认得的列")
            << QString();
        QTest::newRow("more values than headings")
            << u(u"甲,乙\r\n1,2,3\r\n") << invalid
            << QStringLiteral("第 2 行：3 个值，标题只有 2 个") << QString();
        QTest::newRow("unterminated quote, line counted through quoted breaks")
            << u(u"甲\r\n\"a\r\nb\"\r\n\"c\r\n") << invalid
            << QStringLiteral("第 4 行：引号没有结束") << QString();
        QTest::newRow("text after a closing quote")
            << u(u"甲\r\n\"a\"b\r\n") << invalid
            << QStringLiteral("第 2 行：引号后面应是逗号或行尾") << QString();
        QTest::newRow("invalid text in either encoding")
            << QByteArray("\xE7\x94\xb2\r\n\xFF\xFE\r\n") << invalid
            << QStringLiteral("第 1 行：不是有效的 GBK 文本") << QString();
        QTest::newRow("NUL in a value")
            << QByteArray("a,b\r\n1,x\0y\r\n", 13) << invalid
            << QStringLiteral("第 2 行第 2 列（b）：含有 NUL 字节（0x00）") << QString();
        // C3 opens a two-byte character and 28 cannot continue it. With the mark present the file
        // is held to UTF-8, so the message speaks of UTF-8 and there is no second try as GBK.
        QTest::newRow("invalid UTF-8 after the mark")
            << bom + QByteArray("\xE7\x94\xb2\r\n\xC3\x28\r\n") << invalid
            << QStringLiteral("第 2 行：不是有效的 UTF-8 文本") << QString();
    }
    void read() {
        QFETCH(QByteArray, content);
        QFETCH(int, code);
        QFETCH(QString, expected);
        QFETCH(QString, notes);
        const ReadResult result = readCsv(QByteArrayView(content), kSmall);
        QCOMPARE(result.code, code);
        if (code > 0) {
            QCOMPARE(render(result.rows), expected);
            QCOMPARE(result.notes.join(u'\n'), notes);
        } else {
            // A failed read hands back no rows at all, even when good ones came before the bad
            // line, so a caller cannot import half a file.
            QVERIFY(result.rows.isEmpty());
            if (!expected.isEmpty())
                QCOMPARE(result.detail, expected);
        }
    }

    // The same table in every encoding and with every separator people's programs write:
    // the records come back the same, line breaks inside values as LF.
    void encodingsAndSeparators_data() {
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QChar>("separator");
        // Six encodings by three separators make 18 rows. "UTF-16LE" without BOM gets no mark, so
        // the reader has to recognise it from the bytes alone.
        for (const char* encoding :
             {"UTF-8", "UTF-8 BOM", "UTF-16LE BOM", "UTF-16BE BOM", "UTF-16LE", "GB18030"}) {
            for (const QChar separator : {u',', u';', u'\t'}) {
                const QString name = QString::fromLatin1(encoding) + u" / " +
                                     (separator == u'\t' ? u"tab"_qs : QString(separator));
                QTest::newRow(qPrintable(name)) << QString::fromLatin1(encoding) << separator;
            }
        }
    }
    void encodingsAndSeparators() {
        QFETCH(QString, encoding);
        QFETCH(QChar, separator);
        const QStringList heading{u"姓名"_qs, u"公司"_qs, u"备注"_qs};
        // The second cell holds a comma and a semicolon and the third a line break, all inside
        // quotes. A reader that counted separators without regard to quotes could choose the wrong
        // one. The euro sign checks a character outside ASCII that is not a hanzi.
        const QStringList row{u"张三"_qs, u"丰禾, 科技; 长沙"_qs, u"第一行\r\n第二行 €"_qs};
        auto line = [&](const QStringList& cells) -> QString {
            QStringList quoted;
            // Both comma and semicolon are quoted whichever separator is in use, so the same cells
            // are quoted in all the variants. No cell holds a tab, so that needs no case.
            for (const QString& c : cells)
                quoted << (c.contains(u',') || c.contains(u';') || c.contains(u'\n')
                               ? u'"' + c + u'"'
                               : c);
            return quoted.join(separator) + u"\r\n";
        };
        const QString text = line(heading) + line(row);
        QByteArray bytes;
        if (encoding.startsWith(u"UTF-16")) {
            const bool little = encoding.contains(u"LE");
            if (encoding.endsWith(u"BOM"))
                bytes = little ? "\xFF\xFE" : "\xFE\xFF";
            // Splits each UTF-16 unit by hand, which gives the wanted byte order on a host of
            // either kind.
            for (QChar c : text) {
                const char low = char(c.unicode() & 0xFF), high = char(c.unicode() >> 8);
                little ? bytes.append(low).append(high) : bytes.append(high).append(low);
            }
        } else if (encoding == u"GB18030") {
            bytes = gbk::encode(text);
        } else {
            bytes = (encoding.endsWith(u"BOM") ? QByteArray("\xEF\xBB\xBF") : QByteArray()) +
                    text.toUtf8();
        }
        QList<QStringList> records;
        // Returning true from the callback asks for the next record. The cells are copied into
        // records, as the test looks at them after the read has finished.
        const CsvTable table =
            readCsvRecords(QByteArrayView(bytes), [&](QStringList& cells, qint64) {
                records << cells;
                return true;
            });
        // The count is 2 because readCsvRecords treats the heading as a record like the others,
        // whereas readCsv counts only the rows below it.
        QCOMPARE(table.code, 2);
        QCOMPARE(table.separator, char(separator.unicode()));
        QCOMPARE(records.size(), 2);
        QCOMPARE(records[0], heading);
        QStringList expected = row;
        expected[2] = u"第一行\n第二行 €"_qs;
        QCOMPARE(records[1], expected);
    }

    // A heading and as many cards as a card file takes are read; one more and the file is
    // refused.
    void tooManyRecords() {
        QByteArray bytes;
        bytes.reserve(2 * (kMaxImportRows + 2));
        // The <= gives kMaxImportRows + 1 lines: the heading and the largest number of rows
        // allowed.
        for (int i = 0; i <= kMaxImportRows; ++i)
            bytes.append("1\n");
        qint64 taken = 0;
        auto take = [&](QStringList&, qint64) {
            ++taken;
            return true;
        };
        QVERIFY(readCsvRecords(QByteArrayView(bytes), take).code > 0);
        // Checked before the second read, because take goes on adding to the same counter.
        QCOMPARE(taken, qint64(kMaxImportRows) + 1);
        bytes.append("1\n");
        QCOMPARE(readCsvRecords(QByteArrayView(bytes), take).code, int(kTooManyRows));
    }

    // A file is read a mebibyte at a time: whatever falls on the edge between two reads — a
    // doubled quote, CR and LF, a line break inside quotes, a character's bytes, a UTF-16
    // surrogate pair — reads as it would in one piece.
    void aRecordAcrossTheEdgeOfARead_data() {
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("last"); // the file's last record
        QTest::addColumn<int>("edgeAt");   // the character of last the second read starts at
        QTest::addColumn<QStringList>("cells");
        // Counting from 0, characters 9 and 10 are the first doubled quote, 15 is the closing
        // quote and 16 the comma. An edge at 10 splits the pair; an edge at 16 leaves the closing
        // quote last in the first read, where it could still turn out to be half of a pair.
        const QString quoted = u"\"he said \"\"hi\"\"\",2\r\n"_qs;
        QTest::newRow("in a doubled quote")
            << u"UTF-8"_qs << quoted << 10 << QStringList{u"he said \"hi\""_qs, u"2"_qs};
        QTest::newRow("after a closing quote")
            << u"UTF-8"_qs << quoted << 16 << QStringList{u"he said \"hi\""_qs, u"2"_qs};
        // Character 4 is the LF of the first line end. If the CR alone ended the line and the LF
        // then ended another, the line number of c,d would be one too high.
        QTest::newRow("between CR and LF")
            << u"UTF-8"_qs << u"a,b\r\nc,d\r\n"_qs << 4 << QStringList{u"c"_qs, u"d"_qs};
        QTest::newRow("a line break inside quotes")
            << u"UTF-8"_qs << u"\"x\r\ny\",z\r\n"_qs << 3 << QStringList{u"x\ny"_qs, u"z"_qs};
        // 张 is three bytes: the edge falls after its first.
        QTest::newRow("inside a character")
            << u"UTF-8 cut"_qs << u"张三,3\r\n"_qs << 0 << QStringList{u"张三"_qs, u"3"_qs};
        QTest::newRow("inside a surrogate pair")
            << u"UTF-16LE"_qs << u"𠀀,4\r\n"_qs << 1 << QStringList{u"𠀀"_qs, u"4"_qs};
    }
    void aRecordAcrossTheEdgeOfARead() {
        QFETCH(QString, encoding);
        QFETCH(QString, last);
        QFETCH(int, edgeAt);
        QFETCH(QStringList, cells);
        // Has to equal the block size of the reader. With another value the records would still
        // read correctly, but the edge would no longer fall where each row says.
        constexpr qsizetype kRead = qsizetype(1) << 20;
        const QString heading = u"甲,乙\r\n"_qs;
        QByteArray bytes;
        if (encoding == u"UTF-16LE") {
            // The mark, the heading, a filler record, then last with its surrogate pair's
            // first half ending the first read.
            const qsizetype units = (kRead - 2) / 2 - edgeAt;
            // The 6 are the characters around the x's: the opening quote, then the closing quote,
            // comma, 0, CR and LF. With edgeAt 1 there are 524286 units before last; less 5 for
            // the heading and these 6, the filler is 524275 long.
            const qsizetype filler = units - heading.size() - 6;
            const QString text = heading + u'"' + QString(filler, u'x') + u"\",0\r\n"_qs + last;
            bytes = "\xFF\xFE";
            for (QChar c : text)
                bytes.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        } else {
            const QByteArray head = heading.toUtf8();
            const QByteArray tail = last.toUtf8();
            // edgeAt counts characters but the edge is needed in bytes, so the part of last before
            // it is encoded and measured. "UTF-8 cut" takes 1 byte outright, since no whole number
            // of characters ends inside 张.
            const qsizetype edge = encoding == u"UTF-8 cut" ? 1 : last.left(edgeAt).toUtf8().size();
            const qsizetype filler = kRead - edge - head.size() - 6;
            bytes = head + '"' + QByteArray(filler, 'x') + "\",0\r\n" + tail;
            // Guards the arithmetic above: last has to begin exactly edge bytes before the end of
            // the first read.
            QCOMPARE(bytes.mid(kRead - edge, 3), tail.left(3));
        }
        const QString file = path(u"edge.csv"_qs);
        QVERIFY(formatstest::writeAll(file, bytes));
        QList<QStringList> records;
        QList<qint64> lines;
        const CsvTable table = readCsvRecords(file, [&](QStringList& record, qint64 line) {
            records << record;
            lines << line;
            return true;
        });
        // Every record after the filler is on a line of its own.
        const qsizetype count = last.count(u"\r\n"_qs) - last.count(u"\r\ny"_qs) + 2;
        // The heading and filler are the 2, and each line end in last adds a record, except the
        // one inside quotes, recognised by the y after it. For "a,b" and "c,d" that is 2 - 0 + 2 =
        // 4; for the quoted break 2 - 1 + 2 = 3.
        QCOMPARE(table.code, int(count));
        QCOMPARE(records.last(), cells);
        QCOMPARE(lines.last(), qint64(count));
        QCOMPARE(table.encoding, encoding == u"UTF-16LE" ? u"UTF-16"_qs : u"UTF-8"_qs);
    }

    // A value starting with =, +, - or @ is written with an apostrophe before it, so that a
    // spreadsheet takes it as text, and reading removes that apostrophe again.
    void formulaGuard_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("written"); // the cell as the file holds it
        // The apostrophe belongs to the value and goes inside the quotes, which are needed here
        // because of the quotes around x.
        QTest::newRow("formula") << QStringLiteral("=HYPERLINK(\"x\")")
                                 << QStringLiteral("\"'=HYPERLINK(\"\"x\"\")\"");
        QTest::newRow("international phone")
            << QStringLiteral("+86 731 8888") << QStringLiteral("'+86 731 8888");
        QTest::newRow("minus and at") << QStringLiteral("-1") << QStringLiteral("'-1");
        QTest::newRow("at") << QStringLiteral("@sum") << QStringLiteral("'@sum");
        // A value that already has an apostrophe before a sign gets a second one. Otherwise
        // reading would take its own for the guard and return =x. With no sign after it, as in
        // 'abc, nothing is added or removed.
        QTest::newRow("an apostrophe of its own")
            << QStringLiteral("'=x") << QStringLiteral("''=x");
        QTest::newRow("an apostrophe before text stays")
            << QStringLiteral("'abc") << QStringLiteral("'abc");
        QTest::newRow("a sign later on")
            << QStringLiteral("0731-8888") << QStringLiteral("0731-8888");
    }
    void formulaGuard() {
        QFETCH(QString, value);
        QFETCH(QString, written);
        const QList<engine::ColumnSpec> one = {{QStringLiteral("a"), 40, QStringLiteral("甲")}};
        const QList<Record> rows = {{value}};
        const QString file = path(QStringLiteral("guard.csv"));
        QVERIFY(writeCsv(file, one, Rows::of(rows)).ok);
        QCOMPARE(formatstest::readAll(file),
                 "\xEF\xBB\xBF" + QString(u"甲\r\n" + written + u"\r\n").toUtf8());
        const ReadResult read = readCsv(file, one);
        QCOMPARE(read.code, 1);
        QCOMPARE(read.rows[0][0].value_or(QString()), value);
    }

    // U+FEFF at the start of a value is the value's own (the file's mark is only at its
    // start): it comes back wherever the value stands in a row.
    void aValueStartingWithTheMarkComesBack() {
        const QList<engine::ColumnSpec> two = {{QStringLiteral("a"), 40, QStringLiteral("甲")},
                                               {QStringLiteral("b"), 40, QStringLiteral("乙")}};
        // The first value puts U+FEFF right after the heading's line end and the second makes it a
        // whole cell at the end of a row. In UTF-8 both are the same three bytes as the file's
        // mark, so a reader that dropped them anywhere would lose data.
        const QList<Record> rows = {{QStringLiteral("\uFEFFi"), QStringLiteral("x")},
                                    {QStringLiteral("y"), QStringLiteral("\uFEFF")}};
        const QString file = path(QStringLiteral("mark.csv"));
        QVERIFY(writeCsv(file, two, Rows::of(rows)).ok);
        const ReadResult read = readCsv(file, two);
        QCOMPARE(read.code, 2);
        QCOMPARE(read.rows.toList(), rows);
    }

    void cancelledWriteKeepsOldFile() {
        const QString file = path(QStringLiteral("old.csv"));
        QVERIFY(formatstest::writeAll(file, "old"));
        const QList<Record> rows = fixture();
        // The callback refuses at its first call. The old content has to survive, so the writer
        // may not touch the target before it is sure to finish.
        const WriteResult r =
            writeCsv(file, columns(), Rows::of(rows), [](qint64, qint64) { return false; });
        QVERIFY(!r.ok);
        QCOMPARE(formatstest::readAll(file), QByteArray("old"));
    }

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // Lives as long as the test object and is removed with its files when that is destroyed. Data
    // rows of one test overwrite the same file in turn.
    QTemporaryDir m_dir;
};

// Runs the tests without a GUI application. The moc include after it is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestCsv)
#include "tst_csv.moc"
