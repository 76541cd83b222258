#pragma once

#include "engine/Record.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

namespace engine {

class Transaction;
struct ViewDefinition;
namespace detail {
class Statement;
}

// A row's values already in the form the database keeps text in (UTF-8), made on any thread
// so that the writing thread only binds them. A column set again later (a key known only in
// the row's turn) takes the new value.
class EncodedRow {
public:
    EncodedRow() = default;
    explicit EncodedRow(const Record& row);
    void set(int column, const Cell& value);
    bool isEmpty() const { return m_spans.empty(); }

private:
    friend class TableWriter;
    QByteArray m_text;
    std::vector<std::pair<qsizetype, qsizetype>> m_spans; // offset < 0: null
};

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
    // The same with the row's values encoded beforehand (row still names a taken key).
    bool insert(const Record& row, const EncodedRow& encoded);
    // From now on a row whose key is taken replaces the other row's values instead of failing.
    void replaceTakenKeys() { m_replace = true; }
    // Whether the table has a row of this key (the definition's first key column); false
    // when it cannot say.
    bool holds(QStringView key, bool& held);
    QString lastError() const { return m_error; }

private:
    bool fail(const QString& error);
    bool prepareInsert();
    bool step(const Record& row);

    Transaction& m_tx;
    const ViewDefinition& m_def;
    std::unique_ptr<detail::Statement> m_insert;
    std::unique_ptr<detail::Statement> m_holds;
    bool m_replace = false;
    QString m_error;
};

// While one lives, the connection runs no triggers (SQLite; elsewhere nothing changes): for a
// bulk write of rows that every trigger would pass over, where running each row's trigger
// programs only to find nothing to do costs more than the rows themselves.
class TriggersPassedOver {
public:
    explicit TriggersPassedOver(Transaction& transaction);
    ~TriggersPassedOver();
    TriggersPassedOver(const TriggersPassedOver&) = delete;
    TriggersPassedOver& operator=(const TriggersPassedOver&) = delete;

private:
    void* m_handle = nullptr; // the SQLite connection
    int m_was = 1;
};

} // namespace engine
