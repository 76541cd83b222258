/*
 * Writes rows into a definition's table through prepared statements that are made on first use and
 * then kept. An insert goes through prepareInsert, which builds the SQL once, then binds the row's
 * values and ends in step, which turns a failure into a message. Errors pass through fail, which
 * leaves them both in the writer and in the transaction. An EncodedRow carries the same values as
 * ready UTF-8 with one span per column, so that binding needs no conversion. The kept statements
 * belong to the connection they were prepared on, so the writer must not be used across a
 * reconnect.
 */
#include "engine/TableWriter.h"

#include "engine/Statement.h"
#include "engine/Transaction.h"
#include "engine/ViewDefinition.h"

#include <QStringList>

#include <sqlite3.h>

namespace engine {

TableWriter::TableWriter(Transaction& transaction, const ViewDefinition& definition)
    : m_tx(transaction), m_def(definition) {}

TableWriter::~TableWriter() = default;

// Returns false in every case so that callers can return its result directly; deleteAll uses the
// comma operator to return -1 instead.
bool TableWriter::fail(const QString& error) {
    m_error = error;
    m_tx.setError(error);
    return false;
}

qint64 TableWriter::deleteAll() {
    // Comes before the statement is made, because begin may replace a lost connection. It does
    // nothing when the caller's transaction is already open.
    if (!m_tx.begin())
        return fail(m_tx.sqlErrText()), -1;
    detail::Statement statement(m_tx.database(), detail::sqliteHandle(m_tx.database()));
    if (!statement.prepare(u"DELETE FROM " + m_def.updateTable) || !statement.exec())
        return fail(statement.error()), -1;
    return statement.rowsAffected();
}

// The lookup runs on the writer's own connection, so it also finds rows inserted but not yet
// committed. Look at the result before held, which stays untouched when the query cannot be
// prepared.
bool TableWriter::holds(QStringView key, bool& held) {
    if (!m_holds) {
        if (m_def.keyColumns.isEmpty())
            return fail(QStringLiteral("没有主键"));
        m_holds = std::make_unique<detail::Statement>(m_tx.database(),
                                                      detail::sqliteHandle(m_tx.database()));
        if (!m_holds->prepare(u"SELECT 1 FROM " + m_def.updateTable + u" WHERE " +
                              m_def.keyColumns.first() + u" = ?")) {
            // The text is copied out first, as the reset destroys the statement it comes from.
            // With m_holds empty again, the next call makes a new attempt.
            const QString error = m_holds->error();
            m_holds.reset();
            return fail(error);
        }
    }
    m_holds->bind(std::optional<QStringView>(key));
    return m_holds->exists(held) || fail(m_holds->error());
}

EncodedRow::EncodedRow(const Record& row) {
    m_spans.reserve(size_t(row.size()));
    for (const Cell& cell : row) {
        if (!cell) {
            m_spans.push_back({-1, 0});
            continue;
        }
        const qsizetype at = m_text.size();
        detail::appendUtf8(m_text, *cell);
        m_spans.push_back({at, m_text.size() - at});
    }
}

void EncodedRow::set(int column, const Cell& value) {
    if (column < 0 || size_t(column) >= m_spans.size())
        return;
    if (!value) {
        m_spans[size_t(column)] = {-1, 0};
        return;
    }
    // The new value goes at the end and the old bytes stay behind unused: with "ab" and "cd" held,
    // setting column 0 to "xyz" changes its span from {0, 2} to {4, 3}.
    const qsizetype at = m_text.size();
    detail::appendUtf8(m_text, *value);
    m_spans[size_t(column)] = {at, m_text.size() - at};
}

bool TableWriter::prepareInsert() {
    // Everything below happens once per writer. So replaceTakenKeys must come before the first
    // insert, and after a commit the caller has to begin again, since a kept statement skips the
    // begin here.
    if (m_insert)
        return true;
    const qsizetype columns = m_def.columns.size();
    if (!m_tx.begin())
        return fail(m_tx.sqlErrText());
    QString sql = u"INSERT INTO " + m_def.updateTable + u" (";
    QString marks;
    for (qsizetype c = 0; c < columns; ++c) {
        sql += (c ? u", " : u"") + m_def.columns[c].name;
        marks += c ? u", ?" : u"?";
    }
    sql += u") VALUES (" + marks + u')';
    if (m_replace && !m_def.keyColumns.isEmpty()) {
        // Both SQLite and PostgreSQL take this form.
        sql += u" ON CONFLICT (" + m_def.keyColumns.join(u", ") + u") DO UPDATE SET ";
        // With columns id and name and the key id, the statement ends in ON CONFLICT (id) DO
        // UPDATE SET name = excluded.name. Key columns are left out because they already match.
        bool first = true;
        for (qsizetype c = 0; c < columns; ++c) {
            if (m_def.keyColumns.contains(m_def.columns[c].name))
                continue;
            sql += (first ? u"" : u", ") + m_def.columns[c].name + u" = excluded." +
                   m_def.columns[c].name;
            first = false;
        }
    }
    m_insert =
        std::make_unique<detail::Statement>(m_tx.database(), detail::sqliteHandle(m_tx.database()));
    if (!m_insert->prepare(sql)) {
        const QString error = m_insert->error();
        m_insert.reset();
        return fail(error);
    }
    return true;
}

bool TableWriter::insert(const Record& row) {
    if (!prepareInsert())
        return false;
    const qsizetype columns = m_def.columns.size();
    // Binds exactly one value per question mark: a short row is filled up with nulls, and cells
    // beyond the last column are ignored.
    for (qsizetype c = 0; c < columns; ++c)
        m_insert->bind(c < row.size() ? row[c] : Cell());
    return step(row);
}

bool TableWriter::insert(const Record& row, const EncodedRow& encoded) {
    // Spans are bound by position, so their number must equal that of the columns. Otherwise, as
    // with an EncodedRow that was never filled, the plain row is encoded now.
    if (qsizetype(encoded.m_spans.size()) != m_def.columns.size())
        return insert(row);
    if (!prepareInsert())
        return false;
    m_insert->bindUtf8(encoded.m_text, encoded.m_spans);
    return step(row);
}

bool TableWriter::step(const Record& row) {
    if (m_insert->exec())
        return true;
    if (!m_insert->duplicateKey())
        return fail(m_insert->error());
    // The database's own words for a taken key are English and name no value.
    QStringList parts;
    // Each key column adds its title, or its name without one, and the row's value; a null or
    // missing cell shows as empty text.
    for (const QString& key : m_def.keyColumns) {
        const int k = m_def.columnIndex(key);
        if (k < 0)
            continue;
        const ColumnSpec& column = m_def.columns[k];
        parts.append((column.title.isEmpty() ? column.name : column.title) + u' ' +
                     (k < row.size() ? row[k].value_or(QString()) : QString()));
    }
    return fail(parts.join(u'，') + u" 已经有了，不能重复保存。");
}

TriggersPassedOver::TriggersPassedOver(Transaction& transaction) {
    sqlite3* handle = detail::sqliteHandle(transaction.database());
    // A negative value asks for the setting without changing it (the call tells the setting
    // after it, not before).
    int now = 0;
    // m_handle is set only when the old setting was read and the triggers were switched off, so
    // the destructor restores nothing it did not change. The setting holds for the whole
    // connection, which must still be open when this object goes.
    if (handle &&
        sqlite3_db_config(handle, SQLITE_DBCONFIG_ENABLE_TRIGGER, -1, &m_was) == SQLITE_OK &&
        sqlite3_db_config(handle, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, &now) == SQLITE_OK)
        m_handle = handle;
}

TriggersPassedOver::~TriggersPassedOver() {
    if (m_handle)
        sqlite3_db_config(static_cast<sqlite3*>(m_handle), SQLITE_DBCONFIG_ENABLE_TRIGGER, m_was,
                          nullptr);
}

} // namespace engine
