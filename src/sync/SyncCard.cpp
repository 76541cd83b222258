#include "sync/SyncCard.h"

#include "data/CardColumns.h"
#include "data/CardVcard.h"
#include "data/Duplicates.h"
#include "platform/gbk.h"

#include <QSet>

namespace carddav {

using engine::formats::VcardVersion;

namespace {

QString text(const engine::Record& card, int c) {
    return card.value(c).value_or(QString()).trimmed();
}

bool skipped(int c) {
    static const int code = data::cardColumnIndex(u"code");
    static const int dwpy = data::cardColumnIndex(u"dwpy");
    static const int xmpy = data::cardColumnIndex(u"xmpy");
    return c == code || c == dwpy || c == xmpy;
}

// Whether two values of a column are the same by the duplicate rules.
bool sameValue(int c, const QString& a, const QString& b) {
    if (a == b)
        return true;
    if (a.isEmpty() || b.isEmpty())
        return false;
    const QString name = QString::fromUtf16(data::cardColumns()[c].name);
    if (name == u"bgdh" || name == u"bgcz" || name == u"yddh" || name == u"jtdh" ||
        name == u"qtdh" || name == u"chuj")
        return data::phoneNumbers(a) == data::phoneNumbers(b) && !data::phoneNumbers(a).isEmpty();
    if (name == u"mail")
        return data::emailAddresses(a) == data::emailAddresses(b);
    if (name == u"name")
        return data::normalisedName(a) == data::normalisedName(b);
    if (name == u"dwmc")
        return a.simplified() == b.simplified();
    return false;
}

// The properties a card's columns are written to and read from: a vCard sent for a card
// replaces these and keeps every other property of the server's version.
bool columnProperty(const QString& name) {
    static const QSet<QString> names = [] {
        QSet<QString> out;
        for (const char16_t* n : {u"FN",
                                  u"N",
                                  u"ORG",
                                  u"TITLE",
                                  u"ROLE",
                                  u"ADR",
                                  u"TEL",
                                  u"EMAIL",
                                  u"URL",
                                  u"X-QQ",
                                  u"X-OICQ",
                                  u"X-TENCENT-QQ",
                                  u"IMPP",
                                  u"X-WECHAT",
                                  u"X-WEIXIN",
                                  u"X-SKYPE",
                                  u"X-SKYPE-USERNAME",
                                  u"X-MSN",
                                  u"X-AIM",
                                  u"X-ICQ",
                                  u"X-JABBER",
                                  u"X-GOOGLE-TALK",
                                  u"BEGIN",
                                  u"END",
                                  u"VERSION",
                                  u"UID",
                                  u"PRODID",
                                  u"REV"})
            out.insert(QString::fromUtf16(n));
        return out;
    }();
    return names.contains(name) || name.startsWith(u"X-FHL-");
}

// The unfolded lines of the first card in a vCard body.
QList<QByteArray> unfoldedLines(const QByteArray& body) {
    QList<QByteArray> lines;
    for (QByteArray line : body.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty() && (line[0] == ' ' || line[0] == '\t') && !lines.isEmpty())
            lines.last().append(line.mid(1));
        else if (!line.isEmpty())
            lines.append(line);
    }
    return lines;
}

QString propertyName(const QByteArray& line) {
    qsizetype end = 0;
    while (end < line.size() && line[end] != ':' && line[end] != ';')
        ++end;
    QString name = QString::fromUtf8(line.left(end)).toUpper();
    if (const qsizetype dot = name.indexOf(u'.'); dot >= 0)
        name = name.mid(dot + 1); // item1.TEL
    return name;
}

} // namespace

ServerCard readServerCard(const QByteArray& body) {
    ServerCard out;
    const engine::formats::VcardReadResult read = engine::formats::readVcards(QByteArrayView(body));
    if (read.code <= 0 || read.cards.isEmpty())
        return out;
    const engine::formats::Vcard& vcard = read.cards.first();
    out.card = data::cardFromVcard(vcard).card;
    out.card[0].reset();
    const QList<data::CardColumn>& columns = data::cardColumns();
    for (int c = 0; c < out.card.size(); ++c) {
        if (out.card[c])
            out.card[c] = gbk::truncated(*out.card[c], columns[c].width);
    }
    for (const engine::formats::VcardProperty& p : vcard.properties) {
        if (p.name == u"UID" && out.uid.isEmpty())
            out.uid = p.text().trimmed();
    }
    out.version = vcard.version.startsWith(u"4") ? VcardVersion::V40 : VcardVersion::V30;
    out.ok = true;
    return out;
}

QByteArray cardBody(const engine::Record& card, const QString& uid, const QByteArray& base,
                    VcardVersion version) {
    QList<engine::formats::CellView> cells;
    cells.reserve(card.size());
    for (const engine::Cell& cell : card)
        cells.append(cell ? engine::formats::CellView(QStringView(*cell)) : std::nullopt);
    QList<engine::formats::VcardField> fields;
    fields.append({QStringLiteral("UID"), {}, {uid}});
    data::cardVcardFields(cells, fields);
    fields.append({QStringLiteral("PRODID"), {}, {QStringLiteral("-//fenghelu//CardDAV//ZH")}});
    QByteArray out;
    engine::formats::appendVcard(out, fields, version);
    QByteArray kept;
    for (const QByteArray& line : unfoldedLines(base)) {
        if (!columnProperty(propertyName(line)))
            kept += line + "\r\n";
    }
    if (!kept.isEmpty()) {
        const qsizetype end = out.lastIndexOf("END:VCARD");
        out.insert(end, kept);
    }
    return out;
}

bool sameContent(const engine::Record& a, const engine::Record& b) {
    for (int c = 0; c < data::kCardColumnCount; ++c) {
        if (!skipped(c) && text(a, c) != text(b, c))
            return false;
    }
    return true;
}

CardMerge mergeCards(const engine::Record* base, const engine::Record& ours,
                     const engine::Record& theirs) {
    CardMerge out;
    out.merged = ours;
    out.merged.resize(data::kCardColumnCount);
    for (int c = 0; c < data::kCardColumnCount; ++c) {
        if (skipped(c))
            continue;
        const QString o = text(ours, c);
        const QString t = text(theirs, c);
        if (sameValue(c, o, t))
            continue;
        const bool oursChanged = base ? !sameValue(c, o, text(*base, c)) : !o.isEmpty();
        const bool theirsChanged = base ? !sameValue(c, t, text(*base, c)) : !t.isEmpty();
        if (!oursChanged) {
            out.merged[c] = t.isEmpty() ? engine::Cell() : engine::Cell(t);
        } else if (theirsChanged) {
            out.conflicts.append({c, o, t});
        }
    }
    return out;
}

} // namespace carddav
