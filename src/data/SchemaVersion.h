#pragma once

#include <QString>

namespace engine {
class Transaction;
}

// The card file's schema version and its upgrades. Version 1 is the card file of
// db/schema.sql alone (mp, hy, pyb) and has no version table; each later version is one
// numbered step that brings the file from the version before it.
namespace data {

// The version this program writes and reads.
int currentSchemaVersion();

// The version the connected card file records: 1 without a version table, 0 when the file
// holds no card table at all (nothing installed yet), -1 when it cannot be read (why says).
int schemaVersion(engine::Transaction& tx, QString* why = nullptr);

enum class UpgradeResult { UpToDate, Upgraded, NotACardFile, TooNew, Failed, ReadOnly };

// Brings an older card file up to the current version in one transaction, each step in
// order; refuses a newer one. A file without the card table is left alone. message is the
// Chinese text for the user when the result is TooNew, Failed or ReadOnly.
// A card file that can only be read is not upgraded: it opens for reading as it is (ReadOnly,
// message says that nothing can be saved and why), and every write on tx is refused with
// that reason.
// toVersion, when given, stops at that version instead: a file as an older program left it.
UpgradeResult upgradeCardFile(engine::Transaction& tx, QString* message = nullptr,
                              int toVersion = 0);

// Runs every step on a card file just made from db/schema.sql, inside the caller's open
// transaction, and records the current version: how `init` makes a file at the newest version.
bool installUpgrades(engine::Transaction& tx, QString* why);

// Makes, in an empty database inside the caller's open transaction, the card file of the
// given version from our own scripts (db/schema.sql, then each step up to that version): what
// a card file of that version holds, and nothing else.
bool installSchema(engine::Transaction& tx, int version, QString* why);

} // namespace data
