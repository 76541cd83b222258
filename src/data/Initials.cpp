/*
 * Turns company and person names into strings of initials and refreshes the ones kept on cards.
 * loadInitialsData fills one InitialsData from the character, phrase and surname tables, and the
 * reading functions take it as const. companyInitials passes its text to appendText, which splits
 * it into ASCII, stretches of other scripts and runs of the rest; appendRun cuts such a run into
 * words by lowest total cost. personInitials settles the surname first, then sends what follows
 * down the same path with given-name readings switched on. recomputeInitials applies both rules to
 * a store of cards without saving it.
 */
#include "data/Initials.h"

#include "data/CardColumns.h"
#include "data/LatinLetters.h"
#include "engine/DataStore.h"
#include "engine/Transaction.h"
#include "engine/ViewDefinition.h"

#include <QFile>
#include <QList>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace Qt::StringLiterals;

namespace data {
namespace {

// Frequencies in the phrase table count occurrences per 10^9 words.
constexpr double kPerWords = 1e9;

// Adding these costs equals multiplying probabilities, so rarer words cost more: a frequency of
// 1,000 costs -ln(1000 / 1e9), about 13.8, and a frequency of 1 about 20.7. The floor of 1 keeps
// zero and negative figures out of the logarithm.
double costOf(double frequency) {
    return -std::log(std::max(frequency, 1.0) / kPerWords);
}

// A character the phrase table does not know counts as its rarest entry; since no word holds
// such a character, its figure never decides a cut.
const double kUnknownCost = costOf(1.0);

bool isAsciiBlank(QChar c) {
    return c == u' ' || c == u'\t';
}

bool isAsciiLetterOrDigit(char16_t u) {
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9');
}

// Length in UTF-16 units of the character at i.
qsizetype charLength(QStringView text, qsizetype i) {
    // A surrogate without its partner counts as one character of one unit, so loops stepping by
    // this length keep advancing and do not read past the end.
    return text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2 : 1;
}

char32_t codePointAt(QStringView text, qsizetype i) {
    return charLength(text, i) == 2 ? QChar::surrogateToUcs4(text[i], text[i + 1])
                                    : char32_t(text[i].unicode());
}

// Counts characters, not UTF-16 units, because a reading has one syllable per character even where
// the character takes two units.
qsizetype charCount(QStringView text) {
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); i += charLength(text, i))
        ++n;
    return n;
}

// First letters of a reading "chang sha"; empty when it is not one syllable per character.
QString initialsOf(QStringView reading, qsizetype characters) {
    QString out;
    // Doubled blanks must not yield an empty syllable, which has no front(). "chang sha" gives
    // "cs" for two characters and an empty string for three.
    for (QStringView syllable : reading.split(u' ', Qt::SkipEmptyParts))
        out += syllable.front();
    return out.size() == characters ? out : QString();
}

// Every letter follows pyb's case: a character's own row where pyb has it, else the case pyb
// writes its letters in.
QChar inPinyinCase(QChar letter, const InitialsData& data, char32_t codePoint) {
    const auto own = data.chars.constFind(codePoint);
    // A row that holds something other than a letter says nothing about case, so it falls back to
    // the majority as a missing row does.
    const bool capitals =
        own != data.chars.constEnd() && own->isLetter() ? own->isUpper() : data.pinyinInCapitals();
    return capitals ? letter.toUpper() : letter.toLower();
}

// Letters and characters are walked in step, so each letter takes the case of its own character;
// letters beyond the end of the text stay as they came.
QString inPinyinCase(const QString& letters, const InitialsData& data, QStringView text) {
    QString out;
    qsizetype at = 0;
    for (const QChar letter : letters) {
        out += at < text.size() ? inPinyinCase(letter, data, codePointAt(text, at)) : letter;
        if (at < text.size())
            at += charLength(text, at);
    }
    return out;
}

