#pragma once

#include <QString>

namespace engine {

class Transaction;

// Consistent copies of SQLite databases through SQLite's online backup API: the copy is
// what a reader would see at one moment, even while other programs write.

// Copies the database the connection holds into the file target (which must not exist).
bool backupConnection(Transaction& tx, const QString& target, QString* why);

// Replaces the connection's database by the content of the SQLite file source, in one step
// that other connections see as one change.
bool restoreIntoConnection(Transaction& tx, const QString& source, QString* why);

// Opens a SQLite file read-only and runs PRAGMA integrity_check: empty when the file is a
// sound SQLite database, otherwise what is wrong.
QString sqliteFileProblem(const QString& path);

} // namespace engine
