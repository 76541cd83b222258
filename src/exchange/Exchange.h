#pragma once

#include "engine/PackedRecords.h"
#include "engine/Record.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace engine {
class DataStore;
class Transaction;
struct ViewDefinition;
} // namespace engine
namespace engine::formats {
struct Rows;
}
namespace platform {
class Prompter;
}

// What the exchange window does, apart from its widgets: export of the export grid,
// import into the import grid and the save of that grid.
namespace exchange {

// dw_sjdr: every card, all 24 columns in table order, written back to mp by code.
const engine::ViewDefinition& dwSjdr();

// The count labels' text: "共" + rows + "条数据".
QString countText(int rows);

// A card with values the file could not hold whole: its number and the columns' titles.
struct CutCard {
    QString code;
    QStringList columns;
};

// Export: 1 written, 0 no file type in the name (nothing written), -1 the write failed.
struct ExportResult {
    int status = 0;
    QString error;
    QList<CutCard> cut = {}; // written cut to fit the file's fields
};

// The words that tell which cards and columns were cut: a short text and every card.
struct CutReport {
    QString text;
    QString details;
};
CutReport cutReport(const QList<CutCard>& cut);

// Writes every row the store holds now to path, in the format the bare file name asks for.
ExportResult exportRows(const QString& path, const QString& bareFileName,
                        const engine::DataStore& store, const engine::Progress& progress = {});
// The same from any source of rows, such as a stream read as it is written; codeOf names the
// card of a row whose values were cut.
ExportResult exportRows(const QString& path, const QString& bareFileName,
                        const engine::formats::Rows& rows, const engine::Progress& progress,
                        const std::function<QString(qint64 row0)>& codeOf);

// Long work reports to progress; ended is called when the work is over, before the message
// that tells how it went, so a progress display can go first.
struct Work {
    engine::Progress progress;
    std::function<void()> ended;
};

// The export button: asks for the file, writes it and tells how it went.
void exportCards(platform::Prompter& prompter, engine::DataStore& store, const Work& work = {});

// Saves the import grid; tells success or failure. On failure every change is kept.
bool saveImportGrid(platform::Prompter& prompter, engine::DataStore& store,
                    engine::Transaction& transaction);

// The exit button: true when the window may close, after asking and saving as the user
// chooses when the import grid holds unsaved changes.
bool confirmExit(platform::Prompter& prompter, engine::DataStore& store,
                 engine::Transaction& transaction);

// Removes every row: retrieved rows become pending deletes, unsaved new rows are dropped.
void deleteAllRows(engine::DataStore& store);

// Appends rows read from a file to the import grid; returns the lines that name the cards of
// the file that look like cards already held, for the import message's details. The rows are
// taken over, not copied.
QStringList appendImportedRows(engine::DataStore& store, engine::PackedRecords&& rows);

// The import button: asks for the file, reads it and appends its rows to the store only
// when all of it could be read. Returns the rows appended.
int importCards(platform::Prompter& prompter, engine::DataStore& store, const Work& work = {});

} // namespace exchange