// A character's letters: pyb's, else the generated reading's, else those of a Latin letter
// with its accents taken off (Müller is searched as Muller), else "?".
QString pinyinLetter(const InitialsData& data, char32_t codePoint) {
    // pyb's letter is returned exactly as stored; only a generated one, which has no case of its
    // own to respect, goes through inPinyinCase.
    if (const auto own = data.chars.constFind(codePoint); own != data.chars.constEnd())
        return QString(*own);
    if (const QChar generated = generatedInitial(codePoint); !generated.isNull())
        return QString(inPinyinCase(generated, data, codePoint));
    const QString latin = asciiLettersOf(codePoint);
    return latin.isEmpty() ? QStringLiteral("?") : latin;
}

// Initials of one stretch of non-ASCII characters, cut into words by the least total cost
// (the most probable cutting under word frequencies), not by the longest word from the left.
void appendRun(QStringView run, const InitialsData& data, bool givenName, QString& out) {
    // Unit offset of each character, plus one entry for the end, so that characters a up to b are
    // the units from starts[a] to starts[b] even when b is n.
    std::vector<qsizetype> starts;
    for (qsizetype i = 0; i < run.size(); i += charLength(run, i))
        starts.push_back(i);
    const int n = int(starts.size());
    starts.push_back(run.size());

    constexpr double infinity = std::numeric_limits<double>::infinity();
    // cost[k] is the least total found for the first k characters; from[k] is where the last word
    // of that cutting begins and word[k] its entry, null for an unknown character. Two characters
    // of frequency 1,000,000 cost 6.9 each, 13.8 together, so a word made of both wins once its
    // own frequency is above 1,000.
    std::vector<double> cost(n + 1, infinity);
    std::vector<int> from(n + 1, -1);
    std::vector<const PhraseReading*> word(n + 1, nullptr);
    cost[0] = 0;
    for (int i = 0; i < n; ++i) {
        const int longest = std::min(data.longestPhrase, n - i);
        for (int length = 1; length <= longest; ++length) {
            const QString key = run.mid(starts[i], starts[i + length] - starts[i]).toString();
            const auto found = data.phrases.constFind(key);
            const bool known = found != data.phrases.constEnd();
            // An unknown single character is still accepted, which makes every position reachable.
            // Otherwise one such character would leave the later costs infinite and the walk back
            // would meet a from of -1.
            if (!known && length > 1)
                continue;
            const double total = cost[i] + (known ? found->cost : kUnknownCost);
            // The strict comparison keeps the cutting found first on a tie, which is the one whose
            // last word begins earlier.
            if (total < cost[i + length]) {
                cost[i + length] = total;
                from[i + length] = i;
                word[i + length] = known ? &*found : nullptr;
            }
        }
    }

    QList<QString> pieces;
    // The best cutting is known only from its end, so the words are followed backwards and
    // prepended to restore reading order.
    for (int end = n; end > 0; end = from[end]) {
        const int begin = from[end];
        const PhraseReading* reading = word[end];
        const QStringView text = run.mid(starts[begin], starts[end] - starts[begin]);
        // addPhrases sets inGivenName on single characters only, so a longer word inside a given
        // name keeps its ordinary reading.
        if (reading && givenName && !reading->inGivenName.isEmpty())
            pieces.prepend(inPinyinCase(reading->inGivenName, data, text));
        else if (reading && !reading->initials.isEmpty())
            pieces.prepend(inPinyinCase(reading->initials, data, text));
        else
            pieces.prepend(pinyinLetter(data, codePointAt(run, starts[begin])));
    }
    for (const QString& piece : pieces)
        out += piece;
}

// A letter of another script starts a stretch read through its Latin transliteration, unless
// pyb holds it (pyb's row decides a character, whatever it is).
bool startsOtherScript(QStringView text, qsizetype i, const InitialsData& data) {
    const char32_t c = codePointAt(text, i);
    return isOtherScriptLetter(c) && !data.chars.contains(c);
}

// Greek, Cyrillic, kana … give the letters they are written with in Latin, as ASCII letters
// give themselves; a stretch no rule can read keeps a "?" per letter.
void appendOtherScript(QStringView stretch, QString& out) {
    const QString latin = asciiLettersOfScript(stretch);
    if (!latin.isEmpty()) {
        out += latin;
        return;
    }
    for (qsizetype i = 0; i < stretch.size(); i += charLength(stretch, i))
        if (isOtherScriptLetter(codePointAt(stretch, i)))
            out += u'?';
}

