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

// A value that changes whenever another connection commits a change to the cards: SQLite's
// data_version; on a server the newest kept version, the highest card number and the
// server's row counters of the card tables. Empty when it cannot be read.
QString changeStamp(engine::Transaction& tx);

} // namespace data
