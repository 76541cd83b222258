/*
 * Keeps the rows of one view in memory, reads them from SQLite directly or through Qt's SQL
 * drivers, and writes the changes back. Each row packs its texts into one string and carries a
 * status, plus its original values once edited; update turns these into DELETE, INSERT and UPDATE
 * statements. On SQLite a read may continue in steps from the event loop, and setItem, insertRow,
 * deleteRow, sort and update finish it first. update neither commits nor rolls back: saveView
 * does, and resets the statuses only after the commit.
 */
#include "engine/DataStore.h"

#include "engine/SaveFailure.h"
#include "engine/Statement.h"
#include "engine/Transaction.h"
#include "platform/gbk.h"

#include <QElapsedTimer>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

#include <sqlite3.h>

#include <map>
#include <memory>

#include <algorithm>
#include <iterator>
#include <numeric>
#include <vector>

namespace engine {
using detail::decodeUtf8;
using detail::queryError;
using detail::sqliteHandle;
using detail::Statement;

namespace {

// A row's null flags are the bits of one quint64, one for each column, so a 65th column would have
// no bit.
constexpr int kMaxColumns = 64;
// A row's texts are addressed by 16-bit offsets: far more than any card holds.
constexpr qsizetype kMaxRowLength = 0xFFFF;

QString rowTooLong() {
    return QStringLiteral("有一行数据太长（超过 65535 个字符），不能读入。");
}

// PostgreSQL's LIKE takes a backslash as its escape, SQLite's has none; the same key must
// find the same cards on both.
bool plainLike(const QSqlDatabase& db) {
    return db.driverName() == u"QPSQL";
}

// SQLite keeps 2 MB of the card file's pages by default: a save of many rows then spills the
// key index's pages to disk again and again inside the transaction. 8 MB of them are kept,
// unless the connection was given more, or a size in pages, already.
void widenPageCache(sqlite3* handle) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle, "PRAGMA cache_size", -1, &statement, nullptr) != SQLITE_OK)
        return;
    // Negative: KiB.
    const qint64 size =
        sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : 0;
    sqlite3_finalize(statement);
    // A negative size is in KiB, a positive one in pages: -2000 becomes -8192, while -16000 or 500
    // stays. The result is not checked, because a smaller cache only makes the save slower.
    if (size < 0 && size > -8192)
        sqlite3_exec(handle, "PRAGMA cache_size = -8192", nullptr, nullptr, nullptr);
}

} // namespace

DataStore::DataStore(QObject* parent) : QObject(parent), m_stepTimer(new QTimer(this)) {
    // With a zero interval the timer fires when the event loop comes round, and being single-shot
    // it runs readStep again only if appendPending restarts it.
    m_stepTimer->setSingleShot(true);
    m_stepTimer->setInterval(0);
    connect(m_stepTimer, &QTimer::timeout, this, &DataStore::readStep);
}

// An SQLite statement left over from a stepped read has to be finalized, or the connection would
// keep it open.
DataStore::~DataStore() {
    cancelRetrieve();
}

// Only the pointer is kept, so the definition must live as long as the store uses it. The sort
// keys are column positions in the old definition and would point at other columns in the new one.
void DataStore::setDefinition(const ViewDefinition* definition) {
    Q_ASSERT(!definition || definition->columns.size() <= kMaxColumns);
    m_def = definition;
    m_sortString.clear();
    m_sortKeys.clear();
    reset();
}

QString DataStore::definitionName() const {
    return m_def ? m_def->name : QString();
}

int DataStore::columnCount() const {
    return m_def ? int(m_def->columns.size()) : 0;
}

// Rows and columns count from 1 outside this class, while the definition counts from 0 and gives
// -1 for an unknown name. Adding 1 makes that 0, which item and setItem refuse.
int DataStore::columnIndex(QStringView name) const {
    return m_def ? m_def->columnIndex(name) + 1 : 0;
}

void DataStore::reset() {
    cancelRetrieve();
    m_rows.clear();
    m_deleted.clear();
    m_wholeTable = false;
    m_storedRows = 0;
    // The store is completely empty before the first signal goes out, so a slot that asks back
    // sees no half-cleared state.
    const int before = m_current;
    m_current = 0;
    emit rowsChanged();
    if (before != 0)
        emit currentRowChanged(0);
}

// The string starts with columns + 1 offsets, one UTF-16 unit each, and cell c runs from offset c
// to offset c + 1. Three columns holding "ab", null and "c" give the offsets 4, 6, 6, 7, then
// "abc", with bit 1 set in nulls. Values missing at the end of the list count as null. The total
// has to stay within kMaxRowLength, because an offset has only 16 bits.
DataStore::Row DataStore::makeRow(const Record& values, int columns) {
    Row row;
    qsizetype total = columns + 1;
    for (int c = 0; c < columns; ++c) {
        if (c < values.size() && values[c])
            total += values[c]->size();
    }
    // Room for offsets and texts together, so that appending the texts does not allocate again.
    row.data.reserve(total);
    row.data.resize(columns + 1);
    QChar* offsets = row.data.data();
    qsizetype pos = columns + 1;
    for (int c = 0; c < columns; ++c) {
        offsets[c] = QChar(char16_t(pos));
        if (c < values.size() && values[c]) {
            pos += values[c]->size();
        } else {
            row.nulls |= quint64(1) << c;
        }
    }
    offsets[columns] = QChar(char16_t(pos));
    for (int c = 0; c < columns; ++c) {
        if (c < values.size() && values[c])
            row.data += *values[c];
    }
    return row;
}

// The view points into the row's buffer and is good only until the row is rebuilt or removed. A
// null cell gives an empty view, so cellNull has to be asked to tell it from an empty text.
QStringView DataStore::cellView(const Row& row, int column0) {
    const qsizetype begin = row.data[column0].unicode();
    const qsizetype end = row.data[column0 + 1].unicode();
    return QStringView(row.data).mid(begin, end - begin);
}

