#pragma once

#include "engine/Record.h"

#include <QList>
#include <QString>

namespace data {

// A column of the card table mp.
struct CardColumn {
    const char16_t* name;
    int width;             // GBK bytes
    const char16_t* label; // in front of the field in the card editor
    const char16_t* title; // grid heading and export heading
};

inline constexpr int kCardColumnCount = 24;

// The card table's columns in table order: every view selects them in this order and the
// export and import files hold them in this order.
const QList<CardColumn>& cardColumns();

// The same as plain column specs (name, width, title), for views and file formats.
QList<engine::ColumnSpec> cardColumnSpecs();

// How a window names the column to a person: the heading, in Chinese where the heading is
// not ("电子信箱" for "Mail").
QString cardColumnCaption(int index);

int cardColumnIndex(QStringView name); // 0-based, -1 when unknown
int cardColumnWidth(QStringView name);

inline constexpr char16_t kCardTable[] = u"mp";
inline constexpr char16_t kCardKey[] = u"code";

} // namespace data
