/*
 * Converts between card records and vCard bodies and merges two versions of a card.
 * readServerCard() splits a body into columns and extras; mergeCards() and then mergeExtras()
 * combine both sides, against a common base where there is one; cardBody() writes a card out again
 * and carries over from the base what the card itself does not supply. A stored base may also hold
 * two private lines, the agreed photo name and a photo digest, so that the digest can outlive the
 * photo data. The photo functions work on the raw bytes and need those lines to start with their
 * exact names.
 */
#include "sync/SyncCard.h"

#include "data/CardColumns.h"
#include "data/CardVcard.h"
#include "data/Duplicates.h"
#include "platform/gbk.h"

#include <QCryptographicHash>
#include <QSet>

namespace carddav {

using engine::formats::VcardVersion;

namespace {

// A missing cell and a blank one both read as empty, so the comparisons below do not tell them
// apart.
QString text(const engine::Record& card, int c) {
    return card.value(c).value_or(QString()).trimmed();
}

// These three columns take no part in comparing or merging: mergeCards() leaves them as ours has
// them, and a difference in them alone does not make sameContent() false.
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
    // Past the equality test, one empty side means a value was added or removed, which no column
    // rule may hide.
    if (a.isEmpty() || b.isEmpty())
        return false;
    const QString name = QString::fromUtf16(data::cardColumns()[c].name);
    // The lists must not be empty: two different texts without a recognisable number would
    // otherwise both give an empty list and count as the same.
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

// What the vCard reader skips unread and the card file does not keep: sent back as it came.
bool binaryProperty(const QString& name) {
    return name == u"PHOTO" || name == u"LOGO" || name == u"SOUND" || name == u"KEY";
}

// The unfolded lines of the first card in a vCard body.
QList<QByteArray> unfoldedLines(const QByteArray& body) {
    QList<QByteArray> lines;
    for (QByteArray line : body.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        // A line that starts with a blank continues the one before; only that one blank belongs to
        // the fold, so further spaces are kept as text.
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
    // The name ends at the first colon or semicolon and loses its group, so
    // "item1.photo;TYPE=JPEG:…" gives PHOTO.
    QString name = QString::fromUtf8(line.left(end)).toUpper();
    if (const qsizetype dot = name.indexOf(u'.'); dot >= 0)
        name = name.mid(dot + 1); // item1.PHOTO
    return name;
}

// Lines folded at 75 bytes, at character boundaries, as vCard wants them.
QByteArray folded(const QByteArray& line) {
    QByteArray out;
    qsizetype start = 0;
    qsizetype width = 75;
    while (line.size() - start > width) {
        qsizetype cut = start + width;
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back to the
        // character's first byte.
        while (cut > start && (quint8(line[cut]) & 0xC0) == 0x80)
            --cut;
        out += line.mid(start, cut - start) + "\r\n ";
        start = cut;
        // The blank that opens a continuation line counts towards its 75 bytes. A line of 200
        // ASCII bytes is cut into 75, 74 and 51.
        width = 74;
    }
    return out + line.mid(start) + "\r\n";
}

constexpr char kAgreedPhoto[] = "X-FHL-SYNC-PHOTO:";
// The leading line break makes a search match only at the start of a line, and the closing colon
// keeps this name from matching the SHA1 line.
constexpr char kAgreedPhotoLine[] = "\nX-FHL-SYNC-PHOTO:";
constexpr char kDigest[] = "X-FHL-SYNC-PHOTO-SHA1:";
constexpr char kDigestLine[] = "\nX-FHL-SYNC-PHOTO-SHA1:";

QByteArray withoutLine(const QByteArray& body, const char* line) {
    const qsizetype at = body.indexOf(line);
    if (at < 0)
        return body;
    // The match begins at the line break before the line. That break stays, and the line goes
    // together with its own: in "A\nX:1\nB" the match is at 1 and the next break at 5, so 4 bytes
    // from 2 on are removed, leaving "A\nB".
    const qsizetype end = body.indexOf('\n', at + 1);
    QByteArray out = body;
    return out.remove(at + 1, end < 0 ? body.size() : end - at);
}

// What only the card file writes into a base, taken out before it is read as a vCard.
QByteArray withoutAgreedPhoto(const QByteArray& body) {
    return withoutLine(withoutLine(body, kAgreedPhotoLine), kDigestLine);
}

// The value of a parameter of an unfolded property line, in capitals ("" when absent).
QByteArray parameter(const QByteArray& line, const QByteArray& name) {
    const qsizetype colon = line.indexOf(':');
    // The first part is the property name and is skipped. For "PHOTO;ENCODING=b;TYPE=JPEG:…" the
    // name ENCODING gives "B".
    for (const QByteArray& part : line.left(colon).split(';').mid(1)) {
        const qsizetype eq = part.indexOf('=');
        if (eq < 0 && name == "ENCODING" && part.trimmed().toUpper() == "BASE64")
            return "BASE64"; // 2.1's bare form
        if (eq > 0 && part.left(eq).trimmed().toUpper() == name)
            return part.mid(eq + 1).trimmed().toUpper();
    }
    return {};
}

QString suffixOf(const QByteArray& bytes) {
    if (bytes.startsWith("\x89PNG"))
        return QStringLiteral("png");
    if (bytes.startsWith("GIF8"))
        return QStringLiteral("gif");
    if (bytes.startsWith("BM"))
        return QStringLiteral("bmp");
    if (bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return QStringLiteral("webp");
    // Whatever matches none of the signatures above is named jpg, real JPEG data included.
    return QStringLiteral("jpg");
}

} // namespace

namespace {

// Where the first PHOTO property of a vCard lies, its folded lines and line ends included,
// found without taking the body apart (a photo is most of it).
struct Span {
    // A half-open range, from included and to excluded; from is -1 when there is no such property.
    qsizetype from = -1;
    qsizetype to = -1;
};
Span photoSpan(const QByteArray& body) {
    auto lineEnd = [&](qsizetype at) {
        const qsizetype end = body.indexOf('\n', at);
        return end < 0 ? body.size() : end + 1;
    };
    for (qsizetype at = 0; at < body.size();) {
        const qsizetype end = lineEnd(at);
        // Only a line that does not continue another can begin a property, so the word PHOTO
        // inside a folded note is not taken for one.
        if (body[at] != ' ' && body[at] != '\t') {
            qsizetype nameEnd = at;
            while (nameEnd < end && body[nameEnd] != ':' && body[nameEnd] != ';')
                ++nameEnd;
            QByteArrayView name(body.constData() + at, nameEnd - at);
            if (const qsizetype dot = name.lastIndexOf('.'); dot >= 0)
                name = name.sliced(dot + 1); // item1.PHOTO
            if (name.compare("PHOTO", Qt::CaseInsensitive) == 0) {
                qsizetype to = end;
                // Continuation lines belong to the property, so removing the span leaves no stray
                // piece of the photo behind.
                while (to < body.size() && (body[to] == ' ' || body[to] == '\t'))
                    to = lineEnd(to);
                return {at, to};
            }
        }
        at = end;
    }
    return {};
}

} // namespace

// Unfolds the property found by photoSpan() and decodes its value, either base64 named by the
// ENCODING parameter or a data URI. A photo given as a link matches neither and leaves bytes and
// suffix empty, just as when there is no photo.
InlinePhoto inlinePhoto(const QByteArray& body) {
    InlinePhoto out;
    const Span span = photoSpan(body);
    if (span.from < 0)
        return out;
    QByteArray line;
    line.reserve(span.to - span.from);
    for (qsizetype at = span.from; at < span.to;) {
        qsizetype end = body.indexOf('\n', at);
        // The last line may lack a line break; the end of the span then stands in for it.
        end = end < 0 || end > span.to ? span.to : end;
        line.append(body.constData() + at, end - at);
        if (line.endsWith('\r'))
            line.chop(1);
        at = end + 2; // past the line end and the blank of a fold
    }
    QByteArray value = line.mid(line.indexOf(':') + 1).trimmed();
    const QByteArray encoding = parameter(line, "ENCODING");
    if (encoding == "B" || encoding == "BASE64") {
        out.bytes = QByteArray::fromBase64(value);
    } else if (value.startsWith("data:") && value.contains(";base64,")) {
        // The 8 is the length of ";base64,", so decoding starts right after the comma.
        out.bytes = QByteArray::fromBase64(value.mid(value.indexOf(";base64,") + 8));
    }
    if (!out.bytes.isEmpty())
        out.suffix = suffixOf(out.bytes); // the first photo is the card's
    return out;
}

QString agreedPhoto(const QByteArray& base) {
    const qsizetype at = base.indexOf(kAgreedPhotoLine);
    if (at < 0)
        return {};
    // Here at is the line break before the name, hence the 1 added; sizeof also counts the closing
    // zero byte, hence the 1 taken off.
    const qsizetype from = at + 1 + qsizetype(sizeof kAgreedPhoto) - 1;
    const qsizetype end = base.indexOf('\n', from);
    return QString::fromUtf8(base.mid(from, end < 0 ? -1 : end - from)).trimmed();
}

// Replaces the line rather than adding a second one. An empty name therefore just removes it, and
// a body without END:VCARD comes back without the line too.
QByteArray withAgreedPhoto(const QByteArray& body, const QString& name) {
    QByteArray out = withoutLine(body, kAgreedPhotoLine);
    const qsizetype end = out.lastIndexOf("END:VCARD");
    if (name.isEmpty() || end < 0)
        return out;
    return out.insert(end, kAgreedPhoto + name.toUtf8() + "\r\n");
}

QByteArray photoDigest(const QByteArray& body) {
    // A stored digest wins over the photo itself, so the answer stays the same after
    // withoutPhotoData() has taken the photo out.
    if (const qsizetype at = body.indexOf(kDigestLine); at >= 0) {
        const qsizetype from = at + qsizetype(sizeof kDigestLine) - 1;
        return body.mid(from, body.indexOf('\n', from) - from).trimmed();
    }
    const InlinePhoto photo = inlinePhoto(body);
    // The hash covers the decoded bytes, so the same picture has the same digest however its
    // base64 is folded and whether it came as a 3.0 or a 4.0 property. Without inline data the
    // result is empty.
    return photo.bytes.isEmpty()
               ? QByteArray()
               : QCryptographicHash::hash(photo.bytes, QCryptographicHash::Sha1).toHex();
}

// A digest line alone is not enough, since withPhotoDigest() also adds one to a body that keeps
// its photo.
bool photoLeftOut(const QByteArray& base) {
    return base.contains(kDigestLine) && photoSpan(base).from < 0;
}

QByteArray withPhotoDigest(const QByteArray& body) {
    // An existing digest is kept and not computed anew, so running this twice changes nothing.
    if (body.contains(kDigestLine))
        return body;
    const QByteArray digest = photoDigest(body);
    const qsizetype end = body.lastIndexOf("END:VCARD");
    if (digest.isEmpty() || end < 0)
        return body;
    QByteArray out = body;
    return out.insert(end, kDigest + digest + "\r\n");
}

QByteArray withoutPhotoData(const QByteArray& base) {
    const Span span = photoSpan(base);
    if (span.from < 0)
        return base;
    // The digest has to be made while the photo is still there. Its line goes in before END:VCARD,
    // behind the photo, so the span measured earlier still fits the new body.
    QByteArray out = withPhotoDigest(base);
    if (!out.contains(kDigestLine))
        return base; // a link, small: kept as it is
    return out.remove(span.from, span.to - span.from);
}

ServerCard readServerCard(const QByteArray& body) {
    ServerCard out;
    // The private lines are taken out first, or they would be read as properties of the contact.
    std::optional<data::CardFromVcard> read =
        data::cardFromVcardText(withoutAgreedPhoto(body), nullptr);
    if (!read)
        return out;
    out.card = read->card;
    out.card.resize(data::kCardColumnCount);
    // Column 0 takes no value from the server's body, whatever the reader put there.
    out.card[0].reset();
    out.extras = read->extras;
    const QList<data::CardColumn>& columns = data::cardColumns();
    for (int c = 0; c < out.card.size(); ++c) {
        if (!out.card[c])
            continue;
        // A value too wide for its column is cut to fit, and the full text goes into extras.whole
        // under the column's name. mergeExtras() later uses the cut form to tell whether the full
        // text still belongs to the column.
        const QString cut = gbk::truncated(*out.card[c], columns[c].width);
        if (cut.size() < out.card[c]->size()) {
            out.extras.whole.insert(QString::fromUtf16(columns[c].name), *out.card[c]);
            out.card[c] = cut;
        }
    }
    out.version = body.contains("\nVERSION:4") ? VcardVersion::V40 : VcardVersion::V30;
    out.ok = true;
    return out;
}

// Starts from a freshly written vCard and adds selected lines of the base. The photo argument has
// three cases: nullopt keeps the base's photo, an empty array drops it, and bytes replace it.
// Lines of the base that no branch below picks are not copied, which also keeps the private X-FHL
// lines out of the result.
QByteArray cardBody(const engine::Record& card, const data::CardExtras& extras,
                    const QByteArray& base, VcardVersion version,
                    const std::optional<QByteArray>& photo) {
    QByteArray out = data::cardToVcard(card, extras, version);
    QByteArray kept;
    if (photo && !photo->isEmpty())
        kept += folded(version == VcardVersion::V40
                           ? QByteArray("PHOTO:data:image/jpeg;base64," + photo->toBase64())
                           : QByteArray("PHOTO;ENCODING=b;TYPE=JPEG:" + photo->toBase64()));
    for (const QByteArray& line : unfoldedLines(base)) {
        const QString name = propertyName(line);
        if (name == u"PHOTO" && photo) {
            // The card's own photo, or none, stands instead.
        } else if (binaryProperty(name)) {
            kept += folded(line);
        } else if (name == u"KIND" && !out.contains("\nKIND:")) {
            // A group stays a group on the phone; the card file has no column for it.
            kept += folded(line);
        } else if (name == u"UID") {
            // The phone's UID exactly as it wrote it (urn:uuid:… or not): another spelling
            // would be another contact to some phones.
            const QByteArray theirs = line.mid(line.indexOf(':') + 1);
            QByteArray bare = theirs;
            if (bare.toLower().startsWith("urn:uuid:"))
                bare = bare.mid(9);
            // Finds the UID line in the new vCard: at is the line break before it, and end becomes
            // the one after its last folded line.
            const qsizetype at = out.indexOf("\r\nUID:");
            qsizetype end = at;
            while (end >= 0) { // past the folded lines of our UID
                end = out.indexOf("\r\n", end + 2);
                if (end < 0 || (out.at(end + 2) != ' ' && out.at(end + 2) != '\t'))
                    break;
            }
            // Only the spelling may change, so the base's UID without its prefix must equal the
            // card's. One with a backslash is left alone, because the raw text may be escaped and
            // could not be compared directly.
            if (end > 0 && !extras.uid.isEmpty() && QString::fromUtf8(bare) == extras.uid &&
                !theirs.contains('\\'))
                out.replace(at + 2, end - at, folded("UID:" + theirs));
        }
    }
    // Everything kept goes in together in front of the closing line, as properties after END:VCARD
    // would lie outside the card.
    if (!kept.isEmpty())
        out.insert(out.lastIndexOf("END:VCARD"), kept);
    return out;
}

// Compares everything except the uid and the photos, which are cleared in copies so that neither
// argument changes.
bool sameExtras(const data::CardExtras& a, const data::CardExtras& b) {
    data::CardExtras x = a;
    data::CardExtras y = b;
    x.uid.clear();
    y.uid.clear();
    x.photos.clear();
    y.photos.clear();
    return x == y;
}

// Stricter than sameValue(): apart from surrounding blanks the texts must match exactly, so a
// phone number written differently counts as a difference here but not in a merge.
bool sameContent(const engine::Record& a, const engine::Record& b) {
    for (int c = 0; c < data::kCardColumnCount; ++c) {
        if (!skipped(c) && text(a, c) != text(b, c))
            return false;
    }
    return true;
}

// Merges column by column, starting from ours. With base A, ours A and theirs B the result is B;
// with ours B and theirs A it stays B; with ours B and theirs C it stays B and a conflict is
// recorded. Without a base a filled value counts as changed, so an empty column takes the other
// side's value and two different values conflict.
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
        // Equal values leave ours as it is written, also when both sides made the same change.
        if (sameValue(c, o, t))
            continue;
        const bool oursChanged = base ? !sameValue(c, o, text(*base, c)) : !o.isEmpty();
        const bool theirsChanged = base ? !sameValue(c, t, text(*base, c)) : !t.isEmpty();
        if (!oursChanged) {
            // A value removed on the other side becomes a cell without a value, not one holding an
            // empty text.
            out.merged[c] = t.isEmpty() ? engine::Cell() : engine::Cell(t);
        } else if (theirsChanged) {
            out.conflicts.append({c, o, t});
        }
    }
    return out;
}

namespace {

// Takes the side that changed if only one did. If both did, or there is no base, the result is
// ours followed by the items only theirs has: base [1,2], ours [1,3] and theirs [1,2,4] give
// [1,3,2,4], so an item removed on one side can return.
template <typename T>
void mergeList(const QList<T>* base, const QList<T>& ours, const QList<T>& theirs, QList<T>& out) {
    if (ours == theirs || (base && theirs == *base)) {
        out = ours;
    } else if (base && ours == *base) {
        out = theirs;
    } else {
        out = ours;
        for (const T& item : theirs) {
            if (!out.contains(item))
                out.append(item);
        }
    }
}

// Like mergeList(), but two changed texts cannot be joined: ours stays and the title is added to
// the conflicts. If one of them is empty, the filled one wins without a conflict, so an edit
// outlives a deletion.
void mergeText(const QString* base, const QString& ours, const QString& theirs, QString& out,
               const char16_t* title, QStringList& conflicts) {
    if (ours == theirs || (base && theirs == *base)) {
        out = ours;
    } else if (base && ours == *base) {
        out = theirs;
    } else if (ours.isEmpty() || theirs.isEmpty()) {
        out = ours.isEmpty() ? theirs : ours;
    } else {
        out = ours;
        conflicts << QString::fromUtf16(title);
    }
}

} // namespace

// Must run after mergeCards(), because the last loop reads the merged columns. It works from a
// copy of ours, so fields not merged below, such as uid and photos, keep our values.
void mergeExtras(const data::CardExtras* base, const data::CardExtras& ours,
                 const data::CardExtras& theirs, CardMerge& into) {
    data::CardExtras& m = into.mergedExtras;
    m = ours;
    mergeList(base ? &base->phones : nullptr, ours.phones, theirs.phones, m.phones);
    mergeList(base ? &base->emails : nullptr, ours.emails, theirs.emails, m.emails);
    mergeList(base ? &base->ims : nullptr, ours.ims, theirs.ims, m.ims);
    mergeList(base ? &base->tags : nullptr, ours.tags, theirs.tags, m.tags);
    mergeList(base ? &base->unmapped : nullptr, ours.unmapped, theirs.unmapped, m.unmapped);
    mergeText(base ? &base->birthday : nullptr, ours.birthday, theirs.birthday, m.birthday, u"生日",
              into.extrasConflicts);
    mergeText(base ? &base->nickname : nullptr, ours.nickname, theirs.nickname, m.nickname, u"昵称",
              into.extrasConflicts);
    mergeText(base ? &base->note : nullptr, ours.note, theirs.note, m.note, u"备注",
              into.extrasConflicts);
    // The whole values follow the columns they belong to.
    m.whole.clear();
    for (int c = 0; c < data::kCardColumnCount; ++c) {
        const QString name = QString::fromUtf16(data::cardColumns()[c].name);
        const engine::Cell& merged = into.merged.value(c);
        for (const data::CardExtras* side : {&ours, &theirs}) {
            const QString whole = side->whole.value(name);
            // A full text is kept only while its cut form equals the merged cell, so none is left
            // beside a column that took another value. Ours is tried first, and at most one text
            // is stored per column.
            if (merged && !whole.isEmpty() &&
                gbk::truncated(whole, data::cardColumns()[c].width) == *merged) {
                m.whole.insert(name, whole);
                break;
            }
        }
    }
}

} // namespace carddav
