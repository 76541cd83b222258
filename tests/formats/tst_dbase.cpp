/*
 * Tests the dBase writer and reader with GBK text. Written tables are checked byte by byte,
 * through Python's dbfread and by reading them back; the reader is also fed damaged copies, tables
 * put together by hand in table() and one exported by LibreOffice. Hand-made tables keep a mistake
 * shared by writer and reader from going unnoticed. Read codes are a row count when positive and
 * an error otherwise, and an error comes with no rows.
 */
#include "FormatsTestSupport.h"
#include "engine/formats/Formats.h"
#include "platform/gbk.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace engine::formats;
using namespace Qt::StringLiterals;
using engine::Cell;
using engine::Record;
using formatstest::columns;
using formatstest::fixture;

namespace {

// The fixture as a dBase table gives it back: blanks on the right dropped, empty as null.
QList<Record> fixtureAsStored() {
    QList<Record> rows = fixture();
    for (Record& row : rows) {
        for (Cell& cell : row) {
            if (!cell)
                continue;
            QString text = *cell;
            // Fields are padded with blanks on the right, so a value's own trailing blanks cannot
            // be told from padding and are lost. Blanks on the left survive, and a value of blanks
            // alone ends up null.
            while (text.endsWith(u' '))
                text.chop(1);
            cell = text.isEmpty() ? Cell() : Cell(text);
        }
    }
    return rows;
}

// One field descriptor for table(). A name of at most 10 bytes leaves room for the NUL that ends
// it, and the length has to fit in one byte.
struct Field {
    QByteArray name;
    char type;
    int length;
};

// A dBase table assembled byte by byte, independent of the writer under test.
QByteArray table(char version, const QList<Field>& fields, const QList<QByteArray>& records) {
    // Starts at 1 for the deletion flag, a blank or an asterisk, that stands before the fields of
    // each record.
    int recordLength = 1;
    for (const Field& f : fields)
        recordLength += f.length;
    // A 32-byte file header, 32 bytes for each field and the 0x0D that ends the field list. Five
    // fields give 32 + 160 + 1 = 193.
    const int headerLength = 32 + 32 * int(fields.size()) + 1;
    QByteArray out(32, '\0');
    out[0] = version;
    out[1] = char(124);
    out[2] = 5;
    out[3] = 17;
    // Only the low byte of the record count is filled in, so a test table can have at most 255
    // records.
    out[4] = char(records.size());
    // Header length and record length are stored low byte first, in two bytes each.
    out[8] = char(headerLength & 0xFF);
    out[9] = char(headerLength >> 8);
    out[10] = char(recordLength & 0xFF);
    out[11] = char(recordLength >> 8);
    out[29] = char(0x7A);
    for (const Field& f : fields) {
        QByteArray d(32, '\0');
        // Replaces as many bytes as the name has, so the descriptor stays 32 bytes long and the
        // rest of the name's space stays NUL.
        d.replace(0, f.name.size(), f.name);
        d[11] = f.type;
        d[16] = char(f.length);
        out.append(d);
    }
    out.append('\x0D');
    for (const QByteArray& r : records) {
        // Callers pass each record with its deletion flag. One of the wrong length would shift all
        // the records after it and make the reader look at fault, so the test program stops here
        // instead.
        if (r.size() != recordLength)
            qFatal("test table: record of %d bytes, not %d", int(r.size()), recordLength);
        out.append(r);
    }
    out.append('\x1A');
    return out;
}

} // namespace

class TestDbase : public QObject {
    Q_OBJECT
private slots:
    void init() { QVERIFY(m_dir.isValid()); }

    void writtenTableReadsInDbfread();
    void writtenBytesAreStandard();
    void roundTrip();
    void longValueCutAtCharacterBoundary();
    void damagedHeader_data();
    void damagedHeader();
    void readsOtherFieldTypesAndMemoVersion();
    void fieldsAndColumnsOfDifferentCounts();
    void valuesWiderThanTheirColumns_data();
    void valuesWiderThanTheirColumns();
    void badValuesAreInvalidInput_data();
    void badValuesAreInvalidInput();
    void onlyDeletedRecordsIsNoRows();
    void cancelledWriteKeepsOldFile();
    void cancelledReadReturnsNothing();
    void unwritableTargetFails();
    void readsTableWrittenByLibreOffice();

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // Shared by all tests in the class, so each test picks its own file name.
    // cancelledWriteKeepsOldFile also lists the directory by the prefix "cancel", which other
    // tests should keep clear of.
    QTemporaryDir m_dir;
};

