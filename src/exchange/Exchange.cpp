/*
 * Moves cards between the grid and files of three types, and saves the grid to the card file.
 * Export and import share the column list of dwSjdr, so a column's position means the same in the
 * writers, the reader and the cut report. Importing only appends rows to the store; nothing
 * reaches the card file until saveImportGrid, which confirmExit also calls. Failures are shown
 * through the prompter and returned as a status, a count or false.
 */
#include "exchange/Exchange.h"

#include "data/Backups.h"
#include "data/CardColumns.h"
#include "data/Duplicates.h"
#include "data/History.h"
#include "engine/DataStore.h"
#include "engine/SaveFailure.h"
#include "engine/Transaction.h"
#include "engine/ViewDefinition.h"
#include "engine/formats/Formats.h"
#include "platform/prompter.h"

namespace exchange {

using platform::Buttons;
using platform::FileChoice;
using platform::Icon;

// Built on the first call and kept for the life of the program, so callers may hold references
// into it, as exportRows does with the column list.
const engine::ViewDefinition& dwSjdr() {
    static const engine::ViewDefinition definition = [] {
        engine::ViewDefinition d;
        d.name = QStringLiteral("dw_sjdr");
        d.table = QString::fromUtf16(data::kCardTable);
        d.columns = data::cardColumnSpecs();
        d.updateTable = d.table;
        d.keyColumns = {QString::fromUtf16(data::kCardKey)};
        return d;
    }();
    return definition;
}

QString countText(int rows) {
    return u"共" + QString::number(rows) + u"条数据";
}

// Wraps the store as a row source for the other overload. Writers count rows from 0 and the store
// from 1, hence the + 1 in both lambdas: file row 0 is store row 1. The lambdas hold the store by
// reference and are used only during this call.
ExportResult exportRows(const QString& path, const QString& bareFileName,
                        const engine::DataStore& store, const engine::Progress& progress) {
    engine::formats::Rows rows;
    rows.count = store.rowCount();
    rows.views = [&store](qint64 index0, QList<engine::formats::CellView>& cells) {
        store.cellViews(int(index0) + 1, cells);
    };
    const int key = store.columnIndex(data::kCardKey);
    return exportRows(path, bareFileName, rows, progress,
                      [&store, key](qint64 row0) { return store.itemString(int(row0) + 1, key); });
}

// Status is 1 when written, 0 when the file name has no known export type (nothing is written
// then) and -1 when the writer fails, with its error text. The type comes from bareFileName, while
// the data goes to path.
ExportResult exportRows(const QString& path, const QString& bareFileName,
                        const engine::formats::Rows& rows, const engine::Progress& progress,
                        const std::function<QString(qint64 row0)>& codeOf) {
    namespace f = engine::formats;
    const f::ExportType type = f::exportTypeForName(bareFileName);
    if (type == f::ExportType::None)
        return {0, {}};
    const QList<engine::ColumnSpec>& columns = dwSjdr().columns;
    f::WriteResult written;
    switch (type) {
    case f::ExportType::Dbase:
        written = f::writeDbase(path, columns, rows, progress);
        break;
    case f::ExportType::Text:
        written = f::writeText(path, columns, rows, progress);
        break;
    case f::ExportType::Excel:
        written = f::writeExcel(path, columns, rows, progress);
        break;
    case f::ExportType::None:
        break;
    }
    if (!written.ok)
        return {-1, written.error};
    ExportResult result{1, {}};
    // Neighbouring cuts of one row are gathered into one card. Cuts in rows 4, 4 and 7 give two
    // cards, the first with two columns. Starting at -1 makes row 0 open a card too, so last()
    // below always has an entry. The cuts must arrive grouped by row, or a card would be listed
    // twice.
    qint64 previous = -1;
    for (const f::CutValue& value : written.cut) {
        if (value.row0 != previous)
            result.cut.append({codeOf ? codeOf(value.row0) : QString(), {}});
        previous = value.row0;
        result.cut.last().columns.append(columns[value.column0].title);
    }
    return result;
}

// The text names at most ten cards and the details name them all: with 12 cut cards, the text has
// ten lines and a pointer to the details, which hold 12.
CutReport cutReport(const QList<CutCard>& cut) {
    constexpr int kShown = 10;
    QStringList lines;
    for (const CutCard& card : cut)
        lines.append(u"编号 " + card.code + u"：" + card.columns.join(u'、'));
    CutReport report;
    report.text =
        QStringLiteral("有 %1 张名片的内容比文件的字段长，导出时被截断了：\n").arg(cut.size()) +
        lines.mid(0, kShown).join(u'\n');
    if (lines.size() > kShown)
        report.text += QStringLiteral("\n……（全部见详细信息）");
    report.details = lines.join(u'\n');
    return report;
}

void exportCards(platform::Prompter& prompter, engine::DataStore& store, const Work& work) {
    store.acceptText();
    const FileChoice choice = prompter.saveFile(
        QStringLiteral("请选择要导出的文件"), QStringLiteral("名片数据.dbf"), QStringLiteral("dbf"),
        QStringLiteral("Dbase Files (*.dbf), *.dbf,") + u"Text Files (*.txt),*.txt," +
            u"Excel Files (*.xls),*.xls");
    if (choice.status != 1)
        return;
    const ExportResult result = exportRows(choice.path, choice.fileName, store, work.progress);
    // Called whether the export worked or not, and before any message opens.
    if (work.ended)
        work.ended();
    const QString caption = QStringLiteral("提示");
    if (result.status == 1) {
        prompter.message(caption, QStringLiteral("文件保存成功!"), Icon::Information);
        // Values stored longer than their columns (by another program) are never cut silently.
        if (!result.cut.isEmpty()) {
            const CutReport report = cutReport(result.cut);
            prompter.message(caption, report.text, Icon::Exclamation, Buttons::Ok, 1,
                             report.details);
        }
    } else if (result.status == 0)
        prompter.message(caption, QStringLiteral("取消文件保存!"), Icon::Information);
    else
        prompter.message(caption, QStringLiteral("文件保存失败!"), Icon::Information, Buttons::Ok,
                         1, result.error);
}

// Returns true only when the grid was saved. Deleted rows mark the save as a replacement, which
// needs a backup and a history mark first; without them, the new rows are recorded as an appended
// import. Either preparation failing rolls back and stops before saveView runs.
bool saveImportGrid(platform::Prompter& prompter, engine::DataStore& store,
                    engine::Transaction& transaction) {
    QString reason;
    // Deleting the old cards here is an import that replaces them: a backup first, and the
    // history says so.
    store.acceptText();
    // The order matters: the backup is made before the history is touched, and a failed backup
    // skips the mark. Whichever step fails leaves its explanation in reason.
    if (store.deletedCount() > 0 && (!data::backupBeforeReplacing(transaction, &reason) ||
                                     data::markChanges(transaction, data::ChangeKind::Replaced,
                                                       QStringLiteral("import"), &reason) < 0)) {
        transaction.rollback();
        // The backup meets the same card file: a gone, read-only, full or locked one is said.
        const engine::SaveFailure failure = engine::diagnoseSaveFailure(transaction, {});
        if (failure.cause == engine::FailureCause::Rows)
            prompter.message(QStringLiteral("错误"), reason, Icon::Stop);
        else
            prompter.message(QStringLiteral("错误"), u"数据保存出错! " + failure.text, Icon::Stop,
                             Buttons::Ok, 1, reason);
        return false;
    }
    // The new rows of a save that keeps the old cards are an import that appends: recorded,
    // so that undo-import can take them out again. Every row the save inserts is one of them:
    // when the save changes no other card, SQLite records them all in one statement after the
    // inserts; otherwise they are recorded first, so that the history lists them before the
    // changes, as it always did.
    data::AddedCards record;
    // True only while the record still has to be finished by finishRecord during the save.
    bool recording = false;
    if (store.deletedCount() == 0) {
        // The definition counts columns from 0 and itemString from 1.
        const int code = dwSjdr().columnIndex(u"code") + 1;
        QList<int> added;
        bool changes = false;
        for (int row = 1; row <= store.rowCount(); ++row) {
            const engine::RowStatus status = store.rowStatus(row);
            if (status == engine::RowStatus::NewModified)
                added.append(row);
            else if (status == engine::RowStatus::DataModified)
                changes = true;
        }
        recording = !added.isEmpty();
        // The last argument picks the way of recording: true, when no existing card changed,
        // leaves it to one statement after the inserts. With no new rows, begin is not called at
        // all.
        bool ok = !recording || record.begin(transaction, &reason, !changes);
        for (qsizetype i = 0; ok && i < added.size(); ++i)
            ok = record.add(store.itemString(added[i], code), &reason);
        // With changed cards in the same save, the record is closed here, ahead of saveView.
        // Clearing recording keeps finishRecord from finishing it a second time.
        if (ok && recording && changes) {
            ok = record.finish(&reason);
            recording = false;
        }
        if (!ok) {
            transaction.rollback();
            prompter.message(QStringLiteral("错误"), QStringLiteral("数据保存出错!"), Icon::Stop,
                             Buttons::Ok, 1, reason);
            return false;
        }
    }
    bool recordFailed = false;
    QString recordReason;
    // Handed to saveView, which learns from the result whether the record went through. The
    // outcome is also kept in recordFailed, so that a failed record can be told from a failed save
    // and shown with its own reason.
    const auto finishRecord = [&] {
        recordFailed = recording && !record.finish(&recordReason);
        return !recordFailed;
    };
    engine::SaveFailure failure;
    const bool saved = engine::saveView(store, transaction, &reason, &failure, finishRecord);
    if (recordFailed) {
        prompter.message(QStringLiteral("错误"), QStringLiteral("数据保存出错!"), Icon::Stop,
                         Buttons::Ok, 1, recordReason);
        return false;
    }
    if (saved) {
        prompter.message(QStringLiteral("提示"), QStringLiteral("数据保存成功!"),
                         Icon::Information);
        return true;
    }
    // A card file that is gone, read-only, full or locked, or a lost connection, is said as
    // such: the rows are not at fault.
    const QString text = failure.cause == engine::FailureCause::Rows
                             ? QStringLiteral("数据保存出错,请查明是否主键重复!")
                             : u"数据保存出错! " + failure.text;
    prompter.message(QStringLiteral("错误"), text, Icon::Stop, Buttons::Ok, 1, reason);
    return false;
}

// True means the window may close. Unsaved work is asked about: yes closes only if the save
// succeeds, no closes without saving, and cancel or any other answer keeps the window open.
bool confirmExit(platform::Prompter& prompter, engine::DataStore& store,
                 engine::Transaction& transaction) {
    store.acceptText();
    if (store.deletedCount() == 0 && store.modifiedCount() == 0)
        return true;
    switch (prompter.message(QStringLiteral("退出"), QStringLiteral("数据未保存！是否存盘?"),
                             Icon::Question, Buttons::YesNoCancel, 1)) {
    case 1:
        return saveImportGrid(prompter, store, transaction);
    case 2:
        return true;
    default:
        return false;
    }
}

void deleteAllRows(engine::DataStore& store) {
    store.deleteAllRows();
}

QStringList appendImportedRows(engine::DataStore& store, engine::PackedRecords&& rows) {
    // Cards of the file that look like cards already held: named in the details, so that the
    // user can decide before saving.
    int row = 0;
    // The callback hands out one stored card per call and false at the end; row lives outside it
    // to keep the place between calls. New rows are passed over, so cards still waiting to be
    // saved are not compared. With three rows, the second of them new, it gives rows 1 and 3.
    const QList<data::DuplicateMatch> matches =
        data::matchExisting(rows, [&](engine::Record& card) {
            while (++row <= store.rowCount()) {
                const engine::RowStatus status = store.rowStatus(row);
                if (status == engine::RowStatus::New || status == engine::RowStatus::NewModified)
                    continue;
                card = store.record(row);
                return true;
            }
            return false;
        });
    // The lines are made while rows still holds the cards, since appendRecords takes them over.
    const QStringList lines = data::matchLines(rows, matches);
    store.appendRecords(std::move(rows));
    return lines;
}

// Returns the number of cards appended, or 0 when the user cancels or anything fails. The rows
// stay pending in the grid, and possible duplicates are named but not left out.
int importCards(platform::Prompter& prompter, engine::DataStore& store, const Work& work) {
    namespace f = engine::formats;
    const FileChoice choice = prompter.openFile(
        QStringLiteral("请选择需要导入的文件"), QStringLiteral("dbf"),
        QStringLiteral("Dbase Files (*.dbf), *.dbf,") + u"Text Files (*.txt),*.txt");
    const QString caption = QStringLiteral("提示");
    if (choice.status == 0) {
        prompter.message(caption, QStringLiteral("用户取消导入!"), Icon::Information);
        return 0;
    }
    if (choice.status != 1) {
        prompter.message(QStringLiteral("出错"), QStringLiteral("用户导入出错!"), Icon::Stop);
        return 0;
    }
    f::ReadResult read = f::importFile(choice.path, dwSjdr().columns, work.progress);
    if (work.ended)
        work.ended();
    // The code is a card count when positive and a reason otherwise, so a result of 0 is also
    // reported as an error and leaves the grid as it was.
    if (read.code <= 0) {
        prompter.message(caption, u"用户导入出错!" + f::importReason(read.code), Icon::Stop,
                         Buttons::Ok, 1, read.detail);
        return 0;
    }
    const QStringList duplicates = appendImportedRows(store, std::move(read.rows));
    prompter.message(
        caption, QStringLiteral("用户导入成功!共") + QString::number(read.code) + u"条数据。",
        Icon::Information, Buttons::Ok, 1,
        duplicates.isEmpty() ? QString() : u"可能与已有名片重复：\n" + duplicates.join(u'\n'));
    return read.code;
}

} // namespace exchange
