#pragma once

#include <QString>

namespace data {

// The ASCII letters and digits a Latin letter or digit outside ASCII stands for, as Unicode's
// Latin-ASCII transliteration folds it (ü → u, ß → ss, Ł → L, ø → o, fullwidth Ａ → A, ０ → 0),
// in the letter's own case; empty for any other character, hanzi and signs among them.
// Safe on any thread.
QString asciiLettersOf(char32_t codePoint);

// Whether a letter or digit is of a script other than Latin and Han (Greek, Cyrillic, kana,
// Hangul …): a stretch of such letters is read as a whole by asciiLettersOfScript().
bool isOtherScriptLetter(char32_t codePoint);
// Whether the character belongs to the stretch before it: such a letter, or a mark or
// modifier letter that goes with one.
bool continuesOtherScript(char32_t codePoint);

// The ASCII letters and digits a stretch of those letters is written with in Latin, the
// stretch transliterated as a whole since a letter's Latin may depend on its neighbours
// (Жуков → Zhukov, Γιώργος → Giorgos, さくら → sakura), in the letters' own case; empty
// where no transliteration knows the script. Safe on any thread.
QString asciiLettersOfScript(QStringView stretch);

} // namespace data
