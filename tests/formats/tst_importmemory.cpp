#include "engine/formats/Formats.h"
#include "engine/formats/Vcard.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

using namespace engine::formats;
using namespace Qt::StringLiterals;

namespace {

// The most memory this process has held so far, in bytes.
qint64 peakMemory() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_maxrss) * 1024;
}

constexpr qint64 kMiB = 1024 * 1024;

// Writes a file piece by piece, so that making it does not itself raise the peak.
bool writeRepeated(const QString& path, const QByteArray& head, const QByteArray& piece,
                   qint64 times) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(head) != head.size())
        return false;
    const qint64 perChunk = std::max<qint64>(1, 65536 / piece.size());
    QByteArray chunk;
    for (qint64 i = 0; i < perChunk; ++i)
        chunk += piece;
    for (qint64 done = 0; done < times; done += perChunk) {
        const qint64 n = std::min<qint64>(perChunk, times - done);
        if (file.write(chunk.constData(), n * piece.size()) != n * piece.size())
            return false;
    }
    return true;
}

} // namespace

// Memory of an import follows what it keeps: the values at their size, never the padding or
// the blank lines of the file, nor what a header claims.
class TestImportMemory : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    // The peak only grows: the smaller case goes first, so the larger cannot hide it.
    // CSV and vCard files are read a piece at a time, however large: what a reader holds is
    // the record it is on.
    void cardFilesAreNotHeldWhole_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("record");
        QTest::newRow("CSV") << u"big.csv"_s << QByteArray("姓名,单位,手机,地址\r\n")
                             << QByteArray("张三,\"丰禾, 科技\",13900000000,"
                                           "长沙市岳麓区麓谷大道 668 号丰禾大厦\r\n");
        QTest::newRow("vCard") << u"big.vcf"_s << QByteArray()
                               << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:张三\r\n"
                                             "ORG:丰禾科技\r\nTEL;TYPE=CELL:13900000000\r\n"
                                             "END:VCARD\r\n");
    }
    void cardFilesAreNotHeldWhole() {
        QFETCH(QString, name);
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, record);
        const qint64 records = 64 * kMiB / record.size();
        const QString file = m_dir.filePath(name);
        QVERIFY(writeRepeated(file, head, record, records));
        const qint64 before = peakMemory();
        qint64 taken = 0;
        int code = 0;
        if (name.endsWith(u".csv")) {
            code = readCsvRecords(file, [&](QStringList&, qint64) {
                       ++taken;
                       return true;
                   }).code;
            --taken; // the heading
        } else {
            code = readVcards(file, [&](Vcard&&) { ++taken; }).code;
        }
        const qint64 grown = peakMemory() - before;
        QVERIFY2(code > 0, qPrintable(QString::number(code)));
        QCOMPARE(taken, records);
        QVERIFY2(grown < 16 * kMiB, qPrintable(QStringLiteral("%1 MiB").arg(grown / kMiB)));
        QFile::remove(file);
    }

    // A file of nothing but bad cards is told by the first of them and a count: what is kept
    // does not grow with the file.
    void badCardsAreCountedNotAllKept() {
        const QByteArray bad = "BEGIN:VCARD\r\nVERSION:2.1\r\nFN;ENCODING=QUOTED-PRINTABLE:=ZZ\r\n"
                               "END:VCARD\r\n";
        const qint64 cards = 600000;
        const QString file = m_dir.filePath(u"bad.vcf"_s);
        QVERIFY(writeRepeated(file, {}, bad, cards));
        const qint64 before = peakMemory();
        const VcardReadResult read = readVcards(file, [](Vcard&&) {});
        const qint64 grown = peakMemory() - before;
        QCOMPARE(read.code, int(kInvalidInput));
        QCOMPARE(read.badCount, cards);
        QCOMPARE(read.badCards.size(), kMaxNamedBadCards);
        QVERIFY2(read.detail.endsWith(u"……共 600000 处"_s), qPrintable(read.detail.right(40)));
        QVERIFY2(grown < 16 * kMiB, qPrintable(QStringLiteral("%1 MiB").arg(grown / kMiB)));
        QFile::remove(file);
    }

    void paddingCostsNothing() {
        // 24 fields of 255 bytes, each holding one character: what the file pads is not kept.
        constexpr int kFields = 24;
        constexpr int kRecords = 20000;
        QList<engine::ColumnSpec> columns;
        QByteArray header(32, '\0');
        header[0] = 0x03;
        const qint32 count = kRecords;
        memcpy(header.data() + 4, &count, 4);
        const quint16 headerLength = 32 + 32 * kFields + 1;
        const quint16 recordLength = 1 + kFields * 255;
        memcpy(header.data() + 8, &headerLength, 2);
        memcpy(header.data() + 10, &recordLength, 2);
        for (int f = 0; f < kFields; ++f) {
            columns.append({QStringLiteral("f%1").arg(f), 255, {}});
            QByteArray d(32, '\0');
            d.replace(0, 2, QByteArray("F" + QByteArray::number(f % 10)));
            d[11] = 'C';
            d[16] = char(255);
            header.append(d);
        }
        header.append('\x0D');
        QByteArray record(1, ' ');
        for (int f = 0; f < kFields; ++f)
            record += "x" + QByteArray(254, ' ');
        const QString file = m_dir.filePath(QStringLiteral("padded.dbf"));
        QVERIFY(writeRepeated(file, header, record, kRecords));

        const qint64 before = peakMemory();
        const ReadResult read = readDbase(file, columns);
        const qint64 grown = peakMemory() - before;
        QCOMPARE(read.code, kRecords);
        QCOMPARE(read.rows[kRecords - 1][kFields - 1], engine::Cell(QStringLiteral("x")));
        // Packed as the store packs them: offsets, values and row, under 200 bytes a card here.
        QVERIFY2(grown < 16 * kMiB, qPrintable(QStringLiteral("%1 MiB").arg(grown / kMiB)));
        QFile::remove(file);
    }

    void blankLinesCostNothing() {
        const QList<engine::ColumnSpec> columns = {{QStringLiteral("a"), 8, {}},
                                                   {QStringLiteral("b"), 8, {}}};
        const QString file = m_dir.filePath(QStringLiteral("blank.txt"));
        // One card, then 64 million empty lines.
        QVERIFY(writeRepeated(file, "1\t2\n", "\n", 64 * kMiB));
        const qint64 before = peakMemory();
        const ReadResult read = readText(file, columns);
        const qint64 grown = peakMemory() - before;
        QCOMPARE(read.code, 1);
        QVERIFY2(grown < 32 * kMiB, qPrintable(QStringLiteral("%1 MiB").arg(grown / kMiB)));
        QFile::remove(file);
    }
};

QTEST_GUILESS_MAIN(TestImportMemory)
#include "tst_importmemory.moc"
