/*
 * Creates and fills the phrase and surname tables from resources compiled into the program.
 * installInitialsTables goes through kTables inside one transaction: it checks whether a table
 * exists and has rows, creates it from the script if it is absent, and has load insert the shipped
 * lines if it is empty. The helpers report failure through fail, and the first failure ends the
 * work, leaving earlier changes pending in the transaction for the caller to settle.
 */
#include "data/InitialsTables.h"

#include "data/Schema.h"
#include "engine/Transaction.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace data {
namespace {

// fields must match the number of placeholders in insert, and the columns of dataFile must stand
// in the same order, because load binds them by position.
struct Table {
    const char16_t* name;
    const char16_t* dataFile;
    const char16_t* insert;
    int fields;
};

constexpr Table kTables[] = {
    {u"cyb", u"cyb.tsv", u"INSERT INTO cyb (cy, py, pl, mz) VALUES (?, ?, ?, ?)", 4},
    {u"xsb", u"xsb.tsv", u"INSERT INTO xsb (xs, py) VALUES (?, ?)", 2},
};

// A resource that cannot be opened and an empty one both give an empty string, which load reports
// as missing.
QString resourceText(QStringView name) {
    QFile file(u":/db/" + name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

bool fail(QString* why, const QString& reason) {
    if (why)
        *why = reason;
    return false;
}

// The CREATE TABLE statement of one table in the script.
QString createStatement(const QStringList& statements, QStringView table) {
    const QString head = u"CREATE TABLE " + table;
    for (const QString& statement : statements) {
        // The character after the name must end it, so a search for cyb accepts "CREATE TABLE cyb
        // (" but not "CREATE TABLE cyb2 (".
        if (statement.startsWith(head, Qt::CaseInsensitive) &&
            (statement.size() == head.size() || !statement[head.size()].isLetterOrNumber()))
            return statement;
    }
    return {};
}

// The return value only tells whether the query ran; the answer is in *empty, which is left as it
// was on failure.
bool isEmpty(QSqlDatabase& db, QStringView table, bool* empty, QString* why) {
    QSqlQuery query(db);
    if (!query.exec(u"SELECT 1 FROM " + table + u" LIMIT 1"))
        return fail(why, query.lastError().text());
    *empty = !query.next();
    return true;
}

bool load(QSqlDatabase& db, const Table& table, int* rows, QString* why) {
    const QString text = resourceText(table.dataFile);
    if (text.isEmpty())
        return fail(why, QStringLiteral("程序里缺少 %1。").arg(QString::fromUtf16(table.dataFile)));
    QSqlQuery query(db);
    if (!query.prepare(QString::fromUtf16(table.insert)))
        return fail(why, query.lastError().text());
    for (QStringView line : QStringView(text).split(u'\n')) {
        // Without this a file with CRLF line ends would carry the carriage return into its last
        // field.
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        // Empty parts are kept, so a line ending in a tab still has its last field and passes the
        // count.
        const QList<QStringView> fields = line.split(u'\t');
        if (fields.size() != table.fields)
            return fail(why, QStringLiteral("%1 的一行字段数不对：%2")
                                 .arg(QString::fromUtf16(table.dataFile), line.toString()));
        // An empty field is stored as NULL, not as an empty string.
        for (QStringView field : fields)
            query.addBindValue(field.isEmpty() ? QVariant(QMetaType(QMetaType::QString))
                                               : QVariant(field.toString()));
        if (!query.exec())
            return fail(why, query.lastError().text());
        ++*rows;
    }
    return true;
}

} // namespace

bool installInitialsTables(engine::Transaction& tx, QString* why, int* rowsAdded) {
    if (rowsAdded)
        *rowsAdded = 0;
    if (!tx.isConnected())
        return fail(why, QStringLiteral("没有连接数据库。"));
    if (!tx.begin())
        return fail(why, tx.sqlErrText());
    QSqlDatabase db = tx.database();
    const QStringList statements = schemaStatements(resourceText(u"initials.sql"));
    const QStringList existing = db.tables();
    int rows = 0;
    for (const Table& table : kTables) {
        const QString name = QString::fromUtf16(table.name);
        // Stays true for a table created below, which is therefore filled without being queried.
        bool empty = true;
        if (existing.contains(name, Qt::CaseInsensitive)) {
            if (!isEmpty(db, name, &empty, why))
                return false;
        } else {
            const QString create = createStatement(statements, name);
            if (create.isEmpty())
                return fail(why, QStringLiteral("程序里缺少表 %1 的定义。").arg(name));
            QSqlQuery query(db);
            if (!query.exec(create))
                return fail(why, query.lastError().text());
        }
        if (empty && !load(db, table, &rows, why))
            return false;
    }
    if (rowsAdded)
        *rowsAdded = rows;
    return true;
}

} // namespace data
