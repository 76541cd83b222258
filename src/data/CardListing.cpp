/*
 * Reads and changes the card table and its history through the transaction the caller passes in,
 * keeping no state but two constant view definitions. Functions that write begin a transaction,
 * gather the error text and only then roll back. Reading functions run forward-only queries and
 * report failure through a flag, an impossible value or an empty result. newestChange and
 * changesSince belong together: the mark from the first is passed to the second, whose answer
 * holds the mark for the next round.
 */
#include "data/CardListing.h"

#include "data/CardColumns.h"
#include "data/CardPhotos.h"
#include "engine/Transaction.h"

#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

namespace data {
namespace {

// Common part of the two editable definitions: rows are written back to the table they came from
// and found again by the key column.
engine::ViewDefinition cardsDefinition(const QString& name) {
    engine::ViewDefinition d;
    d.name = name;
    d.table = QString::fromUtf16(kCardTable);
    d.columns = cardColumnSpecs();
    d.updateTable = d.table;
    d.keyColumns = {QString::fromUtf16(kCardKey)};
    return d;
}

} // namespace

// No condition is set, so the view covers the whole table.
const engine::ViewDefinition& cardListDefinition() {
    static const engine::ViewDefinition d = cardsDefinition(QStringLiteral("mp_list"));
    return d;
}

const engine::ViewDefinition& oneCardDefinition() {
    static const engine::ViewDefinition d = [] {
        engine::ViewDefinition one = cardsDefinition(QStringLiteral("mp_one"));
        // The placeholder and the argument listed below must carry the same name.
        one.where = QStringLiteral("code = :code");
        one.arguments = {QStringLiteral("code")};
        return one;
    }();
    return d;
}

QStringList recentlyChangedCodes(engine::Transaction& tx, int limit, bool* ok, QString* why) {
    QSqlQuery query(tx.database());
    query.setForwardOnly(true);
    // Each card counts once, by its highest history number: rows 5 for A, 6 for B and 7 for A give
    // A, then B. Rows of kind 'added' do not count as a change, and EXISTS drops deleted cards
    // before the limit applies, so they take up no places.
    query.prepare(QStringLiteral("SELECT h.code FROM mp_history h "
                                 "WHERE h.kind <> 'added' AND "
                                 "EXISTS (SELECT 1 FROM mp WHERE mp.code = h.code) "
                                 "GROUP BY h.code ORDER BY MAX(h.hid) DESC LIMIT ?"));
    query.addBindValue(limit);
    *ok = query.exec();
    if (!*ok) {
        *why = query.lastError().text();
        return {};
    }
    QStringList codes;
    while (query.next())
        codes.append(query.value(0).toString());
    return codes;
}

int deleteCards(engine::Transaction& tx, const QStringList& codes, QString* why) {
    // A transaction the caller opened is the caller's to end.
    const bool own = !tx.inTransaction();
    // The question whether a transaction is open has to be asked before this call, since begin()
    // would blur whose it is.
    if (!tx.begin()) {
        *why = tx.sqlErrText();
        return -1;
    }
    QSqlQuery query(tx.database());
    int deleted = 0;
    // Prepared once and run for each code; binding starts over after every exec. The first failure
    // ends the loop through ok.
    bool ok = query.prepare(QStringLiteral("DELETE FROM mp WHERE code = ?"));
    for (qsizetype i = 0; ok && i < codes.size(); ++i) {
        query.addBindValue(codes[i]);
        ok = query.exec();
        // A code that no card has, or one listed twice, adds 0 and is no error: A, A and X with
        // only A stored give 1.
        deleted += ok ? query.numRowsAffected() : 0;
    }
    // In a caller's transaction the commit is skipped and the count returned at once. A failed
    // commit leaves the query without an error, so the message below then comes from the
    // transaction.
    if (ok && (!own || tx.commit()))
        return deleted;
    *why = query.lastError().isValid() ? query.lastError().text() : tx.sqlErrText();
    // The error text is read first because a rollback could replace it. With a caller's
    // transaction, earlier deletes may still be pending after -1, and the caller must roll back.
    if (own)
        tx.rollback();
    return -1;
}

// Ends the transaction itself on every path after begin(), without the ownership check of
// deleteCards, so call it with no transaction of your own open.
int emptyRecycleBin(engine::Transaction& tx, QString* why) {
    if (!tx.begin()) {
        *why = tx.sqlErrText();
        return -1;
    }
    QSqlQuery query(tx.database());
    // Used for both the count and the delete, so the two speak of the same rows. Versions of cards
    // still in the table are kept.
    const QString gone =
        QStringLiteral("NOT EXISTS (SELECT 1 FROM mp WHERE mp.code = mp_history.code)");
    int cards = 0;
    // Counts cards, not versions: three versions of one card and two of another give 2. It must
    // run before the delete, which removes the rows it counts.
    if (query.exec(u"SELECT COUNT(DISTINCT code) FROM mp_history WHERE " + gone) && query.next()) {
        cards = query.value(0).toInt();
        // Photos are pruned only after the commit, as removed files cannot be rolled back and
        // prunePhotos must see the history without the purged rows.
        if (query.exec(u"DELETE FROM mp_history WHERE " + gone) && tx.commit()) {
            // The photos of the cards gone for good go with them.
            if (cards > 0)
                prunePhotos(tx);
            return cards;
        }
    }
    *why = query.lastError().isValid() ? query.lastError().text() : tx.sqlErrText();
    tx.rollback();
    return -1;
}

// Records come in the order the database returns them, not in that of codes, so match them by
// their code. A code repeated within one batch gives one record, repeated across batches one for
// each. An empty list runs no query and is a success.
QList<engine::Record> readCards(engine::Transaction& tx, const QStringList& codes, bool* ok,
                                QString* why) {
    QList<engine::Record> cards;
    QStringList columns;
    for (const engine::ColumnSpec& column : cardColumnSpecs())
        columns.append(column.name);
    const QString select = u"SELECT " + columns.join(u", ") + u" FROM mp WHERE code IN (";
    // Bounds the placeholders in one statement, since databases limit them: 450 codes are read as
    // 200, 200 and 50.
    constexpr qsizetype kBatch = 200;
    QSqlQuery query(tx.database());
    query.setForwardOnly(true);
    for (qsizetype from = 0; from < codes.size(); from += kBatch) {
        const qsizetype n = std::min(kBatch, codes.size() - from);
        // For n = 3 this makes five commas and then sets positions 0, 2 and 4, giving "?,?,?". The
        // loop condition guarantees n is at least 1, so the length is never negative.
        QString marks(n * 2 - 1, u',');
        for (qsizetype i = 0; i < n; ++i)
            marks[i * 2] = u'?';
        if (!query.prepare(select + marks + u')')) {
            *ok = false;
            *why = query.lastError().text();
            return {};
        }
        for (qsizetype i = 0; i < n; ++i)
            query.addBindValue(codes[from + i]);
        if (!query.exec()) {
            *ok = false;
            *why = query.lastError().text();
            return {};
        }
        while (query.next()) {
            // One cell per column in the order of the SELECT. A NULL leaves its cell as
            // constructed, instead of turning it into an empty string.
            engine::Record card(columns.size());
            for (qsizetype c = 0; c < columns.size(); ++c)
                if (!query.isNull(int(c)))
                    card[c] = query.value(int(c)).toString();
            cards.append(std::move(card));
        }
    }
    *ok = true;
    return cards;
}

HistoryMark newestChange(engine::Transaction& tx) {
    HistoryMark mark;
    QSqlQuery query(tx.database());
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT hid, code, kind, changed_at FROM mp_history "
                                   "ORDER BY hid DESC LIMIT 1")))
        return mark;
    // The query ran, so a history exists; 0 stands until a row replaces it. A failed query has
    // already returned the default -1.
    mark.hid = 0;
    if (query.next()) {
        mark.hid = query.value(0).toLongLong();
        mark.code = query.value(1).toString();
        mark.kind = query.value(2).toString();
        mark.changedAt = query.value(3).toString();
    }
    return mark;
}