void TestDbase::writtenTableReadsInDbfread() {
    FORMATS_REQUIRE_PYTHON(python, "dbfread");
    const QString file = path(QStringLiteral("cards.dbf"));
    const QList<Record> rows = fixture();
    const WriteResult written = writeDbase(file, columns(), Rows::of(rows));
    QVERIFY2(written.ok, qPrintable(written.error));

    // Strict decoding makes Python fail on a byte sequence that is not GBK instead of putting in a
    // substitute, so a character cut in half would show up as an error. The values are listed in
    // field order.
    const QString script =
        QStringLiteral("import sys, json, dbfread\n"
                       "t = dbfread.DBF(sys.argv[1], encoding='gbk', char_decode_errors='strict')\n"
                       "print(json.dumps({'version': t.header.dbversion,\n"
                       "  'language': t.header.language_driver,\n"
                       "  'date': str(t.date),\n"
                       "  'fields': [[f.name, f.type, f.length] for f in t.fields],\n"
                       "  'records': [list(r.values()) for r in t]}))\n");
    QString errors;
    const QJsonDocument doc = formatstest::runPython(python, script, {file}, &errors);
    QVERIFY2(doc.isObject(), qPrintable(errors));
    const QJsonObject o = doc.object();
    QCOMPARE(o[u"version"].toInt(), 3);
    QCOMPARE(o[u"language"].toInt(), 0x7A);
    QCOMPARE(o[u"date"].toString(), QDate::currentDate().toString(Qt::ISODate));

    const QJsonArray fields = o[u"fields"].toArray();
    QCOMPARE(fields.size(), columns().size());
    for (qsizetype i = 0; i < columns().size(); ++i) {
        const QJsonArray f = fields[i].toArray();
        // Names are stored in upper case and cut at 10 bytes, so this comparison holds as long as
        // the names in columns() are no longer than that.
        QCOMPARE(f[0].toString(), columns()[i].name.toUpper());
        QCOMPARE(f[1].toString(), QStringLiteral("C"));
        QCOMPARE(f[2].toInt(), columns()[i].width);
    }

    const QList<Record> expected = fixtureAsStored();
    const QJsonArray records = o[u"records"].toArray();
    QCOMPARE(records.size(), expected.size());
    for (qsizetype r = 0; r < expected.size(); ++r) {
        const QJsonArray values = records[r].toArray();
        QCOMPARE(values.size(), expected[r].size());
        // A null cell is compared as an empty string, because toString() gives an empty string for
        // a JSON null as well.
        for (qsizetype c = 0; c < expected[r].size(); ++c)
            QCOMPARE(values[c].toString(), expected[r][c].value_or(QString()));
    }
}

