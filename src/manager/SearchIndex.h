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
// scan of the buffers with memmem, which is what lets each keystroke at a million cards come
// back within a fraction of a second on any database, the server's included. The text is kept
// in blocks of a few thousand cards, so that one card changed or gone costs its block alone.
class SearchIndex {
public:
    // Further text of a card (tags, further data), one value a line, by its row in the store.
    using ExtraText = std::function<QString(int row)>;

    void clear();
    // Adds rows first..last (1-based) of the store; rows must be added in order.
    void addRows(const engine::DataStore& cards, int first, int last, const ExtraText& extra = {});
    // Takes the row's text again from the store (the card changed in place).
    void replaceRow(const engine::DataStore& cards, int row, const ExtraText& extra = {});
    // Forgets the row; the rows after it move up one, as in the store.
    void removeRow(int row);
    int size() const { return m_size; }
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
    struct Block {
        QByteArray text;         // card texts, each ended by '\n'
        std::vector<int> starts; // where each card's text begins
        qint64 end(size_t i) const { return i + 1 < starts.size() ? starts[i + 1] : text.size(); }
    };

    // Rows matching every term, looked for only among the candidates when there are some.
    std::vector<int> scan(const QList<QByteArray>& terms, const std::vector<int>* candidates) const;
    // The block holding a row (0-based), and the row's place in it.
    std::pair<size_t, int> locate(int row0) const;

    std::vector<Block> m_blocks;
    std::vector<int> m_first; // rows (0-based) before each block
    int m_size = 0;

    // The last search, so that a query that only adds to it searches its result alone.
    mutable QList<QByteArray> m_lastTerms;
    mutable std::vector<int> m_lastRows;
    mutable bool m_haveLast = false;
};

// Digits of a text alone ("130-5201 5622" -> "13052015622").
QString digitsOf(QStringView text);

} // namespace manager
