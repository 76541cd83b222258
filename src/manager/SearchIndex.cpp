/*
 * Keeps the searchable text of a store's cards in blocks of bytes and finds the rows that hold a
 * query's terms. addRows writes each card through appendCard into the last block; replaceRow and
 * removeRow patch one card in place and shift the starts behind it. A query goes through terms,
 * which uses the same appendLower and digitsOf as the cards, so that both sides compare byte for
 * byte, and match hands the result to scan. match also remembers its last terms and rows, and each
 * change to the cards drops them.
 */
#include "manager/SearchIndex.h"

#include "data/CardColumns.h"
#include "engine/DataStore.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace manager {
namespace {

// Field and section marks inside a card's text: no term holds them, so no match runs across
// two fields.
constexpr char kField = '\x1f';
constexpr char kEnd = '\n';

// Columns whose digits are written a second time, so that 13052015622 also finds a cell holding
// 130-5201 5622.
const char16_t* const kPhoneColumns[] = {u"bgdh", u"bgcz", u"yddh", u"chuj",
                                         u"jtdh", u"qtdh", u"qtqq"};

// At least one digit is needed besides the separators, so "--" stays an ordinary term. The wide
// blank U+3000 counts as a separator too.
bool isPhoneLike(QStringView text) {
    bool digit = false;
    for (QChar c : text) {
        if (c.isDigit())
            digit = true;
        else if (!(c == u' ' || c == u'-' || c == u'+' || c == u'(' || c == u')' || c == u'.' ||
                   c == u'\x3000'))
            return false;
    }
    return digit;
}

// The text in lower case as UTF-8, written straight into the buffer: the index of a million
// cards is built from some hundred million characters.
void appendLower(QByteArray& out, QStringView text) {
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = text[i].unicode();
        // A line break or field mark becomes a blank here, in cells and in terms alike: a term
        // holding a raw mark could match across two fields or two cards.
        if (c < 0x80) {
            if (c >= 'A' && c <= 'Z')
                c += 'a' - 'A';
            else if (c == '\n' || c == char32_t(kField))
                c = ' ';
            out.append(char(c));
            continue;
        }
        // A surrogate pair is joined before lowering, so that a character beyond U+FFFF becomes
        // one four-byte sequence. A lone surrogate turns into U+FFFD, which keeps the output valid
        // UTF-8.
        if (QChar::isHighSurrogate(c) && i + 1 < n && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(char16_t(c), text[i + 1].unicode());
            ++i;
        } else if (QChar::isSurrogate(c)) {
            c = 0xfffd;
        }
        c = QChar::toLower(c);
        // The lead byte carries the top bits and each later byte six more: 名, U+540D, becomes e5
        // 90 8d.
        if (c < 0x800) {
            out.append(char(0xc0 | (c >> 6)));
        } else {
            if (c < 0x10000) {
                out.append(char(0xe0 | (c >> 12)));
            } else {
                out.append(char(0xf0 | (c >> 18)));
                out.append(char(0x80 | ((c >> 12) & 0x3f)));
            }
            out.append(char(0x80 | ((c >> 6) & 0x3f)));
        }
        out.append(char(0x80 | (c & 0x3f)));
    }
}

// A block small enough that a card changed or gone moves a megabyte or two, large enough that
// a search of a million cards goes through a few hundred of them.
constexpr int kBlockRows = 4096;

// The text of one card as the search looks at it.
void appendCard(QByteArray& out, const engine::DataStore& cards, int row, const QList<int>& phones,
                QList<std::optional<QStringView>>& cells, const SearchIndex::ExtraText& extra) {
    cards.cellViews(row, cells);
    for (const std::optional<QStringView>& cell : cells) {
        if (cell && !cell->isEmpty()) {
            appendLower(out, *cell);
            out.append(kField);
        }
    }
    // These digits come on top of the cell as written above. A place below 0 or past the row's
    // cells is skipped.
    for (int p : phones) {
        if (p >= 0 && p < cells.size() && cells[p]) {
            out.append(digitsOf(*cells[p]).toLatin1());
            out.append(kField);
        }
    }
    if (extra) {
        // One value a line: the digits of each stay apart from the next one's.
        const QString more = extra(row);
        for (QStringView value : QStringView(more).split(u'\n', Qt::SkipEmptyParts)) {
            appendLower(out, value);
            out.append(kField);
            const QString digits = digitsOf(value);
            if (!digits.isEmpty()) {
                out.append(digits.toLatin1());
                out.append(kField);
            }
        }
    }
    out.append(kEnd);
}

// Less one, the store's column index becomes a place in the list that cellViews fills.
QList<int> phoneColumns(const engine::DataStore& cards) {
    QList<int> phones;
    for (const char16_t* name : kPhoneColumns)
        phones.append(cards.columnIndex(name) - 1);
    return phones;
}

} // namespace

QString digitsOf(QStringView text) {
    QString out;
    for (QChar c : text)
        if (c >= u'0' && c <= u'9')
            out.append(c);
    return out;
}