void TestDbase::writtenBytesAreStandard() {
    const QString file = path(QStringLiteral("bytes.dbf"));
    // The second name has 14 letters, to show the cut at 10, and its title is empty, since a dBase
    // table stores names and not titles.
    const QList<engine::ColumnSpec> cols = {{QStringLiteral("code"), 4, QStringLiteral("编号")},
                                            {QStringLiteral("dwmcabcdefghij"), 6, {}}};
    const QList<Record> rows = {{QStringLiteral("ab"), QStringLiteral("单位")},
                                {Cell(), QString()}};
    QVERIFY(writeDbase(file, cols, Rows::of(rows)).ok);
    const QByteArray bytes = formatstest::readAll(file);
    // Each record takes 11 bytes: the flag, 4 for code and 6 for the second field. 单位 is 4 bytes
    // in GBK and gets 2 blanks. In the second record null and empty both become blanks, so nothing
    // but blanks is left.
    const QByteArray expectedRecords =
        QByteArray(" ab  ") + gbk::encode(u"单位") + "  " + QByteArray(" ") + QByteArray(10, ' ');
    // 32 + 64 + 1 for the header, 22 for the records and 1 for the end mark make 120 bytes.
    QCOMPARE(bytes.size(), 32 + 2 * 32 + 1 + expectedRecords.size() + 1);
    QCOMPARE(bytes[0], '\x03');
    QCOMPARE(uchar(bytes[4]), uchar(2));           // records
    QCOMPARE(uchar(bytes[8]), uchar(32 + 64 + 1)); // header length
    QCOMPARE(uchar(bytes[10]), uchar(1 + 4 + 6));  // record length
    QCOMPARE(uchar(bytes[29]), uchar(0x7A));       // GBK
    QCOMPARE(bytes.mid(32, 11), QByteArray("CODE\0\0\0\0\0\0\0", 11));
    // The second descriptor starts at 32 + 32 = 64. The eleventh byte stays NUL, so the name is
    // ended even when it fills all 10 places.
    QCOMPARE(bytes.mid(64, 11), QByteArray("DWMCABCDEF\0", 11)); // names stop at 10
    QCOMPARE(bytes[64 + 11], 'C');
    QCOMPARE(uchar(bytes[64 + 16]), uchar(6));
    QCOMPARE(bytes[96], '\x0D');
    QCOMPARE(bytes.mid(97, expectedRecords.size()), expectedRecords);
    QCOMPARE(bytes.back(), '\x1A');
}

void TestDbase::roundTrip() {
    const QString file = path(QStringLiteral("round.dbf"));
    const QList<Record> rows = fixture();
    QVERIFY(writeDbase(file, columns(), Rows::of(rows)).ok);
    const ReadResult read = readDbase(file, columns());
    QCOMPARE(read.code, int(rows.size()));
    // The stored form is expected and not the fixture itself, because trailing blanks and the
    // difference between null and empty do not survive the format.
    QCOMPARE(read.rows, fixtureAsStored());
}

void TestDbase::longValueCutAtCharacterBoundary() {
    const QString file = path(QStringLiteral("cut.dbf"));
    // The width counts GBK bytes and not characters, so 5 holds two hanzi and one byte more.
    const QList<engine::ColumnSpec> cols = {{QStringLiteral("dwmc"), 5, {}}};
    // Five bytes hold "A一二" of "A一二三"; of "一二三" they would split 三, so "一二" and a blank.
    const QList<Record> rows = {{QStringLiteral("A一二三")}, {QStringLiteral("一二三")}};
    QVERIFY(writeDbase(file, cols, Rows::of(rows)).ok);
    const QByteArray bytes = formatstest::readAll(file);
    // The records start at byte 65, after one field's header, and take 6 bytes each with the flag.
    // Half a hanzi at the end would make the field invalid GBK, so the byte that is left over is a
    // blank.
    QCOMPARE(bytes.mid(32 + 32 + 1, 12), QByteArray(" ") + gbk::encode(u"A一二") + QByteArray(" ") +
                                             gbk::encode(u"一二") + QByteArray(" "));
    const ReadResult read = readDbase(file, cols);
    QCOMPARE(read.code, 2);
    QCOMPARE(read.rows, (QList<Record>{{QStringLiteral("A一二")}, {QStringLiteral("一二")}}));
}

