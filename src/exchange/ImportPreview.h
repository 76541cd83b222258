#pragma once

#include "data/CardExtras.h"
#include "data/Duplicates.h"
#include "data/History.h"
#include "engine/Record.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace engine {
class Transaction;
}

// An import a person looks at before it is saved: every card of the file as it will be
// saved, with what needs their eye (a value cut to its column, a card like one already
// there, a card that could not be read), their choice for each look-alike, then one save
// and its undo.
namespace exchange {

enum class ImportChoice { Add, Merge, Skip };

struct PreviewCard {
    engine::Record card; // as it will be saved, its new number included
    data::CardExtras extras;
    QStringList cutColumns;                  // names of columns whose value was cut
    QString renumberedFrom;                  // the number in the file, when it was taken
    QList<data::DuplicateMatch> lookalikes;  // the cards already there it looks like
    ImportChoice choice = ImportChoice::Add; // a look-alike is merged into the first unless
    QString mergeInto;                       // told otherwise
};

struct ImportPreview {
    QString path;
    bool ok = false;
    QString error; // why nothing can be imported, when not ok
    QList<PreviewCard> cards;
    QStringList bad;   // "第 12 行：why"
    QStringList notes; // what the reader says besides
};

// Reads the file (every type the tool reads) and compares its cards with those held.
ImportPreview previewImport(const QString& path, engine::Transaction& tx,
                            const engine::Progress& progress = {});

struct ImportOutcome {
    bool ok = false;
    QString message;
    QStringList added;         // numbers of the cards added
    QStringList mergedInto;    // numbers of the cards merged into
    QList<int> versionsBefore; // for each of those, its version from before the import
    int skipped = 0;
    qint64 action = 0;
};

// Saves the cards as chosen in one transaction: all or nothing. progress is told after each
// card; a false from it cancels, and nothing is written.
ImportOutcome saveImport(engine::Transaction& tx, const ImportPreview& preview,
                         const engine::Progress& progress = {});

// Takes the import back: the added cards go to the recycle bin, the cards merged into are
// what they were. Refused, with nothing done, when one of them has been changed since.
data::HistoryResult undoImport(engine::Transaction& tx, const ImportOutcome& outcome);

} // namespace exchange
