// Writes generated 24-column cards to every export format and reads the dBase and text files
// back, printing the time each takes. Usage: bench_formats [rows] (default 100000).

#include "data/CardColumns.h"
#include "engine/formats/Formats.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

using namespace engine::formats;

namespace {

// A card with every column filled to about half its width, hanzi and ASCII mixed.
engine::Record card(qint64 index, const QList<engine::ColumnSpec>& columns) {
    static const QString hanzi = QStringLiteral("北京丰禾科技有限公司软件开发技术咨询电子产品销售");
    engine::Record row;
    row.reserve(columns.size());
    for (qsizetype c = 0; c < columns.size(); ++c) {
        // A hanzi is counted as two units of width. For width 60 and index 12345, half is 30 and
        // (30 - 5) / 2 = 12 hanzi follow the digits. Width 6 gives half 3, no hanzi, and the
        // digits cut to 123.
        const int half = std::max(1, columns[c].width / 2);
        QString value = QString::number(index);
        if (half > 8)
            value += hanzi.left((half - value.size()) / 2);
        row.append(value.left(half));
    }
    return row;
}

void report(const char* what, qint64 ms, const QString& file, qint64 rows) {
    std::printf("%-14s %8lld ms  %10lld bytes  %lld rows\n", what, static_cast<long long>(ms),
                static_cast<long long>(QFileInfo(file).size()), static_cast<long long>(rows));
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const qint64 count = argc > 1 ? QByteArray(argv[1]).toLongLong() : 100000;
    const QList<engine::ColumnSpec> columns = data::cardColumnSpecs();
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    // Cards are made one at a time when a writer asks for them, so the write times include
    // generating them. The lambda refers to columns, which must outlive rows.
    const Rows rows{count, [&](qint64 i) { return card(i, columns); }};

    struct Writer {
        const char* name;
        QString file;
        WriteResult (*write)(const QString&, const QList<engine::ColumnSpec>&, const Rows&,
                             const engine::Progress&);
    };
    // The order matters: the read loop takes the first two entries, and its label depends on dBase
    // being first.
    const QList<Writer> writers = {
        {"write dbf", dir.filePath(QStringLiteral("cards.dbf")), &writeDbase},
        {"write txt", dir.filePath(QStringLiteral("cards.txt")), &writeText},
        {"write xls", dir.filePath(QStringLiteral("cards.xls")), &writeExcel},
    };
    QElapsedTimer timer;
    for (const Writer& w : writers) {
        timer.start();
        const WriteResult result = w.write(w.file, columns, rows, {});
        if (!result.ok) {
            std::fprintf(stderr, "%s: %s\n", w.name, qPrintable(result.error));
            return 1;
        }
        report(w.name, timer.elapsed(), w.file, count);
    }
    // Reads back the files the loop above left in the temporary directory; the Excel file is only
    // written.
    for (const Writer& w : writers.first(2)) {
        timer.start();
        const ReadResult result = importFile(w.file, columns);
        const qint64 ms = timer.elapsed();
        // A positive code is the number of rows read, and is reported as such below; zero or less
        // ends the benchmark.
        if (result.code <= 0) {
            std::fprintf(stderr, "read %s: %d %s\n", qPrintable(w.file), result.code,
                         qPrintable(result.detail));
            return 1;
        }
        // This compares pointers, not text. It works because the copied Writer keeps the same name
        // pointer as the entry in writers.
        report(w.name == writers[0].name ? "read dbf" : "read txt", ms, w.file, result.code);
    }
    return 0;
}