// Takes the text and the null bits apart from the row, so that it can read a row's original values
// as well as its present ones.
Cell DataStore::cellOf(const QString& data, quint64 nulls, int column0) {
    if (nulls & (quint64(1) << column0))
        return std::nullopt;
    const qsizetype begin = data[column0].unicode();
    const qsizetype end = data[column0 + 1].unicode();
    return data.mid(begin, end - begin);
}

int DataStore::retrieve(const QVariantList& arguments) {
    return retrieveRows(m_def, arguments, 0);
}

int DataStore::retrieve(const ViewDefinition* definition, const QVariantList& arguments) {
    return retrieveRows(definition, arguments, 0);
}

int DataStore::retrieveInSteps(const QVariantList& arguments, int firstRows) {
    // A firstRows of 0 tells retrieveRows to read everything at once, so a stepped read asks for
    // at least one row.
    return retrieveRows(m_def, arguments, std::max(1, firstRows));
}

int DataStore::retrieveInSteps(const ViewDefinition* definition, const QVariantList& arguments,
                               int firstRows) {
    return retrieveRows(definition, arguments, std::max(1, firstRows));
}

// All forms of retrieve meet here. A stepped read still running is dropped first, then the rows
// come straight from SQLite or through QSqlQuery. firstRows matters only on SQLite; other drivers
// deliver the whole result before this returns.
int DataStore::retrieveRows(const ViewDefinition* definition, const QVariantList& arguments,
                            int firstRows) {
    cancelRetrieve();
    // Has to be empty before reading, since readPending takes any text in it as the sign of
    // failure.
    m_lastError.clear();
    // A connection the server dropped (it restarted, say) is mended here, once.
    if (m_tx && !m_tx->inTransaction())
        m_tx->ensureConnected();
    if (!definition || !m_tx || !m_tx->isConnected()) {
        m_lastError = QStringLiteral("没有连接数据库。");
        return finishRetrieve(definition, {}, false);
    }
    Q_ASSERT(definition->columns.size() <= kMaxColumns);
    // For each mark in the SQL, the index of the argument it takes; binding follows this list, not
    // the order of the arguments.
    QList<int> bindOrder;
    const QString sql = definition->selectSql(&bindOrder, plainLike(m_tx->database()));
    const int columns = int(definition->columns.size());
    if (sqlite3* handle = sqliteHandle(m_tx->database()))
        return retrieveSqlite(definition, handle, sql, bindOrder, arguments, firstRows);
    QSqlQuery query(m_tx->database());
    // Each row is copied as it passes, so the driver need not keep rows for going back.
    query.setForwardOnly(true);
    bool ok = query.prepare(sql);
    if (ok) {
        for (int index : bindOrder) {
            QVariant value = index < arguments.size() ? arguments[index] : QVariant();
            // A missing argument counts as null, and a null is bound as a null text, not as a
            // variant without a type.
            if (!value.isValid() || value.isNull())
                value = QVariant(QMetaType(QMetaType::QString));
            query.addBindValue(value);
        }
        ok = query.exec();
    }
    std::vector<Row> rows;
    if (ok) {
        Record values(columns);
        while (query.next()) {
            qsizetype length = columns + 1;
            for (int c = 0; c < columns; ++c) {
                const QVariant v = query.value(c);
                if (v.isNull()) {
                    values[c].reset();
                } else {
                    values[c] = v.toString();
                    length += values[c]->size();
                }
            }
            // One such row fails the whole read. The rows collected so far are dropped, and the
            // view keeps what it showed before.
            if (length > kMaxRowLength) {
                m_lastError = rowTooLong();
                return finishRetrieve(definition, {}, false);
            }
            rows.push_back(makeRow(values, columns));
        }
        // next returns false at the end of the result and on an error alike, so the error has to
        // be asked for separately.
        if (query.lastError().isValid())
            ok = false;
    }
    if (!ok && m_lastError.isEmpty())
        m_lastError = queryError(query);
    return finishRetrieve(definition, std::move(rows), ok);
}

bool DataStore::readSqliteRow(sqlite3_stmt* statement, int columns, std::vector<QChar>& scratch,
                              Row& row) {
    // Two calls per cell: the text (null only for a null cell) and its length. The texts are
    // decoded into one scratch buffer and copied once into the row's own.
    qsizetype pos = columns + 1;
    scratch.resize(size_t(pos));
    for (int c = 0; c < columns; ++c) {
        // Capped only to keep the conversion in range; a row that outgrows the limit is refused
        // after the loop.
        scratch[size_t(c)] = QChar(char16_t(std::min(pos, kMaxRowLength)));
        const auto* text = sqlite3_column_text(statement, c);
        if (!text) {
            // Null, or a zero-length blob.
            if (sqlite3_column_type(statement, c) == SQLITE_NULL)
                row.nulls |= quint64(1) << c;
            continue;
        }
        // Asked after the text, because sqlite3_column_text may convert the value and the length
        // must be that of the converted text.
        const int n = sqlite3_column_bytes(statement, c);
        // UTF-8 never decodes to more UTF-16 units than it has bytes: a Chinese character of three
        // bytes becomes one unit, a character of four bytes two. The extra 256 spare a resize at
        // every following short cell.
        if (scratch.size() < size_t(pos + n))
            scratch.resize(size_t(pos + n) + 256);
        pos += decodeUtf8(text, n, scratch.data() + pos);
    }
    if (pos > kMaxRowLength)
        return false;
    scratch[size_t(columns)] = QChar(char16_t(pos));
    row.data = QString(scratch.data(), pos);
    return true;
}

