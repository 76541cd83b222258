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

} // namespace engine
