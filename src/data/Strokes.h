#pragma once

#include <QString>
#include <QStringView>

// Stroke counts of hanzi (Unihan's kTotalStrokes, db/strokes.tsv), for the card's 姓氏笔画
// where a card arrives without one: imports, scans, initials --update-all.
namespace data {

// The stroke count of a name's first character, the surname's; empty when it is no hanzi
// the table knows.
QString surnameStrokes(QStringView name);

} // namespace data