int DataStore::retrieveSqlite(const ViewDefinition* definition, sqlite3* handle, const QString& sql,
                              const QList<int>& bindOrder, const QVariantList& arguments,
                              int firstRows) {
    // Qt's driver hands every cell over as UTF-16 in a QVariant, which costs more than the
    // read itself; on SQLite the rows are read straight from the statement.
    sqlite3_stmt* statement = nullptr;
    const QByteArray sqlText = sql.toUtf8();
    bool ok = sqlite3_prepare_v2(handle, sqlText.constData(), int(sqlText.size()), &statement,
                                 nullptr) == SQLITE_OK;
    for (qsizetype i = 0; ok && i < bindOrder.size(); ++i) {
        const int index = bindOrder[i];
        const QVariant value = index < arguments.size() ? arguments[index] : QVariant();
        if (!value.isValid() || value.isNull()) {
            ok = sqlite3_bind_null(statement, int(i + 1)) == SQLITE_OK;
        } else {
            // This buffer ends with the loop pass, so SQLITE_TRANSIENT makes SQLite take its own
            // copy. SQLite counts its marks from 1, hence i + 1.
            const QByteArray bytes = value.toString().toUtf8();
            ok = sqlite3_bind_text(statement, int(i + 1), bytes.constData(), int(bytes.size()),
                                   SQLITE_TRANSIENT) == SQLITE_OK;
        }
    }
    std::vector<Row> rows;
    if (!ok) {
        // Fetched before the statement is finalized, as a later call on the connection may replace
        // the message. Finalizing a null statement, left by a failed prepare, does nothing.
        m_lastError = QString::fromUtf8(sqlite3_errmsg(handle));
        sqlite3_finalize(statement);
        return finishRetrieve(definition, {}, false);
    }
    // From here on the store owns the statement, and readPending or cancelRetrieve finalizes it.
    m_pending = statement;
    m_pendingHandle = handle;
    m_pendingColumns = int(definition->columns.size());
    const ReadOutcome outcome = readPending(rows, firstRows > 0 ? firstRows : -1, -1);
    // Also the outcome when the result has exactly firstRows rows, because the end shows only at
    // the next step. readStep then adds nothing and closes the read. retrieveEnd is not emitted
    // here but by appendPending after the last step.
    if (outcome == ReadOutcome::More) {
        // The first rows now, the rest from the event loop.
        m_tx->setSuccess();
        takeDefinition(definition);
        m_rows = std::move(rows);
        m_deleted.clear();
        // Part of a result must not pass for the whole table, because update decides by these two
        // values whether it may delete everything with one statement.
        m_wholeTable = false;
        m_storedRows = 0;
        m_current = m_rows.empty() ? 0 : 1;
        emit rowsChanged();
        emit currentRowChanged(m_current);
        m_stepTimer->start();
        return rowCount();
    }
    return finishRetrieve(definition, std::move(rows), outcome == ReadOutcome::Done);
}

// Reads until a limit is reached, where a negative limit means none. On More the statement stays
// open for the next call; at the end or on an error it is finalized and m_pending cleared, which
// tells the other methods that no read is running.
DataStore::ReadOutcome DataStore::readPending(std::vector<Row>& rows, int maxRows,
                                              int maxMilliseconds) {
    const int columns = m_pendingColumns;
    std::vector<QChar> scratch;
    QElapsedTimer timer;
    timer.start();
    int read = 0;
    for (;;) {
        // The clock is read only at every 256th row, so a step may run somewhat past its time.
        if ((maxRows >= 0 && read >= maxRows) ||
            (maxMilliseconds >= 0 && (read & 255) == 0 && timer.elapsed() >= maxMilliseconds))
            return ReadOutcome::More;
        const int step = sqlite3_step(m_pending);
        if (step == SQLITE_ROW) {
            Row row;
            if (!readSqliteRow(m_pending, columns, scratch, row)) {
                m_lastError = rowTooLong();
                rows.clear();
                break;
            }
            rows.push_back(std::move(row));
            ++read;
            continue;
        }
        if (step != SQLITE_DONE) {
            m_lastError = QString::fromUtf8(sqlite3_errmsg(m_pendingHandle));
            rows.clear();
        }
        break;
    }
    sqlite3_finalize(m_pending);
    m_pending = nullptr;
    m_pendingHandle = nullptr;
    return m_lastError.isEmpty() ? ReadOutcome::Done : ReadOutcome::Failed;
}

void DataStore::readStep() {
    if (!m_pending)
        return;
    // Short steps, so that keys are answered between them.
    std::vector<Row> rows;
    // No limit on rows, but about 15 milliseconds of time; whatever is left waits for the next
    // timer shot.
    const ReadOutcome outcome = readPending(rows, -1, 15);
    appendPending(std::move(rows), outcome);
}

void DataStore::appendPending(std::vector<Row>&& rows, ReadOutcome outcome) {
    if (outcome == ReadOutcome::Failed) {
        m_stepTimer->stop();
        // Rows delivered by earlier steps stay in the view. m_wholeTable is still false then, so a
        // save does not take them for the whole table.
        finishRetrieve(m_def, {}, false);
        return;
    }
    const bool wasEmpty = m_rows.empty();
    // Inserting lets the buffer grow geometrically; reserving the exact size each step made
    // every step move all the rows before it.
    m_rows.insert(m_rows.end(), std::make_move_iterator(rows.begin()),
                  std::make_move_iterator(rows.end()));
    if (outcome == ReadOutcome::More) {
        m_stepTimer->start();
        emit rowsChanged();
        return;
    }
    m_stepTimer->stop();
    m_tx->setSuccess();
    m_rows.shrink_to_fit();
    // True only for a view without a condition over the very table it saves to. Only then does
    // deleting every row read amount to deleting every stored row known here.
    m_wholeTable = m_def->where.isEmpty() && m_def->updateTable == m_def->table;
    m_storedRows = qsizetype(m_rows.size());
    if (wasEmpty && !m_rows.empty()) {
        m_current = 1;
        emit currentRowChanged(1);
    }
    emit rowsChanged();
    emit retrieveEnd(rowCount());
}

// Reads the rest in one go and blocks until it is there; retrieveEnd goes out from within. Without
// a running read it does nothing, so callers need not ask first.
void DataStore::fetchAll() {
    if (!m_pending)
        return;
    std::vector<Row> rows;
    const ReadOutcome outcome = readPending(rows, -1, -1);
    appendPending(std::move(rows), outcome);
}

