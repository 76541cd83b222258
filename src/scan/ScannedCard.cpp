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

void fillInitials(engine::DataStore& cards, int row, const data::PinyinIndex& pinyinIndex) {
    cards.setRow(row);
    data::deriveInitials(cards, pinyinIndex);
}

} // namespace scan
