/*
 * Streams the rows of a view definition once, in order, inside one read transaction. On SQLite,
 * start() prepares the statement and launches a thread whose read() decodes rows into batches;
 * next() takes them from a bounded queue and gives out views into the batch it holds. On other
 * drivers next() steps a forward-only query and keeps the current row's texts itself. The queue,
 * its two flags and the read error are shared under one mutex, while the current batch and row
 * index belong to the caller's side. start() must succeed before next() yields anything.
 */
#include "engine/RowStream.h"

#include "engine/Statement.h"
#include "engine/Transaction.h"
#include "engine/ViewDefinition.h"

#include <QSqlQuery>

#include <sqlite3.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {
namespace {

constexpr int kBatchRows = 512;
// At most 8 * 512 = 4096 rows wait in the queue; the batch being filled and the one being read
// come on top.
constexpr size_t kMaxBatches = 8; // bounds what waits between the reader and the writer

// Rows decoded into one text; a cell is its start and length, -1 for null.
struct Batch {
    QString text;
    // Row by row: cell c of row r is at r * columns + c, so with 3 columns cell 1 of row 2 is
    // entry 7. Offsets rather than views stay right when the batch is moved.
    std::vector<std::pair<qsizetype, qsizetype>> cells;
    int rows = 0;
};

} // namespace

struct RowStream::State {
    Transaction& tx;
    const ViewDefinition& def;
    int columns = 0;
    QString error;

    // SQLite: the reading thread and what it hands over.
    sqlite3* handle = nullptr;
    sqlite3_stmt* statement = nullptr;
    std::thread reader;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Batch> ready;
    bool finished = false; // the reader has handed over its last batch
    bool stop = false;     // the caller gave up
    QString readError;
    Batch current;
    // -1 until the first batch is taken.
    int row = -1;

    // Elsewhere.
    std::unique_ptr<QSqlQuery> query;
    // Own the texts that the views given out by next() point into.
    std::vector<QString> values;

    State(Transaction& t, const ViewDefinition& d) : tx(t), def(d) {}

    void read() {
        std::vector<QChar> scratch;
        for (;;) {
            Batch batch;
            batch.cells.reserve(size_t(kBatchRows * columns));
            qsizetype used = 0;
            int step = SQLITE_ROW;
            // The row limit is tested before stepping, so a full batch does not fetch a row it
            // would lose, and step stays SQLITE_ROW.
            while (batch.rows < kBatchRows && (step = sqlite3_step(statement)) == SQLITE_ROW) {
                for (int c = 0; c < columns; ++c) {
                    const auto* text = sqlite3_column_text(statement, c);
                    if (!text) {
                        // A null pointer alone does not prove a NULL value, so the type decides;
                        // anything else becomes an empty text at the current position.
                        const bool null = sqlite3_column_type(statement, c) == SQLITE_NULL;
                        batch.cells.push_back({null ? -1 : used, 0});
                        continue;
                    }
                    // Asked after the text, so that the length is that of the UTF-8 form.
                    const int n = sqlite3_column_bytes(statement, c);
                    if (scratch.size() < size_t(used + n))
                        scratch.resize(size_t(used + n) * 2);
                    // n bytes of UTF-8 give at most n UTF-16 units, so the room made above is
                    // enough.
                    const qsizetype units = detail::decodeUtf8(text, n, scratch.data() + used);
                    batch.cells.push_back({used, units});
                    used += units;
                }
                ++batch.rows;
            }
            batch.text = QString(scratch.data(), used);
            const bool last = step != SQLITE_ROW;
            std::unique_lock lock(mutex);
            // The rows read before a failure are still queued below; next() reports the error once
            // they are used up.
            if (last && step != SQLITE_DONE)
                readError = QString::fromUtf8(sqlite3_errmsg(handle));
            changed.wait(lock, [&] { return stop || ready.size() < kMaxBatches; });
            if (stop)
                return;
            // A row count that is a multiple of 512 ends with an empty batch, which is not queued.
            if (batch.rows > 0)
                ready.push_back(std::move(batch));
            if (last) {
                finished = true;
                changed.notify_all();
                return;
            }
            changed.notify_all();
        }
    }
};