void appendText(QStringView text, const InitialsData& data, bool givenName, QString& out) {
    qsizetype i = 0;
    while (i < text.size()) {
        // An ASCII character ends any stretch or run, so no phrase is matched across it: "长沙 A公司"
        // is read as the run 长沙, the letter A and the run 公司.
        if (text[i].unicode() < 0x80) {
            if (isAsciiLetterOrDigit(text[i].unicode()))
                out += text[i];
            ++i;
            continue;
        }
        const qsizetype start = i;
        const bool other = startsOtherScript(text, i, data);
        // Stepping over the first character here guarantees progress, whatever the two loops below
        // accept.
        i += charLength(text, i);
        if (other) {
            // Combining accents and the like may continue a stretch but cannot start one. A
            // character held by pyb ends it and is read by appendRun instead.
            while (i < text.size() && text[i].unicode() >= 0x80 &&
                   continuesOtherScript(codePointAt(text, i)) &&
                   !data.chars.contains(codePointAt(text, i)))
                i += charLength(text, i);
            appendOtherScript(text.mid(start, i - start), out);
        } else {
            while (i < text.size() && text[i].unicode() >= 0x80 &&
                   !startsOtherScript(text, i, data))
                i += charLength(text, i);
            appendRun(text.mid(start, i - start), data, givenName, out);
        }
    }
}

} // namespace

// A tie or an empty index means lower case. The result is kept with the size of chars it was
// counted at, since it is asked for letter by letter and a full scan each time would be slow; the
// initial -1 makes the first call count.
bool InitialsData::pinyinInCapitals() const {
    if (m_caseCountedAt != chars.size()) {
        qsizetype upper = 0;
        qsizetype lower = 0;
        for (const QChar letter : chars) {
            upper += letter.isUpper() ? 1 : 0;
            lower += letter.isLower() ? 1 : 0;
        }
        m_capitals = upper > lower;
        m_caseCountedAt = chars.size();
    }
    return m_capitals;
}

QChar generatedInitial(char32_t codePoint) {
    // Built on the first call and kept. If the resource cannot be opened the table stays empty,
    // each lookup gives a null QChar and pinyinLetter moves on to Latin letters or "?".
    static const QHash<char32_t, QChar> readings = [] {
        QHash<char32_t, QChar> out;
        QFile file(QStringLiteral(":/db/readings.tsv"));
        if (!file.open(QIODevice::ReadOnly))
            return out;
        out.reserve(21000);
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QString text = QString::fromUtf8(line);
            // A usable line is one letter, a tab and the characters it stands for: c, a tab and 长常
            // map both characters to c. Going through UCS-4 keeps surrogate pairs whole.
            if (text.size() < 3 || text[1] != u'\t')
                continue;
            for (const uint c : QStringView(text).mid(2).toUcs4())
                out.insert(char32_t(c), text[0]);
        }
        return out;
    }();
    return readings.value(codePoint);
}

const engine::ViewDefinition& phraseDefinition() {
    static const engine::ViewDefinition def = [] {
        engine::ViewDefinition d;
        d.name = QStringLiteral("dw_cyb");
        d.table = QStringLiteral("cyb");
        d.columns = {{QStringLiteral("cy"), 16, QStringLiteral("Cy")},
                     {QStringLiteral("py"), 40, QStringLiteral("Py")},
                     {QStringLiteral("pl"), 10, QStringLiteral("Pl")},
                     {QStringLiteral("mz"), 10, QStringLiteral("Mz")}};
        d.detailHeight = 76;
        return d;
    }();
    return def;
}

const engine::ViewDefinition& surnameDefinition() {
    static const engine::ViewDefinition def = [] {
        engine::ViewDefinition d;
        d.name = QStringLiteral("dw_xsb");
        d.table = QStringLiteral("xsb");
        d.columns = {{QStringLiteral("xs"), 4, QStringLiteral("Xs")},
                     {QStringLiteral("py"), 20, QStringLiteral("Py")}};
        d.detailHeight = 76;
        return d;
    }();
    return def;
}

