/*
 * Prepares the four arguments of a card query, and reads row states from a DataStore to tell which
 * cards are new and whether anything is unsaved, without changing the store.
 */
#include "editor/CardEditing.h"

#include "data/CardColumns.h"
#include "engine/DataStore.h"

namespace editor {

QVariantList searchArguments(SearchBy by, const QString& keyword) {
    const QVariant null{QMetaType(QMetaType::QString)};
    QVariantList arguments{null, null, null, null};
    // One slot is filled and the others stay null: a company search for "ab" gives {"%ab%", null,
    // null, null}.
    const int chosen = by == SearchBy::Company ? 0 : by == SearchBy::Name ? 1 : 2;
    arguments[chosen] = QString(u'%' + keyword + u'%');
    return arguments;
}

QVariantList allCardsArguments() {
    const QString all = QStringLiteral("%");
    return {all, all, all, QStringLiteral("all")};
}

QStringList unsavedCardCodes(const engine::DataStore& cards) {
    QStringList codes;
    const int code = cards.columnIndex(data::kCardKey);
    for (int row = 1; row <= cards.rowCount(); ++row) {
        const engine::RowStatus status = cards.rowStatus(row);
        // Both states count as new: a row stays unsaved whether or not it has been edited since it
        // was added.
        if (status != engine::RowStatus::New && status != engine::RowStatus::NewModified)
            continue;
        if (const engine::Cell value = cards.item(row, code))
            codes.append(*value);
    }
    return codes;
}

bool hasPendingChanges(const engine::DataStore& cards) {
    return cards.deletedCount() != 0 || cards.modifiedCount() != 0;
}

} // namespace editor
