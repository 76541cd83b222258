#pragma once

#include "engine/Record.h"
#include "engine/formats/Vcard.h"

#include <QByteArray>
#include <QList>
#include <QString>

// A card as it travels to and from an address book, and the field-by-field merge of two
// versions of one person.
namespace carddav {

// A server's vCard as a card: the columns it fills (each cut to its column's width, as the
// card file holds it) and its UID. ok false when the body is no vCard.
struct ServerCard {
    bool ok = false;
    engine::Record card; // code null
    QString uid;
    engine::formats::VcardVersion version = engine::formats::VcardVersion::V30;
};
ServerCard readServerCard(const QByteArray& body);

// The vCard to send for a card. With base (the server's last version) the properties of it
// that the card has no column for — a photo, a birthday, a note, what a phone added — are
// kept as they are, so that a change made here does not take them from the phone.
QByteArray cardBody(const engine::Record& card, const QString& uid, const QByteArray& base,
                    engine::formats::VcardVersion version);

// True when the two hold the same person's details: the card number and the initials,
// which each side makes for itself, left aside; blanks at the ends and null = empty.
bool sameContent(const engine::Record& a, const engine::Record& b);

struct FieldConflict {
    int column = 0;
    QString ours;
    QString theirs;
};
struct CardMerge {
    engine::Record merged;
    QList<FieldConflict> conflicts; // ours kept in merged
};

// The merge of our card and the server's: a field changed on one side only (against base)
// takes that change; a field changed differently on both keeps ours and is a conflict.
// Without base (cards paired for the first time) an empty field takes the other side's
// value. Values the duplicate rules count as the same (0731-8888 6666 and +86 731 88886666)
// are no conflict. merged keeps our card number.
CardMerge mergeCards(const engine::Record* base, const engine::Record& ours,
                     const engine::Record& theirs);

} // namespace carddav
