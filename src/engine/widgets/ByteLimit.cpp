/*
 * Shortens an edit that would take a text over its limit in GBK bytes, leaving the text around the
 * insertion as it was. cutInserted() finds the inserted part by comparing the texts before and
 * after the edit; ByteLimitValidator calls it with the last text the line edit reported through
 * textChanged.
 */
#include "engine/widgets/ByteLimit.h"

#include "platform/gbk.h"

#include <QLineEdit>

namespace engine {

// With a limit of 6, "abcd" turned into "abXYZcd" has a head of 2 and a tail of 2, which leaves
// room for 2 bytes: the text becomes "abXYcd", the cursor goes to 4 and the removed range is 4 to
// 5.
Cut cutInserted(QStringView before, QStringView now, int limit) {
    qsizetype head = 0;
    while (head < before.size() && head < now.size() && before[head] == now[head])
        ++head;
    // Two different characters can share their first surrogate; stepping back keeps the pair
    // whole. The tail does the same for the second one.
    if (head > 0 && now[head - 1].isHighSurrogate())
        --head;
    qsizetype tail = 0;
    // The tail may not run into the head, or repeated characters would count twice: from "aa" to
    // "aaa" the head is 2, the tail 0 and the insertion one "a".
    while (tail < before.size() - head && tail < now.size() - head &&
           before[before.size() - 1 - tail] == now[now.size() - 1 - tail])
        ++tail;
    if (tail > 0 && now[now.size() - tail].isLowSurrogate())
        --tail;
    const QStringView inserted = now.mid(head, now.size() - head - tail);
    const int room = limit - gbk::byteLength(now.left(head)) - gbk::byteLength(now.right(tail));
    const QString kept = room > 0 ? gbk::truncated(inserted, room) : QString();
    Cut cut;
    cut.text = now.left(head) + kept + now.right(tail);
    cut.cursor = head + kept.size();
    cut.removedFrom = head + kept.size();
    cut.removedTo = now.size() - tail;
    return cut;
}

ByteLimitValidator::ByteLimitValidator(int limit, QLineEdit* edit)
    : QValidator(edit), m_limit(limit) {
    connect(edit, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_previous = text; });
}

// Each path answers Acceptable, and a text that is too long is rewritten through input and pos.
// Invalid would make the line edit drop the whole edit, a long paste included.
QValidator::State ByteLimitValidator::validate(QString& input, int& pos) const {
    if (loading || gbk::byteLength(input) <= m_limit)
        return Acceptable;
    // A text that came in too long may still be shortened.
    if (gbk::byteLength(input) <= gbk::byteLength(m_previous))
        return Acceptable;
    const Cut cut = cutInserted(m_previous, input, m_limit);
    input = cut.text;
    pos = int(cut.cursor);
    return Acceptable;
}

} // namespace engine
