#pragma once

#include <QString>

namespace engine {
class Transaction;
}

namespace data {

// Makes sure the card file holds the phrase table cyb and the surname table xsb with the
// readings the program ships (db/initials.sql, db/cyb.tsv, db/xsb.tsv): a missing table is
// created, an empty one filled; a table with rows is left alone, and no card is touched.
// Runs inside the caller's transaction, which it opens when none is open but never commits
// or rolls back. Returns false with the reason in why on the first failure. rowsAdded, when
// given, receives the number of rows written, 0 when there was nothing to do.
bool installInitialsTables(engine::Transaction& tx, QString* why, int* rowsAdded = nullptr);

} // namespace data
