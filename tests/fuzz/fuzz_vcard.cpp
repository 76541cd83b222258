// The vCard reader: any bytes are read or refused without a crash, and the cards it hands
// over are as many as it counts. Every card read, written in each version and read again,
// gives the same properties with the same values.
#include "FuzzSupport.h"
#include "engine/formats/Vcard.h"

using namespace engine::formats;

namespace {

// A name as vCard spells one (letters, digits, '-'): the only kind the writer is given.
bool isToken(const QString& name) {
    for (const QChar c : name) {
        if (!(c.isDigit() || (c >= u'A' && c <= u'Z') || c == u'-'))
            return false;
    }
    return !name.isEmpty();
}

// A value the writer writes as parts (2.1 escapes ';' only there), not as one text.
bool structured(const VcardField& field) {
    return field.parts.size() > 1 || field.name == u"N" || field.name == u"ADR" ||
           field.name == u"ORG";
}

// What a card says, as the writer takes it: each property's name and its unescaped parts.
QList<VcardField> fieldsOf(const Vcard& card) {
    QList<VcardField> fields;
    for (const VcardProperty& p : card.properties) {
        if (isToken(p.name))
            fields.append({p.name, {}, p.components()});
    }
    return fields;
}

// Read again: the parts of a structured value, the text of any other.
QList<VcardField> readAgain(const Vcard& card, const QList<VcardField>& written) {
    QList<VcardField> fields;
    qsizetype i = 0;
    for (const VcardProperty& p : card.properties) {
        if (!isToken(p.name))
            continue;
        const bool parts = i >= written.size() || structured(written[i]);
        fields.append({p.name, {}, parts ? p.components() : QStringList{p.text()}});
        ++i;
    }
    return fields;
}

void checkRoundTrip(const QList<QList<VcardField>>& cards) {
    for (const VcardVersion version : {VcardVersion::V21, VcardVersion::V30, VcardVersion::V40}) {
        QByteArray written;
        for (const QList<VcardField>& fields : cards)
            appendVcard(written, fields, version);
        QList<QList<VcardField>> again;
        const VcardReadResult read = readVcards(QByteArrayView(written), [&](Vcard&& card) {
            again.append(readAgain(card, cards.value(again.size())));
        });
        if (read.code != cards.size() || again.size() != cards.size())
            fuzz::fail("the cards written are not read back", read.detail);
        for (qsizetype c = 0; c < cards.size(); ++c) {
            if (again[c].size() != cards[c].size())
                fuzz::fail("a card written and read again has other properties");
            for (qsizetype p = 0; p < cards[c].size(); ++p) {
                if (again[c][p].name != cards[c][p].name || again[c][p].parts != cards[c][p].parts)
                    fuzz::fail("a value written and read again differs", cards[c][p].name);
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    qsizetype handed = 0;
    QList<QList<VcardField>> cards;
    const VcardReadResult read = readVcards(bytes, [&](Vcard&& card) {
        ++handed;
        cards.append(fieldsOf(card));
    });
    if (read.code > 0 && read.code != handed)
        fuzz::fail("count differs from the cards handed over");
    const VcardReadResult whole = readVcards(bytes);
    if (whole.code != read.code)
        fuzz::fail("the two ways of reading disagree", whole.detail);
    if (read.code > 0)
        checkRoundTrip(cards);
    return 0;
}