// Ends a stepped read without any signal. The rows it has already delivered stay until the caller
// replaces or clears them.
void DataStore::cancelRetrieve() {
    if (!m_pending)
        return;
    m_stepTimer->stop();
    sqlite3_finalize(m_pending);
    m_pending = nullptr;
    m_pendingHandle = nullptr;
}

// Reading again with the same definition keeps the sort keys; another definition has other column
// positions, so they are dropped.
void DataStore::takeDefinition(const ViewDefinition* definition) {
    if (definition == m_def)
        return;
    m_def = definition;
    m_sortString.clear();
    m_sortKeys.clear();
}

int DataStore::finishRetrieve(const ViewDefinition* definition, std::vector<Row>&& rows, bool ok) {
    if (!ok) {
        // What the view showed stays: a failure is not an empty result.
        if (m_tx)
            m_tx->setError(m_lastError);
        emit retrieveFailed(m_lastError);
        return -1;
    }
    // ok is true only after a read that needed a connected transaction, so m_tx can be used
    // without a check here.
    m_tx->setSuccess();
    takeDefinition(definition);
    rows.shrink_to_fit();
    m_rows = std::move(rows);
    m_deleted.clear();
    m_wholeTable = ok && m_def->where.isEmpty() && m_def->updateTable == m_def->table;
    m_storedRows = qsizetype(m_rows.size());
    m_current = m_rows.empty() ? 0 : 1;
    emit rowsChanged();
    // Sent even if the number is the same as before, because the row behind it has been read anew.
    emit currentRowChanged(m_current);
    emit retrieveEnd(rowCount());
    // A reaction to retrieveEnd may have retrieved again; report what is held now.
    return rowCount();
}

// Setting the row that is already current succeeds without a signal.
bool DataStore::setRow(int row) {
    if (row < 1 || row > rowCount())
        return false;
    if (row != m_current) {
        m_current = row;
        emit currentRowChanged(row);
    }
    return true;
}

// Unlike setRow, which refuses a number out of range, this goes to the nearest row: among 5 rows,
// 9 becomes 5 and 0 becomes 1.
bool DataStore::scrollToRow(int row) {
    if (m_rows.empty())
        return false;
    return setRow(std::clamp(row, 1, rowCount()));
}

bool DataStore::scrollPriorRow() {
    return m_current > 1 && setRow(m_current - 1);
}

bool DataStore::scrollNextRow() {
    return m_current >= 1 && m_current < rowCount() && setRow(m_current + 1);
}

// Reads parts of a column name and an optional A or D: "dwmc D, name" sorts by dwmc descending,
// then name ascending. The keys are gathered aside and stored only when all parts are valid, so a
// bad string leaves the former sort in place. The rows themselves move only when sort is called.
bool DataStore::setSort(const QString& sortString) {
    QList<QPair<int, bool>> keys;
    for (const QString& part : sortString.split(u',', Qt::SkipEmptyParts)) {
        const QStringList words = part.simplified().split(u' ');
        if (words.isEmpty() || words.size() > 2)
            return false;
        const int column = m_def ? m_def->columnIndex(words[0]) : -1;
        if (column < 0)
            return false;
        bool ascending = true;
        if (words.size() == 2) {
            const QString order = words[1].toUpper();
            if (order == u"D")
                ascending = false;
            else if (order != u"A")
                return false;
        }
        keys.append({column, ascending});
    }
    m_sortString = sortString;
    m_sortKeys = keys;
    return true;
}

void DataStore::sort() {
    fetchAll();
    if (m_sortKeys.isEmpty() || m_rows.size() < 2)
        return;
    // Every row's keys as GBK bytes in one buffer, and for each row the first key's first
    // bytes as one number, so that most comparisons are one integer comparison. A null sorts
    // before every text, the empty text included.
    const size_t n = m_rows.size();
    const qsizetype k = m_sortKeys.size();
    QByteArray bytes;
    // Key j of row r lies at r * k + j: with two keys, the second key of row index 3 is entry 7.
    // It ends where the next one begins, so one extra entry closes the last key.
    std::vector<qsizetype> begins(n * size_t(k) + 1);
    std::vector<bool> nulls(n * size_t(k));
    struct Entry {
        quint64 prefix;
        quint32 row;
    };
    std::vector<Entry> entries(n);
    for (size_t r = 0; r < n; ++r) {
        for (qsizetype j = 0; j < k; ++j) {
            const size_t at = r * size_t(k) + size_t(j);
            begins[at] = bytes.size();
            const int c = m_sortKeys[j].first;
            nulls[at] = cellNull(m_rows[r], c);
            if (!nulls[at])
                gbk::appendEncoded(bytes, cellView(m_rows[r], c));
        }
        entries[r].row = quint32(r);
    }
    begins[n * size_t(k)] = bytes.size();
    auto key = [&](size_t at) {
        return QByteArrayView(bytes).sliced(begins[at], begins[at + 1] - begins[at]);
    };
    for (size_t r = 0; r < n; ++r) {
        // The key bytes "AB" give 0x0141420000000000, an empty text 0x0100000000000000 and a null
        // 0, so comparing the numbers already puts nulls first.
        const size_t at = r * size_t(k);
        quint64 prefix = 0;
        if (!nulls[at]) {
            // 0x01, then up to seven bytes of the key, zero-padded.
            prefix = quint64(1) << 56;
            const QByteArrayView first = key(at);
            for (qsizetype i = 0; i < 7 && i < first.size(); ++i)
                prefix |= quint64(uchar(first[i])) << (48 - 8 * i);
        }
        entries[r].prefix = prefix;
    }
    const bool firstAscending = m_sortKeys[0].second;
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        // Different prefixes settle the order. Equal ones prove nothing, since two texts may
        // differ only after the seventh byte, so the full keys are compared below.
        if (a.prefix != b.prefix)
            return firstAscending ? a.prefix < b.prefix : a.prefix > b.prefix;
        for (qsizetype j = 0; j < k; ++j) {
            const size_t ia = a.row * size_t(k) + size_t(j);
            const size_t ib = b.row * size_t(k) + size_t(j);
            int cmp;
            // If only a is null the result is -1, if only b is null it is 1, and with both null it
            // is 0 and the next key decides. Descending order turns this round as well, so nulls
            // come last there.
            if (nulls[ia] || nulls[ib])
                cmp = int(nulls[ib]) - int(nulls[ia]);
            else
                cmp = key(ia).compare(key(ib));
            if (cmp != 0)
                return m_sortKeys[j].second ? cmp < 0 : cmp > 0;
        }
        return a.row < b.row; // equal keys keep their order
    });
    std::vector<Row> sorted;
    sorted.reserve(n);
    for (const Entry& e : entries)
        sorted.push_back(std::move(m_rows[e.row]));
    m_rows = std::move(sorted);
    emit rowsChanged();
    // The current row keeps its number although another card may now stand there, so listeners are
    // told even without a change of number.
    emit currentRowChanged(m_current);
}