ChangesSince changesSince(engine::Transaction& tx, const HistoryMark& since, int lookBack,
                          int limit) {
    ChangesSince changes;
    if (since.hid < 0)
        return changes;
    QSqlQuery query(tx.database());
    query.setForwardOnly(true);
    // A mark of 0 names no row, so there is nothing to verify. Otherwise the row must still match
    // in all its fields, because a number alone could belong to a later row after a purge.
    if (since.hid > 0) {
        query.prepare(
            QStringLiteral("SELECT code, kind, changed_at FROM mp_history WHERE hid = ?"));
        query.addBindValue(since.hid);
        if (!query.exec() || !query.next() || query.value(0).toString() != since.code ||
            query.value(1).toString() != since.kind || query.value(2).toString() != since.changedAt)
            return changes;
    }
    query.prepare(QStringLiteral("SELECT hid, code, kind, changed_at FROM mp_history "
                                 "WHERE hid > ? ORDER BY hid LIMIT ?"));
    // With hid 100, lookBack 5 and limit 50 this reads rows above 95, at most 56 of them. The one
    // row beyond limit + lookBack shows that there were too many. A mark of 3 starts from 0, not
    // from -2.
    query.addBindValue(std::max<qint64>(0, since.hid - lookBack));
    query.addBindValue(limit + lookBack + 1);
    if (!query.exec())
        return changes;
    // Starting from the old mark keeps it when nothing new came and stops the repeated look-back
    // rows from moving it backwards.
    changes.newest = since;
    QSet<QString> seen;
    int rows = 0;
    while (query.next()) {
        // known is still false here although codes and newest are partly filled, so callers must
        // check known before using either.
        if (++rows > limit + lookBack)
            return changes;
        const QString code = query.value(1).toString();
        if (!seen.contains(code)) {
            seen.insert(code);
            changes.codes.append(code);
        }
        const qint64 hid = query.value(0).toLongLong();
        if (hid > changes.newest.hid)
            changes.newest = {hid, code, query.value(2).toString(), query.value(3).toString()};
    }
    changes.known = true;
    return changes;
}

