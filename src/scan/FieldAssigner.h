#pragma once

#include "scan/LineReader.h"

#include <QMap>
#include <QString>
#include <QStringList>

namespace scan {

// The fields found on a card, keyed by the card table's column names; a field not found is
// not there.
using CardFields = QMap<QString, QString>;
// How sure the reading of each field is, 0 … 100: the recogniser's confidence of its line,
// less where the field was found by its place on the card alone.
using FieldConfidence = QMap<QString, int>;

// The columns a card's photo can fill, in the order they are shown.
const QStringList& scannedColumns();

// Tells the read lines apart: by their labels, then by what their text looks like (phone
// numbers, e-mail, web address, postcode), then by their words (company, title, address, a
// person's name), the largest print deciding between candidates. A Chinese line wins over
// the English one under it.
CardFields assignFields(const QList<TextLine>& lines, FieldConfidence* confidence = nullptr);

} // namespace scan
