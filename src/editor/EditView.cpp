/*
 * Describes the card form once for both of its users: the DataStore selects and saves by it, and
 * the FormView draws it. Each entry of a placement table becomes two layout objects, a label and a
 * field, which take their text and edit limit from the shared card column list. The same
 * definition carries the search condition with its four named arguments and the table and key that
 * a save writes by.
 */
#include "editor/EditView.h"

#include "data/CardColumns.h"
#include "engine/ViewDefinition.h"

namespace editor {
namespace {

struct Placement {
    const char16_t* column;
    int labelX, labelY, labelWidth;
    int x, y, width, height;
    // Independent of the place in the table: dwpy stands third below but has 220, so it comes
    // after xsbh with 210.
    int tabOrder;
};

// Where each label and field stands in the form, in layout units.
constexpr Placement kPlacements[] = {
    {u"dwmc", 82, 44, 315, 416, 40, 2222, 76, 10},
    {u"name", 187, 144, 206, 416, 144, 942, 76, 20},
    {u"dwpy", 1390, 148, 320, 1723, 140, 914, 76, 220},
    {u"zhic", 178, 248, 215, 416, 244, 942, 76, 30},
    {u"xmpy", 1381, 252, 329, 1723, 240, 914, 76, 230},
    {u"dwdz", 87, 348, 306, 416, 340, 2222, 76, 40},
    {u"bgdh", 78, 440, 315, 416, 436, 942, 76, 50},
    {u"bgcz", 1422, 444, 293, 1723, 432, 914, 76, 60},
    {u"yddh", 73, 536, 325, 416, 528, 942, 76, 70},
    {u"chuj", 1417, 528, 297, 1723, 528, 914, 76, 80},
    {u"zhuy", 82, 624, 315, 416, 624, 942, 76, 90},
    {u"mail", 1390, 624, 329, 1723, 620, 914, 76, 100},
    {u"qtdh", 73, 728, 320, 416, 720, 942, 76, 110},
    {u"qtqq", 1394, 724, 325, 1723, 720, 914, 76, 120},
    {u"oicq", 197, 820, 183, 416, 824, 942, 76, 130},
    {u"yzbm", 1394, 828, 315, 1728, 820, 325, 76, 140},
    {u"code", 2071, 832, 178, 2272, 828, 366, 76, 0},
    {u"jyfw", 91, 1016, 320, 430, 1008, 2208, 304, 150},
    {u"zycp", 96, 1348, 311, 430, 1344, 2208, 308, 160},
    {u"khyh", 96, 1680, 311, 430, 1680, 2208, 76, 170},
    {u"yhzh", 87, 1788, 325, 434, 1784, 2208, 76, 180},
    {u"hyfl", 91, 1884, 320, 434, 1884, 457, 76, 190},
    {u"jtdh", 1019, 1892, 315, 1376, 1888, 773, 76, 200},
    {u"xsbh", 2162, 1896, 320, 2505, 1888, 133, 76, 210},
};

constexpr quint32 kFieldBackground = 15780518; // light blue

engine::ViewDefinition makeDefinition() {
    engine::ViewDefinition d;
    d.name = QStringLiteral("dw_edit");
    d.table = QString::fromUtf16(data::kCardTable);
    d.columns = data::cardColumnSpecs();
    // s_all reaches the cards whose three search columns are all empty, which no pattern finds.
    d.where = QStringLiteral(
        "mp.dwmc LIKE :s_dw OR mp.name LIKE :s_xm OR mp.bgdh LIKE :s_dh OR :s_all = 'all'");
    // The argument lists are matched to these names by position, so searchArguments and
    // allCardsArguments must give their values in this order.
    d.arguments = {QStringLiteral("s_dw"), QStringLiteral("s_xm"), QStringLiteral("s_dh"),
                   QStringLiteral("s_all")};
    d.updateTable = QString::fromUtf16(data::kCardTable);
    d.keyColumns = {QString::fromUtf16(data::kCardKey)};
    d.detailHeight = 2020;

    for (const Placement& p : kPlacements) {
        const QString column = QString::fromUtf16(p.column);
        // The index is used as it comes, so every name in kPlacements has to be one of the card
        // columns.
        const data::CardColumn& cardColumn = data::cardColumns()[data::cardColumnIndex(column)];

        engine::LayoutObject label;
        label.kind = engine::LayoutObject::Kind::Text;
        // The suffix keeps the two objects of a column apart: dwmc gives the label dwmc_t and the
        // field dwmc.
        label.name = column + u"_t";
        label.text = QString::fromUtf16(cardColumn.label);
        label.x = p.labelX;
        label.y = p.labelY;
        label.width = p.labelWidth;
        label.height = 64;
        if (column == u"yhzh")
            label.font.face = QStringLiteral("隶书");
        label.color = engine::colors::Navy;
        label.background = engine::colors::Transparent;
        label.align = engine::Align::Right;
        d.objects.append(label);

        engine::LayoutObject field;
        field.kind = engine::LayoutObject::Kind::Column;
        field.name = column;
        field.column = column;
        field.x = p.x;
        field.y = p.y;
        field.width = p.width;
        field.height = p.height;
        field.color = engine::colors::Black;
        field.background = kFieldBackground;
        field.align = engine::Align::Left;
        field.border = true;
        field.tabOrder = p.tabOrder;
        // Taken from the column itself, so the form does not accept more than the column is meant
        // to hold.
        field.editLimit = cardColumn.width;
        // These two fields are 304 and 308 units high, room for four lines of the 76 units other
        // fields have.
        if (column == u"jyfw" || column == u"zycp")
            field.lines = 4;
        // Only names the list; CardEditor::open supplies the values through setDropDownValues.
        if (column == u"hyfl")
            field.dropDown = QStringLiteral("dddw_hy");
        d.objects.append(field);
    }

    // The line at 960 runs between the upper fields, the lowest of which ends at 904, and the
    // lower ones, which begin at 1008.
    engine::LayoutObject rule;
    rule.kind = engine::LayoutObject::Kind::Line;
    rule.name = QStringLiteral("l_1");
    rule.x = 37;
    rule.y = 960;
    rule.x2 = 2930;
    rule.y2 = 960;
    rule.penWidth = 9;
    rule.color = engine::colors::Black;
    d.objects.append(rule);
    return d;
}

} // namespace

const engine::ViewDefinition& editDefinition() {
    // Built on the first call and kept until the program ends, so a DataStore can hold on to its
    // address.
    static const engine::ViewDefinition def = makeDefinition();
    return def;
}

} // namespace editor