// Limits outside the rows are pulled in, and 0 means not found. During a stepped read only the
// rows that have arrived are searched.
int DataStore::find(const std::function<bool(int row)>& predicate, int first, int last) const {
    first = std::max(first, 1);
    last = std::min(last, rowCount());
    for (int r = first; r <= last; ++r) {
        if (predicate(r))
            return r;
    }
    return 0;
}

// Compares exactly and without copying. A null cell does not match, not even an empty text, and a
// negative last means up to the final row.
int DataStore::findText(int column, QStringView text, int first, int last) const {
    if (column < 1 || column > columnCount())
        return 0;
    if (last < 0)
        last = rowCount();
    return find(
        [&](int row) {
            const Row& r = m_rows[size_t(row - 1)];
            return !cellNull(r, column - 1) && cellView(r, column - 1) == text;
        },
        first, last);
}

// A row or column out of range gives the same result as a null cell, so isNull is true for it and
// itemString gives an empty text.
Cell DataStore::item(int row, int column) const {
    if (row < 1 || row > rowCount() || column < 1 || column > columnCount())
        return std::nullopt;
    const Row& r = m_rows[size_t(row - 1)];
    return cellOf(r.data, r.nulls, column - 1);
}

QString DataStore::itemString(int row, int column) const {
    return item(row, column).value_or(QString());
}

QString DataStore::itemString(int row, QStringView column) const {
    return itemString(row, columnIndex(column));
}

bool DataStore::isNull(int row, int column) const {
    return !item(row, column).has_value();
}

Record DataStore::record(int row) const {
    Record out;
    if (row < 1 || row > rowCount())
        return out;
    const Row& r = m_rows[size_t(row - 1)];
    const int columns = columnCount();
    out.reserve(columns);
    for (int c = 0; c < columns; ++c)
        out.append(cellOf(r.data, r.nulls, c));
    return out;
}

// Fills a list the caller can reuse from row to row. The views point into the row and must not be
// kept after the store changes.
void DataStore::cellViews(int row, QList<std::optional<QStringView>>& out) const {
    const int columns = columnCount();
    out.resize(columns);
    if (row < 1 || row > rowCount()) {
        out.fill(std::nullopt);
        return;
    }
    const Row& r = m_rows[size_t(row - 1)];
    for (int c = 0; c < columns; ++c)
        out[c] = cellNull(r, c) ? std::nullopt : std::optional<QStringView>(cellView(r, c));
}

bool DataStore::setItem(int row, int column, const Cell& value) {
    fetchAll();
    if (row < 1 || row > rowCount() || column < 1 || column > columnCount())
        return false;
    Row& r = m_rows[size_t(row - 1)];
    const Cell old = cellOf(r.data, r.nulls, column - 1);
    // An unchanged value neither marks the row nor emits a signal. Null and empty text count as
    // different here.
    if (old == value)
        return true;
    Record values = record(row);
    values[column - 1] = value;
    qsizetype total = columnCount() + 1;
    for (const Cell& v : values)
        total += v ? v->size() : 0;
    // Refused before anything in the row is touched, so it keeps its old value and status.
    if (total > kMaxRowLength)
        return false;
    // Kept at the first edit only, so that after several edits update still compares with the
    // values the database gave. New rows have no original.
    if (r.status == RowStatus::NotModified && !r.hasOriginal) {
        r.original = r.data; // shares the buffer until the row is rebuilt
        r.originalNulls = r.nulls;
        r.hasOriginal = true;
    }
    Row rebuilt = makeRow(values, columnCount());
    r.data = std::move(rebuilt.data);
    r.nulls = rebuilt.nulls;
    // The other two statuses stay as they are. A value set back to its original leaves the row
    // DataModified; update then finds no difference and writes nothing.
    if (r.status == RowStatus::NotModified)
        r.status = RowStatus::DataModified;
    else if (r.status == RowStatus::New)
        r.status = RowStatus::NewModified;
    emit itemChanged(row, column);
    return true;
}

bool DataStore::setItem(int row, QStringView column, const Cell& value) {
    return setItem(row, columnIndex(column), value);
}

// before is the row to insert in front of, with 0 for the end. The result is the new row's number
// or -1. The row has status New, and update leaves it out until a value is set in it.
int DataStore::insertRow(int before) {
    fetchAll();
    if (!m_def)
        return -1;
    if (before < 0 || before > rowCount())
        return -1;
    Row row = makeRow(Record(), columnCount());
    row.status = RowStatus::New;
    const int at = before == 0 ? rowCount() + 1 : before;
    m_rows.insert(m_rows.begin() + (at - 1), std::move(row));
    // The same card stays current: with row 3 current, inserting at 2 makes it row 4. In an empty
    // store the current row stays 0 until the caller moves to the new one.
    if (m_current >= at)
        ++m_current;
    emit rowsChanged();
    return at;
}

