/*
 * Keeps earlier contents of cards in mp_history and brings them back, one card at a time or by
 * undoing a whole import. The changes of one operation share a numbered row in mp_action, and
 * markChanges leaves that number and the kind where later writes of the same transaction pick them
 * up. Reading goes through versionSelect and readVersions, which depend on one column order;
 * restoring ends in writeCard. Imports that add cards record only the new codes, through
 * AddedCards: begin, add for each card, then finish. A card file without the history tables is not
 * an error when writing, but restoring, undoing and purging refuse it. Purging drops versions and
 * actions up to the same age together.
 */
#include "data/History.h"

#include "data/CardColumns.h"
#include "data/CardPhotos.h"
#include "engine/Transaction.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimeZone>
#include <QVariant>

#include <algorithm>
#include <vector>

namespace data {
namespace {

// Every choice of SQL here has two branches: PostgreSQL, and SQLite for any other driver name.
bool onPostgres(engine::Transaction& tx) {
    return tx.driverName() == u"QPSQL";
}

// The names come out in the order of cardColumns(), the order in which the cells of a Record are
// bound and read back. Code that uses this list may therefore match cell c to column c by position
// alone.
QString cardColumnList(const QString& prefix = {}) {
    QString out;
    for (const CardColumn& column : cardColumns())
        out += (out.isEmpty() ? u"" : u", ") + prefix + QString::fromUtf16(column.name);
    return out;
}

// The database's clock is used, not the program's. Both forms give the same fixed-width text, so
// comparing two times as strings, as the purge does, also orders them in time.
QString nowUtcSql(engine::Transaction& tx) {
    return onPostgres(tx)
               ? QStringLiteral("to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS')")
               : QStringLiteral("strftime('%Y-%m-%d %H:%M:%S', 'now')");
}

// The text is first read as a local time, then setTimeZone relabels the same clock reading as UTC,
// and only toLocalTime moves it. At UTC+8, a stored 20:00 is shown as 04:00 of the next day. Text
// that does not parse is handed back unchanged.
QString localTime(const QString& utc) {
    QDateTime at = QDateTime::fromString(utc, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!at.isValid())
        return utc;
    at.setTimeZone(QTimeZone::utc());
    return at.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// An absent cell is bound as a null of string type, so that the column gets NULL and not an empty
// text.
QVariant bindValue(const engine::Cell& cell) {
    return cell ? QVariant(*cell) : QVariant(QMetaType(QMetaType::QString));
}

// The counterpart of bindValue: NULL becomes an absent cell and an empty text stays a present one.
// The two are unequal when a restore compares the current card with a version.
engine::Cell cellOf(const QVariant& value) {
    return value.isNull() ? engine::Cell() : engine::Cell(value.toString());
}

// Asks for the list of tables on each call, so callers with several uses of the answer hold it in
// a variable.
bool keepsFurtherData(engine::Transaction& tx) {
    return tx.database().tables().contains(QStringLiteral("mp_more"), Qt::CaseInsensitive);
}

// A select of kept versions: hid, changed_at, changed_by, kind, action, the card columns,
// the further data's uid and data (null on a card file that has none).
QString versionSelect(engine::Transaction& tx, const QString& where) {
    // The two NULLs hold the places of the missing columns, so that readVersions finds the same
    // number of columns on either sort of card file.
    const QString more =
        keepsFurtherData(tx) ? QStringLiteral(", more_uid, more") : QStringLiteral(", NULL, NULL");
    // The alias h is for the where text: deletedCards needs it to tell the outer row's code from
    // the code of mp in its subquery.
    return u"SELECT hid, changed_at, changed_by, kind, action, " + cardColumnList() + more +
           u" FROM mp_history h " + where;
}

QList<CardVersion> readVersions(QSqlQuery& query) {
    QList<CardVersion> out;
    // The versions of one write share its time (an import's thousands of them), and turning a
    // time into local time costs a look at the system's time zone each time.
    QString utc, local;
    // Positions follow versionSelect: 0 to 4 are the fixed columns, the card starts at 5, and the
    // uid and data of the further data come right after the last card column. A column added to
    // the select shifts all that follow it.
    while (query.next()) {
        CardVersion v;
        v.id = query.value(0).toLongLong();
        // The test for a null local time makes the first row convert even when its stored time is
        // empty and so equals the initial utc.
        if (const QString at = query.value(1).toString(); at != utc || local.isNull()) {
            utc = at;
            local = localTime(at);
        }
        v.changedAt = local;
        v.changedBy = query.value(2).toString();
        v.kind = query.value(3).toString();
        v.action = query.value(4).toLongLong();
        for (int c = 0; c < kCardColumnCount; ++c)
            v.card.append(cellOf(query.value(5 + c)));
        v.extras =
            extrasFromRow(query.value(5 + kCardColumnCount), query.value(6 + kCardColumnCount));
        out.append(v);
    }
    return out;
}

// Returns nothing in two cases that only *ok tells apart: false when the query failed, with the
// reason in *why, and true when there is simply no card of that number.
std::optional<engine::Record> currentCard(engine::Transaction& tx, const QString& code, bool* ok,
                                          QString* why) {
    QSqlQuery query(tx.database());
    query.prepare(u"SELECT " + cardColumnList() + u" FROM mp WHERE code = ?");
    query.addBindValue(code);
    *ok = query.exec();
    if (!*ok) {
        *why = query.lastError().text();
        return std::nullopt;
    }
    if (!query.next())
        return std::nullopt;
    engine::Record card;
    for (int c = 0; c < kCardColumnCount; ++c)
        card.append(cellOf(query.value(c)));
    return card;
}

// The card must have a cell for every column, as cells are taken by index. The caller says whether
// the row exists, and should have looked in the same transaction: an UPDATE that finds no row
// still counts as success here.
bool writeCard(engine::Transaction& tx, const engine::Record& card, bool exists, QString* why) {
    QSqlQuery query(tx.database());
    const QList<CardColumn>& columns = cardColumns();
    if (exists) {
        QString set;
        // Column 0 is the card number, the key of the row. It is left out of the SET list and
        // bound last, for the WHERE.
        for (int c = 1; c < kCardColumnCount; ++c)
            set += (c > 1 ? u", " : u"") + QString::fromUtf16(columns[c].name) + u" = ?";
        query.prepare(u"UPDATE mp SET " + set + u" WHERE code = ?");
        for (int c = 1; c < kCardColumnCount; ++c)
            query.addBindValue(bindValue(card[c]));
        query.addBindValue(bindValue(card[0]));
    } else {
        QString marks = QStringLiteral("?");
        for (int c = 1; c < kCardColumnCount; ++c)
            marks += u", ?";
        query.prepare(u"INSERT INTO mp (" + cardColumnList() + u") VALUES (" + marks + u')');
        for (const engine::Cell& cell : card)
            query.addBindValue(bindValue(cell));
    }
    if (query.exec())
        return true;
    *why = query.lastError().text();
    return false;
}

// Company and name with a blank between them, or whichever of the two is filled; both empty gives
// an empty label.
QString cardLabel(const engine::Record& card) {
    const QString company = card.value(cardColumnIndex(u"dwmc")).value_or(QString());
    const QString name = card.value(cardColumnIndex(u"name")).value_or(QString());
    if (company.isEmpty())
        return name;
    return name.isEmpty() ? company : company + u' ' + name;
}

// Only builds the result. Where a transaction is open, ending it is left to the caller;
// failedAndRolledBack is the one that also rolls back.
HistoryResult refused(const QString& text) {
    return {false, text};
}

HistoryResult failedAndRolledBack(engine::Transaction& tx, const QString& why) {
    tx.rollback();
    return {false, u"没有改动名片库：" + why};
}

} // namespace

// These words are stored in the database, and several statements below spell out 'added',
// 'replaced' and 'restored' themselves. Changing a word here would cut off the rows already
// written and those statements.
QString changeKindName(ChangeKind kind) {
    switch (kind) {
    case ChangeKind::Changed:
        return QStringLiteral("changed");
    case ChangeKind::Deleted:
        return QStringLiteral("deleted");
    case ChangeKind::Replaced:
        return QStringLiteral("replaced");
    case ChangeKind::Merged:
        return QStringLiteral("merged");
    case ChangeKind::Restored:
        return QStringLiteral("restored");
    case ChangeKind::Synced:
        return QStringLiteral("synced");
    case ChangeKind::SyncConflict:
        return QStringLiteral("conflict");
    case ChangeKind::Added:
        return QStringLiteral("added");
    }
    return {};
}

// Takes the stored word, not the enum, because it is applied to rows read back. A word it does not
// know is shown as it is.
QString changeKindText(const QString& name) {
    if (name == u"changed")
        return QStringLiteral("修改");
    if (name == u"deleted")
        return QStringLiteral("删除");
    if (name == u"replaced")
        return QStringLiteral("导入替换");
    if (name == u"merged")
        return QStringLiteral("合并");
    if (name == u"restored")
        return QStringLiteral("恢复");
    if (name == u"synced")
        return QStringLiteral("同步");
    if (name == u"conflict")
        return QStringLiteral("同步冲突（服务器上的版本）");
    if (name == u"added")
        return QStringLiteral("导入新增");
    return name;
}

// Writes one version row with the card as given, in whatever transaction the caller has. Without a
// history table there is nothing to do, which counts as success, so a caller need not ask first.
bool keepVersion(engine::Transaction& tx, const engine::Record& card, ChangeKind kind,
                 qint64 action, QString* why, const CardExtras* extras) {
    if (!keepsHistory(tx))
        return true;
    QString marks;
    for (int c = 0; c < kCardColumnCount; ++c)
        marks += u", ?";
    // A card file older than the further data has no column for it.
    const bool withMore = extras && !extras->isEmpty() && keepsFurtherData(tx);
    QSqlQuery query(tx.database());
    // The time and the user are SQL expressions and take no binding; only PostgreSQL has a user to
    // name. The placeholders then run kind, action, card columns, more, more_uid. The last two
    // stand the other way round in versionSelect, so the two lists must not be copied from each
    // other.
    query.prepare(u"INSERT INTO mp_history (changed_at, changed_by, kind, action, " +
                  cardColumnList() + (withMore ? u", more, more_uid" : u"") + u") VALUES (" +
                  nowUtcSql(tx) + (onPostgres(tx) ? u", current_user" : u", NULL") + u", ?, ?" +
                  marks + (withMore ? u", ?, ?" : u"") + u')');
    query.addBindValue(changeKindName(kind));
    // An action of 0 or less means the version belongs to no recorded action, and is stored as
    // NULL.
    query.addBindValue(action > 0 ? QVariant(action) : QVariant(QMetaType(QMetaType::LongLong)));
    // value(c) gives an absent cell past the end of a short record, so such a card is kept with
    // NULL in the remaining columns.
    for (int c = 0; c < kCardColumnCount; ++c)
        query.addBindValue(bindValue(card.value(c)));
    if (withMore) {
        query.addBindValue(QString::fromUtf8(extras->toJson()));
        query.addBindValue(extras->uid.isEmpty() ? QVariant(QMetaType(QMetaType::QString))
                                                 : QVariant(extras->uid));
    }
    if (query.exec())
        return true;
    *why = query.lastError().text();
    return false;
}

// The connection is checked first, so that the tables are only listed on an open database.
bool keepsHistory(engine::Transaction& tx) {
    return tx.isConnected() &&
           tx.database().tables().contains(QStringLiteral("mp_history"), Qt::CaseInsensitive);
}

namespace {

// The action's row in mp_action inside the open transaction (begun when none is); its number.
qint64 recordAction(engine::Transaction& tx, ChangeKind kind, const QString& note, QString* why) {
    // On failure the function returns -1 and leaves the transaction as it is; rolling back is the
    // caller's part.
    if (!tx.begin()) {
        *why = tx.sqlErrText();
        return -1;
    }
    const bool postgres = onPostgres(tx);
    QSqlQuery query(tx.database());
    query.prepare(u"INSERT INTO mp_action (kind, done_at, done_by, note) VALUES (?, " +
                  nowUtcSql(tx) + (postgres ? u", current_user, ?) RETURNING id" : u", NULL, ?)"));
    query.addBindValue(changeKindName(kind));
    // The note is for people reading the history; it is cut to its column's width.
    query.addBindValue(note.isEmpty() ? QVariant(QMetaType(QMetaType::QString))
                                      : QVariant(note.left(80)));
    // PostgreSQL hands the new number back as a result row, which has to be fetched; for SQLite it
    // comes from lastInsertId.
    if (!query.exec() || (postgres && !query.next())) {
        *why = query.lastError().text();
        return -1;
    }
    return postgres ? query.value(0).toLongLong() : query.lastInsertId().toLongLong();
}

} // namespace

// Returns the number of the action, 0 when the card file keeps no history, and -1 on failure.
// Callers must test for less than 0, as 0 means they may go on writing. It has to run before the
// writes it is to describe.
qint64 markChanges(engine::Transaction& tx, ChangeKind kind, const QString& note, QString* why) {
    if (!keepsHistory(tx))
        return 0;
    const qint64 action = recordAction(tx, kind, note, why);
    if (action < 0)
        return -1;
    QSqlDatabase db = tx.database();
    const bool postgres = onPostgres(tx);
    QSqlQuery mark(db);
    if (postgres) {
        // Transaction-local settings: they end with this transaction, whatever becomes of it.
        mark.prepare(QStringLiteral("SELECT set_config('fhl.kind', ?, true), "
                                    "set_config('fhl.action', ?, true)"));
        mark.addBindValue(changeKindName(kind));
        // set_config takes text only, so the number is passed as a string.
        mark.addBindValue(QString::number(action));
    } else {
        // Uncommitted, the mark is this writer's alone; it is emptied before the commit so
        // that no later write inherits it.
        mark.prepare(QStringLiteral("INSERT INTO fhl_mark (kind, action) VALUES (?, ?)"));
        mark.addBindValue(changeKindName(kind));
        mark.addBindValue(action);
    }
    if (!mark.exec()) {
        *why = mark.lastError().text();
        return -1;
    }
    if (!postgres) {
        // The hook holds tx by reference and runs later, at the commit, so the Transaction must
        // still be alive then. Its own why parameter hides the outer one, which may be gone by
        // that time.
        tx.beforeCommit([&tx](QString* why) {
            QSqlQuery clear(tx.database());
            if (clear.exec(QStringLiteral("DELETE FROM fhl_mark")))
                return true;
            *why = clear.lastError().text();
            return false;
        });
    }
    return action;
}

namespace {
// Three values are bound for each code, so a full batch binds 32 × 3 = 96.
constexpr qsizetype kAddedBatch = 32;
} // namespace

// Starts the record of one import. Afterwards m_action is positive when codes are recorded, 0 when
// there is no history and add and finish do nothing, and -1 on failure. everyInserted is the
// caller's word that each card becomes a new row; a replaced row would keep its old rowid and be
// missed by finish.
bool AddedCards::begin(engine::Transaction& tx, QString* why, bool everyInserted) {
    m_tx = &tx;
    m_codes.clear();
    m_lastRow.reset();
    // The action alone, no mark: a change of another card in the same save stays a change.
    m_action =
        keepsHistory(tx) ? recordAction(tx, ChangeKind::Added, QStringLiteral("import"), why) : 0;
    // The action row was inserted just before, so this transaction already holds SQLite's write
    // lock and no other writer can add rows after the number is read. With a last rowid of 500,
    // three imported cards become 501 to 503; an empty table gives 0.
    if (m_action > 0 && everyInserted && !onPostgres(tx)) {
        // New rows of the card table are numbered after its last one: the import's cards
        // are those after it, and one statement at the end records them all.
        QSqlQuery last(tx.database());
        if (!last.exec(QStringLiteral("SELECT COALESCE(max(rowid), 0) FROM mp")) || !last.next()) {
            *why = last.lastError().text();
            return false;
        }
        m_lastRow = last.value(0).toLongLong();
    }
    return m_action >= 0;
}

// With m_lastRow set, finish finds the cards by itself and the codes need not be collected.
// Otherwise a code waits until 32 are together, so a true result does not mean it is written yet.
bool AddedCards::add(const QString& code, QString* why) {
    if (m_action <= 0 || m_lastRow)
        return true;
    m_codes.append(code);
    // Qt's SQLite driver looks up each bound value among all of a statement's: a statement
    // of 1,500 values cost 40 s at a million cards, one of 96 costs nothing to speak of.
    return m_codes.size() < kAddedBatch || flush(why);
}

// Must be called after the last card is written and before the commit. In batches, 70 cards leave
// two full ones written by add and 6 codes for the flush here; with m_lastRow nothing has been
// written until now.
bool AddedCards::finish(QString* why) {
    if (m_action <= 0)
        return true;
    if (!m_lastRow)
        return flush(why);
    QSqlQuery query(m_tx->database());
    // Only the code is stored, not the card's contents. That is why the queries for versions leave
    // out kind 'added': such a row has nothing to restore.
    query.prepare(u"INSERT INTO mp_history (changed_at, kind, action, code) SELECT " +
                  nowUtcSql(*m_tx) + u", ?, ?, code FROM mp WHERE rowid > ? ORDER BY rowid");
    query.addBindValue(changeKindName(ChangeKind::Added));
    query.addBindValue(m_action);
    query.addBindValue(*m_lastRow);
    if (query.exec())
        return true;
    *why = query.lastError().text();
    return false;
}

// With no codes the statement would end after VALUES, so an empty list returns early. This is the
// usual case when the number of cards is a multiple of 32.
bool AddedCards::flush(QString* why) {
    if (m_codes.isEmpty())
        return true;
    auto prepared = [&](qsizetype count) {
        QString rows;
        for (qsizetype i = 0; i < count; ++i)
            rows += (i ? u", (" : u"(") + nowUtcSql(*m_tx) + u", ?, ?, ?)";
        // A shared pointer lets the full-batch statement live on in m_full while a shorter one
        // ends with this call.
        auto query = std::make_shared<QSqlQuery>(m_tx->database());
        query->prepare(u"INSERT INTO mp_history (changed_at, kind, action, code) VALUES " + rows);
        return query;
    };
    // Preparing the statement cost more than running it: whole batches share one.
    const bool whole = m_codes.size() == kAddedBatch;
    if (whole && !m_full)
        m_full = prepared(kAddedBatch);
    const std::shared_ptr<QSqlQuery> statement = whole ? m_full : prepared(m_codes.size());
    QSqlQuery& query = *statement;
    // The bindings go in row by row, in the order of the three marks: kind, action, code. After an
    // exec, addBindValue starts again at the first mark, which lets the kept statement be filled
    // anew.
    for (const QString& code : std::as_const(m_codes)) {
        query.addBindValue(changeKindName(ChangeKind::Added));
        query.addBindValue(m_action);
        query.addBindValue(code);
    }
    // The codes are dropped before the result is known. After a failure they are not tried again,
    // so the import must not be committed as if its record were complete.
    m_codes.clear();
    if (query.exec())
        return true;
    *why = query.lastError().text();
    return false;
}

// False also when the look-up failed, so *ok has to be read before the answer is used.
bool cardExists(engine::Transaction& tx, const QString& code, bool* ok, QString* why) {
    return currentCard(tx, code, ok, why).has_value();
}

// Oldest first, and that order is the numbering: version 1 is element 0. After a purge the numbers
// shift, as the oldest version left becomes version 1.
QList<CardVersion> cardVersions(engine::Transaction& tx, const QString& code, bool* ok,
                                QString* why) {
    QSqlQuery query(tx.database());
    query.setForwardOnly(true);
    query.prepare(
        versionSelect(tx, QStringLiteral("WHERE code = ? AND kind <> 'added' ORDER BY hid")));
    query.addBindValue(code);
    *ok = query.exec();
    if (!*ok) {
        *why = query.lastError().text();
        return {};
    }
    return readVersions(query);
}

// For each code no longer in mp, its newest version, with the latest first. Rows of kind 'added'
// are kept out of the MAX, or such a row without contents could be picked as the card's last
// state.
QList<CardVersion> deletedCards(engine::Transaction& tx, bool* ok, QString* why) {
    QSqlQuery query(tx.database());
    query.setForwardOnly(true);
    *ok = query.exec(versionSelect(
        tx, QStringLiteral("WHERE hid IN (SELECT MAX(hid) FROM mp_history WHERE kind <> 'added' "
                           "GROUP BY code) "
                           "AND NOT EXISTS (SELECT 1 FROM mp WHERE mp.code = h.code) "
                           "ORDER BY hid DESC")));
    if (!*ok) {
        *why = query.lastError().text();
        return {};
    }
    return readVersions(query);
}

namespace {

// A restore's checks and writes in the open transaction, which is neither committed nor rolled
// back here. mark runs just before the first write, with the restore's note; *changed is
// false when the card already is that version.
HistoryResult
restoreInOpenTransaction(engine::Transaction& tx, const QString& code, int version,
                         const std::function<bool(const QString& note, QString* why)>& mark,
                         bool* changed) {
    *changed = false;
    // ok and why are shared by all the reads below, so each must be checked before the next one
    // overwrites them.
    bool ok = false;
    QString why;
    auto failed = [](const QString& why) { return refused(u"没有改动名片库：" + why); };
    const QList<CardVersion> versions = cardVersions(tx, code, &ok, &why);
    if (!ok)
        return failed(why);
    const std::optional<engine::Record> current = currentCard(tx, code, &ok, &why);
    if (!ok)
        return failed(why);
    if (versions.isEmpty())
        return refused(QStringLiteral("编号 %1 没有保存过的版本。").arg(code));
    // Version 0 stands for the last one kept, 1 to n for the versions in order. With three
    // versions, 3 and 0 both mean versions[2], but 0 is accepted only while the card is deleted.
    if (version < 0 || version > versions.size())
        return refused(QStringLiteral("编号 %1 没有第 %2 版（共 %3 版）。")
                           .arg(code)
                           .arg(version)
                           .arg(versions.size()));
    // This keeps a plain restore from overwriting a card that is there; replacing one takes an
    // explicit version number.
    if (version == 0 && current)
        return refused(QStringLiteral("编号 %1 现在有名片（%2），没有恢复。要用它较早的版本替换，"
                                      "请加 --version N（版本见 history %1）。")
                           .arg(code, cardLabel(*current)));
    const CardVersion& chosen = version == 0 ? versions.last() : versions[version - 1];
    const bool withExtras = keepsFurtherData(tx);
    CardExtras extras;
    CardExtras restoredExtras = chosen.extras;
    // The uid is filled in before the comparison below. Otherwise a version kept without a uid
    // would look different from a card that is the same in everything else.
    if (withExtras) {
        extras = readExtras(tx, code, &ok, &why);
        if (!ok)
            return failed(why);
        // A card keeps the UID it was given, whichever version it goes back to.
        if (restoredExtras.uid.isEmpty())
            restoredExtras.uid = extras.uid;
    }
    // Returns success with *changed still false, before anything is marked or written. Version 0
    // cannot get here with a current card, so the number in the message is a real one.
    if (current && *current == chosen.card && extras == restoredExtras) {
        return {true, QStringLiteral("编号 %1 的名片已经是第 %2 版的内容，没有改动。")
                          .arg(code)
                          .arg(version)};
    }
    // The note holds the number of the history row, not the version's position, because positions
    // shift when older versions are purged.
    const QString note = u"restore " + code + u' ' + QString::number(chosen.id);
    // The further data first: the history keeps one version from before the restore.
    if (!mark(note, &why) || (withExtras && !writeExtras(tx, code, restoredExtras, &why)) ||
        !writeCard(tx, chosen.card, current.has_value(), &why))
        return failed(why);
    *changed = true;
    const QString which =
        version == 0 ? QStringLiteral("删除前") : QStringLiteral("第 %1 版").arg(version);
    return {true, QStringLiteral("已恢复编号 %1 的名片（%2，%3 %4）。")
                      .arg(code, which, chosen.changedAt, changeKindText(chosen.kind))};
}

} // namespace

// Restores one card as a transaction and an action of its own. A version number is as for
// cardVersions, or 0 for a deleted card.
HistoryResult restoreCard(engine::Transaction& tx, const QString& code, int version) {
    if (!keepsHistory(tx))
        return refused(QStringLiteral("这个名片库没有历史记录。"));
    if (!tx.begin())
        return refused(tx.sqlErrText());
    bool changed = false;
    const HistoryResult r = restoreInOpenTransaction(
        tx, code, version,
        [&tx](const QString& note, QString* why) {
            // 0 passes too, since markChanges uses only negative numbers for failure.
            return markChanges(tx, ChangeKind::Restored, note, why) >= 0;
        },
        &changed);
    // A restore that found nothing to change is rolled back as well, which closes the transaction
    // begun above; its success message is still returned.
    if (!r.ok || !changed) {
        tx.rollback();
        return r;
    }
    if (!tx.commit())
        return {false, u"没有改动名片库：" + tx.sqlErrText()};
    return r;
}

// For use inside a larger change. It makes no action and sets no mark, so the caller must have
// called markChanges if the writes are to belong to one, and must commit or roll back itself.
HistoryResult restoreCardWithin(engine::Transaction& tx, const QString& code, int version) {
    if (!keepsHistory(tx))
        return refused(QStringLiteral("这个名片库没有历史记录。"));
    if (!tx.inTransaction())
        return refused(QStringLiteral("没有改动名片库：恢复须在打开的事务里进行。"));
    bool changed = false;
    return restoreInOpenTransaction(
        tx, code, version, [](const QString&, QString*) { return true; }, &changed);
}

// All the cards or none, under a single action. Each is restored with version 0, so a code that
// has a card by now stops everything. That includes a code listed twice: the second time, the card
// from the first is already there.
HistoryResult restoreDeletedCards(engine::Transaction& tx, const QStringList& codes) {
    if (!keepsHistory(tx))
        return refused(QStringLiteral("这个名片库没有历史记录。"));
    if (!tx.begin())
        return refused(tx.sqlErrText());
    QString why;
    if (markChanges(tx, ChangeKind::Restored, u"restore " + codes.join(u' '), &why) < 0)
        return failedAndRolledBack(tx, why);
    for (const QString& code : codes) {
        const HistoryResult r = restoreCardWithin(tx, code, 0);
        if (!r.ok) {
            tx.rollback();
            return r;
        }
    }
    if (!tx.commit())
        return {false, u"没有改动名片库：" + tx.sqlErrText()};
    return {true, QStringLiteral("已恢复删除的 %1 张名片。").arg(codes.size())};
}

namespace {

// The last import that replaced cards and whether it was undone already; action 0 when
// there is none, -1 when the history cannot be read.
struct LastImport {
    // Below 0 the other fields mean nothing except error, so callers test for that before anything
    // else.
    qint64 action = 0;
    bool appended = false; // an import that added cards, not one that replaced them
    QString at;
    bool undone = false;
    QString error;
};

// lastImport looks for exactly this text to tell whether an import was undone, so both must use
// this function. At 12 characters and up to 19 digits it stays well inside the 80 that
// recordAction keeps.
QString undoNote(qint64 action) {
    return u"undo-import " + QString::number(action);
}

// ignoring is this writer's own undo action, not committed yet.
LastImport lastImport(engine::Transaction& tx, qint64 ignoring = 0) {
    LastImport found;
    QSqlQuery last(tx.database());
    if (!last.exec(QStringLiteral("SELECT id, done_at, kind FROM mp_action WHERE kind IN "
                                  "('replaced', 'added') ORDER BY id DESC"))) {
        found.action = -1;
        found.error = last.lastError().text();
        return found;
    }
    if (!last.next())
        return found;
    // Only the newest import counts, of either kind. Once it is undone, the one before it is not
    // offered in its place.
    found.action = last.value(0).toLongLong();
    found.at = localTime(last.value(1).toString());
    found.appended = last.value(2).toString() == u"added";
    // Only the first row was wanted; this lets go of the others before the next query runs.
    last.finish();
    QSqlQuery done(tx.database());
    done.prepare(QStringLiteral("SELECT COUNT(*) FROM mp_action WHERE kind = 'restored' AND "
                                "note = ? AND id <> ?"));
    done.addBindValue(undoNote(found.action));
    // When action 42 is the caller's own undo of import 41, leaving out 42 means a match can only
    // be someone else's undo. With the default 0 no undo is left out.
    done.addBindValue(ignoring);
    if (!done.exec() || !done.next()) {
        found.action = -1;
        found.error = done.lastError().text();
        return found;
    }
    found.undone = done.value(0).toInt() > 0;
    return found;
}

QString noHistoryKept() {
    return QStringLiteral("这个名片库没有历史记录。");
}

// Why the last import cannot be undone, or empty when it can.
QString notUndoable(const LastImport& last) {
    // Tested first, as without an import there is no time to put in the other message. A failed
    // read, with action -1, would pass as undoable here, so callers deal with it beforehand.
    if (last.action == 0)
        return QStringLiteral("没有可以撤销的导入。");
    if (last.undone)
        return QStringLiteral("最近一次导入（%1）已经撤销过了。").arg(last.at);
    return {};
}

} // namespace

// Looks without changing anything. False means only that the history could not be read; an import
// that cannot be undone returns true with the reason in refusal.
bool importToUndo(engine::Transaction& tx, ImportToUndo* found, QString* why) {
    *found = {};
    if (!keepsHistory(tx)) {
        found->refusal = noHistoryKept();
        return true;
    }
    const LastImport last = lastImport(tx);
    if (last.action < 0) {
        *why = last.error;
        return false;
    }
    *found = {last.action, last.appended, last.at, last.undone, notUndoable(last)};
    return true;
}

// Takes back the newest import. One that added cards has those cards deleted; one that replaced
// cards has the whole card table emptied and refilled from the versions kept under its action.
// expected is the action the user was shown, or 0 to accept whichever is newest.
HistoryResult undoLastImport(engine::Transaction& tx,
                             const std::function<bool(QString* why)>& beforeChange,
                             const UndoSteps& steps, qint64 expected) {
    if (!keepsHistory(tx))
        return refused(noHistoryKept());
    const LastImport before = lastImport(tx);
    if (before.action < 0)
        return refused(before.error);
    // With no import at all the comparison is skipped, so that the user is told there is nothing
    // to undo and not that someone changed the file.
    if (before.action != 0 && expected != 0 && before.action != expected)
        return refused(QStringLiteral("名片库刚被别人改动过，没有撤销；请再试一次。"));
    if (const QString why = notUndoable(before); !why.isEmpty())
        return refused(why);
    QString why;
    // Runs before the transaction is begun here, so a failure needs no rollback and leaves no
    // action behind.
    if (beforeChange && !beforeChange(&why))
        return refused(why);

    // Marking takes the write lock; then look again, another program may have been quicker.
    const QString note = undoNote(before.action);
    const qint64 undo = markChanges(tx, ChangeKind::Restored, note, &why);
    if (undo < 0)
        return failedAndRolledBack(tx, why);
    // The own undo action is left out, as it already carries the note that is searched for. A
    // newer import, or an undo committed in between, ends the attempt.
    const LastImport now = lastImport(tx, undo);
    if (now.action != before.action || now.undone) {
        tx.rollback();
        return refused(QStringLiteral("名片库刚被别人改动过，没有撤销；请再试一次。"));
    }
    QSqlDatabase db = tx.database();
    if (before.appended) {
        // Only the cards it added; each goes into the recycle bin as it is now.
        QSqlQuery added(db);
        added.prepare(QStringLiteral("DELETE FROM mp WHERE code IN (SELECT code FROM mp_history "
                                     "WHERE action = ? AND kind = 'added')"));
        added.addBindValue(before.action);
        if (!added.exec())
            return failedAndRolledBack(tx, added.lastError().text());
        // Counts the cards really deleted. One that the import added but that was removed since is
        // not among them, so the number can be lower than the import's.
        const int removedNow = added.numRowsAffected();
        if (!tx.commit())
            return {false, u"没有改动名片库：" + tx.sqlErrText()};
        // A photo only the undone cards named goes with them (one their versions in the
        // recycle bin name stays until the bin is emptied).
        prunePhotos(tx);
        return {true, QStringLiteral("已撤销 %1 的导入：删除了它新增的 %2 张名片（在回收站里，"
                                     "可以用 restore 编号 恢复）。")
                          .arg(before.at)
                          .arg(removedNow)};
    }
    // In steps, so that a long undo shows how far it is and can be cancelled: the cards now
    // first, then the versions picked from before the import (kept aside by their numbers).
    QSqlQuery step(db);
    if (!step.exec(QStringLiteral("SELECT COUNT(*) FROM mp")) || !step.next())
        return failedAndRolledBack(tx, step.lastError().text());
    const qint64 present = step.value(0).toLongLong();
    step.finish();
    if (!step.exec(QStringLiteral("CREATE TEMPORARY TABLE fhl_undo_pick (hid BIGINT PRIMARY KEY)")))
        return failedAndRolledBack(tx, step.lastError().text());
    // If a card has several versions under this action, the latest is taken: of the numbers 5 and
    // 9 for one code, 9 is picked.
    step.prepare(QStringLiteral("INSERT INTO fhl_undo_pick (hid) SELECT MAX(hid) FROM mp_history "
                                "WHERE action = ? GROUP BY code"));
    step.addBindValue(before.action);
    if (!step.exec())
        return failedAndRolledBack(tx, step.lastError().text());
    std::vector<qint64> picked;
    if (!step.exec(QStringLiteral("SELECT hid FROM fhl_undo_pick ORDER BY hid")))
        return failedAndRolledBack(tx, step.lastError().text());
    // The numbers are ascending because of the ORDER BY; eachStep depends on that to cut them into
    // ranges that do not overlap.
    while (step.next())
        picked.push_back(step.value(0).toLongLong());
    step.finish();
    const bool further = keepsFurtherData(tx);
    // At least 1, since with a step of 0 neither loop below would move forward.
    const qint64 perStep = std::max<qsizetype>(steps.cards, 1);
    // Cards to delete plus versions to write, the versions twice when further data is written as
    // well. With 100 cards now and 80 picked versions that is 260, or 180 without further data.
    const qint64 total = present + qint64(picked.size()) * (further ? 2 : 1);
    qint64 done = 0;
    const auto goOn = [&](qint64 more) {
        done += more;
        return !steps.progress || steps.progress(done, total);
    };
    const auto cancelled = [&tx] {
        tx.rollback();
        return HistoryResult{false, QStringLiteral("已取消撤销导入，名片没有改动。")};
    };
    // Reports 0 of the total before the first deletion, and gives a chance to cancel at that
    // point.
    if (!goOn(0))
        return cancelled();

    int replacedNow = 0;
    QSqlQuery removed(db);
    // The limit stands in a subquery because PostgreSQL has no LIMIT on DELETE and SQLite only
    // when built with it.
    removed.prepare(
        QStringLiteral("DELETE FROM mp WHERE code IN (SELECT code FROM mp ORDER BY code LIMIT ?)"));
    for (;;) {
        removed.addBindValue(perStep);
        if (!removed.exec())
            return failedAndRolledBack(tx, removed.lastError().text());
        // The loop ends on the first pass that deletes nothing. With 2,500 cards and steps of
        // 1,000 the passes take 1,000, 1,000, 500 and 0.
        const int now = removed.numRowsAffected();
        if (now <= 0)
            break;
        replacedNow += now;
        if (!goOn(now))
            return cancelled();
    }
    // Each statement takes the picked versions between two of their numbers.
    const auto eachStep = [&](const QString& sql, int* written) {
        QSqlQuery query(db);
        query.prepare(sql);
        for (std::size_t first = 0; first < picked.size(); first += std::size_t(perStep)) {
            // With picks 4, 7, 9 and a step of 2, the ranges are 4 to 7 and 9 to 9. A version
            // numbered 5 that was not picked stays out, since the join goes through the table of
            // picks.
            const std::size_t last = std::min(picked.size(), first + std::size_t(perStep)) - 1;
            query.addBindValue(picked[first]);
            query.addBindValue(picked[last]);
            if (!query.exec())
                return failedAndRolledBack(tx, query.lastError().text());
            if (written)
                *written += query.numRowsAffected();
            // Progress counts the picks covered and not the rows written, so it still reaches the
            // total when versions without further data are skipped.
            if (!goOn(qint64(last - first + 1)))
                return cancelled();
        }
        return HistoryResult{true, {}};
    };
    // A join, not IN (…): SQLite would gather the whole pick again for each step.
    const QString pickedBetween =
        QStringLiteral(" FROM fhl_undo_pick p JOIN mp_history h ON h.hid = p.hid "
                       "WHERE p.hid BETWEEN ? AND ?");
    // The further data before the cards, so that bringing it back is no change of a card.
    if (further) {
        const HistoryResult r =
            eachStep(u"INSERT INTO mp_more (code, uid, data) SELECT code, more_uid, more" +
                         pickedBetween + u" AND (more_uid IS NOT NULL OR more IS NOT NULL)",
                     nullptr);
        if (!r.ok)
            return r;
    }
    int restored = 0;
    // The card columns can stand without a table name, as the table of picks has only hid. hid is
    // in both tables and has to be qualified.
    const HistoryResult r = eachStep(u"INSERT INTO mp (" + cardColumnList() + u") SELECT " +
                                         cardColumnList() + pickedBetween,
                                     &restored);
    if (!r.ok)
        return r;
    // A temporary table outlives the transaction, so without this a second undo on the same
    // connection would fail to create it. After a rollback it is gone anyway.
    if (!step.exec(QStringLiteral("DROP TABLE fhl_undo_pick")))
        return failedAndRolledBack(tx, step.lastError().text());
    if (!tx.commit())
        return {false, u"没有改动名片库：" + tx.sqlErrText()};
    // Only after the commit has succeeded, so that a failed or cancelled undo leaves the photos
    // alone.
    prunePhotos(tx);
    return {true, QStringLiteral("已撤销 %1 的导入：恢复了导入前的 %2 张名片；撤销前的 %3 张名片"
                                 "留在历史记录里。")
                      .arg(before.at)
                      .arg(restored)
                      .arg(replacedNow)};
}

namespace {

// Up to and including the cutoff, so that --older-than 0 takes this very second's too.
QString purgeCutoff(int days) {
    // In UTC and in the same text form as nowUtcSql writes, because the statements compare it with
    // the stored times as text.
    return QDateTime::currentDateTimeUtc().addDays(-days).toString(
        QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

} // namespace

// Tells what a purge would remove, without removing it. Rows of kind 'added' are not counted as
// versions, since they hold no card contents.
bool countPurge(engine::Transaction& tx, int days, PurgeCount* count, QString* why) {
    if (!keepsHistory(tx)) {
        *why = QStringLiteral("这个名片库没有历史记录。");
        return false;
    }
    const QString cutoff = purgeCutoff(days);
    QSqlQuery query(tx.database());
    // A deleted card is lost when every kept version of it goes.
    query.prepare(QStringLiteral(
        "SELECT (SELECT COUNT(*) FROM mp_history WHERE changed_at <= ? AND kind <> 'added'), "
        "(SELECT COUNT(DISTINCT code) FROM mp_history h WHERE kind <> 'added' AND NOT EXISTS "
        "(SELECT 1 FROM mp WHERE mp.code = h.code) AND NOT EXISTS (SELECT 1 FROM mp_history k "
        "WHERE k.code = h.code AND k.kind <> 'added' AND k.changed_at > ?)), "
        "(SELECT COUNT(*) FROM mp_action WHERE done_at <= ?)"));
    // The same cutoff three times, one for each mark. A deleted card with versions 40 and 10 days
    // old loses one version at 30 days but can still be restored; at 5 days both go and it counts
    // as lost.
    query.addBindValue(cutoff);
    query.addBindValue(cutoff);
    query.addBindValue(cutoff);
    if (!query.exec() || !query.next()) {
        *why = query.lastError().text();
        return false;
    }
    count->versions = query.value(0).toInt();
    count->deletedCards = query.value(1).toInt();
    count->actions = query.value(2).toInt();
    return true;
}

// Removes versions and actions in one transaction. Nothing is asked here; a caller that wants to
// warn about deleted cards being lost uses countPurge first.
HistoryResult purgeHistory(engine::Transaction& tx, int days) {
    if (!keepsHistory(tx))
        return refused(QStringLiteral("这个名片库没有历史记录。"));
    const QString cutoff = purgeCutoff(days);
    if (!tx.begin())
        return refused(tx.sqlErrText());
    QSqlDatabase db = tx.database();
    PurgeCount count;
    QString why;
    // Must come before the deletions, which remove the very rows it counts. Being inside the
    // transaction, a failure here has to roll back too.
    if (!countPurge(tx, days, &count, &why))
        return failedAndRolledBack(tx, why);
    QSqlQuery versions(db);
    // Rows of kind 'added' go as well, though the number reported to the user leaves them out.
    versions.prepare(QStringLiteral("DELETE FROM mp_history WHERE changed_at <= ?"));
    versions.addBindValue(cutoff);
    if (!versions.exec())
        return failedAndRolledBack(tx, versions.lastError().text());
    // An action goes with its versions, so that an import whose history is gone is not
    // offered for undoing.
    QSqlQuery actions(db);
    actions.prepare(QStringLiteral("DELETE FROM mp_action WHERE done_at <= ?"));
    actions.addBindValue(cutoff);
    if (!actions.exec())
        return failedAndRolledBack(tx, actions.lastError().text());
    if (!tx.commit())
        return {false, u"没有改动名片库：" + tx.sqlErrText()};
    // A photo that only the dropped versions named is no one's now.
    const int photos = count.versions > 0 ? prunePhotos(tx) : 0;
    // The parts about lost cards and photos appear only when their numbers are above 0; otherwise
    // an empty string takes their place in the sentence.
    return {true,
            QStringLiteral("已删除 %1 天以前的 %2 个历史版本%3%4。")
                .arg(days)
                .arg(count.versions)
                .arg(count.deletedCards > 0
                         ? QStringLiteral("（%1 张删除的名片从此不能恢复）").arg(count.deletedCards)
                         : QString())
                .arg(photos > 0 ? QStringLiteral("，%1 张不再用到的照片").arg(photos) : QString())};
}

} // namespace data