// m_lastTerms may keep its old value, since match reads it only while m_haveLast is set.
void SearchIndex::clear() {
    m_blocks.clear();
    m_first.clear();
    m_size = 0;
    m_haveLast = false;
    m_lastRows.clear();
}

// Results are numbered by m_size, not by first, so they agree with the store only when first is
// size() + 1.
void SearchIndex::addRows(const engine::DataStore& cards, int first, int last,
                          const ExtraText& extra) {
    m_haveLast = false;
    const QList<int> phones = phoneColumns(cards);
    QList<std::optional<QStringView>> cells;
    for (int row = first; row <= last; ++row) {
        // Only the last block is ever filled up; an earlier one that lost rows stays short.
        if (m_blocks.empty() || m_blocks.back().starts.size() >= size_t(kBlockRows)) {
            m_blocks.emplace_back();
            m_first.push_back(m_size);
        }
        Block& block = m_blocks.back();
        block.starts.push_back(int(block.text.size()));
        appendCard(block.text, cards, row, phones, cells, extra);
        ++m_size;
    }
}

// Finds the last block whose first row is not after row0. With m_first {0, 4096, 8192}, row0 5000
// gives block 1, place 904. Needs a row0 from 0 to m_size - 1.
std::pair<size_t, int> SearchIndex::locate(int row0) const {
    const size_t b =
        size_t(std::upper_bound(m_first.begin(), m_first.end(), row0) - m_first.begin()) - 1;
    return {b, row0 - m_first[b]};
}

void SearchIndex::replaceRow(const engine::DataStore& cards, int row, const ExtraText& extra) {
    if (row < 1 || row > m_size)
        return;
    // The changed card may now match, or no longer match, the remembered query.
    m_haveLast = false;
    const auto [b, i] = locate(row - 1);
    Block& block = m_blocks[b];
    QList<std::optional<QStringView>> cells;
    QByteArray text;
    appendCard(text, cards, row, phoneColumns(cards), cells, extra);
    const int from = block.starts[i];
    // The old length has to be read before the text changes, because end() looks at the next start
    // or, for the last card, at the size of the text.
    const int length = int(block.end(i)) - from;
    block.text.replace(from, length, text);
    // A card growing from 40 to 45 bytes moves each later start in its block by 5; other blocks
    // have their own offsets and stay as they are.
    const int moved = int(text.size()) - length;
    for (size_t k = size_t(i) + 1; k < block.starts.size(); ++k)
        block.starts[k] += moved;
}

void SearchIndex::removeRow(int row) {
    if (row < 1 || row > m_size)
        return;
    m_haveLast = false;
    const auto [b, i] = locate(row - 1);
    Block& block = m_blocks[b];
    const int from = block.starts[i];
    const int length = int(block.end(i)) - from;
    block.text.remove(from, length);
    block.starts.erase(block.starts.begin() + i);
    // After the erase, place i belongs to the card that followed, so the shift begins at i itself.
    for (size_t k = size_t(i); k < block.starts.size(); ++k)
        block.starts[k] -= length;
    for (size_t k = b + 1; k < m_first.size(); ++k)
        --m_first[k];
    --m_size;
    // An empty block must go: it would share its m_first value with the next block, and addRows
    // and locate count on blocks that hold rows.
    if (block.starts.empty()) {
        m_blocks.erase(m_blocks.begin() + qsizetype(b));
        m_first.erase(m_first.begin() + qsizetype(b));
    }
}

// Only capacity changes, so the remembered search stays valid.
void SearchIndex::shrink() {
    for (Block& block : m_blocks) {
        block.text.squeeze();
        block.starts.shrink_to_fit();
    }
}

QList<QByteArray> SearchIndex::terms(QStringView query) {
    QList<QByteArray> out;
    const QStringView trimmed = query.trimmed();
    if (trimmed.isEmpty())
        return out;
    // The whole query is tried first, so "130 5201" becomes the one term 1305201 and not two
    // terms.
    if (isPhoneLike(trimmed)) {
        out.append(digitsOf(trimmed).toLatin1());
        return out;
    }
    for (QStringView term : trimmed.split(u' ', Qt::SkipEmptyParts)) {
        QByteArray lower;
        appendLower(lower, term);
        // A term of digits and dashes alone is a piece of a phone number.
        if (isPhoneLike(term) && term.contains(u'-'))
            lower = digitsOf(term).toLatin1();
        out.append(lower);
    }
    // The longest first: it is the rarest, and leaves the fewest cards for the others.
    std::stable_sort(out.begin(), out.end(),
                     [](const QByteArray& a, const QByteArray& b) { return a.size() > b.size(); });
    return out;
}

