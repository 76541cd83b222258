#include "data/CardListing.h"

#include "data/CardColumns.h"
#include "data/CardPhotos.h"
#include "engine/Transaction.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace data {
namespace {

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

const engine::ViewDefinition& cardListDefinition() {
    static const engine::ViewDefinition d = cardsDefinition(QStringLiteral("mp_list"));
    return d;
}

const engine::ViewDefinition& oneCardDefinition() {
    static const engine::ViewDefinition d = [] {
        engine::ViewDefinition one = cardsDefinition(QStringLiteral("mp_one"));
        one.where = QStringLiteral("code = :code");
        one.arguments = {QStringLiteral("code")};
        return one;
    }();
    return d;
}

QStringList recentlyChangedCodes(engine::Transaction& tx, int limit, bool* ok, QString* why) {
    QSqlQuery query(tx.database());
    query.setForwardOnly(true);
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
    if (!tx.begin()) {
        *why = tx.sqlErrText();
        return -1;
    }
    QSqlQuery query(tx.database());
    int deleted = 0;
    bool ok = query.prepare(QStringLiteral("DELETE FROM mp WHERE code = ?"));
    for (qsizetype i = 0; ok && i < codes.size(); ++i) {
        query.addBindValue(codes[i]);
        ok = query.exec();
        deleted += ok ? query.numRowsAffected() : 0;
    }
    if (ok && (!own || tx.commit()))
        return deleted;
    *why = query.lastError().isValid() ? query.lastError().text() : tx.sqlErrText();
    if (own)
        tx.rollback();
    return -1;
}

int emptyRecycleBin(engine::Transaction& tx, QString* why) {
    if (!tx.begin()) {
        *why = tx.sqlErrText();
        return -1;
    }
    QSqlQuery query(tx.database());
    const QString gone =
        QStringLiteral("NOT EXISTS (SELECT 1 FROM mp WHERE mp.code = mp_history.code)");
    int cards = 0;
    if (query.exec(u"SELECT COUNT(DISTINCT code) FROM mp_history WHERE " + gone) && query.next()) {
        cards = query.value(0).toInt();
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

QString changeStamp(engine::Transaction& tx) {
    QSqlQuery query(tx.database());
    query.setForwardOnly(true);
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
        stamp += u'|';
    }
    return stamp;
}

} // namespace data