void addPhrases(InitialsData& data, const engine::DataStore& rows) {
    const int cy = rows.columnIndex(u"cy");
    const int py = rows.columnIndex(u"py");
    const int pl = rows.columnIndex(u"pl");
    const int mz = rows.columnIndex(u"mz");
    // An index of 0 is taken as column not found, as columns and rows are numbered from 1. Nothing
    // is added unless all four columns are there.
    if (cy == 0 || py == 0 || pl == 0 || mz == 0)
        return;
    data.phrases.reserve(data.phrases.size() + rows.rowCount());
    for (int row = 1; row <= rows.rowCount(); ++row) {
        const QString text = rows.itemString(row, cy);
        const qsizetype characters = charCount(text);
        if (characters == 0)
            continue;
        const QString reading = rows.itemString(row, py);
        PhraseReading entry;
        if (!reading.trimmed().isEmpty()) {
            entry.initials = initialsOf(reading, characters);
            // A reading that is present but does not fit drops the row, even for a single
            // character; only a blank one may leave initials empty.
            if (entry.initials.isEmpty())
                continue;
        } else if (characters > 1) {
            continue; // a word needs its reading; only a character may lean on pyb
        }
        bool numeric = false;
        const double frequency = rows.itemString(row, pl).trimmed().toDouble(&numeric);
        // A missing or unreadable frequency counts as 1. Such a two-character word costs 20.7 and
        // still beats two unknown characters at 41.4.
        entry.cost = costOf(numeric ? frequency : 1.0);
        if (characters == 1)
            entry.inGivenName = initialsOf(rows.itemString(row, mz), 1);
        // A later row with the same text replaces the earlier one.
        data.phrases.insert(text, entry);
        // appendRun tries no word longer than this, so it must grow with the entries, measured in
        // characters as it is there.
        data.longestPhrase = std::max(data.longestPhrase, int(characters));
    }
}

void addSurnames(InitialsData& data, const engine::DataStore& rows) {
    const int xs = rows.columnIndex(u"xs");
    const int py = rows.columnIndex(u"py");
    if (xs == 0 || py == 0)
        return;
    for (int row = 1; row <= rows.rowCount(); ++row) {
        const QString surname = rows.itemString(row, xs);
        const qsizetype characters = charCount(surname);
        // personInitials looks up only the first character or the first two, so a longer key would
        // never be found.
        if (characters < 1 || characters > 2)
            continue;
        const QString initials = initialsOf(rows.itemString(row, py), characters);
        if (!initials.isEmpty())
            data.surnames.insert(surname, initials);
    }
}

void loadPhrasesAndSurnames(InitialsData& data, engine::Transaction& tx) {
    // Asked first rather than read and failed: on PostgreSQL a failed read would spoil a
    // transaction the caller may have open.
    if (!tx.isConnected())
        return;
    const QStringList tables = tx.database().tables();
    if (tables.contains(u"cyb"_s, Qt::CaseInsensitive)) {
        engine::DataStore phrases;
        phrases.setTransaction(&tx);
        phrases.setDefinition(&phraseDefinition());
        if (phrases.retrieve() > 0)
            addPhrases(data, phrases);
    }
    if (tables.contains(u"xsb"_s, Qt::CaseInsensitive)) {
        engine::DataStore surnames;
        surnames.setTransaction(&tx);
        surnames.setDefinition(&surnameDefinition());
        if (surnames.retrieve() > 0)
            addSurnames(data, surnames);
    }
}

InitialsData loadInitialsData(engine::Transaction& tx) {
    InitialsData data;
    engine::DataStore rows;
    rows.setTransaction(&tx);
    rows.setDefinition(&pinyinDefinition());
    // With no rows chars stays empty, and letters come from phrases, surnames, generated readings
    // or Latin folding. Case is applied when a text is read, so the phrases do not depend on chars
    // being loaded first.
    if (rows.retrieve() > 0)
        data.chars = buildPinyinIndex(rows);
    loadPhrasesAndSurnames(data, tx);
    return data;
}

