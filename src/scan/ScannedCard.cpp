#include "scan/ScannedCard.h"

#include "data/CardColumns.h"
#include "data/Strokes.h"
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
    // A scanned card has no stroke count; the surname's lets the stroke search find it.
    if (cards.itemString(row, u"xsbh").isEmpty()) {
        const QString strokes = data::surnameStrokes(cards.itemString(row, u"name"));
        if (!strokes.isEmpty())
            cards.setItem(row, QStringLiteral("xsbh"), strokes);
    }
}

} // namespace scan
