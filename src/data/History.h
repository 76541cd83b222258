#pragma once

#include "data/CardExtras.h"
#include "engine/Record.h"

#include <QList>
#include <QString>

#include <functional>

namespace engine {
class Transaction;
}

// The card history: the earlier versions of changed and deleted cards, which the card
// file's triggers keep (db/history.*.sql), and what the companion tool does with them.
namespace data {

// What a write did to the cards it changed or deleted. A plain save is Changed or Deleted
// without saying so; the others are named by the writer with markChanges.
// Synced: written by a CardDAV sync; SyncConflict: a server's version that lost to ours.
enum class ChangeKind { Changed, Deleted, Replaced, Merged, Restored, Synced, SyncConflict };

QString changeKindName(ChangeKind kind);     // as stored: "changed", "deleted", "replaced", …
QString changeKindText(const QString& name); // for people: 修改, 删除, 导入替换, …

// Names the kind of every change the open transaction makes from now on (a transaction is
// begun when none is open) and records it as one action with an optional note; returns the
// action's number, or -1 with why. The mark ends with the transaction, committed or not.
// On a card file without history it does nothing and returns 0.
qint64 markChanges(engine::Transaction& tx, ChangeKind kind, const QString& note, QString* why);

// Keeps a version of a card that never was the card's content (a server's version that lost
// a conflict), as the card's newest kept version, inside the caller's open transaction.
bool keepVersion(engine::Transaction& tx, const engine::Record& card, ChangeKind kind,
                 qint64 action, QString* why);

// True when the connected card file keeps history.
bool keepsHistory(engine::Transaction& tx);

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

// Makes the card table what it was before the last import that replaced cards; the cards
// there now are kept in the history. Each such import is undone once. beforeChange runs
// when there is something to undo, before anything is written (the backup); when it fails,
// nothing is done.
HistoryResult undoLastImport(engine::Transaction& tx,
                             const std::function<bool(QString* why)>& beforeChange = {});

// Drops the history older than the given number of days.
HistoryResult purgeHistory(engine::Transaction& tx, int days);

} // namespace data
