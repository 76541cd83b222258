#pragma once

#include "engine/Record.h"

#include <QString>

#include <functional>

namespace engine {

class Transaction;

// Consistent copies of SQLite databases through SQLite's online backup API: the copy is
// what a reader would see at one moment, even while other programs write.

// Copies the database the connection holds into the file target (which must not exist). The
// copy is written under a temporary name beside target, checked, and only then renamed into
// place, so that target is either absent or whole. It gets the permissions of the database
// it copies (never wider). On failure nothing is left behind and why says so in Chinese.
// With progress, the pages are copied a part at a time, reported after each; a false from it
// cancels, which leaves nothing behind either.
bool backupConnection(Transaction& tx, const QString& target, QString* why,
                      const Progress& progress = {});

// Replaces the connection's database by the content of the SQLite file source, in one step
// that other connections see as one change.
bool restoreIntoConnection(Transaction& tx, const QString& source, QString* why);

// While a long statement runs on the connection, carryOn is asked now and then whether to go
// on (it may let the window draw); a false interrupts the statement, which then fails. Null
// stops asking. The function must outlive the asking.
void followSqliteWork(Transaction& tx, std::function<bool()>* carryOn);

// Opens a SQLite file read-only and runs PRAGMA integrity_check: empty when the file is a
// sound SQLite database, otherwise what is wrong.
QString sqliteFileProblem(const QString& path);

// A quick look at a file's header: true when it is a SQLite database of exactly the size
// its header records and no unfinished write (a hot journal) lies beside it. A copy cut
// short fails this; it does not read the pages (sqliteFileProblem does).
bool isWholeSqliteFile(const QString& path);

// The name under which backupConnection writes target while it is not whole yet.
QString temporaryNameFor(const QString& target);

// Removes, in folder, what backupConnection left behind when it was killed: temporary files
// whose names begin with "." + prefix and whose writing process is gone.
void removeLeftovers(const QString& folder, const QString& prefix);

// Creates the empty file path, which must not exist, with the permission bits of the file
// like (owner read and write alone when like is empty or gone).
bool createFileLike(const QString& path, const QString& like, QString* why);

// Renames from to target, never over a file that is there; false with why when it cannot.
bool moveIntoPlace(const QString& from, const QString& target, QString* why);

// The Chinese text for a failed file operation (errno) or SQLite result code.
QString fileErrorText(int error);
QString sqliteErrorText(int resultCode);

} // namespace engine
