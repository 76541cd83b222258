#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>

namespace engine {
class DataStore;
}

namespace editor {

enum class SearchBy { Company, Name, OfficePhone };

// The arguments of dw_edit (s_dw, s_xm, s_dh, s_all) for a keyword search: the keyword as
// typed between two "%" for the chosen column, null for the others, which then match nothing.
QVariantList searchArguments(SearchBy by, const QString& keyword);
// The arguments that reach every card, those with no company, name or office phone too.
QVariantList allCardsArguments();

// Codes of the cards added to the view and not saved yet, so that the next new card gets a
// number none of them has.
QStringList unsavedCardCodes(const engine::DataStore& cards);

// Whether saving would write anything.
bool hasPendingChanges(const engine::DataStore& cards);

} // namespace editor
