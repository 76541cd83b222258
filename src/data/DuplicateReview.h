#pragma once

#include "data/Duplicates.h"
#include "data/History.h"
#include "engine/Record.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace engine {
class Transaction;
}

// The duplicates a person reviews in the manager window: the groups of the card file less
// those marked "not the same person", a merge with the values chosen field by field, and its
// undo.
namespace data {

// One group with its cards whole, in code order; links index into cards.
struct ReviewGroup {
    QList<engine::Record> cards;
    QList<DuplicateLink> links;
    QStringList codes() const;
    // The reasons for people, one per link: "10000001 与 10000002：手机号相同（138…）".
    QStringList reasons() const;
};

// The groups of every card, less those whose cards all lie in one group marked as not the
// same person. ok false with why when the cards cannot be read.
QList<ReviewGroup> reviewGroups(engine::Transaction& tx, bool* ok, QString* why);

// Marks these cards as not the same person (kept in the card file), or takes the mark away.
bool markNotSame(engine::Transaction& tx, const QStringList& codes, QString* why);
bool unmarkNotSame(engine::Transaction& tx, const QStringList& codes, QString* why);
// The marked groups, each its codes in order.
QList<QStringList> notSameGroups(engine::Transaction& tx, bool* ok, QString* why);

// The columns a person chooses a value for: those whose values differ, less a phone or mail
// that the cards hold in other spellings of the same numbers or addresses.
QList<int> columnsToChoose(const QList<engine::Record>& cards);

// The columns a person does not choose: initials follow the column they were made from.
// Returns the column a column follows, or -1.
int followedColumn(int column);
// Phone and mail columns, where the values left aside can be kept in the further data.
bool canKeepBoth(int column);

// The merged card: for each column the value of the card picked for it (pick[c] indexes
// cards, a missing or negative pick keeps KEEP's value); initials follow their column; the
// number is KEEP's. Empty picked values are filled from the other cards, in order.
engine::Record chosenValues(const QList<engine::Record>& cards, int keep, const QList<int>& pick);

struct MergeOutcome {
    bool ok = false;
    QString message;
    QString keep;
    QStringList others;
    qint64 action = 0;   // the merge's action in the history
    int keptVersion = 0; // the kept card's version from before the merge; 0: it did not change
};

// Merges the group into cards[keep] with the values picked, in one transaction: the other
// cards are deleted (the history keeps them as merged), the further data joined, and the
// values of keepBoth columns that were not picked are kept as further phones or e-mails.
// progress is told after each step; a false from it cancels, rolling everything back.
MergeOutcome mergeChosen(engine::Transaction& tx, const QList<engine::Record>& cards, int keep,
                         const QList<int>& pick, const QList<int>& keepBoth,
                         const engine::Progress& progress = {});

// Brings the merged cards back as they were before the merge; refused when one of them has
// been changed or taken meanwhile.
HistoryResult undoMerge(engine::Transaction& tx, const MergeOutcome& merge);

} // namespace data
