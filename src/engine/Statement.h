#pragma once

#include "engine/Record.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <optional>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// The engine's own way to the database for writes, shared by the row buffer and the bulk
// writer: not for the feature folders.
namespace engine::detail {

// The SQLite connection under Qt's driver, or null for any other database.
sqlite3* sqliteHandle(const QSqlDatabase& db);

// The database's own words for a failed query.
QString queryError(const QSqlQuery& query);

// UTF-8 into UTF-16 at out; returns the number of units written (at most n). Bytes that are
// not UTF-8 become replacement characters.
qsizetype decodeUtf8(const uchar* p, qsizetype n, QChar* out);

// UTF-16 into UTF-8 appended to out; a lone surrogate becomes a replacement character.
void appendUtf8(QByteArray& out, QStringView text);

// A prepared write, on SQLite straight through SQLite (Qt's binding of positional values
// costs more than the write itself), elsewhere through Qt's driver.
class Statement {
public:
    Statement(const QSqlDatabase& db, sqlite3* handle) : m_query(db), m_handle(handle) {}
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool prepare(const QString& sql);
    // On SQLite the values are bound as UTF-8, the database's own encoding, from one buffer
    // per row: binding UTF-16 made SQLite convert every value again.
    void bind(std::optional<QStringView> value);
    void bind(const Cell& value) {
        bind(value ? std::optional<QStringView>(*value) : std::nullopt);
    }
    // Values already in UTF-8: one span each (offset in text and length; offset < 0 for
    // null), bound in order.
    void bindUtf8(QByteArrayView text, const std::vector<std::pair<qsizetype, qsizetype>>& spans);
    bool exec();
    // Runs a query; row tells whether it gave one.
    bool exists(bool& row);
    qint64 rowsAffected() const;
    // Whether the last exec failed on a primary key or unique constraint.
    bool duplicateKey() const;
    // The database's own code of the last error: SQLite's extended result code, or what Qt's
    // driver gives (PostgreSQL's SQLSTATE).
    QString code() const;
    QString error() const;

private:
    // Binds the held values, steps once and makes the statement ready for the next row;
    // the error is kept unless the step gave a row and rows are wanted.
    int stepHeld(bool rowsWanted);

    QSqlQuery m_query;
    sqlite3* m_handle;
    sqlite3_stmt* m_statement = nullptr;
    QByteArray m_text;
    std::vector<std::pair<qsizetype, qsizetype>> m_spans;
    qint64 m_changes = 0;
    int m_extendedCode = 0;
    QString m_error;
};

} // namespace engine::detail
