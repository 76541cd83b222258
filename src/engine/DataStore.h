#pragma once

#include "engine/PackedRecords.h"
#include "engine/Record.h"
#include "engine/ViewDefinition.h"

#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

class QTimer;

#include <functional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace engine {

class Transaction;

enum class RowStatus : quint8 { NotModified, DataModified, New, NewModified };

// The row buffer of one view: rows retrieved through a transaction, their pending changes,
// sorting, finding and the write back. Rows and columns count from 1, as the windows do;
// row 0 means "no row".
class DataStore : public QObject {
    Q_OBJECT
public:
    explicit DataStore(QObject* parent = nullptr);
    ~DataStore() override;

    // Takes a definition (which must outlive the store); the rows are dropped.
    void setDefinition(const ViewDefinition* definition);
    const ViewDefinition* definition() const { return m_def; }
    QString definitionName() const;
    void setTransaction(Transaction* transaction) { m_tx = transaction; }
    Transaction* transaction() const { return m_tx; }

    // Replaces the rows by the query's result, dropping pending changes. Arguments are
    // bound as parameters; a null QVariant binds null. Emits retrieveEnd with the number of
    // rows and returns the number of rows held afterwards. A failed query returns -1 and
    // emits retrieveFailed instead: the rows, their changes and the current row stay.
    int retrieve(const QVariantList& arguments = {});
    // The same with another definition, which the store takes only when its rows come.
    int retrieve(const ViewDefinition* definition, const QVariantList& arguments);
    // The same, but on SQLite only the first rows are read now and the rest in short steps
    // from the event loop, each step announced by rowsChanged; retrieveEnd comes when the
    // last row has arrived (at once when the first rows were all). Moving, reading cells and
    // the row count see the rows that have arrived; sorting, editing, deleting and saving
    // first read the rest. Elsewhere it is retrieve().
    int retrieveInSteps(const QVariantList& arguments = {}, int firstRows = 200);
    int retrieveInSteps(const ViewDefinition* definition, const QVariantList& arguments,
                        int firstRows = 200);
    bool retrieving() const { return m_pending != nullptr; }
    // Reads the rest of a retrieval in steps now.
    void fetchAll();
    // Reads the next step of a retrieval in steps now, as the event loop would.
    void fetchStep() { readStep(); }
    // Leaves the rest of a retrieval in steps unread (before the connection closes).
    void cancelRetrieve();
    QString lastError() const { return m_lastError; }
    // The database's own code of the last failed write (see SaveFailure), or empty.
    QString lastErrorCode() const { return m_lastErrorCode; }

    void reset(); // no rows, nothing pending

    int rowCount() const { return int(m_rows.size()); }
    int columnCount() const;
    int columnIndex(QStringView name) const; // 1-based, 0 when unknown

    int currentRow() const { return m_current; }
    bool setRow(int row);
    bool scrollToRow(int row); // clamps into 1..rowCount
    bool scrollPriorRow();
    bool scrollNextRow();

    // "dwmc A", "name D, code A"; returns false for an unknown column or order.
    bool setSort(const QString& sortString);
    QString sortString() const { return m_sortString; }
    void sort(); // stable, text order by GBK bytes, nulls first

    // The first row in first..last (clamped) for which the predicate holds; 0 when none.
    int find(const std::function<bool(int row)>& predicate, int first, int last) const;
    int findText(int column, QStringView text, int first = 1, int last = -1) const;

    Cell item(int row, int column) const;
    QString itemString(int row, int column) const; // null as the empty text
    QString itemString(int row, QStringView column) const;
    bool isNull(int row, int column) const;
    bool setItem(int row, int column, const Cell& value);
    bool setItem(int row, QStringView column, const Cell& value);
    Record record(int row) const;
    // Views of a row's texts, valid until the row changes; null cells are nullopt.
    void cellViews(int row, QList<std::optional<QStringView>>& out) const;

