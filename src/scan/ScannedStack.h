#pragma once

#include "data/Initials.h"
#include "scan/FieldAssigner.h"

#include <QStringList>

namespace engine {
class Transaction;
}

namespace scan {

// A card read from one photo, or from two (its front and back), as a person corrected it.
struct StackedCard {
    QStringList photos; // the photo files it was read from
    CardFields fields;  // by column name
};

struct StackSaved {
    bool ok = false;
    QString message;
    QStringList codes; // the new cards' numbers, in order
};

// Saves the cards as new cards in one transaction, each with its initials, a value longer
// than its column cut into it and kept whole in the further data, and its photos copied
// beside the card file and named in the further data. All or none: on failure no card is
// added and no photo left behind.
StackSaved saveScannedCards(engine::Transaction& tx, const QList<StackedCard>& cards,
                            const data::InitialsData& initials);

} // namespace scan
