#pragma once

#include "engine/Record.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace engine {

enum class Align { Left, Center, Right };

// Colours are one integer, blue * 65536 + green * 256 + red, with three system values.
namespace colors {
constexpr quint32 Black = 0;
constexpr quint32 White = 16777215;
constexpr quint32 Blue = 16711680;
constexpr quint32 Navy = 8388608;
constexpr quint32 ButtonFace = 67108864;
constexpr quint32 WindowText = 33554432;
constexpr quint32 Transparent = 536870912;
} // namespace colors

struct FontSpec {
    QString face = QStringLiteral("宋体");
    int points = 10;
    int weight = 400;
    bool underline = false;
};

struct LayoutObject {
    enum class Kind { Column, Computed, Text, Line };
    Kind kind = Kind::Text;
    QString name;
    QString column; // the column a column field or a single-column computed field shows
    QString text;   // a label's text, or a computed field's expression
    int x = 0, y = 0, width = 0, height = 0;
    int x2 = 0, y2 = 0; // a line's end
    FontSpec font;
    quint32 color = colors::Black;
    quint32 background = colors::Transparent;
    Align align = Align::Left;
    bool wrap = false;
    int penWidth = 1;
    // Editing, for forms.
    int tabOrder = 0;  // 0: not in the tab order
    int editLimit = 0; // GBK bytes, 0 unlimited
    int lines = 1;     // text lines a field is high
    QString dropDown;  // the definition whose first column a drop-down offers
    bool border = false;
};

// A named query over one table with named retrieval arguments and a layout.
struct ViewDefinition {
    QString name;
    QString table;
    QList<ColumnSpec> columns; // selected in this order
    QString where;             // may name arguments as :name
    // A join after the table ("LEFT JOIN t ON …") for a read-only stream that takes a row's
    // columns from another table too; those columns are named with their table ("t.c").
    QString join;
    QStringList arguments; // names, in retrieve() order
    QString updateTable;   // empty: read-only
    QStringList keyColumns;

    int headerHeight = 0;
    int detailHeight = 0;
    int summaryHeight = 0;
    int footerHeight = 0;
    quint32 background = colors::White;
    QList<LayoutObject> objects;

    int columnIndex(QStringView column) const;
    const LayoutObject* object(QStringView objectName) const;

    // The select with every argument as a positional placeholder, and for each placeholder
    // the index of the argument it takes. With plainLike every "LIKE :argument" gets
    // ESCAPE '', for a database whose LIKE would otherwise take a backslash as its escape.
    QString selectSql(QList<int>* bindOrder, bool plainLike = false) const;
};

} // namespace engine
