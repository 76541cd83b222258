#pragma once

#include "engine/Record.h"

#include <QString>

#include <memory>

namespace engine {

class Transaction;
struct ViewDefinition;
namespace detail {
class Statement;
}

// Writes rows straight into a definition's update table inside the caller's transaction, with
// one prepared insert for them all: for imports too large to hold as rows of a view. The
// caller begins, commits or rolls back.
class TableWriter {
public:
    TableWriter(Transaction& transaction, const ViewDefinition& definition);
    ~TableWriter();
    TableWriter(const TableWriter&) = delete;
    TableWriter& operator=(const TableWriter&) = delete;

    // Deletes every row of the table; returns how many went, or -1.
    qint64 deleteAll();
    // Inserts one row, its cells in the definition's column order; a missing cell is null.
    bool insert(const Record& row);
    // From now on a row whose key is taken replaces the other row's values instead of failing.
    void replaceTakenKeys() { m_replace = true; }
    // Whether the table has a row of this key (the definition's first key column); false
    // when it cannot say.
    bool holds(QStringView key, bool& held);
    QString lastError() const { return m_error; }

private:
    bool fail(const QString& error);

    Transaction& m_tx;
    const ViewDefinition& m_def;
    std::unique_ptr<detail::Statement> m_insert;
    std::unique_ptr<detail::Statement> m_holds;
    bool m_replace = false;
    QString m_error;
};

} // namespace engine
