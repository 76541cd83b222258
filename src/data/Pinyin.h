#pragma once

#include <QHash>
#include <QString>

namespace engine {
class DataStore;
struct ViewDefinition;
} // namespace engine

namespace data {

struct InitialsData;

// dw_pyb: the pinyin of every hanzi the program knows, read as stored, never written.
const engine::ViewDefinition& pinyinDefinition();

// First letter of the pinyin of each character, as stored.
using PinyinIndex = QHash<char32_t, QChar>;

// Builds the index from rows of dw_pyb; the first row of a character wins and rows
// without pinyin are skipped.
PinyinIndex buildPinyinIndex(const engine::DataStore& pinyinRows);

// The initials of a text: a hanzi gives the first letter of its pinyin ("?" when the index
// lacks it), an ASCII letter or digit gives itself, blanks and signs give nothing; cut to
// maxLength.
QString gf_cm_spell(QStringView text, const PinyinIndex& pinyinIndex, int maxLength);

// Fills xmpy and dwpy of the current card from its name and company name (personInitials,
// companyInitials), after taking the edit in progress. A name or company name cleared to the
// empty text leaves both as they are, so that initials typed by hand are not wiped.
void deriveInitials(engine::DataStore& cards, const InitialsData& initials);

} // namespace data
