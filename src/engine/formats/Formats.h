#pragma once

#include "engine/PackedRecords.h"
#include "engine/Record.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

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
    engine::PackedRecords rows; // empty unless code > 0; packed as the store keeps them
    QString detail; // where the input went wrong, e.g. "第 17 行：23 个值，应为 24 个"
    QStringList notes = {}; // what was read but not taken, e.g. columns nobody knows
};

// Takes each record as soon as it is read and checked; returning false stops the read,
// which then ends with kCancelled. With a sink the result holds no rows: code > 0 is the
// number of records handed over.
using RecordSink = std::function<bool(const engine::Record& record)>;

// Reads a dBase III table (0x03, or 0x83 with memo fields left null) field by field in
// file order into columns. Character fields are right-trimmed; an all-blank field is null,
// as the writer stores null and empty alike as blanks. Deleted records are skipped.
ReadResult readDbase(const QString& path, const QList<engine::ColumnSpec>& columns,
                     const engine::Progress& progress = {});
ReadResult streamDbase(const QString& path, const QList<engine::ColumnSpec>& columns,
                       const RecordSink& sink, const engine::Progress& progress = {});

// Reads tab-separated GBK text (UTF-8 when it starts with a byte-order mark) as the text
// writer writes it. A first line of the columns' titles or names is skipped; an empty
// value is null.
ReadResult readText(const QString& path, const QList<engine::ColumnSpec>& columns,
                    const engine::Progress& progress = {});
ReadResult streamText(const QString& path, const QList<engine::ColumnSpec>& columns,
                      const RecordSink& sink, const engine::Progress& progress = {});

// Picks the reader by the ending ".dbf" or ".txt", in any case; anything else is kNotText.
ReadResult importFile(const QString& path, const QList<engine::ColumnSpec>& columns,
                      const engine::Progress& progress = {});
ReadResult streamImportFile(const QString& path, const QList<engine::ColumnSpec>& columns,
                            const RecordSink& sink, const engine::Progress& progress = {});

// CSV as RFC 4180 has it, for WPS and Excel: UTF-8 with a byte-order mark, a heading row of
// the titles, CRLF line ends, values quoted only when they hold a comma, quote or line break.
// A value a spreadsheet would run as a formula (=, +, -, @ first) gets an apostrophe in front,
// which readCsv takes away again.
WriteResult writeCsv(const QString& path, const QList<engine::ColumnSpec>& columns,
                     const Rows& rows, const engine::Progress& progress = {});

// One sheet with a heading row of the titles and every value in a text cell, so that numbers
// such as 0731… keep their zeros; columns sized to their content.
WriteResult writeXlsx(const QString& path, const QList<engine::ColumnSpec>& columns,
                      const Rows& rows, const engine::Progress& progress = {});

// Readers of files with a heading row: the columns are taken by their heading (a title or a
// name, in any order); headings that match no column are named in notes and left out, columns
// missing from the file are null. An empty value is null. Widths are not checked here: the
// caller decides whether a long value is refused or cut. CSV is UTF-8 after a byte-order mark,
// else UTF-8 when the whole file is, else GBK. The first sheet of a workbook is read.
ReadResult readCsv(QByteArrayView bytes, const QList<engine::ColumnSpec>& columns,
                   const engine::Progress& progress = {});
ReadResult readXlsx(QByteArrayView bytes, const QList<engine::ColumnSpec>& columns,
                    const engine::Progress& progress = {});
ReadResult readCsv(const QString& path, const QList<engine::ColumnSpec>& columns,
                   const engine::Progress& progress = {});
ReadResult readXlsx(const QString& path, const QList<engine::ColumnSpec>& columns,
                    const engine::Progress& progress = {});
// The first sheet of a workbook file, each card to the sink as soon as it is read: the file is
// unpacked as it is read, and only its shared strings are kept.
ReadResult streamXlsx(const QString& path, const QList<engine::ColumnSpec>& columns,
                      const RecordSink& sink, const engine::Progress& progress = {});

// The records of a CSV file as texts, for a reader that maps the headings itself. The
// encoding is found: UTF-8 with or without a byte-order mark, UTF-16 LE or BE with one or,
// without, by its zero bytes, else the charset its text reads best in (GB18030 unless Big5,
// Shift_JIS or EUC-KR read clearly better: guessed then names it). The separator is the one of
// comma, semicolon and tab that the first line holds most of. Line breaks inside values come as LF;
// blank lines are left out. take gets each record with the line it starts on; false stops the read
// (kCancelled). code > 0 is the number of records, the heading included.
struct CsvTable {
    int code = kBadArgument;
    QString detail;
    QString encoding; // "UTF-8", "UTF-16", "GB18030", "Big5", "Shift_JIS" or "EUC-KR"
    QString guessed;  // the charset guessed for a text neither UTF-8 nor GBK, else empty
    char separator = ',';
};
using CsvRecordSink = std::function<bool(QStringList& cells, qint64 line)>;
CsvTable readCsvRecords(QByteArrayView bytes, const CsvRecordSink& take,
                        const Progress& progress = {});
CsvTable readCsvRecords(const QString& path, const CsvRecordSink& take,
                        const Progress& progress = {});

// The rows of a workbook's first sheet as texts, as readCsvRecords gives a CSV file's (empty
// rows left out, line breaks inside values as LF), with each row's number; code > 0 is the
// number of rows, the heading included.
CsvTable readXlsxRecords(const QString& path, const CsvRecordSink& take,
                         const Progress& progress = {});

// The same sheet read on several threads: readXlsxRows cuts it into rows on the calling
// thread, SheetRows::read makes a row's texts on any thread, and SheetRowsTaken, given the
// rows in the sheet's order, keeps readXlsxRecords' bounds and faults.
struct SheetRow {
    qint64 line = 0;
    QByteArray xml; // what lay inside the row, its end tag included
    qsizetype depth = 0;
    enum class Is { Unread, Texts, Empty, Fault } is = Is::Unread;
    QStringList texts;
    QString fault; // why the sheet is refused at this row
};
struct SheetContext;
class SheetRows {
public:
    explicit SheetRows(std::shared_ptr<const SheetContext> sheet) : m_sheet(std::move(sheet)) {}
    // Reads the cells of a row as cut; safe on any thread. A row already read is left as it is.
    void read(SheetRow& row) const;

private:
    std::shared_ptr<const SheetContext> m_sheet;
};
// Each row as it was cut, with what reads it (kept alive by a copy of the pointer); false
// stops the read (kCancelled). code 1 when the sheet was read to its end.
using SheetRowSink =
    std::function<bool(SheetRow& row, const std::shared_ptr<const SheetRows>& rows)>;
CsvTable readXlsxRows(const QString& path, const SheetRowSink& take, const Progress& progress = {});

class SheetRowsTaken {
public:
    enum class Taken { Texts, Skipped, Stop };
    // A row that has been read, in the sheet's order: Texts for a record to pass on.
    Taken take(const SheetRow& row);
    // What readXlsxRecords gives, from what readXlsxRows gave.
    CsvTable finish(const CsvTable& read) const;
    // Whether a row taken stopped the read (a fault, or too many rows).
    bool stopped() const { return m_stopped.has_value(); }

private:
    qint64 m_handed = 0;
    std::optional<CsvTable> m_stopped;
};

// The text shown after "用户导入出错!" for a code <= 0.
QString importReason(int code);

} // namespace engine::formats
