/*
 * Checks writeText, readText and streamText, which keep records as tab-separated lines, written in
 * GBK and read as GBK or as UTF-8 with a byte-order mark. Written files are compared byte by byte
 * and through Python's csv module. Reading runs over tables that pair a file's bytes with the
 * expected code and with either the rendered rows or the error detail; a positive code is the
 * number of rows. Further tests cover the row limit, records cut by the end of a read, cancelling
 * and targets that cannot be opened. All tests share the temporary folder m_dir.
 */
#include "FormatsTestSupport.h"
#include "engine/formats/Formats.h"
#include "platform/gbk.h"

#include <QDir>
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

// The text format writes null and the empty string alike, and the reader returns null for both, so
// a round trip can only equal its input after this change. The list is taken by value, which
// leaves the caller's rows as they were.
QList<Record> emptyAsNull(QList<Record> rows) {
    for (Record& row : rows) {
        for (Cell& cell : row) {
            if (cell && cell->isEmpty())
                cell.reset();
        }
    }
    return rows;
}

// The numbers are widths in bytes, not characters: column a takes two hanzi of GBK and column b
// three. Many rows of the tables below sit exactly on these limits or one value past them.
const QList<engine::ColumnSpec> kSmall = {{QStringLiteral("a"), 4, QStringLiteral("甲")},
                                          {QStringLiteral("b"), 6, QStringLiteral("乙")}};

} // namespace

class TestText : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test function and each table row, so a folder that could not be made is
    // reported here and not as a puzzling read or write error.
    void init() { QVERIFY(m_dir.isValid()); }

    void writtenBytes();
    void writtenTextReadsInPythonCsv();
    void roundTrip();
    void read_data();
    void read();
    void recordAfterRecord_data();
    void recordAfterRecord();
    void tooManyRows();
    void valuesSplitAcrossReads();
    void cancelledWriteKeepsOldFile();
    void cancelledReadReturnsNothing();
    void unwritableTargetFails();

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

void TestText::writtenBytes() {
    // The second title holds a quote to show that the heading is quoted by the same rule as the
    // values: 说\"明 is written as \"说\"\"明\".
    const QList<engine::ColumnSpec> cols = {{QStringLiteral("a"), 10, QStringLiteral("编号")},
                                            {QStringLiteral("b"), 20, QStringLiteral("说\"明")},
                                            {QStringLiteral("c"), 10, QStringLiteral("备注")}};
    const QList<Record> rows = {
        {QStringLiteral("名片"), QStringLiteral("a\tb \"c\""), Cell()},
        {QString(), QStringLiteral("两行\r\n第二"), QStringLiteral("  有空格 ")},
        {QStringLiteral("短")}, // a short record: the rest is null
    };
    const QString file = path(QStringLiteral("bytes.txt"));
    const WriteResult written = writeText(file, cols, Rows::of(rows));
    QVERIFY2(written.ok, qPrintable(written.error));
    // A tab, a quote or a line break puts a value in quotes, while blanks at its ends do not. Null
    // and empty cells leave nothing between the tabs, and the short record still gets both its
    // tabs, so each line has three values.
    const QByteArray expected = gbk::encode(u"编号\t\"说\"\"明\"\t备注\r\n"
                                            u"名片\t\"a\tb \"\"c\"\"\"\t\r\n"
                                            u"\t\"两行\r\n第二\"\t  有空格 \r\n"
                                            u"短\t\t\r\n");
    QCOMPARE(formatstest::readAll(file), expected);
}

void TestText::writtenTextReadsInPythonCsv() {
    FORMATS_REQUIRE_PYTHON(python, "csv");
    const QString file = path(QStringLiteral("cards.txt"));
    const QList<Record> rows = fixture();
    QVERIFY(writeText(file, columns(), Rows::of(rows)).ok);
    // The empty newline argument stops Python from changing the CR LF inside quoted values, and
    // strict errors turn a byte that is not GBK into a failure instead of a replacement character.
    const QString script =
        QStringLiteral("import sys, json, csv\n"
                       "with open(sys.argv[1], encoding='gbk', errors='strict', newline='') as f:\n"
                       "    print(json.dumps(list(csv.reader(f, delimiter='\\t'))))\n");
    QString errors;
    const QJsonDocument doc = formatstest::runPython(python, script, {file}, &errors);
    QVERIFY2(doc.isArray(), qPrintable(errors));
    const QJsonArray lines = doc.array();
    QCOMPARE(lines.size(), rows.size() + 1);
    for (qsizetype c = 0; c < columns().size(); ++c)
        QCOMPARE(lines[0].toArray()[c].toString(), columns()[c].title);
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const QJsonArray values = lines[r + 1].toArray();
        QCOMPARE(values.size(), columns().size());
        for (qsizetype c = 0; c < columns().size(); ++c)
            QCOMPARE(values[c].toString(), rows[r][c].value_or(QString()));
    }
}