QString companyInitials(QStringView text, const InitialsData& data, int maxLength) {
    QString out;
    appendText(text, data, false, out);
    // A negative limit is treated as 0 and gives an empty string.
    out.truncate(std::max(maxLength, 0));
    return out;
}

QString personInitials(QStringView text, const InitialsData& data, int maxLength) {
    qsizetype start = 0;
    while (start < text.size() && isAsciiBlank(text[start]))
        ++start;
    // Surnames are Chinese: a name in another script is read as it is written.
    if (start == text.size() || text[start].unicode() < 0x80 ||
        startsOtherScript(text, start, data))
        return companyInitials(text, data, maxLength);

    QString out;
    const qsizetype first = charLength(text, start);
    qsizetype givenName = start + first;
    // Zero means the name has a single character, and the compound lookup is skipped.
    const qsizetype second = givenName < text.size() ? charLength(text, givenName) : 0;
    // Two characters are tried before one. If 欧阳 is in the table, 欧阳修 takes both its letters and
    // leaves 修 as the given name; if not, 欧 is the surname and 阳修 the rest.
    const auto compound = second > 0
                              ? data.surnames.constFind(text.mid(start, first + second).toString())
                              : data.surnames.constEnd();
    if (compound != data.surnames.constEnd()) {
        out = inPinyinCase(*compound, data, text.mid(start));
        givenName += second;
    } else if (const auto single = data.surnames.constFind(text.mid(start, first).toString());
               single != data.surnames.constEnd()) {
        out = inPinyinCase(*single, data, text.mid(start));
    } else {
        // A first character that is no known surname takes its pinyinLetter, not its reading in
        // the phrase table.
        out = pinyinLetter(data, codePointAt(text, start));
    }
    // The rest is cut on its own, so no phrase can join the surname to the given name.
    appendText(text.mid(givenName), data, true, out);
    out.truncate(std::max(maxLength, 0));
    return out;
}

const engine::ViewDefinition& cardInitialsDefinition() {
    static const engine::ViewDefinition def = [] {
        engine::ViewDefinition d;
        d.name = QStringLiteral("dw_mp_py");
        d.table = QString::fromUtf16(kCardTable);
        for (const char16_t* column : {u"code", u"name", u"dwmc", u"xmpy", u"dwpy"}) {
            const engine::ColumnSpec columnSpec{QString::fromUtf16(column), cardColumnWidth(column),
                                                QString::fromUtf16(column)};
            d.columns.append(columnSpec);
        }
        d.updateTable = d.table;
        d.keyColumns = {QString::fromUtf16(kCardKey)};
        d.detailHeight = 76;
        return d;
    }();
    return def;
}

int recomputeInitials(engine::DataStore& cards, const InitialsData& data) {
    const struct {
        const char16_t* source;
        const char16_t* target;
        QString (*rule)(QStringView, const InitialsData&, int);
    } pairs[] = {{u"name", u"xmpy", personInitials}, {u"dwmc", u"dwpy", companyInitials}};
    int changed = 0;
    for (int row = 1; row <= cards.rowCount(); ++row) {
        bool rowChanged = false;
        for (const auto& pair : pairs) {
            const engine::Cell source = cards.item(row, cards.columnIndex(pair.source));
            if (!source || source->isEmpty())
                continue;
            // The width of the target column is the limit, so the initials are cut to what the
            // definition allows for it.
            const QString initials = pair.rule(*source, data, cardColumnWidth(pair.target));
            const int target = cards.columnIndex(pair.target);
            // Equal initials are not set again, which keeps an unchanged card out of the count and
            // its row untouched.
            if (cards.item(row, target) == engine::Cell(initials))
                continue;
            cards.setItem(row, target, initials);
            rowChanged = true;
        }
        // A card counts once even when both of its initials changed.
        changed += rowChanged ? 1 : 0;
    }
    return changed;
}

} // namespace data
