// Times retrieving and sorting a large card file into a DataStore and what the rows take in
// memory, beside the sqlite3 shell reading the same file. Prints figures; judges nothing.
//
//   bench_datastore [cards] [--keep FILE]

#include "BenchCards.h"
#include "data/CardColumns.h"
#include "data/CardFaces.h"
#include "engine/DataStore.h"
#include "engine/Transaction.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <random>

namespace {

qint64 rssBytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return 0;
}

double mib(qint64 bytes) {
    return double(bytes) / (1024.0 * 1024.0);
}

qint64 scalar(QSqlDatabase db, const QString& sql) {
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next())
        return -1;
    return q.value(0).toLongLong();
}

// The same rows read through SQLite's own interface on Qt's connection, as UTF-8 decoded by
// Qt into one buffer per row with the offsets in front, the layout DataStore keeps. It shows
// what a retrieve costs without the driver's UTF-16 conversion and per-cell QVariants.
qint64 directRead(QSqlDatabase db, int columns, qint64* bytesHeld) {
    const QVariant handle = db.driver()->handle();
    if (qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return -1;
    sqlite3* connection = *static_cast<sqlite3* const*>(handle.constData());
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection, "SELECT * FROM mp", -1, &statement, nullptr) != SQLITE_OK)
        return -1;
    std::vector<QString> rows;
    std::vector<quint64> nulls;
    QString row;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        row.resize(columns + 1);
        quint64 rowNulls = 0;
        for (int c = 0; c < columns; ++c) {
            row[c] = QChar(char16_t(row.size()));
            if (sqlite3_column_type(statement, c) == SQLITE_NULL) {
                rowNulls |= quint64(1) << c;
                continue;
            }
            const char* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
            row += QString::fromUtf8(text, sqlite3_column_bytes(statement, c));
        }
        row[columns] = QChar(char16_t(row.size()));
        rows.push_back(QString(row.constData(), row.size()));
        nulls.push_back(rowNulls);
    }
    sqlite3_finalize(statement);
    qint64 bytes = qint64(rows.capacity() * sizeof(QString) + nulls.capacity() * 8);
    for (const QString& r : rows)
        bytes += 16 + r.capacity() * 2;
    *bytesHeld = bytes;
    return qint64(rows.size());
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString keep;
    const qsizetype keepAt = args.indexOf(QStringLiteral("--keep"));
    if (keepAt >= 0 && keepAt + 1 < args.size()) {
        keep = args[keepAt + 1];
        args.remove(keepAt, 2);
    }
    const int cards = args.isEmpty() ? 100000 : args.first().toInt();
    constexpr int kRuns = 3;

    QTemporaryDir dir;
    const QString file = keep.isEmpty() ? dir.filePath(QStringLiteral("cards.db")) : keep;
    const bool reuse = !keep.isEmpty() && QFileInfo::exists(keep);

    engine::Transaction tx;
    tx.parameters.dbms = QStringLiteral("SQLite");
    tx.parameters.database = file;
    if (!reuse) {
        QFile create(file);
        if (!create.open(QIODevice::WriteOnly))
            return 1;
    }
    if (!tx.connect()) {
        std::fprintf(stderr, "connect: %s\n", qPrintable(tx.sqlErrText()));
        return 1;
    }
    QElapsedTimer timer;
    timer.start();
    if (!reuse && !bench::fill(tx.database(), cards))
        return 1;
    const qint64 fillMs = timer.elapsed();

    const qint64 rows = scalar(tx.database(), QStringLiteral("SELECT count(*) FROM mp"));
    QString chars;
    QString utf8;
    for (const data::CardColumn& c : data::cardColumns()) {
        const QString name = QString::fromUtf16(c.name);
        chars += QStringView(chars.isEmpty() ? u"" : u" + ") + u"coalesce(sum(length(" + name +
                 u")), 0)";
        utf8 += QStringView(utf8.isEmpty() ? u"" : u" + ") + u"coalesce(sum(length(CAST(" + name +
                u" AS BLOB))), 0)";
    }
    const qint64 textChars = scalar(tx.database(), u"SELECT " + chars + u" FROM mp");
    const qint64 textUtf8 = scalar(tx.database(), u"SELECT " + utf8 + u" FROM mp");
    const qint64 fileBytes = QFileInfo(file).size();

    // The shell's read of the same file, output thrown away.
    QList<qint64> shellMs;
    for (int run = 0; run < kRuns; ++run) {
        QProcess shell;
        shell.setStandardOutputFile(QProcess::nullDevice());
        timer.restart();
        shell.start(QStringLiteral("sqlite3"), {file, QStringLiteral("select * from mp")});
        if (!shell.waitForFinished(600000) || shell.exitCode() != 0) {
            std::fprintf(stderr, "sqlite3 failed\n");
            shellMs.append(-1);
            continue;
        }
        shellMs.append(timer.elapsed());
    }

    engine::DataStore store;
    store.setDefinition(&data::cardFace(u"dw_mp_z"));
    store.setTransaction(&tx);
    QList<qint64> retrieveMs;
    QList<qint64> sortMs;
    qint64 rssGrowth = 0;
    qint64 memoryUsed = 0;
    for (int run = 0; run < kRuns; ++run) {
        store.reset();
        const qint64 rssBefore = rssBytes();
        timer.restart();
        const int got = store.retrieve();
        retrieveMs.append(timer.elapsed());
        if (got != rows) {
            std::fprintf(stderr, "retrieved %d of %lld: %s\n", got, rows,
                         qPrintable(store.lastError()));
            return 1;
        }
        if (run == 0) {
            // The first run only: later runs reuse memory the allocator already holds.
            rssGrowth = rssBytes() - rssBefore;
            memoryUsed = store.memoryUsed();
        }
        store.setSort(QStringLiteral("dwmc A"));
        timer.restart();
        store.sort();
        sortMs.append(timer.elapsed());
    }
    // After the store's runs, so that memory it frees does not flatter the RSS figure.
    QList<qint64> directMs;
    qint64 directBytes = 0;
    for (int run = 0; run < kRuns; ++run) {
        timer.restart();
        if (directRead(tx.database(), data::kCardColumnCount, &directBytes) != rows)
            directMs.append(-1);
        else
            directMs.append(timer.elapsed());
    }
    const qint64 shellBest = *std::min_element(shellMs.begin(), shellMs.end());
    const qint64 retrieveBest = *std::min_element(retrieveMs.begin(), retrieveMs.end());
    const qint64 sortBest = *std::min_element(sortMs.begin(), sortMs.end());

    auto runs = [](const QList<qint64>& ms) {
        QStringList parts;
        for (qint64 m : ms)
            parts << QString::number(m);
        return parts.join(u" / ");
    };
    std::printf("machine: %s, %d threads\n", qPrintable(bench::cpuModel()),
                QThread::idealThreadCount());
    std::printf("cards: %lld (generated in %lld ms)\n\n", rows, fillMs);
    std::printf("%-38s %10s   %s\n", "measure", "best", "runs");
    std::printf("%-38s %7lld ms   %s\n", "sqlite3 shell: select * from mp", shellBest,
                qPrintable(runs(shellMs)));
    std::printf("%-38s %7lld ms   %s\n", "DataStore::retrieve (dw_mp_z)", retrieveBest,
                qPrintable(runs(retrieveMs)));
    std::printf("%-38s %7lld ms   %s\n", "DataStore::sort (dwmc A)", sortBest,
                qPrintable(runs(sortMs)));
    std::printf("%-38s %7lld ms   %.2fx the shell's read\n", "retrieve + sort",
                retrieveBest + sortBest, double(retrieveBest + sortBest) / double(shellBest));
    const qint64 directBest = *std::min_element(directMs.begin(), directMs.end());
    std::printf("%-38s %7lld ms   %s\n", "for comparison: SQLite C API read", directBest,
                qPrintable(runs(directMs)));
    std::printf("%-38s %7lld ms   %.2fx the shell's read\n", "  same read + DataStore::sort",
                directBest + sortBest, double(directBest + sortBest) / double(shellBest));
    std::printf("\n%-38s %10.1f MiB\n", "table text, UTF-8 bytes", mib(textUtf8));
    std::printf("%-38s %10.1f MiB\n", "table text, as UTF-16 (2 x chars)", mib(2 * textChars));
    std::printf("%-38s %10.1f MiB\n", "SQLite file", mib(fileBytes));
    std::printf("%-38s %10.1f MiB   %.2fx UTF-8 text\n", "DataStore::memoryUsed()", mib(memoryUsed),
                double(memoryUsed) / double(textUtf8));
    std::printf("%-38s %10.1f MiB   %.2fx UTF-8 text\n", "process RSS growth on retrieve",
                mib(rssGrowth), double(rssGrowth) / double(textUtf8));
    std::printf("%-38s %10.1f MiB   %.2fx UTF-8 text\n", "C API read's rows", mib(directBytes),
                double(directBytes) / double(textUtf8));
    return 0;
}