void TestText::roundTrip() {
    const QString file = path(QStringLiteral("round.txt"));
    const QList<Record> rows = fixture();
    QVERIFY(writeText(file, columns(), Rows::of(rows)).ok);
    const ReadResult read = readText(file, columns());
    QCOMPARE(read.code, int(rows.size()));
    QCOMPARE(read.rows, emptyAsNull(rows));
}

void TestText::read_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("expected"); // rendered rows, or the error detail
    auto g = [](QStringView text) { return gbk::encode(text); };
    const QByteArray bom("\xEF\xBB\xBF");
    const int invalid = kInvalidInput;

    QTest::newRow("titles heading") << g(u"甲\t乙\r\n1\t2\r\n") << 1 << QStringLiteral("1,2");
    QTest::newRow("names heading") << g(u"a\tb\r\nx\ty\r\n") << 1 << QStringLiteral("x,y");
    QTest::newRow("names heading in capitals")
        << g(u"A\tB\r\nx\ty\r\n") << 1 << QStringLiteral("x,y");
    // Just the first line can be a heading. The second one has the same words and must come back
    // as data.
    QTest::newRow("heading only once")
        << g(u"甲\t乙\r\n甲\t乙\r\n") << 1 << QStringLiteral("甲,乙");
    QTest::newRow("no heading, no last line end")
        << g(u"1\t2\r\n3\t4") << 2 << QStringLiteral("1,2|3,4");
    QTest::newRow("LF line ends") << g(u"1\t2\n3\t4\n") << 2 << QStringLiteral("1,2|3,4");
    // In the rendered rows ∅ stands for a null cell. The next row shows the contrast: a value of
    // blanks is not empty and keeps each blank.
    QTest::newRow("empty values are null")
        << g(u"\t2\r\n1\t\r\n") << 2 << QStringLiteral("∅,2|1,∅");
    QTest::newRow("blanks kept") << g(u" 1 \t  \r\n") << 1 << QStringLiteral(" 1 ,  ");
    QTest::newRow("quoted tab and quotes")
        << g(u"\"a\tb\"\t\"x\"\"y\"\r\n") << 1 << QStringLiteral("a\tb,x\"y");
    // Without its quotes the value is 1, CR, LF and 2: four bytes, exactly the width of column a,
    // so the enclosing quotes do not count towards the limit.
    QTest::newRow("quoted line break")
        << g(u"\"1\r\n2\"\tz\r\n") << 1 << QStringLiteral("1\r\n2,z");
    QTest::newRow("quoted empty is null") << g(u"\"\"\tb\r\n") << 1 << QStringLiteral("∅,b");
    QTest::newRow("quote inside a plain value")
        << g(u"a\"b\tc\r\n") << 1 << QStringLiteral("a\"b,c");
    // A quote only encloses when its partner ends the value. Here none does, so the quotes stay in
    // the text and the tabs still separate: the first line gives \"a and \"蓝\"牌, the latter six
    // bytes and just fitting column b.
    QTest::newRow("quotes that open but do not enclose")
        << g(u"\"a\t\"蓝\"牌\r\n\"\t\"\"x\r\n") << 2 << QStringLiteral("\"a,\"蓝\"牌|\",\"\"x");
    // Blank lines are dropped at the end of the file only. Between rows, as in a case further
    // down, one counts as a line with a single value and is refused.
    QTest::newRow("trailing blank lines") << g(u"1\t2\r\n\r\n\r\n") << 1 << QStringLiteral("1,2");
    // The mark selects UTF-8 and must be taken off before the heading is compared, or 甲 would not
    // match and the heading would become a row.
    QTest::newRow("UTF-8 mark") << bom + QStringLiteral("甲\t乙\r\n名片\t二\r\n").toUtf8() << 1
                                << QStringLiteral("名片,二");

    // A file with no bytes besides the mark is empty; one that has a line but no record, be it a
    // heading or a bare line end, has no rows. The detail is left empty here, which makes read()
    // skip comparing it.
    QTest::newRow("empty file") << QByteArray() << int(kEmptyFile) << QString();
    QTest::newRow("only a UTF-8 mark") << bom << int(kEmptyFile) << QString();
    QTest::newRow("heading only") << g(u"甲\t乙\r\n") << int(kNoRows) << QString();
    QTest::newRow("only a line end") << g(u"\r\n") << int(kNoRows) << QString();

    QTest::newRow("too few values")
        << g(u"1\t2\r\n3\r\n") << invalid << QStringLiteral("第 2 行：1 个值，应为 2 个");
    QTest::newRow("too many values")
        << g(u"1\t2\t3\r\n") << invalid << QStringLiteral("第 1 行：3 个值，应为 2 个");
    QTest::newRow("blank line between rows")
        << g(u"1\t2\r\n\r\n3\t4\r\n") << invalid << QStringLiteral("第 2 行：1 个值，应为 2 个");
    QTest::newRow("line count goes on through quoted breaks")
        << g(u"甲\t乙\r\n\"1\r\n2\"\tz\r\n3\r\n") << invalid
        << QStringLiteral("第 4 行：1 个值，应为 2 个");
    QTest::newRow("value too long") << g(u"1\t1234567\r\n") << invalid
                                    << QStringLiteral("第 1 行第 2 列（b）：7 字节，最多 6 字节");
    QTest::newRow("hanzi too long") << g(u"甲\t乙\r\n一二三\t\r\n") << invalid
                                    << QStringLiteral("第 2 行第 1 列（a）：6 字节，最多 4 字节");
    // Widths are measured in GBK whatever the file's encoding: 一二三 takes nine bytes in UTF-8 but
    // six in GBK, so it fits column b.
    QTest::newRow("UTF-8 measured in GBK bytes")
        << bom + QStringLiteral("一二\t一二三\r\n").toUtf8() << 1 << QStringLiteral("一二,一二三");
    // The length is passed because the constructor would otherwise stop at the NUL: five bytes in
    // the first line and seven in the second.
    QTest::newRow("NUL in a value") << QByteArray("1\t2\r\n3\t4\0x\r\n", 12) << invalid
                                    << QStringLiteral("第 2 行第 2 列（b）：含有 NUL 字节（0x00）");
    QTest::newRow("NUL in UTF-8") << bom + QByteArray("\0\t2\r\n", 5) << invalid
                                  << QStringLiteral("第 1 行第 1 列（a）：含有 NUL 字节（0x00）");
    QTest::newRow("private-use character in UTF-8")
        << bom + QStringLiteral("1\t名\uF43F片\r\n").toUtf8() << invalid
        << QStringLiteral("第 1 行第 2 列（b）：私用区字符 U+F43F");
    QTest::newRow("invalid GBK") << QByteArray("1\t2\r\n\xFF\xFE\t2\r\n") << invalid
                                 << QStringLiteral("第 2 行：不是有效的 GBK 文本");
    QTest::newRow("GBK user-defined code") << QByteArray("1\t2\r\n\xAA\xA1\t2\r\n") << invalid
                                           << QStringLiteral("第 2 行：不是有效的 GBK 文本");
    // 二 is E4 BA 8C in UTF-8. Read as GBK, E4 BA makes a character, but 8C then needs a second
    // byte and the tab cannot be one.
    QTest::newRow("UTF-8 without a mark is not GBK")
        << QByteArray("1\t2\r\n") + QStringLiteral("二\t1\r\n").toUtf8() << invalid
        << QStringLiteral("第 2 行：不是有效的 GBK 文本");
    QTest::newRow("invalid UTF-8 after the mark")
        << bom + QByteArray("\xC3\x28\t1\r\n") << invalid
        << QStringLiteral("第 1 行：不是有效的 UTF-8 文本");
    QTest::newRow("unmatched quote is no error, and the line count holds")
        << g(u"1\t2\r\n\"a\t1\r\nx\r\n") << invalid << QStringLiteral("第 3 行：1 个值，应为 2 个");
    // Three megabytes with no line end must be refused as a line that is too long, not gathered
    // into one value.
    QTest::newRow("no line ends at all")
        << QByteArray(3 << 20, 'x') << invalid << QStringLiteral("第 1 行：太长");
}

