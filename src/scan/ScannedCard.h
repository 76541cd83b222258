#pragma once

#include "data/Initials.h"
#include "scan/FieldAssigner.h"

namespace engine {
class DataStore;
}

namespace scan {

// Puts the fields of a scanned card into a row of a card view, each cut to its column's
// width in GBK bytes.
void fillRow(engine::DataStore& cards, int row, const CardFields& fields);

// Fills the pinyin initials of a row from its name and company, and an empty surname stroke
// count from the name. The one place a scanned card
// gets its initials, so that a better rule is taken up here alone.
void fillInitials(engine::DataStore& cards, int row, const data::InitialsData& initials);

} // namespace scan