// Each row damages a freshly written fixture in one way: it overwrites bytes at offset, or cuts
// the file to keep bytes. The intact file is included to show that the refusals come from the
// damage.
void TestDbase::damagedHeader_data() {
    QTest::addColumn<int>("offset"); // where to overwrite, or -1
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("keep"); // bytes to keep of the file, or -1 for all
    QTest::addColumn<int>("code");
    const int rows = int(fixture().size());
    // Holds for five columns whose widths add up to 300; with the flag a record is then 301 bytes.
    // The offsets and cuts below depend on it, so a change to columns() needs these numbers
    // changed too.
    const int headerLength = 32 + 5 * 32 + 1;
    const int fileSize = headerLength + rows * 301 + 1;
    const int notDbase = kNotDbase;
    QTest::newRow("intact") << -1 << QByteArray() << -1 << rows;
    // Drops just the end mark. The records are complete without it, so the table still reads in
    // full.
    QTest::newRow("no end mark") << -1 << QByteArray() << fileSize - 1 << rows;
    QTest::newRow("version 4") << 0 << QByteArray("\x04") << -1 << notDbase;
    QTest::newRow("dBase IV memo") << 0 << QByteArray("\x8B") << -1 << notDbase;
    QTest::newRow("Visual FoxPro") << 0 << QByteArray("\x30") << -1 << notDbase;
    QTest::newRow("record count one too many")
        << 4 << QByteArray(1, char(rows + 1)) << -1 << notDbase;
    // Read as unsigned, this count times 301 does not fit in 32 bits; read as signed, it is -1.
    // Either way the reader has to refuse it and not arrive at a size that seems to fit.
    QTest::newRow("huge record count") << 4 << QByteArray("\xFF\xFF\xFF\xFF") << -1 << notDbase;
    QTest::newRow("huge header length") << 8 << QByteArray("\xFF\xFF") << -1 << notDbase;
    // 0x21 is 33, a header with room for no field. The explicit length is needed because the plain
    // constructor would stop at the NUL.
    QTest::newRow("header length too short") << 8 << QByteArray("\x21\x00", 2) << -1 << notDbase;
    // 0x012E is 302, one more than the flag and the field widths add up to.
    QTest::newRow("record length too long") << 10 << QByteArray("\x2E\x01") << -1 << notDbase;
    // Byte 16 of the first descriptor is its field length. Changing it makes the sum of the fields
    // disagree with the record length, provided the first column's width is not 9 to begin with.
    QTest::newRow("field length changed") << 32 + 16 << QByteArray("\x09") << -1 << notDbase;
    QTest::newRow("terminator missing") << headerLength - 1 << QByteArray(" ") << -1 << notDbase;
    // Puts the end of the field list where the first descriptor should start.
    QTest::newRow("no fields") << 32 << QByteArray("\x0D") << -1 << notDbase;
    // Leaves the first record whole and 99 bytes of the second. The table is refused as a whole;
    // the complete record is not returned.
    QTest::newRow("truncated in the records")
        << -1 << QByteArray() << headerLength + 400 << notDbase;
    // 100 bytes hold the file header and two descriptors, and end 4 bytes into the third.
    QTest::newRow("truncated in the header") << -1 << QByteArray() << 100 << notDbase;
    QTest::newRow("31 bytes") << -1 << QByteArray() << 31 << notDbase;
    QTest::newRow("1 byte") << -1 << QByteArray() << 1 << notDbase;
    // An empty file has a code of its own, while a single byte already counts as a file that is
    // not dBase.
    QTest::newRow("empty") << -1 << QByteArray() << 0 << int(kEmptyFile);
}

void TestDbase::damagedHeader() {
    QFETCH(int, offset);
    QFETCH(QByteArray, bytes);
    QFETCH(int, keep);
    QFETCH(int, code);
    const QString file = path(QStringLiteral("damaged.dbf"));
    const QList<Record> rows = fixture();
    // Written anew for each row, so damage from the row before does not carry over.
    QVERIFY(writeDbase(file, columns(), Rows::of(rows)).ok);
    QByteArray content = formatstest::readAll(file);
    // Replaces as many bytes as it puts in, so the file keeps its size and the damage is in the
    // content alone.
    if (offset >= 0)
        content.replace(offset, bytes.size(), bytes);
    if (keep >= 0)
        content.truncate(keep);
    QVERIFY(formatstest::writeAll(file, content));
    const ReadResult read = readDbase(file, columns());
    QCOMPARE(read.code, code);
    if (code <= 0)
        QVERIFY(read.rows.isEmpty());
    else
        QCOMPARE(read.rows, fixtureAsStored());
}

