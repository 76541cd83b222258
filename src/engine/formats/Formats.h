#pragma once

#include "engine/Record.h"

#include <QList>
#include <QString>

#include <functional>

// Export and import files on plain rows of texts: dBase III, tab-separated text and
// Excel 5.0. No widgets, no SQL; long work reports through engine::Progress.
namespace engine::formats {

// One cell as a writer reads it: a view of a text that stays valid until the next row.
using CellView = std::optional<QStringView>;

// The rows a writer streams, fetched one at a time so a large view is never copied. A source
// gives either whole records (at) or, cheaper, views of its own texts (views).
struct Rows {
    qint64 count = 0;
    std::function<engine::Record(qint64 index0)> at;
    std::function<void(qint64 index0, QList<CellView>& cells)> views;

    // Rows over a list that must outlive the returned value.
    static Rows of(const QList<engine::Record>& list);
};

enum class ExportType { None, Dbase, Text, Excel };

// The export format a file name asks for. "Contains" tests in any letter case, in the order
// ".dbf", ".txt", ".xls": "a.txt.xls" is Text, "cards.DBF" is Dbase.
ExportType exportTypeForName(const QString& bareFileName);

// A value longer than the file can hold, written cut at a character boundary.
struct CutValue {
    qint64 row0 = 0;
    int column0 = 0;
};

struct WriteResult {
    bool ok = false;
    QString error;            // why it failed, for the user
    QList<CutValue> cut = {}; // in row order, so that the user can be told
};

// Each writer replaces the file at path only when everything was written: a failed or
// cancelled export leaves the old file (or none) in place. A cell missing from a short
// record counts as null.
WriteResult writeDbase(const QString& path, const QList<engine::ColumnSpec>& columns,
                       const Rows& rows, const engine::Progress& progress = {});
WriteResult writeText(const QString& path, const QList<engine::ColumnSpec>& columns,
                      const Rows& rows, const engine::Progress& progress = {});
WriteResult writeExcel(const QString& path, const QList<engine::ColumnSpec>& columns,
                       const Rows& rows, const engine::Progress& progress = {});

// Rows on one Excel 5.0 worksheet, heading included; more rows continue on the next sheet.
inline constexpr int kExcelSheetRows = 16384;

inline constexpr int kMaxImportRows = 1000000;

// Import result codes; code > 0 is the number of rows read.
enum ImportCode : int {
    kTooManyRows = 0,
    kNoRows = -1,
    kEmptyFile = -2,
    kBadArgument = -3,
    kInvalidInput = -4,
    kCannotOpen = -5,
    kCannotClose = -6,
    kEmptyFile2 = -7,
    kNotText = -8,
    kCancelled = -9,
    kNotDbase = -10,
};

struct ReadResult {
    int code = kBadArgument;
    QList<engine::Record> rows; // empty unless code > 0
    QString detail; // where the input went wrong, e.g. "第 17 行：23 个值，应为 24 个"
};

// Reads a dBase III table (0x03, or 0x83 with memo fields left null) field by field in
// file order into columns. Character fields are right-trimmed; an all-blank field is null,
// as the writer stores null and empty alike as blanks. Deleted records are skipped.
ReadResult readDbase(const QString& path, const QList<engine::ColumnSpec>& columns,
                     const engine::Progress& progress = {});

// Reads tab-separated GBK text (UTF-8 when it starts with a byte-order mark) as the text
// writer writes it. A first line of the columns' titles or names is skipped; an empty
// value is null.
ReadResult readText(const QString& path, const QList<engine::ColumnSpec>& columns,
                    const engine::Progress& progress = {});

// Picks the reader by the ending ".dbf" or ".txt", in any case; anything else is kNotText.
ReadResult importFile(const QString& path, const QList<engine::ColumnSpec>& columns,
                      const engine::Progress& progress = {});

// The text shown after "用户导入出错!" for a code <= 0.
QString importReason(int code);

} // namespace engine::formats
