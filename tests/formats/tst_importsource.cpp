/*
 * Checks that the import readers refuse anything but a regular file, and that a file which cannot
 * be opened is reported with a reason in Chinese. Each case puts a special file, folder or missing
 * path in a temporary directory and calls the reader its ending selects; CSV, xlsx and vCard have
 * their own functions, the rest go through importFile. A reader may hang on a FIFO, so the first
 * test runs it on a second thread and waits with a time limit.
 */
#include "engine/formats/Formats.h"
#include "engine/formats/Vcard.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>

using namespace engine::formats;

// What import may open: only regular files. A FIFO would block the read until someone
// writes to it, and a device such as /dev/zero never ends.
class TestImportSource : public QObject {
    Q_OBJECT
private slots:
    void onlyRegularFilesAreRead_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind"); // fifo, link to a device, folder
        QTest::newRow("FIFO as text") << QStringLiteral("pipe.txt") << QStringLiteral("fifo");
        QTest::newRow("FIFO as dBase") << QStringLiteral("pipe.dbf") << QStringLiteral("fifo");
        QTest::newRow("/dev/zero as text")
            << QStringLiteral("zero.txt") << QStringLiteral("/dev/zero");
        QTest::newRow("/dev/zero as dBase")
            << QStringLiteral("zero.dbf") << QStringLiteral("/dev/zero");
        QTest::newRow("FIFO as CSV") << QStringLiteral("pipe.csv") << QStringLiteral("fifo");
        QTest::newRow("FIFO as vCard") << QStringLiteral("pipe.vcf") << QStringLiteral("fifo");
        QTest::newRow("/dev/zero as xlsx")
            << QStringLiteral("zero.xlsx") << QStringLiteral("/dev/zero");
        QTest::newRow("a folder") << QStringLiteral("folder.txt") << QStringLiteral("folder");
    }

    void onlyRegularFilesAreRead() {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        if (kind == u"fifo")
            QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
        else if (kind == u"folder")
            QVERIFY(QDir(dir.path()).mkdir(name));
        else
            QVERIFY(QFile::link(kind, path));

        const QList<engine::ColumnSpec> columns = {{QStringLiteral("code"), 8, {}}};
        // launch::async forces a thread of its own; a deferred call would run only inside get(),
        // and wait_for would never report it ready.
        std::future<ReadResult> read = std::async(std::launch::async, [&] {
            if (name.endsWith(u".csv"))
                return readCsv(path, columns);
            if (name.endsWith(u".xlsx"))
                return readXlsx(path, columns);
            if (name.endsWith(u".vcf")) {
                // readVcards has its own result type; code and detail are copied into a ReadResult
                // so that all readers share the checks below.
                const VcardReadResult cards = readVcards(path);
                return ReadResult{cards.code, {}, cards.detail};
            }
            return importFile(path, columns);
        });
        if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // Release a reader stuck on the FIFO so the test can end and report it.
            const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
            // The thread uses path, name and columns by reference, so it has to end before QFAIL
            // returns from the function.
            read.wait();
            QFAIL("the import waited for the file instead of refusing it");
        }
        const ReadResult result = read.get();
        QCOMPARE(result.code, int(kCannotOpen));
        QVERIFY2(result.detail.contains(u"不是普通文件"), qPrintable(result.detail));
    }

    // A file that cannot be opened is told why in Chinese, not in the system's English.
    void aFileThatCannotBeOpenedIsToldWhy_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("why");
        QTest::newRow("missing") << QStringLiteral("nothere.vcf") << QStringLiteral("文件不存在");
        QTest::newRow("under a file")
            << QStringLiteral("plain.txt/cards.txt") << QStringLiteral("文件夹不存在");
    }

    void aFileThatCannotBeOpenedIsToldWhy() {
        QFETCH(QString, name);
        QFETCH(QString, why);
        QTemporaryDir dir;
        // A regular file that the second row uses as if it were a folder: "plain.txt/cards.txt"
        // cannot exist beneath it, which must be told apart from a file that is merely missing.
        QFile plain(dir.filePath(QStringLiteral("plain.txt")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        const QString path = dir.filePath(name);
        const ReadResult result =
            name.endsWith(u".vcf") ? [&] {
                const VcardReadResult cards = readVcards(path);
                return ReadResult{cards.code, {}, cards.detail};
            }()
                                   : importFile(path, {{QStringLiteral("code"), 8, {}}});
        QCOMPARE(result.code, int(kCannotOpen));
        // Compared in full, so no system message may be added to the reason.
        QCOMPARE(result.detail, why);
    }
};

QTEST_GUILESS_MAIN(TestImportSource)
#include "tst_importsource.moc"
