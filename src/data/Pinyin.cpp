/*
 * Turns hanzi into the initials that cards are searched by. buildPinyinIndex() reduces pinyin rows
 * to one letter per character, and gf_cm_spell() walks a text and looks each non-ASCII character
 * up in that index. deriveInitials() works on a card instead: it reads name and company from the
 * current row, has both spelled, and writes the two results back into the same row.
 */
#include "data/Pinyin.h"

#include "data/CardColumns.h"
#include "data/Initials.h"
#include "engine/DataStore.h"
#include "engine/ViewDefinition.h"

namespace data {

const engine::ViewDefinition& pinyinDefinition() {
    static const engine::ViewDefinition def = [] {
        engine::ViewDefinition d;
        d.name = QStringLiteral("dw_pyb");
        d.table = QStringLiteral("pyb");
        d.columns = {{QStringLiteral("xh"), 5, QStringLiteral("Xh")},
                     {QStringLiteral("hn"), 2, QStringLiteral("Hn")},
                     {QStringLiteral("py"), 10, QStringLiteral("Py")}};
        d.detailHeight = 76;
        return d;
    }();
    return def;
}

PinyinIndex buildPinyinIndex(const engine::DataStore& pinyinRows) {
    PinyinIndex index;
    const int hn = pinyinRows.columnIndex(u"hn");
    const int py = pinyinRows.columnIndex(u"py");
    // Column and row numbers start at 1, so 0 means the column is absent; the index then stays
    // empty and each hanzi spells as "?".
    if (hn == 0 || py == 0)
        return index;
    index.reserve(pinyinRows.rowCount());
    for (int row = 1; row <= pinyinRows.rowCount(); ++row) {
        const engine::Cell hanzi = pinyinRows.item(row, hn);
        const engine::Cell pinyin = pinyinRows.item(row, py);
        if (!hanzi || hanzi->isEmpty() || !pinyin || pinyin->isEmpty())
            continue;
        // Decoding to UCS-4 joins surrogate pairs, so the key is a whole code point, the same form
        // gf_cm_spell() looks up.
        const QList<uint> codePoints = hanzi->toUcs4();
        if (codePoints.isEmpty())
            continue;
        const char32_t key = char32_t(codePoints.first());
        if (!index.contains(key))
            index.insert(key, pinyin->at(0));
    }
    return index;
}

QString gf_cm_spell(QStringView text, const PinyinIndex& pinyinIndex, int maxLength) {
    QString out;
    qsizetype i = 0;
    while (i < text.size() && out.size() < maxLength) {
        const QChar c = text[i];
        if (c.unicode() < 0x80) {
            const char16_t u = c.unicode();
            if ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9'))
                out += c;
            ++i;
            continue;
        }
        char32_t codePoint = c.unicode();
        qsizetype length = 1;
        // A character outside the BMP takes two UTF-16 units but must give one letter, so both
        // units are consumed together. An unpaired surrogate is looked up by itself and advances
        // by one.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(c, text[i + 1]);
            length = 2;
        }
        out += pinyinIndex.value(codePoint, u'?');
        i += length;
    }
    return out;
}

void deriveInitials(engine::DataStore& cards, const InitialsData& initials) {
    cards.acceptText();
    const int row = cards.currentRow();
    if (row < 1)
        return;
    const engine::Cell name = cards.item(row, cards.columnIndex(u"name"));
    const engine::Cell company = cards.item(row, cards.columnIndex(u"dwmc"));
    // Only a cell holding an empty text stops here. A null cell passes and is spelled as an empty
    // text below.
    if ((name && name->isEmpty()) || (company && company->isEmpty()))
        return;
    const QString xmpy =
        personInitials(name.value_or(QString()), initials, data::cardColumnWidth(u"xmpy"));
    const QString dwpy =
        companyInitials(company.value_or(QString()), initials, data::cardColumnWidth(u"dwpy"));
    cards.setItem(row, u"xmpy", xmpy);
    cards.setItem(row, u"dwpy", dwpy);
}

} // namespace data
