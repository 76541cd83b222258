/*
 * Reads and writes the cards in mp and the sync records in mp_sync and mp_sync_book, with prepared
 * statements on the caller's transaction. run() turns a driver error into false and a text in why;
 * the reading functions hand that result on through ok, so an empty answer means "nothing stored"
 * only when ok is true. Sync records are replaced by a DELETE followed by an INSERT, and nothing
 * here begins, commits or rolls back, so the caller must do so around these calls.
 */
#include "data/SyncState.h"

#include "data/CardColumns.h"
#include "engine/Transaction.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace data {
namespace {

// Stores an empty text as a typed SQL NULL. Reading it back with toString() gives an empty text
// again, so callers see no difference.
QVariant textOrNull(const QString& text) {
    return text.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(text);
}

bool run(QSqlQuery& query, QString* why) {
    if (query.exec())
        return true;
    if (why)
        *why = query.lastError().text();
    return false;
}

// The names come in cardColumns() order, and both the SELECT in allCards() and the INSERT in
// putCard() rely on it: position c in a record is column c in the list.
QString columnList() {
    QString out;
    for (const CardColumn& column : cardColumns())
        out += (out.isEmpty() ? u"" : u", ") + QString::fromUtf16(column.name);
    return out;
}

// Unlike textOrNull(), this keeps null and empty text apart, so a card's cells are written as they
// were held.
QVariant cellValue(const engine::Cell& cell) {
    return cell ? QVariant(*cell) : QVariant(QMetaType(QMetaType::QString));
}

} // namespace

QHash<QString, engine::Record> allCards(engine::Transaction& tx, bool* ok, QString* why) {
    QHash<QString, engine::Record> out;
    QSqlQuery query(tx.database());
    // The rows are read once from first to last, so the driver need not cache them for moving
    // back.
    query.setForwardOnly(true);
    query.prepare(u"SELECT " + columnList() + u" FROM mp");
    *ok = run(query, why);
    while (*ok && query.next()) {
        engine::Record card;
        card.reserve(kCardColumnCount);
        for (int c = 0; c < kCardColumnCount; ++c) {
            const QVariant v = query.value(c);
            card.append(v.isNull() ? engine::Cell() : engine::Cell(v.toString()));
        }
        // Column 0 is the card number, the key of the result. It is dereferenced without a test,
        // so it must never be NULL in mp.
        out.insert(*card[0], card);
    }
    return out;
}

// The caller decides through exists whether the card is updated or inserted. The result tells only
// that the statement ran: an UPDATE whose code matches no row also returns true.
bool putCard(engine::Transaction& tx, const engine::Record& card, bool exists, QString* why) {
    const QList<CardColumn>& columns = cardColumns();
    QSqlQuery query(tx.database());
    if (exists) {
        QString set;
        // Starts at 1 because column 0, the card number, identifies the row and is not itself
        // changed.
        for (int c = 1; c < kCardColumnCount; ++c)
            set += (c > 1 ? u", " : u"") + QString::fromUtf16(columns[c].name) + u" = ?";
        query.prepare(u"UPDATE mp SET " + set + u" WHERE code = ?");
        for (int c = 1; c < kCardColumnCount; ++c)
            query.addBindValue(cellValue(card.value(c)));
        // Placeholders are filled by position, so the card number is bound last, for the WHERE
        // clause behind the SET list.
        query.addBindValue(cellValue(card.value(0)));
    } else {
        QString marks = QStringLiteral("?");
        for (int c = 1; c < kCardColumnCount; ++c)
            marks += u", ?";
        query.prepare(u"INSERT INTO mp (" + columnList() + u") VALUES (" + marks + u')');
        for (int c = 0; c < kCardColumnCount; ++c)
            query.addBindValue(cellValue(card.value(c)));
    }
    return run(query, why);
}

bool dropCard(engine::Transaction& tx, const QString& code, QString* why) {
    QSqlQuery query(tx.database());
    query.prepare(QStringLiteral("DELETE FROM mp WHERE code = ?"));
    query.addBindValue(code);
    return run(query, why);
}

