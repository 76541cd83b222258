#include "FormatsTestSupport.h"
#include "SmallFileSystem.h"
#include "engine/formats/Formats.h"

#include <QDir>
#include <QTest>

using namespace engine::formats;
using engine::Record;

// An export onto a full disk: the writers must see every failed write, keep the old file
// and say why in words.
class TestFullDisk : public QObject {
    Q_OBJECT
private slots:
    void exportOntoAFullDiskKeepsTheOldFile_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("rows");
        QTest::addColumn<qint64>("leave"); // bytes left free when the export starts
        for (const char* ext : {"dbf", "txt", "xls"}) {
            const QString name = QStringLiteral("cards.") + QLatin1String(ext);
            // A few cards stay in the buffers until the end: the last flush must be checked.
            QTest::addRow("%s, a few cards, disk full", ext) << name << 6 << qint64(0);
            QTest::addRow("%s, many cards, disk full", ext) << name << 3000 << qint64(0);
            QTest::addRow("%s, disk fills up", ext) << name << 3000 << qint64(40 * 1024);
        }
    }

    void exportOntoAFullDiskKeepsTheOldFile() {
        QFETCH(QString, name);
        QFETCH(int, rows);
        QFETCH(qint64, leave);
        testsupport::SmallFileSystem fs(512 * 1024);
        FHL_REQUIRE_SMALL_FILE_SYSTEM(fs);
        const QString file = fs.filePath(name);
        const QByteArray old(1909, 'o');
        QVERIFY(formatstest::writeAll(file, old));
        QVERIFY(fs.fill(leave));

        const QList<Record> cards(rows, formatstest::fixture().first());
        const QList<engine::ColumnSpec> columns = formatstest::columns();
        const WriteResult written =
            name.endsWith(u"dbf")   ? writeDbase(file, columns, Rows::of(cards))
            : name.endsWith(u"txt") ? writeText(file, columns, Rows::of(cards))
                                    : writeExcel(file, columns, Rows::of(cards));
        QVERIFY(!written.ok);
        QVERIFY2(written.error.contains(u"磁盘已满"), qPrintable(written.error));
        QVERIFY(!written.error.contains(u"Unknown error"));
        QCOMPARE(formatstest::readAll(file), old);
        // No half-written temporary file is left behind beside it.
        QCOMPARE(QDir(fs.path()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{QStringLiteral(".filler"), name}));
    }
};

QTEST_GUILESS_MAIN(TestFullDisk)
#include "tst_fulldisk.moc"
