#pragma once

#include "data/CardColumns.h"
#include "engine/PackedRecords.h"
#include "engine/formats/Formats.h"
#include "platform/gbk.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdio>
#include <cstdlib>

// What the fuzz targets share: a scratch folder on a memory file system, the card columns
// and a way to stop with a message that libFuzzer keeps beside the input.
namespace fuzz {

// A fresh folder for this process, removed at its end; files are rewritten for every input.
// It lies in FHL_FUZZ_SCRATCH when set, else on the memory file system.
inline const QString& scratch() {
    static const QString dir = [] {
        QString base = qEnvironmentVariable("FHL_FUZZ_SCRATCH");
        if (base.isEmpty())
            base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm")
                                                             : QDir::tempPath();
        const QString path =
            base + QStringLiteral("/fhl-fuzz-%1").arg(QCoreApplication::applicationPid());
        QDir().mkpath(path);
        std::atexit([] { QDir(scratch()).removeRecursively(); });
        return path;
    }();
    return dir;
}

inline QString writeInput(const QString& name, const uint8_t* data, size_t size) {
    const QString path = scratch() + u'/' + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
        std::abort();
    return path;
}

inline const QList<engine::ColumnSpec>& columns() {
    static const QList<engine::ColumnSpec> specs = data::cardColumnSpecs();
    return specs;
}

[[noreturn]] inline void fail(const char* what, const QString& detail = {}) {
    std::fprintf(stderr, "fuzz check failed: %s %s\n", what, qPrintable(detail));
    std::abort();
}

// What every reader must keep to: a row of the columns' count, no NUL in a value.
inline void checkRows(const engine::PackedRecords& rows) {
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const engine::Record row = rows.at(r);
        if (row.size() != columns().size())
            fail("row with the wrong number of values");
        for (const engine::Cell& cell : row) {
            if (cell && cell->contains(QChar(u'\0')))
                fail("NUL in a value");
        }
    }
}

// "A value never over its column": the column widths the card file enforces.
inline void checkWidths(const engine::PackedRecords& rows) {
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const engine::Record row = rows.at(r);
        for (qsizetype c = 0; c < row.size(); ++c) {
            if (row[c] && gbk::byteLength(*row[c]) > columns()[c].width)
                fail("value over its column", columns()[c].name);
        }
    }
}

// What every reader with a writer of its own must keep: a refused input keeps no rows, a read
// one counts its rows, and our own export of what was read imports back exactly. againName is
// the scratch file the export goes to.
template <typename Write, typename ReadBack>
int checkReadAndRoundTrip(const engine::formats::ReadResult& read, const QString& againName,
                          Write write, ReadBack readBack, bool widths) {
    if (read.code <= 0) {
        if (!read.rows.isEmpty())
            fail("rows kept from a refused file");
        return 0;
    }
    if (read.code != read.rows.size())
        fail("count differs from the rows");
    checkRows(read.rows);
    if (widths)
        checkWidths(read.rows);

    const QList<engine::Record> rows = read.rows.toList();
    const QString again = scratch() + u'/' + againName;
    const engine::formats::WriteResult written =
        write(again, columns(), engine::formats::Rows::of(rows));
    if (!written.ok)
        fail("export failed", written.error);
    const engine::formats::ReadResult back = readBack(again, columns());
    if (!(back.rows == rows))
        fail("the export does not import back", back.detail);
    return 0;
}

} // namespace fuzz