void TestText::read() {
    QFETCH(QByteArray, content);
    QFETCH(int, code);
    QFETCH(QString, expected);
    const QString file = path(QStringLiteral("in.txt"));
    QVERIFY(formatstest::writeAll(file, content));
    const ReadResult result = readText(file, kSmall);
    QCOMPARE(result.code, code);
    if (code > 0) {
        QCOMPARE(render(result.rows), expected);
    } else {
        QVERIFY(result.rows.isEmpty());
        if (!expected.isEmpty())
            QCOMPARE(result.detail, expected);
    }
}

void TestText::recordAfterRecord_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("expected"); // rendered rows, or the error detail
    auto g = [](QStringView text) { return gbk::encode(text); };
    const int invalid = kInvalidInput;

    // Each record is shorter than the one before, down to null cells, so bytes left over in a
    // reused buffer would show up behind the new value.
    QTest::newRow("values shrinking from record to record")
        << g(u"一二\t123456\r\n一\t12\r\n\t1\r\n1\t\r\n") << 4
        << QStringLiteral("一二,123456|一,12|∅,1|1,∅");
    QTest::newRow("quoted values after longer plain ones")
        << g(u"一二\t123456\r\n\"a\"\"\"\t\"\"\r\n\"\t\"\tb\r\n") << 3
        << QStringLiteral("一二,123456|a\",∅|\t,b");
    // The literals are split after \\x1F because the b that follows is a hex digit and would be
    // read as part of the escape.
    QTest::newRow("a value holding the byte that joins values")
        << QByteArray("a\x1F"
                      "b\t1\r\nc\td\x1F\r\n")
        << 2
        << QStringLiteral("a\x1F"
                          "b,1|c,d\x1F");
    // À and 𠀀 have no two-byte code and take four bytes each in GB18030. 𠀀一 is therefore 4 + 2 = 6
    // bytes and fits column b, while ÀÀ in the next case is 8 and does not.
    QTest::newRow("four-byte GB18030 characters take four bytes")
        << g(u"À\t𠀀一\r\n1\t2\r\n") << 2 << QStringLiteral("À,𠀀一|1,2");
    QTest::newRow("four-byte GB18030 characters too wide")
        << g(u"1\t2\r\nÀ\tÀÀ\r\n") << invalid
        << QStringLiteral("第 2 行第 2 列（b）：8 字节，最多 6 字节");
}