bool keepsSyncState(engine::Transaction& tx) {
    return tx.isConnected() &&
           tx.database().tables().contains(QStringLiteral("mp_sync"), Qt::CaseInsensitive);
}

QList<SyncedCard> syncedCards(engine::Transaction& tx, const QString& book, bool* ok, QString* why,
                              const std::function<QByteArray(const QByteArray&)>& keep) {
    QList<SyncedCard> out;
    QSqlQuery query(tx.database());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral(
        "SELECT code, uid, href, etag, base FROM mp_sync WHERE book = ? ORDER BY code"));
    query.addBindValue(book);
    *ok = run(query, why);
    while (*ok && query.next()) {
        const QByteArray base = query.value(4).toString().toUtf8();
        // keep is applied row by row, so a large base is released before the next one is read and
        // only the reduced form stays in the list. The values follow the member order of
        // SyncedCard.
        out.append({query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
                    query.value(3).toString(), keep ? keep(base) : base});
    }
    return out;
}

QByteArray syncedBase(engine::Transaction& tx, const QString& book, const QString& code, bool* ok,
                      QString* why) {
    QSqlQuery query(tx.database());
    query.prepare(QStringLiteral("SELECT base FROM mp_sync WHERE book = ? AND code = ?"));
    query.addBindValue(book);
    query.addBindValue(code);
    *ok = run(query, why);
    // A missing record and a failed query both give an empty array; ok tells them apart.
    return *ok && query.next() ? query.value(0).toString().toUtf8() : QByteArray();
}

bool writeSyncedCard(engine::Transaction& tx, const QString& book, const SyncedCard& card,
                     QString* why) {
    // Removing the old record first lets one call serve both new and known cards. If the INSERT
    // then fails, the old record is already gone until the caller rolls back.
    if (!forgetSyncedCard(tx, book, card.code, why))
        return false;
    QSqlQuery query(tx.database());
    query.prepare(QStringLiteral(
        "INSERT INTO mp_sync (book, code, uid, href, etag, base) VALUES (?, ?, ?, ?, ?, ?)"));
    query.addBindValue(book);
    query.addBindValue(card.code);
    query.addBindValue(card.uid);
    query.addBindValue(textOrNull(card.href));
    query.addBindValue(textOrNull(card.etag));
    query.addBindValue(textOrNull(QString::fromUtf8(card.base)));
    return run(query, why);
}

bool forgetSyncedCard(engine::Transaction& tx, const QString& book, const QString& code,
                      QString* why) {
    QSqlQuery query(tx.database());
    query.prepare(QStringLiteral("DELETE FROM mp_sync WHERE book = ? AND code = ?"));
    query.addBindValue(book);
    query.addBindValue(code);
    return run(query, why);
}

QString syncToken(engine::Transaction& tx, const QString& book, bool* ok, QString* why) {
    QSqlQuery query(tx.database());
    query.prepare(QStringLiteral("SELECT token FROM mp_sync_book WHERE url = ?"));
    query.addBindValue(book);
    *ok = run(query, why);
    return *ok && query.next() ? query.value(0).toString() : QString();
}

bool writeSyncToken(engine::Transaction& tx, const QString& book, const QString& token,
                    QString* why) {
    QSqlQuery drop(tx.database());
    drop.prepare(QStringLiteral("DELETE FROM mp_sync_book WHERE url = ?"));
    drop.addBindValue(book);
    // The old token must be gone before the new one is inserted, so that a book keeps a single row
    // for syncToken() to read.
    if (!run(drop, why))
        return false;
    QSqlQuery query(tx.database());
    query.prepare(QStringLiteral("INSERT INTO mp_sync_book (url, token) VALUES (?, ?)"));
    query.addBindValue(book);
    query.addBindValue(textOrNull(token));
    return run(query, why);
}

} // namespace data