QStringList codesAbove(engine::Transaction& tx, const QString& code, int limit, bool* ok) {
    QSqlQuery query(tx.database());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT code FROM mp WHERE code > ? ORDER BY code LIMIT ?"));
    query.addBindValue(code);
    // The extra row lets the caller tell "exactly limit" from "more than limit".
    query.addBindValue(limit + 1);
    *ok = query.exec();
    QStringList codes;
    while (*ok && query.next())
        codes.append(query.value(0).toString());
    return codes;
}

QString highestCode(engine::Transaction& tx) {
    QSqlQuery query(tx.database());
    query.setForwardOnly(true);
    // MAX over an empty table still returns one row, holding NULL, which becomes an empty string.
    if (query.exec(QStringLiteral("SELECT MAX(code) FROM mp")) && query.next())
        return query.value(0).toString();
    return {};
}

qint64 cardCount(engine::Transaction& tx) {
    QSqlQuery query(tx.database());
    query.setForwardOnly(true);
    if (query.exec(QStringLiteral("SELECT COUNT(*) FROM mp")) && query.next())
        return query.value(0).toLongLong();
    return -1;
}

QString changeStamp(engine::Transaction& tx) {
    QSqlQuery query(tx.database());
    query.setForwardOnly(true);
    // data_version moves when another connection commits, not for this connection's own writes,
    // and its values compare only within the same connection.
    if (tx.driverName() == u"QSQLITE") {
        if (query.exec(QStringLiteral("PRAGMA data_version")) && query.next())
            return query.value(0).toString();
        return {};
    }
    // A server has no data_version. The history triggers number every change and delete, a
    // new card usually takes the highest number, and the row counters catch the rest once
    // the writer's session has reported them.
    QString stamp;
    const QStringList parts = {
        QStringLiteral("SELECT MAX(hid) FROM mp_history"),
        QStringLiteral("SELECT MAX(code) FROM mp"),
        QStringLiteral("SELECT SUM(n_tup_ins + n_tup_upd + n_tup_del) FROM pg_stat_user_tables "
                       "WHERE relname IN ('mp', 'mp_more')"),
    };
    for (const QString& sql : parts) {
        if (query.exec(sql) && query.next())
            stamp += query.value(0).toString();
        // The bar keeps neighboring numbers apart: 1 and 23 must not give the same stamp as 12 and
        // 3.
        stamp += u'|';
    }
    return stamp;
}

} // namespace data
