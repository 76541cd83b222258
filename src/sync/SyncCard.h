#pragma once

#include "data/CardExtras.h"
#include "engine/Record.h"
#include "engine/formats/Vcard.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// A card as it travels to and from an address book, and the field-by-field merge of two
// versions of one person.
namespace carddav {

// A server's vCard as a card: the columns it fills (each cut to its column's width, as the
// card file holds it, the whole value kept in the further data), the further data with its
// UID. ok false when the body is no vCard.
struct ServerCard {
    bool ok = false;
    engine::Record card; // code null
    data::CardExtras extras;
    engine::formats::VcardVersion version = engine::formats::VcardVersion::V30;
};
ServerCard readServerCard(const QByteArray& body);

// The vCard to send for a card and its further data. With base (the server's last version) a
// photo, logo, sound or key there, which the card file does not keep, is sent back as it was,
// so that a change made here does not take it from the phone. photo, when given, is the
// card's photo instead of base's (a JPEG; empty for none).
QByteArray cardBody(const engine::Record& card, const data::CardExtras& extras,
                    const QByteArray& base, engine::formats::VcardVersion version,
                    const std::optional<QByteArray>& photo = std::nullopt);

// The picture a vCard carries inline (3.0 ENCODING=b, 2.1 BASE64, 4.0 data: URI), with the
// suffix of a file of it; empty for none or a link to one elsewhere.
struct InlinePhoto {
    QByteArray bytes;
    QString suffix;
};
InlinePhoto inlinePhoto(const QByteArray& body);

// The agreed version of a card (base) also names which of our kept photos is the one the
// server holds, so that an unchanged photo is not sent again, nor a received one taken as a
// change here. The name stays in the card file: it is never sent.
QString agreedPhoto(const QByteArray& base);
QByteArray withAgreedPhoto(const QByteArray& body, const QString& name);

// The agreed version as a run holds it for every card: its photo's picture, which can be large,
// left out and only its digest kept. photoLeftOut tells that the whole is to be read from the
// card file before the photo is sent on.
QByteArray withoutPhotoData(const QByteArray& base);
bool photoLeftOut(const QByteArray& base);
// The base as the card file keeps it: with the digest of its photo beside the photo, so that
// a run reads it rather than working it out again.
QByteArray withPhotoDigest(const QByteArray& body);
// A digest of the inline photo of a vCard or of such a base; empty when it has none.
QByteArray photoDigest(const QByteArray& body);

// True when the two hold the same person's details: the card number and the initials,
// which each side makes for itself, left aside; blanks at the ends and null = empty.
bool sameContent(const engine::Record& a, const engine::Record& b);
// The same for the further data: the UID and the kept photos left aside.
bool sameExtras(const data::CardExtras& a, const data::CardExtras& b);

struct FieldConflict {
    int column = 0;
    QString ours;
    QString theirs;
};
struct CardMerge {
    engine::Record merged;
    QList<FieldConflict> conflicts; // ours kept in merged
    data::CardExtras mergedExtras;
    QStringList extrasConflicts; // names for people of further data that differed (备注 …)
};

// The merge of our card and the server's: a field changed on one side only (against base)
// takes that change; a field changed differently on both keeps ours and is a conflict.
// Without base (cards paired for the first time) an empty field takes the other side's
// value. Values the duplicate rules count as the same (0731-8888 6666 and +86 731 88886666)
// are no conflict. merged keeps our card number.
// The further data likewise: lists that both sides changed are joined without repeats.
CardMerge mergeCards(const engine::Record* base, const engine::Record& ours,
                     const engine::Record& theirs);
void mergeExtras(const data::CardExtras* base, const data::CardExtras& ours,
                 const data::CardExtras& theirs, CardMerge& into);

} // namespace carddav
