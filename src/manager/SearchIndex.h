#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <optional>
#include <vector>

namespace engine {
class DataStore;
}

namespace manager {

// The text of every card as the search box looks at it, kept in memory beside the rows and
// rebuilt with them: every column in lower case, every phone again as its digits alone, and
// whatever further text the window adds (tags, further phones and e-mails). One search is a
// scan of one buffer with memmem, which is what lets each keystroke at a million cards come
// back within a fraction of a second on any database, the server's included.
class SearchIndex {
public:
    // Further text of a card (tags, further data), one value a line, by its row in the store.
    using ExtraText = std::function<QString(int row)>;

    void clear();
    // Adds rows first..last (1-based) of the store; rows must be added in order.
    void addRows(const engine::DataStore& cards, int first, int last, const ExtraText& extra = {});
    int size() const { return int(m_starts.size()); }
    // Gives back what the buffers reserved for rows to come.
    void shrink();

    // The rows (1-based, ascending) whose text holds every term of the query. Terms are
    // separated by blanks; a query of digits, blanks and dashes alone is one phone number
    // and is looked up by its digits. An empty query matches every row.
    std::vector<int> match(QStringView query) const;

    // The terms a query is looked up by (lower-case UTF-8), for narrowing a search.
    static QList<QByteArray> terms(QStringView query);

    qint64 memoryUsed() const;

private:
    // Rows matching every term, looked for only among the candidates when there are some.
    std::vector<int> scan(const QList<QByteArray>& terms, const std::vector<int>* candidates) const;

    QByteArray m_text;            // card texts, each ended by '\n'
    std::vector<qint64> m_starts; // where each card's text begins

    // The last search, so that a query that only adds to it searches its result alone.
    mutable QList<QByteArray> m_lastTerms;
    mutable std::vector<int> m_lastRows;
    mutable bool m_haveLast = false;
};

// Digits of a text alone ("130-5201 5622" -> "13052015622").
QString digitsOf(QStringView text);

} // namespace manager
