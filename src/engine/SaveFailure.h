#pragma once

#include <QString>

namespace engine {

class Transaction;

// Why a save failed, when the cause is the card file or its connection rather than the rows:
// such a failure is told as what it is, not as a likely duplicate key.
enum class FailureCause { Rows, FileGone, ReadOnly, DiskFull, Locked, ConnectionGone };

struct SaveFailure {
    FailureCause cause = FailureCause::Rows;
    QString text; // for the user; empty for FailureCause::Rows
};

// Looks at the card file and the connection after a failed write. nativeCode is the
// database's own code of the error (SQLite's result code, PostgreSQL's SQLSTATE).
SaveFailure diagnoseSaveFailure(Transaction& transaction, const QString& nativeCode);

// Why the connected database cannot be written, for the user, or an empty text when it can:
// a SQLite file opened read-only (its mode, its folder, or the open option), a server user
// without INSERT, UPDATE and DELETE on table, a server that only reads. Asked once, after
// connecting, before anything is written.
QString whyReadOnly(Transaction& transaction, const QString& table);

} // namespace engine
