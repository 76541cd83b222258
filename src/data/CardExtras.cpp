/*
 * Stores what a card holds beyond its own columns as one row of mp_more per card, and reads it
 * back. Lists, notes and the like travel as one JSON text in the data column, while the uid has a
 * column of its own, so the writers take it out of the JSON and extrasFromRow puts it back. Writes
 * of extras first call clearTouchedAtCommit and then run in the caller's transaction;
 * ensureCardUids alone opens and commits its own. Reading takes a missing mp_more table as "no
 * further data" and not as an error.
 */
#include "data/CardExtras.h"

#include "data/CardColumns.h"
#include "engine/TableWriter.h"
#include "engine/Transaction.h"
#include "engine/ViewDefinition.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

namespace data {
namespace {

QJsonArray typedJson(const QList<CardExtras::Typed>& list) {
    QJsonArray out;
    for (const CardExtras::Typed& t : list)
        out.append(
            QJsonObject{{QStringLiteral("type"), t.type}, {QStringLiteral("value"), t.value}});
    return out;
}

// The reverse of typedJson, keeping the list's order. A value that is no array gives an empty
// list, and an item without "type" or "value" gets an empty string there.
QList<CardExtras::Typed> typedFrom(const QJsonValue& value) {
    QList<CardExtras::Typed> out;
    for (const QJsonValue& item : value.toArray()) {
        const QJsonObject o = item.toObject();
        out.append({o.value(u"type").toString(), o.value(u"value").toString()});
    }
    return out;
}

QStringList stringsFrom(const QJsonValue& value) {
    QStringList out;
    for (const QJsonValue& item : value.toArray())
        out.append(item.toString());
    return out;
}

bool onPostgres(engine::Transaction& tx) {
    return tx.driverName() == u"QPSQL";
}

// An empty text is stored as NULL, not as ''. For the uid this matters: ensureCardUids looks for
// cards with no row where uid IS NOT NULL, so a stored '' would count as a uid and the card would
// never get one.
QVariant nullable(const QString& text) {
    return text.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(text);
}

// Returns false in every case, so that callers can write "query.exec() || failed(query, why)" and
// pass on the result with its reason. A null why is allowed.
bool failed(const QSqlQuery& query, QString* why) {
    if (why)
        *why = query.lastError().text();
    return false;
}

// Asked only after a statement has failed, to tell a card file without the table from a real
// error; the normal path does not pay for listing the tables.
bool missingTable(engine::Transaction& tx) {
    return !tx.database().tables().contains(QStringLiteral("mp_more"), Qt::CaseInsensitive);
}

// SQLite has no transaction number for the history's triggers to tell "already kept in
// this transaction" by; they list such cards in fhl_touched, which must be empty again when
// the transaction ends. The first writer of a transaction to find it empty empties it before
// the commit (a rollback empties it anyway).
bool clearTouchedAtCommit(engine::Transaction& tx, QString* why) {
    if (onPostgres(tx))
        return true;
    // The probe has to come before the caller's own write: once a trigger has listed a card in
    // fhl_touched, the table is no longer empty and no clearing is registered here.
    QSqlQuery probe(tx.database());
    if (!probe.exec(QStringLiteral("SELECT 1 FROM fhl_touched LIMIT 1"))) {
        // A card file without history: nothing to keep.
        return true;
    }
    if (probe.next())
        return true;
    (void)why;
    // The hook runs later, at the commit, and holds tx by reference. Its why is the one the commit
    // hands in, not the parameter of this function; returning false reports that the clearing
    // failed.
    tx.beforeCommit([&tx](QString* why) {
        QSqlQuery clear(tx.database());
        if (clear.exec(QStringLiteral("DELETE FROM fhl_touched")))
            return true;
        *why = clear.lastError().text();
        return false;
    });
    return true;
}

} // namespace

// The uid is left out on purpose: a card with only a uid is "empty" here yet still needs its row.
// The writers therefore test uid.isEmpty() as well before they delete or skip a row.
bool CardExtras::isEmpty() const {
    return phones.isEmpty() && emails.isEmpty() && ims.isEmpty() && birthday.isEmpty() &&
           nickname.isEmpty() && note.isEmpty() && tags.isEmpty() && whole.isEmpty() &&
           unmapped.isEmpty() && photos.isEmpty();
}

// Empty fields leave no key at all, so a card with just a nickname "Al" becomes {"nickname":"Al"}.
// fromJson reads an absent key as empty, which makes the round trip exact. A new field has to be
// added here, in fromJson, in isEmpty and in mergeExtras, or it gets lost on one of these paths.
QByteArray CardExtras::toJson() const {
    QJsonObject o;
    auto text = [&](const char* key, const QString& value) {
        if (!value.isEmpty())
            o.insert(QLatin1String(key), value);
    };
    auto list = [&](const char* key, const QStringList& values) {
        if (!values.isEmpty())
            o.insert(QLatin1String(key), QJsonArray::fromStringList(values));
    };
    auto typed = [&](const char* key, const QList<Typed>& values) {
        if (!values.isEmpty())
            o.insert(QLatin1String(key), typedJson(values));
    };
    typed("phones", phones);
    typed("emails", emails);
    typed("ims", ims);
    text("birthday", birthday);
    text("nickname", nickname);
    text("note", note);
    list("tags", tags);
    text("uid", uid);
    if (!whole.isEmpty()) {
        QJsonObject w;
        for (auto it = whole.cbegin(); it != whole.cend(); ++it)
            w.insert(it.key(), it.value());
        o.insert(QStringLiteral("whole"), w);
    }
    list("unmapped", unmapped);
    list("photos", photos);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Never fails: text that is not a JSON object parses to an empty object and so gives empty further
// data.
CardExtras CardExtras::fromJson(const QByteArray& json) {
    CardExtras e;
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    e.phones = typedFrom(o.value(u"phones"));
    e.emails = typedFrom(o.value(u"emails"));
    e.ims = typedFrom(o.value(u"ims"));
    e.birthday = o.value(u"birthday").toString();
    e.nickname = o.value(u"nickname").toString();
    e.note = o.value(u"note").toString();
    e.tags = stringsFrom(o.value(u"tags"));
    e.uid = o.value(u"uid").toString();
    const QJsonObject w = o.value(u"whole").toObject();
    for (auto it = w.constBegin(); it != w.constEnd(); ++it)
        e.whole.insert(it.key(), it.value().toString());
    e.unmapped = stringsFrom(o.value(u"unmapped"));
    e.photos = stringsFrom(o.value(u"photos"));
    return e;
}

QString newCardUid() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

CardExtras extrasFromRow(const QVariant& uid, const QVariant& data) {
    CardExtras e = data.isNull() ? CardExtras() : CardExtras::fromJson(data.toString().toUtf8());
    // The uid column has the last word, even over a "uid" inside the JSON; a NULL column gives an
    // empty uid.
    e.uid = uid.toString();
    return e;
}

CardExtras readExtras(engine::Transaction& tx, const QString& code, bool* ok, QString* why) {
    QSqlQuery query(tx.database());
    query.prepare(QStringLiteral("SELECT uid, data FROM mp_more WHERE code = ?"));
    query.addBindValue(code);
    if (!query.exec()) {
        // Without the table the read counts as successful and the result is empty; ok turns false,
        // and why is filled, only for other errors.
        const bool none = missingTable(tx);
        if (ok)
            *ok = none;
        if (!none && why)
            *why = query.lastError().text();
        return {};
    }
    if (ok)
        *ok = true;
    if (!query.next())
        return {};
    return extrasFromRow(query.value(0), query.value(1));
}

bool writeExtras(engine::Transaction& tx, const QString& code, const CardExtras& extras,
                 QString* why) {
    if (!clearTouchedAtCommit(tx, why))
        return false;
    QSqlQuery query(tx.database());
    // Nothing to keep, not even a uid, means no row. Deleting where there is none succeeds too, so
    // the caller need not know whether the card had one.
    if (extras.isEmpty() && extras.uid.isEmpty()) {
        query.prepare(QStringLiteral("DELETE FROM mp_more WHERE code = ?"));
        query.addBindValue(code);
        return query.exec() || failed(query, why);
    }
    // The uid goes into its own column, so it is cleared from the copy before the JSON is made. A
    // card with only the uid "u1" is stored as (code, 'u1', NULL), and its data is not "{}".
    CardExtras content = extras;
    content.uid.clear();
    // The row is written only where it changes, so that the history's triggers see a change
    // of the further data and nothing else.
    query.prepare(QStringLiteral(
        "INSERT INTO mp_more (code, uid, data) VALUES (?, ?, ?) ON CONFLICT (code) DO UPDATE "
        "SET uid = excluded.uid, data = excluded.data"));
    query.addBindValue(code);
    query.addBindValue(nullable(extras.uid));
    query.addBindValue(content.isEmpty() ? QVariant(QMetaType(QMetaType::QString))
                                         : QVariant(QString::fromUtf8(content.toJson())));
    return query.exec() || failed(query, why);
}

// Stops at the first card that fails. The rows written before it stay in the caller's open
// transaction, so it is for the caller to roll back.
bool writeExtras(engine::Transaction& tx, const QList<QPair<QString, CardExtras>>& cards,
                 QString* why) {
    if (cards.isEmpty())
        return true;
    if (!clearTouchedAtCommit(tx, why))
        return false;
    QSqlQuery upsert(tx.database());
    QSqlQuery remove(tx.database());
    if (!upsert.prepare(QStringLiteral(
            "INSERT INTO mp_more (code, uid, data) VALUES (?, ?, ?) ON CONFLICT (code) DO UPDATE "
            "SET uid = excluded.uid, data = excluded.data")) ||
        !remove.prepare(QStringLiteral("DELETE FROM mp_more WHERE code = ?")))
        return failed(upsert.lastError().isValid() ? upsert : remove, why);
    // Both statements are used again for card after card: after an exec, addBindValue starts again
    // at the first placeholder, so each round must bind every value in order.
    for (const auto& [code, extras] : cards) {
        if (extras.isEmpty() && extras.uid.isEmpty()) {
            remove.addBindValue(code);
            if (!remove.exec())
                return failed(remove, why);
            continue;
        }
        CardExtras content = extras;
        content.uid.clear();
        upsert.addBindValue(code);
        upsert.addBindValue(nullable(extras.uid));
        upsert.addBindValue(content.isEmpty() ? QVariant(QMetaType(QMetaType::QString))
                                              : QVariant(QString::fromUtf8(content.toJson())));
        if (!upsert.exec())
            return failed(upsert, why);
    }
    return true;
}

namespace {

// The further data's table as the bulk writer takes it: code, uid, data.
const engine::ViewDefinition& moreTable() {
    // Built once, at the first call, and shared from then on. The order of the columns must match
    // the cells that ExtrasWriter::write fills: row[0] code, row[1] uid, row[2] data.
    static const engine::ViewDefinition definition = [] {
        engine::ViewDefinition d;
        d.name = QStringLiteral("mp_more");
        d.table = d.updateTable = QStringLiteral("mp_more");
        d.columns = {{QStringLiteral("code"), 8, {}},
                     {QStringLiteral("uid"), 0, {}},
                     {QStringLiteral("data"), 0, {}}};
        d.keyColumns = {QStringLiteral("code")};
        return d;
    }();
    return definition;
}

} // namespace

// Only keeps the reference, so the transaction must outlive this object. The table writer is made
// with the first row that is really written.
ExtrasWriter::ExtrasWriter(engine::Transaction& tx) : m_tx(tx) {}

// Defined here because the header only declares TableWriter; unique_ptr needs the complete type to
// delete it.
ExtrasWriter::~ExtrasWriter() = default;

// Splits off the uid as writeExtras does, and gives nullopt where that stores NULL. It works on
// its own copy and touches no database, which is what lets it run apart from the writing.
std::optional<QString> ExtrasWriter::storedData(const CardExtras& extras) {
    CardExtras content = extras;
    content.uid.clear();
    if (content.isEmpty())
        return std::nullopt;
    return QString::fromUtf8(content.toJson());
}

bool ExtrasWriter::write(const QString& code, const CardExtras& extras, QString* why) {
    // Tested here as well as in the other write, to spare cards without further data the copy and
    // the JSON.
    if (extras.isEmpty() && extras.uid.isEmpty())
        return true;
    return write(code, extras, storedData(extras), why);
}

// data must be what storedData gave for these same extras; it is stored as it comes and not
// checked against them.
bool ExtrasWriter::write(const QString& code, const CardExtras& extras,
                         const std::optional<QString>& data, QString* why) {
    if (extras.isEmpty() && extras.uid.isEmpty())
        return true;
    if (!m_writer) {
        if (!clearTouchedAtCommit(m_tx, why))
            return false;
        m_writer = std::make_unique<engine::TableWriter>(m_tx, moreTable());
        // A row left behind by a card no longer there is taken over, as writeExtras does.
        m_writer->replaceTakenKeys();
    }
    engine::Record row(3);
    row[0] = code;
    // Without a uid the cell keeps its initial state and is not set to an empty string.
    if (!extras.uid.isEmpty())
        row[1] = extras.uid;
    row[2] = data;
    if (m_writer->insert(row))
        return true;
    *why = m_writer->lastError();
    return false;
}

// A visit that returns false ends the walk early, and the result is still true; false means that
// the rows could not be read. Cards without a row in mp_more are not visited.
bool forEachExtras(engine::Transaction& tx,
                   const std::function<bool(const QString& code, const CardExtras&)>& visit,
                   QString* why) {
    QSqlQuery query(tx.database());
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT code, uid, data FROM mp_more ORDER BY code")))
        return missingTable(tx) || failed(query, why);
    while (query.next()) {
        if (!visit(query.value(0).toString(), extrasFromRow(query.value(1), query.value(2))))
            return true;
    }
    return true;
}

// Returns an empty string when reading or writing fails. The whole further data is read first and
// written back with the new uid, since writeExtras replaces the data column too.
QString ensureCardUid(engine::Transaction& tx, const QString& code, QString* why) {
    bool ok = false;
    CardExtras extras = readExtras(tx, code, &ok, why);
    if (!ok)
        return {};
    if (!extras.uid.isEmpty())
        return extras.uid;
    extras.uid = newCardUid();
    return writeExtras(tx, code, extras, why) ? extras.uid : QString();
}

std::optional<StoredCard> readStoredCard(engine::Transaction& tx, const QString& code, bool* ok,
                                         QString* why) {
    // The select list is built in the order of cardColumns(), so that value(c) below is the card's
    // column c.
    QString columns;
    for (const CardColumn& column : cardColumns())
        columns += (columns.isEmpty() ? u"" : u", ") + QString::fromUtf16(column.name);
    QSqlQuery query(tx.database());
    query.prepare(u"SELECT " + columns + u" FROM mp WHERE code = ?");
    query.addBindValue(code);
    *ok = query.exec();
    if (!*ok) {
        failed(query, why);
        return std::nullopt;
    }
    if (!query.next())
        return std::nullopt;
    StoredCard out;
    for (int c = 0; c < kCardColumnCount; ++c) {
        // NULL and an empty string stay apart: NULL becomes an empty Cell, '' a Cell holding an
        // empty text.
        const QVariant value = query.value(c);
        out.card.append(value.isNull() ? engine::Cell() : engine::Cell(value.toString()));
    }
    // Releases the first statement before the next one runs on the same connection. readExtras
    // then sets ok anew, so a card whose further data cannot be read is not returned in part.
    query.finish();
    out.extras = readExtras(tx, code, ok, why);
    if (!*ok)
        return std::nullopt;
    return out;
}

qint64 ensureCardUids(engine::Transaction& tx, QString* why) {
    // The cards without one, a few thousand at a time in code order, so that a first export of
    // a million cards does not hold a million numbers; all in one transaction.
    constexpr int kChunk = 5000;
    const QString sql = QStringLiteral("SELECT code FROM mp WHERE %1 NOT EXISTS (SELECT 1 FROM "
                                       "mp_more m WHERE m.code = mp.code AND m.uid IS NOT NULL) "
                                       "ORDER BY code LIMIT %2");
    // The first chunk has no lower bound, the later ones start after the last code handled, so the
    // search does not go again over cards already done.
    QSqlQuery first(tx.database()), next(tx.database());
    first.setForwardOnly(true);
    next.setForwardOnly(true);
    if (!first.prepare(sql.arg(QString(), QString::number(kChunk))) ||
        !next.prepare(sql.arg(QStringLiteral("code > ? AND"), QString::number(kChunk))))
        return missingTable(tx) ? 0 : (failed(first, why), -1);
    QSqlQuery write(tx.database());
    bool begun = false;
    qint64 made = 0;
    QString after;
    QStringList codes;
    for (;;) {
        // made is 0 only in the first round, as each round that goes on has added a full chunk.
        // With 12000 cards lacking a uid the rounds find 5000, 5000 and 2000; the last is short
        // and ends the loop, and the result is 12000. With exactly 10000 a third round finds none
        // and ends it.
        QSqlQuery& find = made == 0 ? first : next;
        if (made > 0)
            find.addBindValue(after);
        if (!find.exec()) {
            if (begun)
                tx.rollback();
            return missingTable(tx) ? 0 : (failed(find, why), -1);
        }
        codes.clear();
        while (find.next())
            codes << find.value(0).toString();
        // The codes are copied out and the select is closed before the writing to the table it
        // reads from.
        find.finish();
        if (codes.isEmpty())
            break;
        // The transaction opens only once there is a card to write, so a file where every card has
        // its uid is just read.
        if (!begun) {
            if (!tx.begin()) {
                if (why)
                    *why = tx.sqlErrText();
                return -1;
            }
            begun = true;
            // Only the uid: the further data, and so the history, stay as they are.
            write.prepare(QStringLiteral("INSERT INTO mp_more (code, uid) VALUES (?, ?) ON "
                                         "CONFLICT (code) DO UPDATE SET uid = excluded.uid"));
        }
        for (const QString& code : std::as_const(codes)) {
            write.addBindValue(code);
            write.addBindValue(newCardUid());
            if (!write.exec()) {
                failed(write, why);
                tx.rollback();
                return -1;
            }
        }
        made += codes.size();
        after = codes.last();
        if (codes.size() < kChunk)
            break;
    }
    if (begun && !tx.commit()) {
        if (why)
            *why = tx.sqlErrText();
        return -1;
    }
    return made;
}

// Works on a copy of keep, in the order of others: the first non-empty value met fills a gap, and
// later ones no longer change it.
CardExtras mergeExtras(const CardExtras& keep, const QList<CardExtras>& others) {
    CardExtras out = keep;
    // Type and value are compared together, so the same number as "cell" and as "work" stays
    // twice, while an exact repeat is dropped.
    auto addTyped = [](QList<CardExtras::Typed>& to, const QList<CardExtras::Typed>& from) {
        for (const CardExtras::Typed& t : from) {
            if (!to.contains(t))
                to.append(t);
        }
    };
    auto addStrings = [](QStringList& to, const QStringList& from) {
        for (const QString& s : from) {
            if (!to.contains(s))
                to.append(s);
        }
    };
    auto fill = [](QString& to, const QString& from) {
        if (to.isEmpty())
            to = from;
    };
    for (const CardExtras& other : others) {
        addTyped(out.phones, other.phones);
        addTyped(out.emails, other.emails);
        addTyped(out.ims, other.ims);
        fill(out.birthday, other.birthday);
        fill(out.nickname, other.nickname);
        // A note already contained in the joined text is not added again: "met in Rome" merged
        // with "Rome" stays as it is, and merged with "Paris" gains a second line "Paris". This
        // also keeps equal notes from piling up.
        if (out.note.isEmpty())
            out.note = other.note;
        else if (!other.note.isEmpty() && !out.note.contains(other.note))
            out.note += u'\n' + other.note;
        addStrings(out.tags, other.tags);
        fill(out.uid, other.uid);
        // Decided column by column: for a column that both cards have, the value already in out
        // stands.
        for (auto it = other.whole.cbegin(); it != other.whole.cend(); ++it) {
            if (!out.whole.contains(it.key()))
                out.whole.insert(it.key(), it.value());
        }
        addStrings(out.unmapped, other.unmapped);
        addStrings(out.photos, other.photos);
    }
    return out;
}

} // namespace data
