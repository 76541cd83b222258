#pragma once

#include "data/Pinyin.h"

#include <QHash>
#include <QString>

namespace engine {
class DataStore;
class Transaction;
struct ViewDefinition;
} // namespace engine

namespace data {

// dw_cyb: words of the phrase dictionary (and single characters) with their reading,
// frequency and given-name reading; dw_xsb: surnames with their reading. Both read as stored, never
// written.
const engine::ViewDefinition& phraseDefinition();
const engine::ViewDefinition& surnameDefinition();

// A word of the phrase table, or one character of it.
struct PhraseReading {
    QString initials;    // first letters of its reading; empty on a character read from pyb
    double cost = 0;     // -ln of its probability, what the cutting of a text adds up
    QString inGivenName; // a character's letter when alone in a given name, if another
};

// Everything the initials of a text are made from. With no phrases and no surnames (a card
// file without those tables) the initials are pyb's, character by character.
struct InitialsData {
    PinyinIndex chars;                     // pyb
    QHash<QString, PhraseReading> phrases; // cyb, keyed by the word
    QHash<QString, QString> surnames;      // xsb: surname to its initials
    int longestPhrase = 1;                 // in characters

    // Whether pyb writes its letters in capitals, worked out again whenever chars changes.
    bool pinyinInCapitals() const;

private:
    mutable qsizetype m_caseCountedAt = -1;
    mutable bool m_capitals = false;
};

// The first letter of a hanzi's reading, lower case, from the readings generated for every
// GBK hanzi (db/readings.tsv, compiled in); a null QChar for a character it lacks. Initials
// take it for a character pyb does not hold.
QChar generatedInitial(char32_t codePoint);

// Adds the rows of dw_cyb or dw_xsb; rows whose reading does not fit their text are skipped.
void addPhrases(InitialsData& data, const engine::DataStore& phraseRows);
void addSurnames(InitialsData& data, const engine::DataStore& surnameRows);

// Reads the phrase and surname tables of the card file; a table that is missing or empty
// adds nothing.
void loadPhrasesAndSurnames(InitialsData& data, engine::Transaction& tx);
// pyb, the phrases and the surnames of the card file.
InitialsData loadInitialsData(engine::Transaction& tx);

// The initials of a company name (dwpy): the hanzi are cut into the words of the phrase
// table with the highest product of frequencies, each word gives the initials of its
// reading and a character outside any word its pyb letter (else its generated reading's, a
// Latin letter its ASCII letters without accents, "?" for anything else); an ASCII letter or
// digit gives itself, blanks and signs give nothing; cut to maxLength.
QString companyInitials(QStringView text, const InitialsData& data, int maxLength);

// The initials of a person name (xmpy): a compound surname (two characters) or the first
// character takes its surname reading, the rest is read as company text, except that a
// character alone takes its given-name reading where the phrase table has one (行 xing, where
// a company's 行 is hang); cut to maxLength.
QString personInitials(QStringView text, const InitialsData& data, int maxLength);

// dw_mp_py: code, names and initials of every card, written back to mp by code.
const engine::ViewDefinition& cardInitialsDefinition();

// Makes xmpy from name and dwpy from dwmc again on every row of a dw_mp_py store; a name
// that is missing or empty leaves its initials as they are. Returns the number of cards
// whose initials changed (their rows are then modified, not saved).
int recomputeInitials(engine::DataStore& cards, const InitialsData& data);

} // namespace data
