#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace engine {
class Transaction;
}

namespace manager {

// The tags of every card that has any, by card number. ok false with why.
QHash<QString, QStringList> readAllTags(engine::Transaction& tx, bool* ok, QString* why);

// Adds the tag to (or takes it from) every card named, in one transaction: all or none.
// Returns the number of cards whose tags changed, -1 with why.
int changeTags(engine::Transaction& tx, const QStringList& codes, const QString& tag, bool add,
               QString* why);

// Every tag with the number of cards that carry it, in GBK order.
QList<QPair<QString, int>> tagCounts(const QHash<QString, QStringList>& tags);

} // namespace manager
