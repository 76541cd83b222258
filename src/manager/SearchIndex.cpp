#include "manager/SearchIndex.h"

#include "data/CardColumns.h"
#include "engine/DataStore.h"

#include <algorithm>
#include <cstring>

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

void appendLower(QByteArray& out, QStringView text) {
    for (QChar c : text) {
        if (c == u'\n' || c == u'\x1f')
            c = u' ';
        if (c.unicode() < 0x80) {
            char a = char(c.unicode());
            if (a >= 'A' && a <= 'Z')
                a = char(a - 'A' + 'a');
            out.append(a);
        } else {
            out.append(QString(c.toLower()).toUtf8());
        }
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
    auto holdsRest = [&](int i) {
        for (qsizetype t = 1; t < terms.size(); ++t)
            if (!holds(i, terms[t]))
                return false;
        return true;
    };
    if (candidates) {
        for (int row : *candidates) {
            if (row - 1 < count && holds(row - 1, terms[0]) && holdsRest(row - 1))
                rows.push_back(row);
        }
        return rows;
    }
    // One pass of memmem over the whole buffer for the first term; after a hit the search
    // goes on at the next card.
    const QByteArray& first = terms[0];
    qint64 at = 0;
    while (at < textSize) {
        const void* hit =
            memmem(text + at, size_t(textSize - at), first.constData(), size_t(first.size()));
        if (!hit)
            break;
        const qint64 pos = static_cast<const char*>(hit) - text;
        const int i =
            int(std::upper_bound(m_starts.begin(), m_starts.end(), pos) - m_starts.begin()) - 1;
        if (holdsRest(i))
            rows.push_back(i + 1);
        at = end(i);
    }
    return rows;
}

qint64 SearchIndex::memoryUsed() const {
    return m_text.capacity() + qint64(m_starts.capacity() * sizeof(qint64)) +
           qint64(m_lastRows.capacity() * sizeof(int));
}

} // namespace manager
