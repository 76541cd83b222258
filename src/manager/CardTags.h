#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace data {
struct CardExtras;
}
namespace engine {
class Transaction;
}

namespace manager {

// What the list and the search need of every card's further data, by card number.
struct FurtherData {
    QHash<QString, QStringList> tags; // of the cards that have any
    // Tags, further phones, e-mails and messengers, nickname, birthday and note, for the search.
    QHash<QString, QString> searchText;
};
// ok false with why.
FurtherData readFurtherData(engine::Transaction& tx, bool* ok, QString* why);
// Puts one card's further data in place of what was known of it (none: the card is left out).
void takeFurtherData(QHash<QString, QStringList>& tags, QHash<QString, QString>& searchText,
                     const QString& code, const data::CardExtras& extras);

// Adds the tag to (or takes it from) every card named, in one transaction: all or none.
// Returns the number of cards whose tags changed, -1 with why.
int changeTags(engine::Transaction& tx, const QStringList& codes, const QString& tag, bool add,
               QString* why);

// Every tag with the number of cards that carry it, in GBK order.
QList<QPair<QString, int>> tagCounts(const QHash<QString, QStringList>& tags);

} // namespace manager