    // Inserts an empty row before the given one (0 appends); returns its number.
    int insertRow(int before);
    // Appends rows as new, changed rows, ready to be inserted by the next update.
    void appendRecords(const QList<Record>& records);
    // The same for rows read from a file: they are taken over as they are, not copied.
    void appendRecords(PackedRecords&& records);
    bool deleteRow(int row);
    // Deletes every row at once, as deleteRow on each would, with one change signal.
    void deleteAllRows();
    RowStatus rowStatus(int row) const;

    // Asks the views to hand over an edit in progress.
    void acceptText();

    int deletedCount() const { return int(m_deleted.size()); }
    int modifiedCount() const; // new-and-changed or changed rows

    // Writes the pending changes: deletes first, then inserts and updates in row order.
    // Returns 1 or -1; a failure leaves every pending change in place. With resetFlags
    // the change marks are cleared after success; otherwise call resetUpdate().
    int update(bool resetFlags = true);
    void resetUpdate();

    // Bytes the rows take in memory, for the benchmark.
    qint64 memoryUsed() const;

signals:
    void retrieveEnd(int rows);
    void retrieveFailed(const QString& error);
    void rowsChanged(); // rows added, removed, reordered or replaced
    void itemChanged(int row, int column);
    void currentRowChanged(int row);
    void acceptTextRequested();

private:
    struct Row {
        // The first n+1 characters are offsets of the n texts that follow them.
        QString data;
        quint64 nulls = 0;
        RowStatus status = RowStatus::NotModified;
        bool hasOriginal = false;
        quint64 originalNulls = 0;
        QString original;
    };

    static Row makeRow(const Record& values, int columns);
    static QStringView cellView(const Row& row, int column0);
    static bool cellNull(const Row& row, int column0) {
        return row.nulls & (quint64(1) << column0);
    }
    static Cell cellOf(const QString& data, quint64 nulls, int column0);
    static bool readSqliteRow(sqlite3_stmt* statement, int columns, std::vector<QChar>& scratch,
                              Row& row);
    int retrieveRows(const ViewDefinition* definition, const QVariantList& arguments,
                     int firstRows);
    int retrieveSqlite(const ViewDefinition* definition, sqlite3* handle, const QString& sql,
                       const QList<int>& bindOrder, const QVariantList& arguments, int firstRows);
    int finishRetrieve(const ViewDefinition* definition, std::vector<Row>&& rows, bool ok);
    // Takes a definition whose rows have come, dropping the sort of another.
    void takeDefinition(const ViewDefinition* definition);
    enum class ReadOutcome { More, Done, Failed };
    // Reads rows of the pending statement (a limit of -1: none); finalizes it unless More.
    ReadOutcome readPending(std::vector<Row>& rows, int maxRows, int maxMilliseconds);
    void readStep();
    void appendPending(std::vector<Row>&& rows, ReadOutcome outcome);

    // Deletes the rows of the delete buffer in one statement; false when that fails or when
    // not every one of them was still there.
    bool deleteReadKeys(const QSqlDatabase& db, sqlite3* handle);

    const ViewDefinition* m_def = nullptr;
    Transaction* m_tx = nullptr;
    std::vector<Row> m_rows;
    std::vector<Row> m_deleted;
    int m_current = 0;
    QString m_sortString;
    QList<QPair<int, bool>> m_sortKeys; // column (0-based), ascending
    QString m_lastError;
    QString m_lastErrorCode;
    // Rows held came from the whole update table, and how many the table had then: when all
    // of them are deleted, one statement deletes them.
    bool m_wholeTable = false;
    qsizetype m_storedRows = 0;
    // A retrieval in steps: its statement, and the timer that reads on.
    sqlite3_stmt* m_pending = nullptr;
    sqlite3* m_pendingHandle = nullptr;
    int m_pendingColumns = 0;
    QTimer* m_stepTimer = nullptr;
};

struct SaveFailure;

// The save of a view: update, then COMMIT, or ROLLBACK on failure. The marks are cleared
// only when the commit went through. Returns false on failure; errorText says why, and
// failure tells whether the card file or the connection was the cause. beforeCommit, when
// given, runs after the update in the same transaction; false from it fails the save.
bool saveView(DataStore& store, Transaction& transaction, QString* errorText = nullptr,
              SaveFailure* failure = nullptr, const std::function<bool()>& beforeCommit = {});

} // namespace engine