// Reads the same file through readText and streamText and expects the same code and the same rows
// or detail from both.
void TestText::recordAfterRecord() {
    QFETCH(QByteArray, content);
    QFETCH(int, code);
    QFETCH(QString, expected);
    const QString file = path(QStringLiteral("records.txt"));
    QVERIFY(formatstest::writeAll(file, content));
    const ReadResult read = readText(file, kSmall);
    QCOMPARE(read.code, code);
    QCOMPARE(code > 0 ? render(read.rows) : read.detail, expected);
    // The streaming reader hands each record over in buffers it reuses: what a sink sees at
    // once and what it keeps must both be that record's own values.
    QStringList seen;
    QList<Record> kept;
    const ReadResult streamed = streamText(file, kSmall, [&](const Record& record) {
        seen << render({record});
        kept << record;
        return true;
    });
    QCOMPARE(streamed.code, code);
    if (code > 0) {
        QCOMPARE(seen.join(u'|'), expected);
        QCOMPARE(render(kept), expected);
    } else {
        QCOMPARE(streamed.detail, expected);
    }
}

void TestText::tooManyRows() {
    const QList<engine::ColumnSpec> one = {{QStringLiteral("a"), 1, QStringLiteral("甲")}};
    const QString file = path(QStringLiteral("many.txt"));
    QByteArray content;
    content.reserve(2 * (kMaxImportRows + 1));
    for (int i = 0; i < kMaxImportRows; ++i)
        content.append("1\n");
    QVERIFY(formatstest::writeAll(file, content));
    QCOMPARE(readText(file, one).code, kMaxImportRows);
    // The file just read held exactly the limit and was accepted. This one line more must fail as
    // a whole, with no rows returned instead of the first part.
    content.append("1\n");
    QVERIFY(formatstest::writeAll(file, content));
    const ReadResult result = readText(file, one);
    QCOMPARE(result.code, int(kTooManyRows));
    QVERIFY(result.rows.isEmpty());
}