void DataStore::appendRecords(const QList<Record>& records) {
    fetchAll();
    if (!m_def || records.isEmpty())
        return;
    m_rows.reserve(m_rows.size() + size_t(records.size()));
    for (const Record& values : records) {
        Row row = makeRow(values, columnCount());
        // These rows come with their values, so they are marked for inserting at once and need no
        // setItem.
        row.status = RowStatus::NewModified;
        m_rows.push_back(std::move(row));
    }
    if (m_current == 0) {
        m_current = 1;
        emit currentRowChanged(1);
    }
    emit rowsChanged();
}

void DataStore::appendRecords(PackedRecords&& records) {
    if (!m_def || records.isEmpty())
        return;
    const int columns = columnCount();
    std::vector<PackedRecord> packed = records.take();
    m_rows.reserve(m_rows.size() + packed.size());
    for (PackedRecord& values : packed) {
        Row row;
        // A packed record has the layout makeRow builds, so with the same number of columns its
        // buffer is taken over uncopied. Otherwise the cells are unpacked and packed again:
        // missing columns become null and surplus ones are dropped.
        if (values.columns() == columns) {
            row.data = std::move(values.data);
            row.nulls = values.nulls;
        } else {
            Record cells(values.columns());
            for (int c = 0; c < values.columns(); ++c)
                cells[c] = values.cell(c);
            row = makeRow(cells, columns);
        }
        row.status = RowStatus::NewModified;
        m_rows.push_back(std::move(row));
    }
    if (m_current == 0) {
        m_current = 1;
        emit currentRowChanged(1);
    }
    emit rowsChanged();
}

bool DataStore::deleteRow(int row) {
    fetchAll();
    if (row < 1 || row > rowCount())
        return false;
    Row r = std::move(m_rows[size_t(row - 1)]);
    m_rows.erase(m_rows.begin() + (row - 1));
    // Only rows the database holds need a DELETE; a new row that was never saved just disappears.
    if (r.status == RowStatus::NotModified || r.status == RowStatus::DataModified)
        m_deleted.push_back(std::move(r));
    // With 5 rows and row 3 current, deleting row 2 makes the same card row 2, and deleting row 3
    // leaves number 3 to the card that followed. Deleting row 5 while it is current moves to row
    // 4, and deleting the only row gives 0.
    const int before = m_current;
    if (m_current > rowCount())
        m_current = rowCount();
    else if (m_current > row)
        --m_current;
    emit rowsChanged();
    // Deleting the current row is announced even if the number stays, because another card has
    // taken its place.
    if (m_current != before || before == row)
        emit currentRowChanged(m_current);
    return true;
}

void DataStore::deleteAllRows() {
    fetchAll();
    if (m_rows.empty())
        return;
    // Last row first: the delete buffer ends up in the order deleting row 1 again and again
    // would give.
    m_deleted.reserve(m_deleted.size() + m_rows.size());
    for (auto it = m_rows.rbegin(); it != m_rows.rend(); ++it) {
        if (it->status == RowStatus::NotModified || it->status == RowStatus::DataModified)
            m_deleted.push_back(std::move(*it));
    }
    m_rows.clear();
    m_current = 0;
    emit rowsChanged();
    emit currentRowChanged(0);
}

RowStatus DataStore::rowStatus(int row) const {
    if (row < 1 || row > rowCount())
        return RowStatus::NotModified;
    return m_rows[size_t(row - 1)].status;
}

// The store knows nothing of the input fields. Callers count on the text being stored when this
// returns, which requires the listening slot to run directly within the signal.
void DataStore::acceptText() {
    emit acceptTextRequested();
}

// New rows in which nothing was set and rows in the delete buffer are not counted.
int DataStore::modifiedCount() const {
    return int(std::count_if(m_rows.begin(), m_rows.end(), [](const Row& r) {
        return r.status == RowStatus::DataModified || r.status == RowStatus::NewModified;
    }));
}

