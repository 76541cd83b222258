// Times retrieving and sorting a large card file into a DataStore, the first cards of a
// retrieval in steps, the save of one changed card and a new card's number, and what the
// rows take in memory, beside the sqlite3 shell reading the same file (interleaved pairs,
// medians). Prints figures; judges nothing.
//
//   bench_datastore [cards] [--keep FILE] [--runs N]

#include "BenchCards.h"
#include "data/CardColumns.h"
#include "data/CardFaces.h"
#include "data/CardNumber.h"
#include "engine/DataStore.h"
#include "engine/Transaction.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>

namespace {

// Resident memory of this process. The kernel gives the figure in kB: "VmRSS: 123456 kB" is cut to
// 123456 and multiplied by 1024, giving 126418944 bytes. Where the file cannot be read the result
// is 0.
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

// Returns the first column of the first row, or -1 when the statement fails or yields no row.
qint64 scalar(QSqlDatabase db, const QString& sql) {
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next())
        return -1;
    return q.value(0).toLongLong();
}

// Takes a copy because it drops and sorts. Failed runs, marked -1, do not count; if none succeeded
// the result is -1. For 5, -1, 3, 10, 4 it sorts 3, 4, 5, 10 and returns (4 + 5) / 2 = 4, in whole
// numbers.
qint64 median(QList<qint64> values) {
    values.removeAll(-1);
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double medianMs(QList<qint64> nanoseconds) {
    return double(median(std::move(nanoseconds))) / 1e6;
}

// Shows the runs in the order they were made, failed ones included. Unscaled values print whole;
// with a scale of 1e6, 2345678 ns prints as 2.3.
QString list(const QList<qint64>& values, double scale = 1.0) {
    QStringList parts;
    for (qint64 v : values)
        parts << QString::number(double(v) / scale, 'f', scale == 1.0 ? 0 : 1);
    return parts.join(u' ');
}

// The card editor's view: all cards through its search with "%", written back by code. The
// layout does not matter to a save, so it is left out here.
engine::ViewDefinition editorView() {
    engine::ViewDefinition d;
    d.name = QStringLiteral("dw_edit");
    d.table = QString::fromUtf16(data::kCardTable);
    d.columns = data::cardColumnSpecs();
    d.where = QStringLiteral("mp.dwmc LIKE :s_dw OR mp.name LIKE :s_xm OR mp.bgdh LIKE :s_dh");
    // The order matters: retrieve in main passes its three values by position.
    d.arguments = {QStringLiteral("s_dw"), QStringLiteral("s_xm"), QStringLiteral("s_dh")};
    d.updateTable = d.table;
    d.keyColumns = {QString::fromUtf16(data::kCardKey)};
    return d;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const bench::Options options = bench::parseOptions(app.arguments().mid(1));
    const QString keep = options.keep;
    const int runs = options.runs;
    const int cards = options.cards;

    QTemporaryDir dir;
    const QString file = keep.isEmpty() ? dir.filePath(QStringLiteral("cards.db")) : keep;
    // With a kept file that already exists the card count from the command line has no effect,
    // since nothing is generated.
    const bool reuse = !keep.isEmpty() && QFileInfo::exists(keep);

    engine::Transaction tx;
    tx.parameters.dbms = QStringLiteral("SQLite");
    tx.parameters.database = file;
    if (!reuse) {
        // Leaves an empty file for the connection to open; SQLite takes a file of zero bytes as a
        // new database.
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

    // Counted from the table, not taken from the options, because a kept file may hold another
    // number of cards. Each retrieval is checked against it.
    const qint64 rows = scalar(tx.database(), QStringLiteral("SELECT count(*) FROM mp"));
    QString utf8;
    // Builds one sum over all card columns. The cast to BLOB makes length count bytes instead of
    // characters: 有限公司 is 4 characters but 12 bytes. The coalesce is needed because the sum of a
    // column with only NULLs is NULL, which would turn the whole total into NULL.
    for (const data::CardColumn& c : data::cardColumns()) {
        const QString name = QString::fromUtf16(c.name);
        utf8 += QStringView(utf8.isEmpty() ? u"" : u" + ") + u"coalesce(sum(length(CAST(" + name +
                u" AS BLOB))), 0)";
    }
    const qint64 textUtf8 = scalar(tx.database(), u"SELECT " + utf8 + u" FROM mp");
    const qint64 fileBytes = QFileInfo(file).size();

    std::printf("machine: %s, %d threads\n", qPrintable(bench::cpuModel()),
                QThread::idealThreadCount());
    std::printf("cards: %lld (generated in %lld ms); %d runs, medians\n\n", rows, fillMs, runs);

    // The shell's read and the store's, in pairs, who goes first alternating.
    QList<qint64> shellMs;
    QList<qint64> retrieveMs;
    QList<qint64> sortMs;
    qint64 rssGrowth = 0;
    qint64 memoryUsed = 0;
    bool failed = false;
    {
        // One store serves all runs of this block, and the block's end releases its cards before
        // the next measurements begin.
        engine::DataStore store;
        store.setDefinition(&data::cardFace(u"dw_mp_z"));
        store.setTransaction(&tx);
        // The time includes starting the sqlite3 process. Its output goes to the null device so
        // that no terminal or file slows it down. A run that exceeds ten minutes or exits with an
        // error counts as -1.
        auto shell = [&] {
            QProcess p;
            p.setStandardOutputFile(QProcess::nullDevice());
            QElapsedTimer t;
            t.start();
            p.start(QStringLiteral("sqlite3"), {file, QStringLiteral("select * from mp")});
            if (!p.waitForFinished(600000) || p.exitCode() != 0)
                return qint64(-1);
            return t.elapsed();
        };
        for (int run = 0; run < runs; ++run) {
            // Odd runs start with the shell and even runs end with it, so the file cache does not
            // favour one side throughout.
            if (run % 2)
                shellMs.append(shell());
            // Emptied before the memory reading and before the clock starts, so that neither
            // includes dropping the previous run's cards.
            store.reset();
            const qint64 rssBefore = rssBytes();
            timer.restart();
            const int got = store.retrieve();
            retrieveMs.append(timer.elapsed());
            // A short or failed retrieval would make the times meaningless, so the benchmark stops
            // without printing the table.
            if (got != rows) {
                std::fprintf(stderr, "retrieved %d of %lld: %s\n", got, rows,
                             qPrintable(store.lastError()));
                failed = true;
                break;
            }
            if (run == 0) {
                // The first run only: later runs reuse memory the allocator already holds.
                rssGrowth = rssBytes() - rssBefore;
                memoryUsed = store.memoryUsed();
            }
            // The order is set outside the timed part; the clock covers the sort call alone.
            store.setSort(QStringLiteral("dwmc A"));
            timer.restart();
            store.sort();
            sortMs.append(timer.elapsed());
            if (run % 2 == 0)
                shellMs.append(shell());
        }
    }
    if (failed)
        return 1;

    // The main window's retrieval: the first cards at once, the rest in steps.
    QList<qint64> firstNs;
    QList<qint64> restMs;
    for (int run = 0; run < runs; ++run) {
        // A new store for each run, so that each one begins with no cards held.
        engine::DataStore store;
        store.setDefinition(&data::cardFace(u"dw_mp_z"));
        store.setTransaction(&tx);
        QElapsedTimer t;
        t.start();
        store.retrieveInSteps();
        firstNs.append(t.nsecsElapsed());
        store.fetchAll();
        // The clock was not restarted after the first step, so this is the time from the start
        // until all cards are held, first cards included.
        restMs.append(t.elapsed());
    }

    // The editor: all cards held, one changed and saved, again and again.
    QList<qint64> saveNs;
    QList<qint64> numberNs;
    {
        // The store is given a pointer to this definition, so it is declared first and outlives
        // the store.
        const engine::ViewDefinition editor = editorView();
        engine::DataStore store;
        store.setDefinition(&editor);
        store.setTransaction(&tx);
        const QString all = QStringLiteral("%");
        // One "%" for each search argument. LIKE '%' matches any text but not NULL; generated
        // cards always have dwmc and name, so all of them are found.
        store.retrieve({all, all, all});
        const int dwmc = store.columnIndex(u"dwmc");
        for (int run = 0; run < runs; ++run) {
            // Steps through the file so that successive saves touch cards far apart. Rows count
            // from 1: with 100000 cards run 0 takes row 1, run 1 row 7920, and run 13 wraps round
            // to row 2948. The lower bound of 1 avoids a division by zero when no rows are held.
            const int row = 1 + (run * 7919) % std::max(1, store.rowCount());
            // Appending a character guarantees that the value differs from the one held, so there
            // is a change to save. This happens before the clock starts.
            store.setItem(row, dwmc, store.itemString(row, dwmc) + u'改');
            QElapsedTimer t;
            t.start();
            if (!engine::saveView(store, tx))
                saveNs.append(-1);
            else
                saveNs.append(t.nsecsElapsed());
            // Restarted so that the number is timed apart from the save before it.
            t.restart();
            if (!data::makeCardNumber(tx).number)
                numberNs.append(-1);
            else
                numberNs.append(t.nsecsElapsed());
        }
    }

    const qint64 shellMedian = median(shellMs);
    const qint64 retrieveMedian = median(retrieveMs);
    const qint64 sortMedian = median(sortMs);
    std::printf("%-44s %9s   %s\n", "measure", "median", "runs");
    std::printf("%-44s %6lld ms   %s\n", "sqlite3 shell: select * from mp", shellMedian,
                qPrintable(list(shellMs)));
    std::printf("%-44s %6lld ms   %s\n", "DataStore::retrieve (dw_mp_z)", retrieveMedian,
                qPrintable(list(retrieveMs)));
    // Below 1 the store was faster than the shell, above 1 slower.
    std::printf("%-44s %6lld ms   %.2fx the shell's read\n", "", retrieveMedian,
                double(retrieveMedian) / double(shellMedian));
    std::printf("%-44s %6lld ms   %s\n", "DataStore::sort (dwmc A)", sortMedian,
                qPrintable(list(sortMs)));
    // These steps are short, so they are timed in nanoseconds and divided by 1e6 for display;
    // whole milliseconds would be too coarse.
    std::printf("%-44s %6.1f ms   %s\n", "retrieveInSteps: the first cards", medianMs(firstNs),
                qPrintable(list(firstNs, 1e6)));
    std::printf("%-44s %6lld ms   %s\n", "  then every card", median(restMs),
                qPrintable(list(restMs)));
    std::printf("%-44s %6.1f ms   %s\n", "editor: save of one changed card", medianMs(saveNs),
                qPrintable(list(saveNs, 1e6)));
    std::printf("%-44s %6.1f ms   %s\n", "a new card's number", medianMs(numberNs),
                qPrintable(list(numberNs, 1e6)));
    std::printf("\n%-44s %10.1f MiB\n", "table text, UTF-8 bytes", mib(textUtf8));
    std::printf("%-44s %10.1f MiB\n", "SQLite file", mib(fileBytes));
    // Memory is set against the UTF-8 size of the text, so the factor can be compared between
    // files with different numbers of cards.
    std::printf("%-44s %10.1f MiB   %.2fx UTF-8 text\n", "DataStore::memoryUsed()", mib(memoryUsed),
                double(memoryUsed) / double(textUtf8));
    std::printf("%-44s %10.1f MiB   %.2fx UTF-8 text\n", "process RSS growth on retrieve",
                mib(rssGrowth), double(rssGrowth) / double(textUtf8));
    return 0;
}
