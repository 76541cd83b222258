#pragma once

#include "engine/Record.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>

namespace engine {
class Transaction;
}

// What the card file keeps of its CardDAV sync (tables mp_sync and mp_sync_book): per card
// and address book the card's resource on the server and the version both sides last agreed
// on, per address book the sync token. Written inside the caller's open transaction, the
// same one that writes the cards, so that the two never disagree.
namespace data {

struct SyncedCard {
    QString code;
    QString uid;
    QString href;    // empty: not yet placed on the server
    QString etag;    // empty with an href: sent, but the answer never arrived
    QByteArray base; // the vCard both sides last agreed on; empty before the first agreement
};

// True when the card file has the sync tables (schema version 5 or later).
bool keepsSyncState(engine::Transaction& tx);

// Every card of one address book, in code order; ok false with why when unreadable. keep, when
// given, is what of each base is held (photos make them large; the rest stays in the file).
QList<SyncedCard> syncedCards(engine::Transaction& tx, const QString& book, bool* ok, QString* why,
                              const std::function<QByteArray(const QByteArray&)>& keep = {});
// One card's base as stored; empty when there is none.
QByteArray syncedBase(engine::Transaction& tx, const QString& book, const QString& code, bool* ok,
                      QString* why);
bool writeSyncedCard(engine::Transaction& tx, const QString& book, const SyncedCard& card,
                     QString* why);
bool forgetSyncedCard(engine::Transaction& tx, const QString& book, const QString& code,
                      QString* why);

// The sync token of the last complete run; empty when there is none.
QString syncToken(engine::Transaction& tx, const QString& book, bool* ok, QString* why);
bool writeSyncToken(engine::Transaction& tx, const QString& book, const QString& token,
                    QString* why);

// The cards a sync compares, all of them by card number.
QHash<QString, engine::Record> allCards(engine::Transaction& tx, bool* ok, QString* why);
// Writes a card received from the server (a new one, or new content for one held), or deletes
// one, inside the caller's open transaction.
bool putCard(engine::Transaction& tx, const engine::Record& card, bool exists, QString* why);
bool dropCard(engine::Transaction& tx, const QString& code, QString* why);

} // namespace data