void TestText::valuesSplitAcrossReads() {
    // The file is read a megabyte at a time. A record with a quoted value holding a doubled
    // quote, a tab and a line break, GBK pairs and a lone CR is placed so that each of its
    // bytes in turn is the last of a read.
    const QByteArray special = gbk::encode(u"\"甲\"\"\t\r\n乙\"\t丙\r丁\r\n");
    const QString expected = QStringLiteral("甲\"\t\r\n乙,丙\r丁");
    // The widths of kSmall will not do here: the quoted value alone is eight bytes.
    const QList<engine::ColumnSpec> wide = {{QStringLiteral("a"), 20, QStringLiteral("甲")},
                                            {QStringLiteral("b"), 20, QStringLiteral("乙")}};
    const qsizetype read = 1 << 20;
    const QString file = path(QStringLiteral("split.txt"));
    // The record is 19 bytes long, so cut runs from 1, where just its opening quote is in the
    // first read, to 19, where its final LF is the last byte of that read.
    for (qsizetype cut = 1; cut <= special.size(); ++cut) {
        // Filler lines of four bytes, the last of four to seven, so that the record starts cut
        // bytes before the end of the first read.
        const qsizetype before = read - cut;
        QByteArray content;
        content.reserve(read + special.size());
        // Stops with four to seven bytes still to fill, which the next line closes with one to
        // four letters, a tab, b and LF. With cut at 1 the loop ends at 1048568 bytes and the last
        // filler line is seven bytes long.
        while (content.size() + 8 <= before)
            content.append("a\tb\n");
        content.append(QByteArray(before - content.size() - 3, 'a') + "\tb\n");
        QCOMPARE(content.size(), before);
        content.append(special);
        QVERIFY(formatstest::writeAll(file, content));
        const ReadResult result = readText(file, wide);
        QVERIFY2(result.code > 0, qPrintable(result.detail));
        // The lone CR between 丙 and 丁 must stay in the value, since only LF or CR LF ends a line.
        QCOMPARE(render({result.rows.last()}), expected);
    }
}

void TestText::cancelledWriteKeepsOldFile() {
    const QString file = path(QStringLiteral("cancel.txt"));
    QVERIFY(formatstest::writeAll(file, "old"));
    QList<Record> rows(3000, fixture().first());
    // The progress callback stops the writing by returning false, here once 2000 of the 3000 rows
    // are reported done, when part of the output already exists.
    const WriteResult written =
        writeText(file, columns(), Rows::of(rows), [](qint64 done, qint64) { return done < 2000; });
    QVERIFY(!written.ok);
    QCOMPARE(written.error, QStringLiteral("用户取消"));
    QCOMPARE(formatstest::readAll(file), QByteArray("old"));
    // The pattern would also match a temporary file named after the target, so this shows that the
    // cancelled write cleaned up after itself.
    QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("cancel*")}, QDir::Files),
             QStringList{QStringLiteral("cancel.txt")});
}

void TestText::cancelledReadReturnsNothing() {
    const QString file = path(QStringLiteral("read-cancel.txt"));
    QList<Record> rows(5000, fixture().first());
    QVERIFY(writeText(file, columns(), Rows::of(rows)).ok);
    qint64 calls = 0;
    const ReadResult read = readText(file, columns(), [&](qint64 done, qint64 total) {
        ++calls;
        return done < total / 2;
    });
    QCOMPARE(read.code, int(kCancelled));
    QVERIFY(read.rows.isEmpty());
    // More than one call means the reader went on after its first report and was stopped on the
    // way, not before it began.
    QVERIFY(calls > 1);
}

void TestText::unwritableTargetFails() {
    const QList<Record> rows = fixture();
    // Why, in the program's words rather than the system's English.
    const WriteResult written =
        writeText(path(QStringLiteral("no/such/folder/x.txt")), columns(), Rows::of(rows));
    QVERIFY(!written.ok);
    QVERIFY2(written.error.contains(
                 QStringLiteral("文件夹 %1 不存在").arg(path(QStringLiteral("no/such/folder")))),
             qPrintable(written.error));
    // A folder takes the name of the target, so its parent exists and the write has to fail for a
    // different reason than the one above.
    QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("taken.txt")));
    const WriteResult onAFolder =
        writeText(path(QStringLiteral("taken.txt")), columns(), Rows::of(rows));
    QVERIFY(!onAFolder.ok);
    QVERIFY2(onAFolder.error.contains(QStringLiteral("那里是一个文件夹")),
             qPrintable(onAFolder.error));
    QCOMPARE(readText(path(QStringLiteral("missing.txt")), columns()).code, int(kCannotOpen));
}

QTEST_GUILESS_MAIN(TestText)
#include "tst_text.moc"