// Sends the deletes first, then inserts and updates in row order, all in the transaction begun
// here. Returns 1, or -1 at the first failure, and leaves commit or rollback to the caller. With
// resetFlags false the statuses survive, so that the save can be repeated if the commit fails.
int DataStore::update(bool resetFlags) {
    fetchAll();
    acceptText();
    m_lastError.clear();
    m_lastErrorCode.clear();
    if (!m_def || m_def->updateTable.isEmpty() || m_def->keyColumns.isEmpty()) {
        m_lastError = QStringLiteral("这个视图不能保存。");
        if (m_tx)
            m_tx->setError(m_lastError);
        return -1;
    }
    if (!m_tx || !m_tx->begin()) {
        m_lastError = m_tx ? m_tx->sqlErrText() : QStringLiteral("没有连接数据库。");
        return -1;
    }
    QSqlDatabase db = m_tx->database();
    sqlite3* handle = sqliteHandle(db);
    const QString& table = m_def->updateTable;
    QList<int> keys;
    for (const QString& key : m_def->keyColumns)
        keys.append(m_def->columnIndex(key));

    // Records the failure for the store and the transaction and returns -1, so that each failing
    // step can leave in one statement. saveView passes the code on to find the cause.
    auto fail = [&](const QString& text, const QString& code = {}) {
        m_lastError = text;
        m_lastErrorCode = code;
        m_tx->setError(text);
        return -1;
    };
    // The database's own words for a taken key are English and name no value.
    auto duplicate = [&](const QString& data, quint64 nulls) -> QString {
        QStringList parts;
        for (int k : keys) {
            const ColumnSpec& column = m_def->columns[k];
            parts.append((column.title.isEmpty() ? column.name : column.title) + u' ' +
                         cellOf(data, nulls, k).value_or(QString()));
        }
        return parts.join(u'，') + u" 已经有了，不能重复保存。";
    };
    auto keyCondition = [&]() {
        QString sql;
        for (qsizetype i = 0; i < keys.size(); ++i)
            sql += (i ? u" AND " : u" WHERE ") + m_def->columns[keys[i]].name + u" = ?";
        return sql;
    };

    constexpr size_t kManyRows = 10000;
    if (handle && m_rows.size() + m_deleted.size() >= kManyRows)
        widenPageCache(handle);

    // Deletes first, so that a card deleted and added again with its number saves.
    const bool allRead =
        m_wholeTable && qsizetype(m_deleted.size()) == m_storedRows && m_storedRows > 1;
    // m_storedRows counts the rows as read or last saved. When the delete buffer holds as many,
    // all of them are to go, and one statement for the set replaces one for each row. A single row
    // takes the ordinary way.
    if (allRead && !deleteReadKeys(db, handle))
        return -1;
    if (!m_deleted.empty() && !allRead) {
        Statement del(db, handle);
        if (!del.prepare(u"DELETE FROM " + table + keyCondition()))
            return fail(del.error(), del.code());
        for (const Row& r : m_deleted) {
            // If the key was edited before the card was deleted, the table still has the card
            // under its old key.
            const QString& data = r.hasOriginal ? r.original : r.data;
            const quint64 nulls = r.hasOriginal ? r.originalNulls : r.nulls;
            for (int k : keys)
                del.bind(cellOf(data, nulls, k));
            if (!del.exec())
                return fail(del.error(), del.code());
            if (del.rowsAffected() < 1)
                return fail(QStringLiteral("要删除的记录已不在数据库中（可能已被别人删除）。"));
        }
    }

    const int columns = columnCount();
    Statement insert(db, handle);
    bool insertPrepared = false;
    std::map<QString, std::unique_ptr<Statement>> updates;
    for (Row& r : m_rows) {
        // Unmodified rows and new rows without any value match neither branch and are not written.
        if (r.status == RowStatus::NewModified) {
            // The INSERT names every column, null or not, so one prepared statement serves all new
            // rows, and it is prepared only if there is one.
            if (!insertPrepared) {
                QString sql = u"INSERT INTO " + table + u" (";
                QString marks;
                for (int c = 0; c < columns; ++c) {
                    sql += (c ? u", " : u"") + m_def->columns[c].name;
                    marks += c ? u", ?" : u"?";
                }
                sql += u") VALUES (" + marks + u')';
                if (!insert.prepare(sql))
                    return fail(insert.error(), insert.code());
                insertPrepared = true;
            }
            // Views, not texts: a copy of every value of every new row was most of the
            // binding's time.
            for (int c = 0; c < columns; ++c)
                insert.bind(cellNull(r, c) ? std::nullopt
                                           : std::optional<QStringView>(cellView(r, c)));
            if (!insert.exec())
                return fail(insert.duplicateKey() ? duplicate(r.data, r.nulls) : insert.error(),
                            insert.code());
        } else if (r.status == RowStatus::DataModified && r.hasOriginal) {
            // The row is found by its original key and the original values of the columns
            // changed here, so that a change someone else saved meanwhile is not overwritten.
            QString set;
            // Changing name from A to B on the card with code 7 gives SET name = ? WHERE code = ?
            // AND name = ?, bound with B, 7 and A.
            QString where;
            QList<Cell> setValues;
            QList<Cell> whereValues;
            for (int k : keys) {
                where +=
                    (where.isEmpty() ? u" WHERE " : u" AND ") + m_def->columns[k].name + u" = ?";
                whereValues.append(cellOf(r.original, r.originalNulls, k));
            }
            for (int c = 0; c < columns; ++c) {
                const Cell now = cellOf(r.data, r.nulls, c);
                const Cell was = cellOf(r.original, r.originalNulls, c);
                if (now == was)
                    continue;
                const QString& name = m_def->columns[c].name;
                set += (set.isEmpty() ? u"" : u", ") + name + u" = ?";
                setValues.append(now);
                // The key's original value is already in the condition from the loop above.
                if (keys.contains(c))
                    continue;
                // In SQL, = never matches a null, so an original null has to be asked for with IS
                // NULL. This also means that rows with different null originals get different
                // statements.
                if (was) {
                    where += u" AND " + name + u" = ?";
                    whereValues.append(was);
                } else {
                    where += u" AND " + name + u" IS NULL";
                }
            }
            // The row was edited and then set back to its original values.
            if (set.isEmpty())
                continue;
            // Rows changed alike share one prepared statement: preparing is what costs,
            // the more so with triggers on the table, which are compiled into each one.
            const QString sql = u"UPDATE " + table + u" SET " + set + where;
            auto found = updates.find(sql);
            if (found == updates.end()) {
                // Many different combinations of changed columns would otherwise keep as many
                // statements open. Clearing is harmless here, because no reference into the map is
                // held at this point.
                if (updates.size() >= 64)
                    updates.clear();
                auto statement = std::make_unique<Statement>(db, handle);
                if (!statement->prepare(sql))
                    return fail(statement->error(), statement->code());
                found = updates.emplace(sql, std::move(statement)).first;
            }
            Statement& upd = *found->second;
            // Values are bound in the order of the marks: those of SET come first, then those of
            // WHERE.
            for (const Cell& v : setValues)
                upd.bind(v);
            for (const Cell& v : whereValues)
                upd.bind(v);
            if (!upd.exec())
                return fail(upd.duplicateKey() ? duplicate(r.data, r.nulls) : upd.error(),
                            upd.code());
            // No row had both the key and the old values, so someone else changed or deleted it;
            // the save stops instead of overwriting.
            if (upd.rowsAffected() < 1)
                return fail(QStringLiteral("要修改的记录已被别人修改或删除。"));
        }
    }
    m_tx->setSuccess();
    if (resetFlags)
        resetUpdate();
    return 1;
}

