#include "scan/ScannedCard.h"

#include "data/CardColumns.h"
#include "engine/DataStore.h"
#include "platform/gbk.h"

namespace scan {

void fillRow(engine::DataStore& cards, int row, const CardFields& fields) {
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        const int width = data::cardColumnWidth(it.key());
        if (width > 0)
            cards.setItem(row, it.key(), gbk::truncated(it.value(), width));
    }
}

void fillInitials(engine::DataStore& cards, int row, const data::InitialsData& initials) {
    // The editor's rule, as if the fields had been typed there.
    cards.setRow(row);
    data::deriveInitials(cards, initials);
}

} // namespace scan
