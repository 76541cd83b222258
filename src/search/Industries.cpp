/*
 * Reads the industry names of table hy: industryDefinition() describes a view with one column, and
 * industries() runs a DataStore over it on the caller's transaction and copies that column into a
 * list.
 */
#include "search/Industries.h"

#include "engine/DataStore.h"
#include "engine/ViewDefinition.h"

namespace search {

const engine::ViewDefinition& industryDefinition() {
    // Built on the first call and kept until the program ends, so the address industries() passes
    // to setDefinition() stays valid.
    static const engine::ViewDefinition def = [] {
        engine::ViewDefinition d;
        d.name = QStringLiteral("dddw_hy");
        d.table = QStringLiteral("hy");
        d.columns = {{QStringLiteral("hymc"), 16, QStringLiteral("Hymc")}};
        d.headerHeight = 0;
        // Room for the field with 8 above and 8 below: 8 + 76 + 8 = 92.
        d.detailHeight = 92;

        // The heading sits in the header band, which is 0 high: it is never drawn.
        engine::LayoutObject heading;
        heading.kind = engine::LayoutObject::Kind::Text;
        heading.name = QStringLiteral("hymc_t");
        heading.text = QStringLiteral("Hymc");
        heading.x = 9;
        heading.y = 8;
        heading.width = 421;
        heading.height = 64;
        heading.font.face = QStringLiteral("Arial");
        heading.align = engine::Align::Center;
        d.objects.append(heading);

        engine::LayoutObject field;
        field.kind = engine::LayoutObject::Kind::Column;
        field.name = QStringLiteral("hymc");
        field.column = QStringLiteral("hymc");
        field.x = 9;
        field.y = 8;
        field.width = 421;
        field.height = 76;
        field.font.face = QStringLiteral("Arial");
        field.color = engine::colors::Black;
        field.background = engine::colors::Transparent;
        field.align = engine::Align::Left;
        field.tabOrder = 10;
        field.editLimit = 16;
        d.objects.append(field);
        return d;
    }();
    return def;
}

QStringList industries(engine::Transaction& transaction, QString* errorText) {
    engine::DataStore rows;
    rows.setDefinition(&industryDefinition());
    rows.setTransaction(&transaction);
    QStringList names;
    // Only a negative result counts as failure; otherwise errorText is left untouched, so callers
    // that test it must pass in an empty string.
    if (rows.retrieve() < 0) {
        if (errorText)
            *errorText = rows.lastError();
        return names;
    }
    names.reserve(rows.rowCount());
    // Rows and columns count from 1, so the last row is rowCount() itself.
    for (int row = 1; row <= rows.rowCount(); ++row)
        names.append(rows.itemString(row, 1));
    return names;
}

} // namespace search
