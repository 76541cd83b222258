#pragma once

#include "data/CardExtras.h"
#include "engine/Record.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QSqlQuery;

namespace engine {
class Transaction;
}

// The card history: the earlier versions of changed and deleted cards, which the card
// file's triggers keep (db/history.*.sql), and what the companion tool does with them.
namespace data {

// What a write did to the cards it changed or deleted. A plain save is Changed or Deleted
// without saying so; the others are named by the writer with markChanges.
// Synced: written by a CardDAV sync; SyncConflict: a server's version that lost to ours.
// Added: the cards an import appended (see AddedCards).
enum class ChangeKind { Changed, Deleted, Replaced, Merged, Restored, Synced, SyncConflict, Added };

QString changeKindName(ChangeKind kind);     // as stored: "changed", "deleted", "replaced", …
QString changeKindText(const QString& name); // for people: 修改, 删除, 导入替换, …

// Names the kind of every change the open transaction makes from now on (a transaction is
// begun when none is open) and records it as one action with an optional note; returns the
// action's number, or -1 with why. The mark ends with the transaction, committed or not.
// On a card file without history it does nothing and returns 0.
qint64 markChanges(engine::Transaction& tx, ChangeKind kind, const QString& note, QString* why);

// Keeps a version of a card that never was the card's content (a server's version that lost
// a conflict), as the card's newest kept version, inside the caller's open transaction; with
// its further data when given, so that nothing of that version is lost.
bool keepVersion(engine::Transaction& tx, const engine::Record& card, ChangeKind kind,
                 qint64 action, QString* why, const CardExtras* extras = nullptr);

// True when the connected card file keeps history.
bool keepsHistory(engine::Transaction& tx);

// The cards an import that appends adds, recorded so that undo-import can take them out
// again: the import is an action of kind "added", and each card it adds a history row of
// that kind holding the card's number alone (no version: `history` and `deleted` skip them).
// Rows are written in batches as cards come, inside the import's transaction, so a streaming
// import stays within its memory. On a card file without history it records nothing.
class AddedCards {
public:
    // Records, in the open transaction (begun when none is), an import that adds cards. It
    // marks no changes: an update in the same save is kept as a plain change. everyInserted:
    // every card inserted from now until finish() is one the import adds (and add() is still
    // called for each), which SQLite then records in one statement at the end.
    bool begin(engine::Transaction& tx, QString* why, bool everyInserted = false);
    bool add(const QString& code, QString* why);
    // Writes what is still held; call before the commit, after the inserts.
    bool finish(QString* why);

private:
    bool flush(QString* why);
    engine::Transaction* m_tx = nullptr;
    qint64 m_action = 0;
    QStringList m_codes;
    std::shared_ptr<QSqlQuery> m_full; // prepared once for every whole batch
    std::optional<qint64> m_lastRow;   // SQLite: the card table's last row before the import
};

// True when the card table holds a card of that number; ok false with why when it cannot say.
bool cardExists(engine::Transaction& tx, const QString& code, bool* ok, QString* why);

// One kept version of a card: the card as it was before a change, and that change.
struct CardVersion {
    qint64 id = 0;
    QString changedAt; // local time, yyyy-MM-dd HH:mm:ss
    QString changedBy; // the database user on PostgreSQL, empty on SQLite
    QString kind;      // changeKindName
    qint64 action = 0;
    engine::Record card; // the card's columns in table order
    CardExtras extras;   // its further data then
};

// The kept versions of one card, oldest first (version N is element N-1). ok is false when
// the history cannot be read; why says so.
QList<CardVersion> cardVersions(engine::Transaction& tx, const QString& code, bool* ok,
                                QString* why);
// The recycle bin: the last version of every card that is no longer in the card table,
// newest first.
QList<CardVersion> deletedCards(engine::Transaction& tx, bool* ok, QString* why);

// The outcome of a restore, an undo or a purge: done or refused, and the text for people.
struct HistoryResult {
    bool ok = false;
    QString message;
};

// Brings back a deleted card as it was when deleted (version 0) or makes version N of a
// card its current content, further data included, as one change that is itself kept. A deleted
// card whose number is taken meanwhile is refused.
HistoryResult restoreCard(engine::Transaction& tx, const QString& code, int version);
// The same inside the caller's open transaction and under the caller's mark (markChanges), so
// that several restores and other writes make one change, whole or none: nothing is committed
// or rolled back here; on a refusal the caller rolls back.
HistoryResult restoreCardWithin(engine::Transaction& tx, const QString& code, int version);
// Brings back these deleted cards as they were when deleted, in one transaction: all or none.
HistoryResult restoreDeletedCards(engine::Transaction& tx, const QStringList& codes);

// Undoes the last import. One that replaced cards: the card table is made what it was before
// it, the cards there now kept in the history. One that appended: the cards it added are
// deleted (into the recycle bin), nothing else. Each import is undone once. beforeChange runs
// when there is something to undo, before anything is written (the backup); when it fails,
// nothing is done.
// An import that replaced cards is undone in steps of this many cards, progress told after
// each (done, total); a false from it rolls the whole undo back, also after the last step.
struct UndoSteps {
    qsizetype cards = 5000;
    engine::Progress progress;
};
// expected, when not 0, is the import the person was asked about: when another import has
// become the last meanwhile, nothing is done.
HistoryResult undoLastImport(engine::Transaction& tx,
                             const std::function<bool(QString* why)>& beforeChange = {},
                             const UndoSteps& steps = {}, qint64 expected = 0);

// The import undoLastImport would undo now, so that a question can name it: action is 0 when
// there was none.
struct ImportToUndo {
    qint64 action = 0;
    bool appended = false; // it added cards; else it replaced them
    QString at;            // when, in local time
    bool undone = false;
    QString refusal; // why undoLastImport would refuse it (none, or undone already); else empty
};
bool importToUndo(engine::Transaction& tx, ImportToUndo* found, QString* why);

// What a purge of the history older than the given number of days drops: versions, deleted
// cards that could no longer be restored, and recorded actions.
struct PurgeCount {
    int versions = 0;
    int deletedCards = 0;
    int actions = 0;
};
bool countPurge(engine::Transaction& tx, int days, PurgeCount* count, QString* why);

// Drops the history older than the given number of days, and the kept photos that only the
// dropped versions named.
HistoryResult purgeHistory(engine::Transaction& tx, int days);

} // namespace data
