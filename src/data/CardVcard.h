#pragma once

#include "data/CardExtras.h"
#include "engine/Record.h"
#include "engine/formats/Formats.h"
#include "engine/formats/Vcard.h"

#include <QList>
#include <QStringList>

// A card as a vCard and back. What a card holds that vCard has no field for goes into X-
// properties of our own, so that our own files come back exactly.
namespace data {

// The fields of a card (cells in table order), most needed first: a QR code that cannot hold
// them all leaves out the last ones. The fields may share the cells' texts (and the further
// data's): use them while those stay as they are.
void cardVcardFields(const QList<engine::formats::CellView>& cells,
                     QList<engine::formats::VcardField>& out);
// The same with the card's further data: its UID, the whole of values the columns cut, more
// phones, e-mails and IM addresses, birthday, nickname, note, CATEGORIES for the tags and the
// properties kept as they came; REV when rev is given (a UTC time, yyyyMMddTHHmmssZ).
void cardVcardFields(const QList<engine::formats::CellView>& cells, const CardExtras& extras,
                     engine::formats::VcardVersion version, QList<engine::formats::VcardField>& out,
                     const QString& rev = {});

// The column title a field of cardVcardFields stands for, for telling what a code left out.
QString vcardFieldTitle(const engine::formats::VcardField& field);

struct CardFromVcard {
    engine::Record card; // 24 cells in table order; code null unless the file carries ours
    QStringList leftOut; // contact details that found no column and did not fit 其他联系
    CardExtras extras;   // everything that found no column, details typed, the rest verbatim
};

CardFromVcard cardFromVcard(const engine::formats::Vcard& vcard);

// One card with its further data as vCard text, and the first card of a vCard text back
// (nullopt with why when it holds none that can be read): for a server that keeps cards
// one vCard each.
QByteArray cardToVcard(const engine::Record& card, const CardExtras& extras,
                       engine::formats::VcardVersion version, const QString& rev = {});
std::optional<CardFromVcard> cardFromVcardText(QByteArrayView text, QString* why);

} // namespace data
