#pragma once

#include "engine/Record.h"
#include "engine/ViewDefinition.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace engine {
class Transaction;
}

// What the manager window reads and writes beside the card faces: every card with all its
// columns, one card by its number, the cards changed lately, the recycle bin's purge and a
// cheap stamp that changes when another program writes the card file.
namespace data {

// Every card, all 24 columns, saved back to mp by code.
const engine::ViewDefinition& cardListDefinition();
// One card by its number (argument "code"), saved back to mp by code.
const engine::ViewDefinition& oneCardDefinition();

// The numbers of the cards still in the card file whose latest kept version is newest,
// newest first, at most limit of them. ok false with why when the history cannot be read.
QStringList recentlyChangedCodes(engine::Transaction& tx, int limit, bool* ok, QString* why);

// Deletes the cards (their last version goes to the recycle bin) in one transaction: all or
// none. Returns how many were deleted, -1 with why. In a transaction the caller opened, the
// caller commits or rolls back.
int deleteCards(engine::Transaction& tx, const QStringList& codes, QString* why);

// Forgets the kept versions of every card that is no longer in the card table, in one
// transaction, and removes the photos no card or version names any more; returns how many
// cards the bin held, -1 with why on failure.
int emptyRecycleBin(engine::Transaction& tx, QString* why);

// The cards of these numbers as the card file holds them now, every column in the list's order;
// numbers no card has are left out. ok false with why.
QList<engine::Record> readCards(engine::Transaction& tx, const QStringList& codes, bool* ok,
                                QString* why);

// The newest row of the card history as it was read: a point to ask for the changes since.
// hid is -1 when the card file keeps no history, 0 when it holds none yet.
struct HistoryMark {
    qint64 hid = -1;
    QString code;
    QString kind;
    QString changedAt;
    bool operator==(const HistoryMark&) const = default;
};
HistoryMark newestChange(engine::Transaction& tx);

// What the history says changed since a mark: the numbers of the cards changed, deleted or
// added by an import after it (with the cards of the last lookBack rows before it again, for
// a server whose writers commit out of the order of their numbers), and the newest mark.
// known is false when the history cannot say: none is kept, the mark's row is gone (emptied
// or purged meanwhile, so that later rows may take its number), or more than limit rows came.
struct ChangesSince {
    bool known = false;
    HistoryMark newest;
    QStringList codes;
};
ChangesSince changesSince(engine::Transaction& tx, const HistoryMark& since, int lookBack,
                          int limit);

// The numbers of the cards above this one in text order (new cards take the next number),
// at most limit + 1 of them; ok false when they cannot be read.
QStringList codesAbove(engine::Transaction& tx, const QString& code, int limit, bool* ok);

// The highest card number in text order; empty when there is none or it cannot be read.
QString highestCode(engine::Transaction& tx);

// How many cards the card file holds; -1 when it cannot be read.
qint64 cardCount(engine::Transaction& tx);

// A value that changes whenever another connection commits a change to the cards: SQLite's
// data_version; on a server the newest kept version, the highest card number and the
// server's row counters of the card tables. Empty when it cannot be read.
QString changeStamp(engine::Transaction& tx);

} // namespace data