// Values of other types come back as text: the number without its leading blanks, the date as its
// eight digits, the logical as its letter. A memo field reads as null even when it holds a block
// number, as the 1 in the first record shows.
void TestDbase::readsOtherFieldTypesAndMemoVersion() {
    const QList<Field> fields = {
        {"CODE", 'C', 6}, {"AMOUNT", 'N', 8}, {"DAY", 'D', 8}, {"OK", 'L', 1}, {"NOTE", 'M', 10}};
    // Each record is 34 bytes: the flag and 6 + 8 + 8 + 1 + 10. The second is marked deleted by
    // its asterisk. The third has a leading blank that must stay, NULs as padding that must go,
    // and blank number and date fields that become null.
    const QList<QByteArray> records = {
        QByteArray(" ") + gbk::encode(u"名片") + "  " + "   12.50" + "20240517" + "T" +
            "         1",
        QByteArray("*") + "GONE  " + "       1" + "20240101" + "F" + "          ",
        QByteArray(" ") + QByteArray(" a b\0\0", 6) + "        " + "        " + "?" + "          ",
    };
    const QString file = path(QStringLiteral("types.dbf"));
    // Version 0x83 is accepted although its memo texts are not read, unlike 0x8B in the damaged
    // headers.
    QVERIFY(formatstest::writeAll(file, table(char(0x83), fields, records)));
    const QList<engine::ColumnSpec> cols = {{QStringLiteral("code"), 6, {}},
                                            {QStringLiteral("amount"), 8, {}},
                                            {QStringLiteral("day"), 8, {}},
                                            {QStringLiteral("ok"), 1, {}},
                                            {QStringLiteral("note"), 10, {}}};
    const ReadResult read = readDbase(file, cols);
    // Two of the three, as the deleted record is neither returned nor counted.
    QCOMPARE(read.code, 2);
    const QList<Record> expected = {
        {QStringLiteral("名片"), QStringLiteral("12.50"), QStringLiteral("20240517"),
         QStringLiteral("T"), Cell()},
        {QStringLiteral(" a b"), Cell(), Cell(), QStringLiteral("?"), Cell()},
    };
    QCOMPARE(read.rows, expected);
}

void TestDbase::fieldsAndColumnsOfDifferentCounts() {
    const QList<Field> fields = {{"A", 'C', 2}, {"B", 'C', 2}, {"C", 'C', 2}};
    const QString file = path(QStringLiteral("counts.dbf"));
    QVERIFY(formatstest::writeAll(file, table(3, fields, {QByteArray(" a1b1c1")})));

    // Fields go to columns by position and their names are not compared: A and B fill x and y. The
    // third field is left out without an error.
    const QList<engine::ColumnSpec> two = {{QStringLiteral("x"), 2, {}},
                                           {QStringLiteral("y"), 2, {}}};
    ReadResult read = readDbase(file, two);
    QCOMPARE(read.code, 1);
    QCOMPARE(read.rows, (QList<Record>{{QStringLiteral("a1"), QStringLiteral("b1")}}));

    QList<engine::ColumnSpec> four = two;
    // With more columns than fields, the last column has nothing to take and is null, so rows are
    // still as wide as the column list.
    four << engine::ColumnSpec{QStringLiteral("z"), 2, {}}
         << engine::ColumnSpec{QStringLiteral("w"), 2, {}};
    read = readDbase(file, four);
    QCOMPARE(read.code, 1);
    QCOMPARE(read.rows, (QList<Record>{{QStringLiteral("a1"), QStringLiteral("b1"),
                                        QStringLiteral("c1"), Cell()}}));

    // An empty column list is refused even though the file itself is good. A missing file has a
    // different code, so callers can tell the two apart.
    QCOMPARE(readDbase(file, {}).code, int(kBadArgument));
    QCOMPARE(readDbase(path(QStringLiteral("missing.dbf")), two).code, int(kCannotOpen));
}

