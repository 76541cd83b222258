#pragma once

#include "engine/Record.h"
#include "engine/formats/Formats.h"
#include "engine/formats/Vcard.h"

#include <QList>
#include <QStringList>

// A card as a vCard and back. What a card holds that vCard has no field for goes into X-
// properties of our own, so that our own files come back exactly.
namespace data {

// The fields of a card (cells in table order), most needed first: a QR code that cannot hold
// them all leaves out the last ones.
void cardVcardFields(const QList<engine::formats::CellView>& cells,
                     QList<engine::formats::VcardField>& out);

// The column title a field of cardVcardFields stands for, for telling what a code left out.
QString vcardFieldTitle(const engine::formats::VcardField& field);

struct CardFromVcard {
    engine::Record card; // 24 cells in table order; code null unless the file carries ours
    QStringList leftOut; // contact details that found no column and did not fit 其他联系
};

CardFromVcard cardFromVcard(const engine::formats::Vcard& vcard);

} // namespace data
