#include "engine/DataStore.h"

#include "engine/SaveFailure.h"
#include "engine/Transaction.h"
#include "platform/gbk.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

#include <map>
#include <memory>

#include <algorithm>
#include <numeric>

namespace engine {
namespace {

constexpr int kMaxColumns = 64;
// A row's texts are addressed by 16-bit offsets: far more than any card holds.
constexpr qsizetype kMaxRowLength = 0xFFFF;

QString rowTooLong() {
    return QStringLiteral("有一行数据太长（超过 65535 个字符），不能读入。");
}

QString queryError(const QSqlQuery& query) {
    const QSqlError error = query.lastError();
    QString text = error.databaseText();
    if (text.isEmpty())
        text = error.text();
    return text;
}

QVariant bindValue(const Cell& cell) {
    return cell ? QVariant(*cell) : QVariant(QMetaType(QMetaType::QString));
}

// The SQLite connection under Qt's driver, or null for any other database.
sqlite3* sqliteHandle(const QSqlDatabase& db) {
    if (db.driverName() != u"QSQLITE" || !db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

// PostgreSQL's LIKE takes a backslash as its escape, SQLite's has none; the same key must
// find the same cards on both.
bool plainLike(const QSqlDatabase& db) {
    return db.driverName() == u"QPSQL";
}

// UTF-8 into UTF-16 at out; returns the number of units written (at most n). Bytes that are
// not UTF-8 become replacement characters.
qsizetype decodeUtf8(const uchar* p, qsizetype n, QChar* out) {
    QChar* const start = out;
    const uchar* const end = p + n;
    while (p < end) {
        const uchar b = *p;
        if (b < 0x80) {
            *out++ = QChar(char16_t(b));
            ++p;
            continue;
        }
        char32_t code = 0xFFFD;
        int len = 1;
        if ((b & 0xE0) == 0xC0 && p + 1 < end && (p[1] & 0xC0) == 0x80) {
            code = char32_t(((b & 0x1F) << 6) | (p[1] & 0x3F));
            len = code >= 0x80 ? 2 : 1;
            if (len == 1)
                code = 0xFFFD;
        } else if ((b & 0xF0) == 0xE0 && p + 2 < end && (p[1] & 0xC0) == 0x80 &&
                   (p[2] & 0xC0) == 0x80) {
            code = char32_t(((b & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
            len = 3;
            if (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF)) {
                code = 0xFFFD;
                len = 1;
            }
        } else if ((b & 0xF8) == 0xF0 && p + 3 < end && (p[1] & 0xC0) == 0x80 &&
                   (p[2] & 0xC0) == 0x80 && (p[3] & 0xC0) == 0x80) {
            code = char32_t(((b & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) |
                            (p[3] & 0x3F));
            len = 4;
            if (code < 0x10000 || code > 0x10FFFF) {
                code = 0xFFFD;
                len = 1;
            }
        }
        p += len;
        if (code >= 0x10000) {
            *out++ = QChar(QChar::highSurrogate(code));
            *out++ = QChar(QChar::lowSurrogate(code));
        } else {
            *out++ = QChar(char16_t(code));
        }
    }
    return out - start;
}

// A prepared write, on SQLite straight through SQLite (Qt's binding of positional values
// costs more than the write itself), elsewhere through Qt's driver.
class Statement {
public:
    Statement(const QSqlDatabase& db, sqlite3* handle) : m_query(db), m_handle(handle) {}
    ~Statement() {
        if (m_statement)
            sqlite3_finalize(m_statement);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool prepare(const QString& sql) {
        if (!m_handle)
            return m_query.prepare(sql);
        const QByteArray text = sql.toUtf8();
        return sqlite3_prepare_v2(m_handle, text.constData(), int(text.size()), &m_statement,
                                  nullptr) == SQLITE_OK;
    }
    void bind(const Cell& value) {
        if (!m_handle) {
            m_query.addBindValue(bindValue(value));
            return;
        }
        const int index = ++m_bound;
        if (!value)
            sqlite3_bind_null(m_statement, index);
        else
            sqlite3_bind_text16(m_statement, index, value->utf16(), int(value->size() * 2),
                                SQLITE_TRANSIENT);
    }
    bool exec() {
        if (!m_handle)
            return m_query.exec();
        m_bound = 0;
        const int rc = sqlite3_step(m_statement);
        m_changes = sqlite3_changes(m_handle);
        if (rc != SQLITE_DONE) {
            m_error = QString::fromUtf8(sqlite3_errmsg(m_handle));
            m_extendedCode = sqlite3_extended_errcode(m_handle);
        }
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
        return rc == SQLITE_DONE;
    }
    qint64 rowsAffected() const { return m_handle ? m_changes : m_query.numRowsAffected(); }
    // Whether the last exec failed on a primary key or unique constraint.
    bool duplicateKey() const {
        if (!m_handle)
            return m_query.lastError().nativeErrorCode() == u"23505"; // unique_violation
        return m_extendedCode == SQLITE_CONSTRAINT_PRIMARYKEY ||
               m_extendedCode == SQLITE_CONSTRAINT_UNIQUE;
    }
    // The database's own code of the last error: SQLite's extended result code, or what Qt's
    // driver gives (PostgreSQL's SQLSTATE).
    QString code() const {
        if (!m_handle)
            return m_query.lastError().nativeErrorCode();
        return QString::number(m_extendedCode != SQLITE_OK ? m_extendedCode
                                                           : sqlite3_extended_errcode(m_handle));
    }
    QString error() const {
        if (!m_handle)
            return queryError(m_query);
        return m_error.isEmpty() ? QString::fromUtf8(sqlite3_errmsg(m_handle)) : m_error;
    }

private:
    QSqlQuery m_query;
    sqlite3* m_handle;
    sqlite3_stmt* m_statement = nullptr;
    int m_bound = 0;
    qint64 m_changes = 0;
    int m_extendedCode = SQLITE_OK;
    QString m_error;
};

} // namespace

DataStore::DataStore(QObject* parent) : QObject(parent) {}
DataStore::~DataStore() = default;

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

int DataStore::columnIndex(QStringView name) const {
    return m_def ? m_def->columnIndex(name) + 1 : 0;
}

void DataStore::reset() {
    m_rows.clear();
    m_deleted.clear();
    const int before = m_current;
    m_current = 0;
    emit rowsChanged();
    if (before != 0)
        emit currentRowChanged(0);
}

DataStore::Row DataStore::makeRow(const Record& values, int columns) {
    Row row;
    qsizetype total = columns + 1;
    for (int c = 0; c < columns; ++c) {
        if (c < values.size() && values[c])
            total += values[c]->size();
    }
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

QStringView DataStore::cellView(const Row& row, int column0) {
    const qsizetype begin = row.data[column0].unicode();
    const qsizetype end = row.data[column0 + 1].unicode();
    return QStringView(row.data).mid(begin, end - begin);
}

Cell DataStore::cellOf(const QString& data, quint64 nulls, int column0) {
    if (nulls & (quint64(1) << column0))
        return std::nullopt;
    const qsizetype begin = data[column0].unicode();
    const qsizetype end = data[column0 + 1].unicode();
    return data.mid(begin, end - begin);
}

int DataStore::retrieve(const QVariantList& arguments) {
    return retrieve(m_def, arguments);
}

int DataStore::retrieve(const ViewDefinition* definition, const QVariantList& arguments) {
    m_lastError.clear();
    // A connection the server dropped (it restarted, say) is mended here, once.
    if (m_tx && !m_tx->inTransaction())
        m_tx->ensureConnected();
    if (!definition || !m_tx || !m_tx->isConnected()) {
        m_lastError = QStringLiteral("没有连接数据库。");
        return finishRetrieve(definition, {}, false);
    }
    Q_ASSERT(definition->columns.size() <= kMaxColumns);
    QList<int> bindOrder;
    const QString sql = definition->selectSql(&bindOrder, plainLike(m_tx->database()));
    const int columns = int(definition->columns.size());
    if (sqlite3* handle = sqliteHandle(m_tx->database()))
        return retrieveSqlite(definition, handle, sql, bindOrder, arguments);
    QSqlQuery query(m_tx->database());
    query.setForwardOnly(true);
    bool ok = query.prepare(sql);
    if (ok) {
        for (int index : bindOrder) {
            QVariant value = index < arguments.size() ? arguments[index] : QVariant();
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
            if (length > kMaxRowLength) {
                m_lastError = rowTooLong();
                return finishRetrieve(definition, {}, false);
            }
            rows.push_back(makeRow(values, columns));
        }
        if (query.lastError().isValid())
            ok = false;
    }
    if (!ok && m_lastError.isEmpty())
        m_lastError = queryError(query);
    return finishRetrieve(definition, std::move(rows), ok);
}

int DataStore::retrieveSqlite(const ViewDefinition* definition, sqlite3* handle, const QString& sql,
                              const QList<int>& bindOrder, const QVariantList& arguments) {
    // Qt's driver hands every cell over as UTF-16 in a QVariant, which costs more than the
    // read itself; on SQLite the rows are read straight from the statement.
    sqlite3_stmt* statement = nullptr;
    const QByteArray sqlText = sql.toUtf8();
    std::vector<Row> rows;
    bool ok = sqlite3_prepare_v2(handle, sqlText.constData(), int(sqlText.size()), &statement,
                                 nullptr) == SQLITE_OK;
    for (qsizetype i = 0; ok && i < bindOrder.size(); ++i) {
        const int index = bindOrder[i];
        const QVariant value = index < arguments.size() ? arguments[index] : QVariant();
        if (!value.isValid() || value.isNull()) {
            ok = sqlite3_bind_null(statement, int(i + 1)) == SQLITE_OK;
        } else {
            const QByteArray bytes = value.toString().toUtf8();
            ok = sqlite3_bind_text(statement, int(i + 1), bytes.constData(), int(bytes.size()),
                                   SQLITE_TRANSIENT) == SQLITE_OK;
        }
    }
    const int columns = int(definition->columns.size());
    int step = SQLITE_DONE;
    while (ok && (step = sqlite3_step(statement)) == SQLITE_ROW) {
        Row row;
        qsizetype bytes = 0;
        for (int c = 0; c < columns; ++c)
            bytes += sqlite3_column_type(statement, c) == SQLITE_NULL
                         ? 0
                         : sqlite3_column_bytes(statement, c);
        if (bytes + columns + 1 > kMaxRowLength) {
            m_lastError = rowTooLong();
            sqlite3_finalize(statement);
            return finishRetrieve(definition, {}, false);
        }
        row.data.resize(columns + 1 + bytes);
        QChar* base = row.data.data();
        qsizetype pos = columns + 1;
        for (int c = 0; c < columns; ++c) {
            base[c] = QChar(char16_t(pos));
            if (sqlite3_column_type(statement, c) == SQLITE_NULL) {
                row.nulls |= quint64(1) << c;
                continue;
            }
            const auto* text = sqlite3_column_text(statement, c);
            const int n = sqlite3_column_bytes(statement, c);
            pos += decodeUtf8(text, n, base + pos);
        }
        base[columns] = QChar(char16_t(pos));
        row.data.truncate(pos);
        row.data.squeeze();
        rows.push_back(std::move(row));
    }
    if (ok && step != SQLITE_DONE)
        ok = false;
    if (!ok && m_lastError.isEmpty())
        m_lastError = QString::fromUtf8(sqlite3_errmsg(handle));
    sqlite3_finalize(statement);
    return finishRetrieve(definition, std::move(rows), ok);
}

int DataStore::finishRetrieve(const ViewDefinition* definition, std::vector<Row>&& rows, bool ok) {
    if (!ok) {
        // What the view showed stays: a failure is not an empty result.
        if (m_tx)
            m_tx->setError(m_lastError);
        emit retrieveFailed(m_lastError);
        return -1;
    }
    m_tx->setSuccess();
    if (definition != m_def) {
        m_def = definition;
        m_sortString.clear();
        m_sortKeys.clear();
    }
    rows.shrink_to_fit();
    m_rows = std::move(rows);
    m_deleted.clear();
    m_current = m_rows.empty() ? 0 : 1;
    emit rowsChanged();
    emit currentRowChanged(m_current);
    emit retrieveEnd(rowCount());
    // A reaction to retrieveEnd may have retrieved again; report what is held now.
    return rowCount();
}

bool DataStore::setRow(int row) {
    if (row < 1 || row > rowCount())
        return false;
    if (row != m_current) {
        m_current = row;
        emit currentRowChanged(row);
    }
    return true;
}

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
    if (m_sortKeys.isEmpty() || m_rows.size() < 2)
        return;
    // Precomputed keys: a null sorts before every text, the empty text included.
    struct Key {
        QByteArray bytes;
        bool null;
    };
    const size_t n = m_rows.size();
    const qsizetype k = m_sortKeys.size();
    std::vector<Key> keys(n * k);
    for (size_t r = 0; r < n; ++r) {
        for (qsizetype j = 0; j < k; ++j) {
            const int c = m_sortKeys[j].first;
            Key& key = keys[r * k + j];
            key.null = cellNull(m_rows[r], c);
            if (!key.null)
                key.bytes = gbk::sortKey(cellView(m_rows[r], c));
        }
    }
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        for (qsizetype j = 0; j < k; ++j) {
            const Key& ka = keys[a * k + j];
            const Key& kb = keys[b * k + j];
            int cmp;
            if (ka.null || kb.null)
                cmp = int(kb.null) - int(ka.null);
            else
                cmp = ka.bytes.compare(kb.bytes);
            if (cmp != 0)
                return m_sortKeys[j].second ? cmp < 0 : cmp > 0;
        }
        return false;
    });
    std::vector<Row> sorted;
    sorted.reserve(n);
    for (size_t i : order)
        sorted.push_back(std::move(m_rows[i]));
    m_rows = std::move(sorted);
    emit rowsChanged();
    emit currentRowChanged(m_current);
}

int DataStore::find(const std::function<bool(int row)>& predicate, int first, int last) const {
    first = std::max(first, 1);
    last = std::min(last, rowCount());
    for (int r = first; r <= last; ++r) {
        if (predicate(r))
            return r;
    }
    return 0;
}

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
    if (row < 1 || row > rowCount() || column < 1 || column > columnCount())
        return false;
    Row& r = m_rows[size_t(row - 1)];
    const Cell old = cellOf(r.data, r.nulls, column - 1);
    if (old == value)
        return true;
    Record values = record(row);
    values[column - 1] = value;
    qsizetype total = columnCount() + 1;
    for (const Cell& v : values)
        total += v ? v->size() : 0;
    if (total > kMaxRowLength)
        return false;
    if (r.status == RowStatus::NotModified && !r.hasOriginal) {
        r.original = r.data; // shares the buffer until the row is rebuilt
        r.originalNulls = r.nulls;
        r.hasOriginal = true;
    }
    Row rebuilt = makeRow(values, columnCount());
    r.data = std::move(rebuilt.data);
    r.nulls = rebuilt.nulls;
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

int DataStore::insertRow(int before) {
    if (!m_def)
        return -1;
    if (before < 0 || before > rowCount())
        return -1;
    Row row = makeRow(Record(), columnCount());
    row.status = RowStatus::New;
    const int at = before == 0 ? rowCount() + 1 : before;
    m_rows.insert(m_rows.begin() + (at - 1), std::move(row));
    if (m_current >= at)
        ++m_current;
    emit rowsChanged();
    return at;
}

void DataStore::appendRecords(const QList<Record>& records) {
    if (!m_def || records.isEmpty())
        return;
    m_rows.reserve(m_rows.size() + size_t(records.size()));
    for (const Record& values : records) {
        Row row = makeRow(values, columnCount());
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
    if (row < 1 || row > rowCount())
        return false;
    Row r = std::move(m_rows[size_t(row - 1)]);
    m_rows.erase(m_rows.begin() + (row - 1));
    if (r.status == RowStatus::NotModified || r.status == RowStatus::DataModified)
        m_deleted.push_back(std::move(r));
    const int before = m_current;
    if (m_current > rowCount())
        m_current = rowCount();
    else if (m_current > row)
        --m_current;
    emit rowsChanged();
    if (m_current != before || before == row)
        emit currentRowChanged(m_current);
    return true;
}

RowStatus DataStore::rowStatus(int row) const {
    if (row < 1 || row > rowCount())
        return RowStatus::NotModified;
    return m_rows[size_t(row - 1)].status;
}

void DataStore::acceptText() {
    emit acceptTextRequested();
}

int DataStore::modifiedCount() const {
    return int(std::count_if(m_rows.begin(), m_rows.end(), [](const Row& r) {
        return r.status == RowStatus::DataModified || r.status == RowStatus::NewModified;
    }));
}

int DataStore::update(bool resetFlags) {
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

    // Deletes first, so that a card deleted and added again with its number saves.
    if (!m_deleted.empty()) {
        Statement del(db, handle);
        if (!del.prepare(u"DELETE FROM " + table + keyCondition()))
            return fail(del.error(), del.code());
        for (const Row& r : m_deleted) {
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
        if (r.status == RowStatus::NewModified) {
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
            for (int c = 0; c < columns; ++c)
                insert.bind(cellOf(r.data, r.nulls, c));
            if (!insert.exec())
                return fail(insert.duplicateKey() ? duplicate(r.data, r.nulls) : insert.error(),
                            insert.code());
        } else if (r.status == RowStatus::DataModified && r.hasOriginal) {
            // The row is found by its original key and the original values of the columns
            // changed here, so that a change someone else saved meanwhile is not overwritten.
            QString set;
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
                if (keys.contains(c))
                    continue;
                if (was) {
                    where += u" AND " + name + u" = ?";
                    whereValues.append(was);
                } else {
                    where += u" AND " + name + u" IS NULL";
                }
            }
            if (set.isEmpty())
                continue;
            // Rows changed alike share one prepared statement: preparing is what costs,
            // the more so with triggers on the table, which are compiled into each one.
            const QString sql = u"UPDATE " + table + u" SET " + set + where;
            auto found = updates.find(sql);
            if (found == updates.end()) {
                if (updates.size() >= 64)
                    updates.clear();
                auto statement = std::make_unique<Statement>(db, handle);
                if (!statement->prepare(sql))
                    return fail(statement->error(), statement->code());
                found = updates.emplace(sql, std::move(statement)).first;
            }
            Statement& upd = *found->second;
            for (const Cell& v : setValues)
                upd.bind(v);
            for (const Cell& v : whereValues)
                upd.bind(v);
            if (!upd.exec())
                return fail(upd.duplicateKey() ? duplicate(r.data, r.nulls) : upd.error(),
                            upd.code());
            if (upd.rowsAffected() < 1)
                return fail(QStringLiteral("要修改的记录已被别人修改或删除。"));
        }
    }
    m_tx->setSuccess();
    if (resetFlags)
        resetUpdate();
    return 1;
}

void DataStore::resetUpdate() {
    m_deleted.clear();
    for (Row& r : m_rows) {
        r.status = RowStatus::NotModified;
        r.hasOriginal = false;
        r.original.clear();
        r.originalNulls = 0;
    }
}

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

bool saveView(DataStore& store, Transaction& transaction, QString* errorText,
              SaveFailure* failure) {
    if (store.update(false) == 1 && transaction.commit()) {
        store.resetUpdate();
        return true;
    }
    const QString reason =
        store.lastError().isEmpty() ? transaction.sqlErrText() : store.lastError();
    transaction.rollback();
    const SaveFailure why = diagnoseSaveFailure(transaction, store.lastErrorCode());
    if (errorText)
        *errorText = why.text.isEmpty() ? reason : why.text + u"\n" + reason;
    if (failure)
        *failure = why;
    return false;
}

} // namespace engine
