/*
 * Merges the fields read from the two sides of a card into one result, starting from the front's.
 * The back fills empty columns and may replace some front values that have no Chinese characters;
 * only then are phone numbers compared, since a repeat across the sides shows once both are in. A
 * field's confidence is replaced or removed together with it.
 */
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

// Leaves out blanks, dashes and brackets, so that "010-1234" and "0101234" compare equal.
QString digitsOf(const QString& number) {
    QString digits;
    for (QChar c : number) {
        if (c.isDigit())
            digits += c;
    }
    return digits;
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
        // A back value that comes without a confidence counts as 100.
        card.confidence.insert(it.key(), back.confidence.value(it.key(), 100));
    }
    // One number read into two columns, one on each side (the front's without a label, the
    // back's as the fax): it is the surer side's, the card has no other.
    static const QStringList phones = {QStringLiteral("bgdh"), QStringLiteral("yddh"),
                                       QStringLiteral("bgcz")};
    for (const QString& a : phones) {
        for (const QString& b : phones) {
            // Read again for each pair: once a is dropped its number is empty and its remaining
            // pairs are passed over.
            const QString number = digitsOf(card.fields.value(a));
            if (a == b || number.isEmpty() || number != digitsOf(card.fields.value(b)) ||
                !front.fields.contains(a) || front.fields.contains(b))
                continue;
            // With bgdh at 60 on the front and the same digits in bgcz at 90 on the back, bgdh
            // goes; on a tie the front's stays.
            const bool backSurer = card.confidence.value(b) > card.confidence.value(a);
            const QString& dropped = backSurer ? a : b;
            card.fields.remove(dropped);
            card.confidence.remove(dropped);
        }
    }
    return card;
}

} // namespace scan
