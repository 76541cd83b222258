#include "scan/CardSides.h"

#include <algorithm>

namespace scan {
namespace {

bool hasHan(const QString& s) {
    return std::any_of(s.begin(), s.end(), [](QChar c) {
        return (c.unicode() >= 0x3400 && c.unicode() <= 0x9FFF) ||
               (c.unicode() >= 0xF900 && c.unicode() <= 0xFAFF);
    });
}

bool isWritten(const QString& column) {
    return column == u"dwmc" || column == u"name" || column == u"zhic" || column == u"dwdz";
}

} // namespace

ScannerLibrary::Result joinSides(const ScannerLibrary::Result& front,
                                 const ScannerLibrary::Result& back) {
    ScannerLibrary::Result card = front;
    if (card.error.isEmpty())
        card.error = back.error;
    for (auto it = back.fields.begin(); it != back.fields.end(); ++it) {
        const QString mine = card.fields.value(it.key());
        const bool better = isWritten(it.key()) && !hasHan(mine) && hasHan(it.value());
        if (!mine.isEmpty() && !better)
            continue;
        card.fields.insert(it.key(), it.value());
        card.confidence.insert(it.key(), back.confidence.value(it.key(), 100));
    }
    return card;
}

} // namespace scan