void TestDbase::badValuesAreInvalidInput_data() {
    QTest::addColumn<QByteArray>("second"); // the second record, deletion flag and CODE
    QTest::addColumn<QString>("reason");    // empty: the table reads
    QTest::newRow("invalid GBK") << QByteArray(" \xFF\xFF  ")
                                 << QStringLiteral("不是有效的 GBK 文本");
    // The b after the NUL is what makes this an error. NULs with nothing behind them are padding,
    // as in the row below. Both need the explicit length, since the plain constructor would end
    // the array at the first NUL.
    QTest::newRow("NUL inside a value")
        << QByteArray(" a\0b ", 5) << QStringLiteral("含有 NUL 字节（0x00）");
    QTest::newRow("NUL padding after a value") << QByteArray(" ab\0\0", 5) << QString();
}

void TestDbase::badValuesAreInvalidInput() {
    QFETCH(QByteArray, second);
    QFETCH(QString, reason);
    const QList<Field> fields = {{"CODE", 'C', 4}};
    const QString file = path(QStringLiteral("bad.dbf"));
    // The first record is good, to show that the message counts records from 1 and that a later
    // failure discards what was already read.
    QVERIFY(formatstest::writeAll(file, table(3, fields, {QByteArray(" good"), second})));
    const ReadResult read = readDbase(file, {{QStringLiteral("code"), 4, {}}});
    if (reason.isEmpty()) {
        QCOMPARE(read.code, 2);
        return;
    }
    QCOMPARE(read.code, int(kInvalidInput));
    QVERIFY(read.rows.isEmpty());
    // The message gives the field's name as the file has it, CODE, and not the column's name code.
    QCOMPARE(read.detail, QStringLiteral("第 2 条记录第 1 个字段（CODE）：") + reason);
}

void TestDbase::valuesWiderThanTheirColumns_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("company");
    QTest::addColumn<QString>("detail"); // empty: read
    // Limits apply to the value without its padding, in GBK bytes. 00000001 is 8 bytes and 甲公司 is
    // 6, each exactly as wide as its column, while the fields are 20 and 10 wide.
    QTest::newRow("within the columns, fields wider") << u"00000001"_s << u"甲公司"_s << QString();
    QTest::newRow("code too long") << u"123456789012"_s << u"甲"_s
                                   << u"第 1 条记录第 1 个字段（code）：12 字节，最多 8 字节"_s;
    QTest::newRow("hanzi too long")
        << u"1"_s << u"甲乙丙丁"_s << u"第 1 条记录第 2 个字段（dwmc）：8 字节，最多 6 字节"_s;
}

void TestDbase::valuesWiderThanTheirColumns() {
    QFETCH(QString, code);
    QFETCH(QString, company);
    QFETCH(QString, detail);
    // Another program's table, its fields wider than the card table's columns.
    const QList<Field> fields = {{"CODE", 'C', 20}, {"DWMC", 'C', 10}};
    // leftJustified pads but does not cut, so a value longer than its field would be caught by the
    // length check in table().
    QByteArray record = " " + code.toLatin1().leftJustified(20, ' ');
    record += gbk::encode(company).leftJustified(10, ' ');
    const QString file = path(QStringLiteral("wide.dbf"));
    QVERIFY(formatstest::writeAll(file, table(3, fields, {record})));
    const ReadResult read =
        readDbase(file, {{QStringLiteral("code"), 8, {}}, {QStringLiteral("dwmc"), 6, {}}});
    if (detail.isEmpty()) {
        QCOMPARE(read.code, 1);
        QCOMPARE(read.rows, (QList<Record>{{code, company}}));
    } else {
        // A value that is too wide stops the read, whereas the writer cuts one to fit. The message
        // gives the size and the limit in bytes and calls the field by the column's name.
        QCOMPARE(read.code, int(kInvalidInput));
        QVERIFY(read.rows.isEmpty());
        QCOMPARE(read.detail, detail);
    }
}

void TestDbase::onlyDeletedRecordsIsNoRows() {
    const QString file = path(QStringLiteral("deleted.dbf"));
    // A table whose records are all deleted gives the same code as one with no records at all.
    QVERIFY(formatstest::writeAll(file, table(3, {{"CODE", 'C', 2}}, {QByteArray("*ab")})));
    QCOMPARE(readDbase(file, {{QStringLiteral("code"), 2, {}}}).code, int(kNoRows));
    QVERIFY(formatstest::writeAll(file, table(3, {{"CODE", 'C', 2}}, {})));
    QCOMPARE(readDbase(file, {{QStringLiteral("code"), 2, {}}}).code, int(kNoRows));
}