RowStream::RowStream(Transaction& transaction, const ViewDefinition& definition)
    : d(std::make_unique<State>(transaction, definition)) {
    d->columns = int(definition.columns.size());
}

RowStream::~RowStream() {
    if (d->reader.joinable()) {
        {
            // Set under the mutex, so the reader cannot miss it between testing its condition and
            // going to sleep. It looks at the flag after finishing a batch.
            std::lock_guard lock(d->mutex);
            d->stop = true;
        }
        d->changed.notify_all();
        d->reader.join();
    }
    // Finalized after the join, since the reader steps this statement.
    if (d->statement)
        sqlite3_finalize(d->statement);
    d->query.reset();
    // The read transaction only held the snapshot.
    d->tx.rollback();
}

qint64 RowStream::start() {
    if (!d->tx.beginRead()) {
        d->error = d->tx.sqlErrText();
        return -1;
    }
    QList<int> bindOrder;
    const QString sql = d->def.selectSql(&bindOrder);
    QSqlDatabase db = d->tx.database();
    qint64 count = -1;
    {
        // The block closes the counting query before the reader thread takes the connection.
        QSqlQuery counting(db);
        if (!counting.exec(u"SELECT count(*) FROM " + d->def.table) || !counting.next()) {
            d->error = detail::queryError(counting);
            return -1;
        }
        count = counting.value(0).toLongLong();
    }
    d->handle = detail::sqliteHandle(db);
    if (d->handle) {
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(d->handle, text.constData(), int(text.size()), &d->statement,
                               nullptr) != SQLITE_OK) {
            d->error = QString::fromUtf8(sqlite3_errmsg(d->handle));
            return -1;
        }
        // The connection is the reader's alone until the stream ends.
        d->reader = std::thread([state = d.get()] { state->read(); });
        return count;
    }
    d->query = std::make_unique<QSqlQuery>(db);
    d->query->setForwardOnly(true);
    if (!d->query->exec(sql)) {
        d->error = detail::queryError(*d->query);
        return -1;
    }
    return count;
}

bool RowStream::next(QList<std::optional<QStringView>>& cells) {
    cells.resize(d->columns);
    if (d->query) {
        if (!d->query->next())
            return false;
        d->values.resize(size_t(d->columns));
        for (int c = 0; c < d->columns; ++c) {
            const QVariant v = d->query->value(c);
            if (v.isNull()) {
                cells[c] = std::nullopt;
                continue;
            }
            d->values[size_t(c)] = v.toString();
            cells[c] = QStringView(d->values[size_t(c)]);
        }
        return true;
    }
    // No thread means that start() was not called or did not succeed.
    if (!d->reader.joinable())
        return false;
    // A new batch is due at the start and after the last row of the held one: with 512 rows, when
    // row is 511.
    if (d->row < 0 || d->row + 1 >= d->current.rows) {
        std::unique_lock lock(d->mutex);
        d->changed.wait(lock, [&] { return !d->ready.empty() || d->finished; });
        if (d->ready.empty()) {
            d->error = d->readError;
            return false;
        }
        // Replaces the text that the previous row's views point into, which is why they last only
        // until this call.
        d->current = std::move(d->ready.front());
        d->ready.pop_front();
        d->row = 0;
        d->changed.notify_all();
    } else {
        ++d->row;
    }
    const auto* cell = d->current.cells.data() + size_t(d->row) * size_t(d->columns);
    for (int c = 0; c < d->columns; ++c) {
        if (cell[c].first < 0)
            cells[c] = std::nullopt;
        else
            cells[c] = QStringView(d->current.text).sliced(cell[c].first, cell[c].second);
    }
    return true;
}

QString RowStream::error() const {
    return d->error;
}

} // namespace engine