std::vector<int> SearchIndex::match(QStringView query) const {
    const QList<QByteArray> now = terms(query);
    // What narrows the last search: each of its terms lies inside one of the new ones.
    bool narrows = m_haveLast && !m_lastTerms.isEmpty();
    // Going from "wang" to "wang li" narrows, as a card holding the new terms must hold the old
    // one. Going back to "wan" does not, since it can match cards the last result lacks.
    for (qsizetype i = 0; narrows && i < m_lastTerms.size(); ++i)
        narrows = std::any_of(now.begin(), now.end(),
                              [&](const QByteArray& t) { return t.contains(m_lastTerms[i]); });
    std::vector<int> rows = scan(now, narrows ? &m_lastRows : nullptr);
    m_lastTerms = now;
    m_lastRows = rows;
    m_haveLast = true;
    return rows;
}

std::vector<int> SearchIndex::scan(const QList<QByteArray>& terms,
                                   const std::vector<int>* candidates) const {
    std::vector<int> rows;
    const int count = size();
    // No terms means every row, numbered from 1.
    if (terms.isEmpty()) {
        rows.resize(count);
        for (int i = 0; i < count; ++i)
            rows[i] = i + 1;
        return rows;
    }
    auto holds = [&](const Block& block, int i, const QByteArray& term) {
        const qint64 from = block.starts[i];
        return memmem(block.text.constData() + from, size_t(block.end(i) - from), term.constData(),
                      size_t(term.size())) != nullptr;
    };
    auto holdsAll = [&](const Block& block, int i, qsizetype firstTerm) {
        for (qsizetype t = firstTerm; t < terms.size(); ++t)
            if (!holds(block, i, terms[t]))
                return false;
        return true;
    };
    // One block: one memmem over its text for the first term, the search going on at the
    // next card after a hit.
    auto scanBlock = [&](size_t b, std::vector<int>& out) {
        const Block& block = m_blocks[b];
        const QByteArray& term = terms[0];
        const char* text = block.text.constData();
        const qint64 stop = block.text.size();
        qint64 at = 0;
        size_t i = 0;
        while (at < stop) {
            // Terms hold no line break, so a hit lies inside one card. Which card is found by
            // moving i forward, never back, so the starts are walked once per block.
            const void* hit =
                memmem(text + at, size_t(stop - at), term.constData(), size_t(term.size()));
            if (!hit)
                break;
            const qint64 pos = static_cast<const char*>(hit) - text;
            while (block.end(i) <= pos)
                ++i;
            // Term 0 has just been found, so only the others are checked.
            if (holdsAll(block, int(i), 1))
                out.push_back(m_first[b] + int(i) + 1);
            // Going on at the next card keeps a card with several hits from being listed twice.
            at = block.end(i);
        }
    };
    // A result that narrows is looked through card by card, unless it is most of the cards:
    // then one pass over the buffers is quicker.
    const bool narrow = candidates && candidates->size() < size_t(count) / 4;
    const size_t work = narrow ? candidates->size() : m_blocks.size();
    const size_t cards = narrow ? candidates->size() : size_t(count);
    // A large card file is searched in parts on several cores.
    const int parts =
        cards < 20000
            ? 1
            : int(std::min<size_t>(work, std::clamp(std::thread::hardware_concurrency(), 1u, 8u)));
    std::vector<std::vector<int>> found(std::max(parts, 1));
    // Neighbouring parts share their bounds, so nothing is skipped or done twice: 245 blocks in 8
    // parts give part 0 blocks 0 to 29 and part 7 blocks 214 to 244. Each part writes only to its
    // own found[p], so no lock is needed.
    auto part = [&](int p) {
        const size_t from = work * p / parts;
        const size_t to = work * (p + 1) / parts;
        if (narrow) {
            for (size_t k = from; k < to; ++k) {
                const int row = (*candidates)[k];
                if (row < 1 || row > count)
                    continue;
                const auto [b, i] = locate(row - 1);
                if (holdsAll(m_blocks[b], i, 0))
                    found[p].push_back(row);
            }
        } else {
            for (size_t b = from; b < to; ++b)
                scanBlock(b, found[p]);
        }
    };
    std::vector<std::thread> threads;
    for (int p = 1; p < parts; ++p)
        threads.emplace_back(part, p);
    // The calling thread does part 0 itself; the others must be joined before found is read.
    if (parts > 0)
        part(0);
    for (std::thread& t : threads)
        t.join();
    if (parts <= 1)
        return std::move(found[0]);
    size_t total = 0;
    for (const std::vector<int>& f : found)
        total += f.size();
    // Parts cover ascending ranges, so joining them in order keeps the rows ascending without a
    // sort.
    rows.reserve(total);
    for (const std::vector<int>& f : found)
        rows.insert(rows.end(), f.begin(), f.end());
    return rows;
}

// Counts reserved capacity, not just used bytes, so shrink can lower it. The remembered terms are
// left out.
qint64 SearchIndex::memoryUsed() const {
    qint64 bytes = qint64(m_first.capacity() * sizeof(int) + m_blocks.capacity() * sizeof(Block) +
                          m_lastRows.capacity() * sizeof(int));
    for (const Block& block : m_blocks)
        bytes += block.text.capacity() + qint64(block.starts.capacity() * sizeof(int));
    return bytes;
}

} // namespace manager
