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

const char16_t* const kPhoneColumns[] = {u"bgdh", u"bgcz", u"yddh", u"chuj",
                                         u"jtdh", u"qtdh", u"qtqq"};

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
        if (c < 0x80) {
            if (c >= 'A' && c <= 'Z')
                c += 'a' - 'A';
            else if (c == '\n' || c == char32_t(kField))
                c = ' ';
            out.append(char(c));
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < n && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(char16_t(c), text[i + 1].unicode());
            ++i;
        } else if (QChar::isSurrogate(c)) {
            c = 0xfffd;
        }
        c = QChar::toLower(c);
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

} // namespace

QString digitsOf(QStringView text) {
    QString out;
    for (QChar c : text)
        if (c >= u'0' && c <= u'9')
            out.append(c);
    return out;
}

void SearchIndex::clear() {
    m_text.clear();
    m_starts.clear();
    m_haveLast = false;
    m_lastRows.clear();
}

void SearchIndex::addRows(const engine::DataStore& cards, int first, int last,
                          const ExtraText& extra) {
    m_haveLast = false;
    QList<int> phones;
    for (const char16_t* name : kPhoneColumns)
        phones.append(cards.columnIndex(name) - 1);
    QList<std::optional<QStringView>> cells;
    QString utf16;
    for (int row = first; row <= last; ++row) {
        m_starts.push_back(m_text.size());
        cards.cellViews(row, cells);
        for (const std::optional<QStringView>& cell : cells) {
            if (cell && !cell->isEmpty()) {
                appendLower(m_text, *cell);
                m_text.append(kField);
            }
        }
        for (int p : phones) {
            if (p >= 0 && p < cells.size() && cells[p]) {
                m_text.append(digitsOf(*cells[p]).toLatin1());
                m_text.append(kField);
            }
        }
        if (extra) {
            // One value a line: the digits of each stay apart from the next one's.
            const QString more = extra(row);
            for (QStringView value : QStringView(more).split(u'\n', Qt::SkipEmptyParts)) {
                appendLower(m_text, value);
                m_text.append(kField);
                const QString digits = digitsOf(value);
                if (!digits.isEmpty()) {
                    m_text.append(digits.toLatin1());
                    m_text.append(kField);
                }
            }
        }
        m_text.append(kEnd);
    }
}

void SearchIndex::shrink() {
    m_text.squeeze();
    m_starts.shrink_to_fit();
}

QList<QByteArray> SearchIndex::terms(QStringView query) {
    QList<QByteArray> out;
    const QStringView trimmed = query.trimmed();
    if (trimmed.isEmpty())
        return out;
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
    if (terms.isEmpty()) {
        rows.resize(count);
        for (int i = 0; i < count; ++i)
            rows[i] = i + 1;
        return rows;
    }
    const char* text = m_text.constData();
    const qint64 textSize = m_text.size();
    auto end = [&](int i) { return i + 1 < count ? m_starts[i + 1] : textSize; };
    auto holds = [&](int i, const QByteArray& term) {
        const qint64 from = m_starts[i];
        return memmem(text + from, size_t(end(i) - from), term.constData(), size_t(term.size())) !=
               nullptr;
    };
    auto holdsAll = [&](int i, qsizetype firstTerm) {
        for (qsizetype t = firstTerm; t < terms.size(); ++t)
            if (!holds(i, terms[t]))
                return false;
        return true;
    };
    // Cards first..last-1: one memmem over their text for the first term, the search going
    // on at the next card after a hit.
    auto scanCards = [&](int first, int last, std::vector<int>& out) {
        const QByteArray& term = terms[0];
        qint64 at = first < count ? m_starts[first] : textSize;
        const qint64 stop = last < count ? m_starts[last] : textSize;
        int i = first;
        while (at < stop) {
            const void* hit =
                memmem(text + at, size_t(stop - at), term.constData(), size_t(term.size()));
            if (!hit)
                break;
            const qint64 pos = static_cast<const char*>(hit) - text;
            while (end(i) <= pos)
                ++i;
            if (holdsAll(i, 1))
                out.push_back(i + 1);
            at = end(i);
        }
    };
    // A result that narrows is looked through card by card, unless it is most of the cards:
    // then one pass over the buffer is quicker.
    const bool narrow = candidates && candidates->size() < size_t(count) / 4;
    const size_t work = narrow ? candidates->size() : size_t(count);
    // A large card file is searched in parts on several cores.
    const int parts =
        work < 20000 ? 1 : int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    std::vector<std::vector<int>> found(parts);
    auto part = [&](int p) {
        const size_t from = work * p / parts;
        const size_t to = work * (p + 1) / parts;
        if (narrow) {
            for (size_t k = from; k < to; ++k) {
                const int row = (*candidates)[k];
                if (row - 1 < count && holdsAll(row - 1, 0))
                    found[p].push_back(row);
            }
        } else {
            scanCards(int(from), int(to), found[p]);
        }
    };
    std::vector<std::thread> threads;
    for (int p = 1; p < parts; ++p)
        threads.emplace_back(part, p);
    part(0);
    for (std::thread& t : threads)
        t.join();
    if (parts == 1)
        return std::move(found[0]);
    size_t total = 0;
    for (const std::vector<int>& f : found)
        total += f.size();
    rows.reserve(total);
    for (const std::vector<int>& f : found)
        rows.insert(rows.end(), f.begin(), f.end());
    return rows;
}

qint64 SearchIndex::memoryUsed() const {
    return m_text.capacity() + qint64(m_starts.capacity() * sizeof(qint64)) +
           qint64(m_lastRows.capacity() * sizeof(int));
}

} // namespace manager