void TestDbase::cancelledWriteKeepsOldFile() {
    const QString file = path(QStringLiteral("cancel.dbf"));
    QVERIFY(formatstest::writeAll(file, "old"));
    QList<Record> rows(2000, fixture().first());
    qint64 calls = 0;
    const WriteResult written =
        writeDbase(file, columns(), Rows::of(rows), [&](qint64 done, qint64 total) {
            ++calls;
            // Lets the writer go on until 1000 rows are done. It also refuses when the total is
            // wrong, which would end the write at the first call and fail the check on calls
            // below.
            return total == qint64(rows.size()) && done < 1000;
        });
    QVERIFY(!written.ok);
    QCOMPARE(written.error, QStringLiteral("用户取消"));
    QVERIFY(calls > 1);
    QCOMPARE(formatstest::readAll(file), QByteArray("old"));
    // No temporary file may stay behind beside the target after the write is given up.
    QCOMPARE(QDir(m_dir.path()).entryList({QStringLiteral("cancel*")}, QDir::Files),
             QStringList{QStringLiteral("cancel.dbf")});
}

void TestDbase::cancelledReadReturnsNothing() {
    const QString file = path(QStringLiteral("read-cancel.dbf"));
    QList<Record> rows(5000, fixture().first());
    qint64 last = -1;
    QVERIFY(writeDbase(file, columns(), Rows::of(rows), [&](qint64 done, qint64) {
                last = done;
                return true;
            }).ok);
    // The last report has to give the full count, so that a progress display reaches its end.
    QCOMPARE(last, qint64(rows.size()));
    const ReadResult read =
        readDbase(file, columns(), [](qint64 done, qint64) { return done < 2000; });
    // The read is stopped at the first report of 2000 records or more. The records read up to then
    // are dropped, as with an error, but the code tells the two cases apart.
    QCOMPARE(read.code, int(kCancelled));
    QVERIFY(read.rows.isEmpty());
}

void TestDbase::unwritableTargetFails() {
    const QList<Record> rows = fixture();
    // The writer does not create folders, so this path cannot be opened on any system, whatever
    // rights the user has.
    const WriteResult written =
        writeDbase(path(QStringLiteral("no/such/folder/x.dbf")), columns(), Rows::of(rows));
    QVERIFY(!written.ok);
    QVERIFY(!written.error.isEmpty());
    // A table without columns is refused although the path can be written.
    QVERIFY(!writeDbase(path(QStringLiteral("x.dbf")), {}, Rows::of(rows)).ok);
}

void TestDbase::readsTableWrittenByLibreOffice() {
    // Converted once from libreoffice-cards.csv by LibreOffice Calc's dBase export, GBK.
    const QString file = QStringLiteral(FHL_TEST_DATA_DIR "/formats/libreoffice-cards.dbf");
    // Checked apart from the read, so a wrong data directory is not mistaken for a reader that
    // fails.
    QVERIFY(QFile::exists(file));
    const QList<engine::ColumnSpec> cols = {{QStringLiteral("code"), 8, {}},
                                            {QStringLiteral("dwmc"), 80, {}},
                                            {QStringLiteral("name"), 40, {}}};
    const ReadResult read = readDbase(file, cols);
    QCOMPARE(read.code, 3);
    // Codes keep their leading zeros because they are text, full-width digits and signs come back
    // as they are and not as ASCII, and the blank name of the second record is null.
    const QList<Record> expected = {
        {QStringLiteral("00000001"), QStringLiteral("北京丰禾科技有限公司（总部）"),
         QStringLiteral("张三")},
        {QStringLiteral("00000002"), QStringLiteral("上海＃１２３，％：商行"), Cell()},
        {QStringLiteral("00000003"), QStringLiteral("Shenzhen Ltd."), QStringLiteral("李四")},
    };
    QCOMPARE(read.rows, expected);
}

QTEST_GUILESS_MAIN(TestDbase)
#include "tst_dbase.moc"
