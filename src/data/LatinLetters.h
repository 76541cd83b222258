#pragma once

#include <QString>

namespace data {

// The ASCII letters and digits a Latin letter or digit outside ASCII stands for, as Unicode's
// Latin-ASCII transliteration folds it (ü → u, ß → ss, Ł → L, ø → o, fullwidth Ａ → A, ０ → 0),
// in the letter's own case; empty for any other character, hanzi and signs among them.
// Safe on any thread.
QString asciiLettersOf(char32_t codePoint);

} // namespace data
