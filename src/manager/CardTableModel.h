#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QStringList>

#include <vector>

namespace engine {
class DataStore;
}

namespace manager {

// The cards of a store as a table, read cell by cell when the view draws them: nothing is
// copied, so a million cards show as soon as their first rows have come. Which rows show
// and in which order is set from outside (the search and the sidebar) and by sort().
class CardTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The tag column's name among the card columns.
    static constexpr char16_t kTagsColumn[] = u"tags";

    explicit CardTableModel(QObject* parent = nullptr);

    // The store, and the tags of its cards by card number (both outlive the model's use).
    void setStore(const engine::DataStore* store, const QHash<QString, QStringList>* tags);
    const engine::DataStore* store() const { return m_store; }

    // The store rows to show (1-based, ascending); they are shown in the sort order. When
    // the new rows are the old ones and more at the end, the view keeps its selection.
    void setRows(const std::vector<int>& rows);
    // The sort order is dropped with the rows (a new retrieval).
    void clearSort();
    // The store changed in place: the removed rows (numbered as before) are gone, the rows
    // after them moved up, and the placed rows (numbered as now: changed or appended) take
    // their place in the sort order. No rows show until the next setRows.
    void storeChanged(std::vector<int> removed, const std::vector<int>& placed);

    int storeRow(int viewRow) const;   // 0 when out of range
    int viewRowOf(int storeRow) const; // -1 when not shown
    // The same for many rows at once, in one pass over the rows shown.
    std::vector<int> viewRowsOf(const QList<int>& storeRows) const;
    QString code(int viewRow) const;
    // The column's name (a card column or kTagsColumn) and back.
    QString columnName(int column) const;
    int columnOf(QStringView name) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Text order by GBK bytes, empty values first, stable; the rows shown keep their filter.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;
    int sortColumn() const { return m_sortColumn; }

private:
    QString cell(int storeRow, int column) const;
    void applyOrder(std::vector<int> rows);

    const engine::DataStore* m_store = nullptr;
    const QHash<QString, QStringList>* m_tags = nullptr;
    QStringList m_columns;
    QList<int> m_storeColumns; // 1-based store column of each, 0 for tags
    std::vector<int> m_rows;   // shown, in order
    std::vector<int> m_order;  // every store row in the sort order; empty: store order
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};

// The columns the list shows before the user picks others.
QStringList defaultListColumns();

} // namespace manager