bool DataStore::deleteReadKeys(const QSqlDatabase& db, sqlite3* handle) {
    // Every card read is to go: the keys read go into a temporary table and one statement
    // deletes exactly those, so that a card someone else added meanwhile stays, and a card
    // someone else deleted meanwhile fails the save as it would row by row.
    auto fail = [&](const QString& text, const QString& code) {
        m_lastError = text;
        m_lastErrorCode = code;
        m_tx->setError(text);
        return false;
    };
    auto run = [&](const QString& sql, qint64* changes = nullptr) {
        if (!handle) {
            // Not prepared: the server's driver prepares with PREPARE, which takes no
            // CREATE or DROP.
            QSqlQuery query(db);
            if (!query.exec(sql))
                return fail(queryError(query), query.lastError().nativeErrorCode());
            if (changes)
                *changes = query.numRowsAffected();
            return true;
        }
        Statement statement(db, handle);
        if (!statement.prepare(sql) || !statement.exec())
            return fail(statement.error(), statement.code());
        if (changes)
            *changes = statement.rowsAffected();
        return true;
    };
    QList<int> keys;
    QString keyList;
    for (const QString& key : m_def->keyColumns) {
        keys.append(m_def->columnIndex(key));
        keyList += (keyList.isEmpty() ? u"" : u", ") + m_def->columns[keys.last()].name;
    }
    const QString keyTable = QStringLiteral("fhl_read_keys");
    // The key columns' own types, so that the comparison is the table's own.
    if (!run(u"DROP TABLE IF EXISTS " + keyTable) ||
        !run(u"CREATE TEMPORARY TABLE " + keyTable + u" AS SELECT " + keyList + u" FROM " +
             m_def->updateTable + u" WHERE 1 = 0"))
        return false;
    // Many keys a statement: one round trip each is what costs on a server.
    constexpr qsizetype batch = 256;
    // For one key column and 3 rows the text ends in VALUES (?), (?), (?), so the statement
    // depends on the number of rows.
    auto insertSql = [&](qsizetype rows) {
        QString marks;
        for (qsizetype k = 0; k < keys.size(); ++k)
            marks += k ? u", ?" : u"?";
        QString sql = u"INSERT INTO " + keyTable + u" (" + keyList + u") VALUES ";
        for (qsizetype r = 0; r < rows; ++r)
            sql += (r ? u", (" : u"(") + marks + u')';
        return sql;
    };
    {
        Statement full(db, handle);
        bool fullPrepared = false;
        for (qsizetype first = 0; first < qsizetype(m_deleted.size()); first += batch) {
            const qsizetype rows = std::min(batch, qsizetype(m_deleted.size()) - first);
            Statement part(db, handle);
            // 600 deleted rows go as two batches of 256 through full, prepared once, and a last
            // batch of 88 through part, which has its own text.
            Statement& insert = rows == batch ? full : part;
            if (rows < batch || !fullPrepared) {
                if (!insert.prepare(insertSql(rows)))
                    return fail(insert.error(), insert.code());
                fullPrepared = fullPrepared || rows == batch;
            }
            // Binds row after row, and within a row in the order of the key list, as the marks
            // stand in insertSql.
            for (qsizetype i = first; i < first + rows; ++i) {
                const Row& r = m_deleted[size_t(i)];
                const QString& data = r.hasOriginal ? r.original : r.data;
                const quint64 nulls = r.hasOriginal ? r.originalNulls : r.nulls;
                for (int k : keys)
                    insert.bind(cellOf(data, nulls, k));
            }
            if (!insert.exec())
                return fail(insert.error(), insert.code());
        }
    }
    qint64 changes = -1;
    // One key column is compared plainly; several are written as a row value, such as (a, b) IN
    // (SELECT a, b ...).
    const QString keyTuple = keys.size() == 1 ? keyList : u'(' + keyList + u')';
    if (!run(u"DELETE FROM " + m_def->updateTable + u" WHERE " + keyTuple + u" IN (SELECT " +
                 keyList + u" FROM " + keyTable + u')',
             &changes) ||
        !run(u"DROP TABLE " + keyTable))
        return false;
    // Set by the DELETE alone, since the DROP after it passes no pointer. A count that differs
    // from the number of keys fails the save, and the caller's rollback brings the deleted rows
    // back.
    if (changes != qint64(m_deleted.size()))
        return fail(QStringLiteral("要删除的记录已不在数据库中（可能已被别人删除）。"), {});
    return true;
}

// Makes the present values the new baseline, so that the next edit of a row takes its original
// from what was just saved. It belongs after the commit: the delete buffer and the originals are
// lost here, and a save rolled back later could not be repeated.
void DataStore::resetUpdate() {
    m_storedRows = qsizetype(m_rows.size());
    m_deleted.clear();
    for (Row& r : m_rows) {
        r.status = RowStatus::NotModified;
        r.hasOriginal = false;
        r.original.clear();
        r.originalNulls = 0;
    }
}

// An estimate: it counts the slots reserved for rows and the text buffers, but not the delete
// buffer.
qint64 DataStore::memoryUsed() const {
    qint64 bytes = qint64(m_rows.capacity() * sizeof(Row));
    for (const Row& r : m_rows) {
        // QString's header plus its UTF-16 buffer.
        bytes += 16 + r.data.capacity() * 2;
        if (r.hasOriginal)
            bytes += 16 + r.original.capacity() * 2;
    }
    return bytes;
}

bool saveView(DataStore& store, Transaction& transaction, QString* errorText, SaveFailure* failure,
              const std::function<bool()>& beforeCommit) {
    // Each step runs only if the one before it succeeded, so beforeCommit can add work of its own
    // to the same transaction or stop the commit by returning false.
    if (store.update(false) == 1 && (!beforeCommit || beforeCommit()) && transaction.commit()) {
        store.resetUpdate();
        return true;
    }
    // Read before the rollback, so that nothing the rollback reports can take the place of the
    // real reason.
    const QString reason =
        store.lastError().isEmpty() ? transaction.sqlErrText() : store.lastError();
    // Undoes what was already written. The store keeps its statuses and delete buffer, so the same
    // changes can be saved again.
    transaction.rollback();
    const SaveFailure why = diagnoseSaveFailure(transaction, store.lastErrorCode());
    // A diagnosed cause comes first with the database's reason on the next line; without one the
    // reason stands alone.
    if (errorText)
        *errorText = why.text.isEmpty() ? reason : why.text + u"\n" + reason;
    if (failure)
        *failure = why;
    return false;
}

} // namespace engine
