/*
 * Keeps two lists of store rows apart: m_order, the sort order over the whole store, and m_rows,
 * what the view shows now. setStore empties both; sort and storeChanged bring the order up to
 * date, and setRows filters it into the rows shown. Cells are fetched only when asked for, so
 * after a change in the store's rows storeChanged or setStore has to run, or the numbers held here
 * point at other cards.
 */
#include "manager/CardTableModel.h"

#include "data/CardColumns.h"
#include "engine/DataStore.h"
#include "platform/gbk.h"

#include <algorithm>
#include <numeric>

namespace manager {
namespace {

// The list's own order of the columns: what people look for first, then the rest as the
// card table has them.
const QStringList& listColumns() {
    // Built on the first call and kept. defaultListColumns cuts off the eight names put in front
    // here, so a change in their number or order changes the default list.
    static const QStringList columns = [] {
        QStringList c = {QStringLiteral("name"), QStringLiteral("dwmc"),
                         QStringLiteral("zhic"), QStringLiteral("yddh"),
                         QStringLiteral("bgdh"), QStringLiteral("mail"),
                         QStringLiteral("hyfl"), QString::fromUtf16(CardTableModel::kTagsColumn)};
        for (const data::CardColumn& column : data::cardColumns()) {
            const QString name = QString::fromUtf16(column.name);
            if (!c.contains(name))
                c.append(name);
        }
        return c;
    }();
    return columns;
}

QString titleOf(const QString& column) {
    static const QHash<QString, QString> own = {
        {QStringLiteral("name"), QStringLiteral("姓名")},
        {QStringLiteral("zhic"), QStringLiteral("职务")},
        {QStringLiteral("yddh"), QStringLiteral("移动电话")},
        {QStringLiteral("bgdh"), QStringLiteral("办公电话")},
        {QStringLiteral("hyfl"), QStringLiteral("行业")},
        {QStringLiteral("tags"), QStringLiteral("标签")},
    };
    if (const auto it = own.find(column); it != own.end())
        return *it;
    const int i = data::cardColumnIndex(column);
    return i < 0 ? column : data::cardColumnCaption(i);
}

} // namespace

QStringList defaultListColumns() {
    return listColumns().mid(0, 8);
}

CardTableModel::CardTableModel(QObject* parent) : QAbstractTableModel(parent) {
    m_columns = listColumns();
}

void CardTableModel::setStore(const engine::DataStore* store,
                              const QHash<QString, QStringList>* tags) {
    beginResetModel();
    m_store = store;
    m_tags = tags;
    // One entry for each of m_columns, in the same order, because cell uses one column number for
    // both lists.
    m_storeColumns.clear();
    for (const QString& column : m_columns)
        m_storeColumns.append(store ? store->columnIndex(column) : 0);
    // Row numbers mean nothing in another store. With m_order empty, setRows shows store order
    // although m_sortColumn keeps its value.
    m_rows.clear();
    m_order.clear();
    endResetModel();
}

void CardTableModel::clearSort() {
    m_order.clear();
}

void CardTableModel::storeChanged(std::vector<int> removed, const std::vector<int>& placed) {
    beginResetModel();
    m_rows.clear();
    if (!m_order.empty() && m_sortColumn >= 0 && m_store) {
        std::sort(removed.begin(), removed.end());
        const int count = m_store->rowCount();
        // Placed rows are taken out of the order first: their changed values may stand in the
        // wrong place, and the binary search below needs a sorted list.
        std::vector<char> moving(count + 1, 0);
        for (int row : placed)
            if (row >= 1 && row <= count)
                moving[row] = 1;
        std::vector<int> order;
        order.reserve(m_order.size());
        for (int row : m_order) {
            // The number of removed rows before a row is how far it moved up. With order 3, 1, 2,
            // 4 and row 2 removed, 3 becomes 2, 1 stays, 2 is dropped and 4 becomes 3, giving 2,
            // 1, 3.
            const auto below = std::lower_bound(removed.begin(), removed.end(), row);
            if (below != removed.end() && *below == row)
                continue;
            const int now = row - int(below - removed.begin());
            if (now <= count && !moving[now])
                order.push_back(now);
        }
        // Each placed row goes where the sort puts it; equal values keep the store's order.
        const bool up = m_sortOrder == Qt::AscendingOrder;
        auto key = [&](int row) { return gbk::sortKey(cell(row, m_sortColumn)); };
        for (int row : placed) {
            if (row < 1 || row > count || !moving[row])
                continue;
            // Clearing the flag lets a row named twice in placed go in once.
            moving[row] = 0;
            const QByteArray mine = key(row);
            // The test is true while the other row belongs before this one. Ties go by store row
            // in both directions, which matches the stable sort in sort().
            const auto at = std::lower_bound(order.begin(), order.end(), row, [&](int other, int) {
                const QByteArray theirs = key(other);
                if (theirs != mine)
                    return up ? theirs < mine : mine < theirs;
                return other < row;
            });
            order.insert(at, row);
        }
        m_order = std::move(order);
    }
    endResetModel();
}

void CardTableModel::setRows(const std::vector<int>& rows) {
    std::vector<int> next;
    if (m_order.empty() || m_sortColumn < 0) {
        next = rows;
    } else {
        // Rows that came after the sort was made go at the end until the next sort.
        std::vector<char> shown(m_store ? m_store->rowCount() + 1 : 1, 0);
        // Marks the rows asked for, so that one walk over m_order picks them out in sort order.
        // With order 3, 1, 2 and rows 1, 3, 4 the walk gives 3, 1, and the last loop adds 4.
        for (int row : rows)
            if (row < int(shown.size()))
                shown[row] = 1;
        next.reserve(rows.size());
        for (int row : m_order)
            if (row < int(shown.size()) && shown[row]) {
                next.push_back(row);
                shown[row] = 0;
            }
        for (int row : rows)
            if (row < int(shown.size()) && shown[row])
                next.push_back(row);
    }
    applyOrder(std::move(next));
}

void CardTableModel::applyOrder(std::vector<int> rows) {
    const size_t old = m_rows.size();
    // When the old rows are a prefix of the new ones, only the tail is announced: growing from 200
    // to 500 rows inserts 200 to 499, both ends included. Other changes need a reset, which costs
    // the view its selection.
    if (rows.size() > old && std::equal(m_rows.begin(), m_rows.end(), rows.begin())) {
        beginInsertRows({}, int(old), int(rows.size()) - 1);
        m_rows = std::move(rows);
        endInsertRows();
        return;
    }
    if (rows == m_rows)
        return;
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int CardTableModel::storeRow(int viewRow) const {
    return viewRow >= 0 && viewRow < int(m_rows.size()) ? m_rows[viewRow] : 0;
}

int CardTableModel::viewRowOf(int storeRow) const {
    const auto it = std::find(m_rows.begin(), m_rows.end(), storeRow);
    return it == m_rows.end() ? -1 : int(it - m_rows.begin());
}

std::vector<int> CardTableModel::viewRowsOf(const QList<int>& storeRows) const {
    std::vector<int> out(storeRows.size(), -1);
    // Up to three rows are searched for one by one; more go through a hash, so the shown rows are
    // walked once however many are asked for.
    if (storeRows.size() < 4) {
        for (qsizetype i = 0; i < storeRows.size(); ++i)
            out[i] = viewRowOf(storeRows[i]);
        return out;
    }
    // A row may be asked for more than once (a selection keeps both ends of each range).
    QHash<int, int> found;
    for (int row : storeRows)
        found.insert(row, -1);
    for (size_t r = 0; r < m_rows.size(); ++r)
        if (const auto it = found.find(m_rows[r]); it != found.end())
            *it = int(r);
    for (qsizetype i = 0; i < storeRows.size(); ++i)
        out[i] = found.value(storeRows[i], -1);
    return out;
}

QString CardTableModel::code(int viewRow) const {
    const int row = storeRow(viewRow);
    return row && m_store ? m_store->itemString(row, data::kCardKey) : QString();
}

QString CardTableModel::columnName(int column) const {
    return column >= 0 && column < m_columns.size() ? m_columns[column] : QString();
}

int CardTableModel::columnOf(QStringView name) const {
    return int(m_columns.indexOf(name));
}

int CardTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

int CardTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_columns.size());
}

QString CardTableModel::cell(int storeRow, int column) const {
    // Store rows count from 1. The test of m_store also covers the time before setStore, when
    // m_storeColumns is still empty. The column is not checked, so callers must pass one within
    // m_columns.
    if (!m_store || storeRow < 1 || storeRow > m_store->rowCount())
        return {};
    if (m_storeColumns[column] > 0)
        return m_store->itemString(storeRow, m_storeColumns[column]);
    if (!m_tags)
        return {};
    return m_tags->value(m_store->itemString(storeRow, data::kCardKey)).join(u"、");
}

QVariant CardTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole || role == Qt::AccessibleTextRole)
        return cell(m_rows[index.row()], index.column());
    return {};
}

QVariant CardTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return titleOf(m_columns[section]);
    return {};
}

void CardTableModel::sort(int column, Qt::SortOrder order) {
    if (!m_store || column < 0 || column >= m_columns.size())
        return;
    m_sortColumn = column;
    m_sortOrder = order;
    const int count = m_store->rowCount();
    // Keys are made once per row, as building them inside the comparison would read the store
    // again for each pair compared.
    std::vector<QByteArray> keys(count + 1);
    for (int row = 1; row <= count; ++row)
        keys[row] = gbk::sortKey(cell(row, column));
    m_order.resize(count);
    std::iota(m_order.begin(), m_order.end(), 1);
    // Equal values keep the store's order whichever way the column is sorted.
    std::stable_sort(m_order.begin(), m_order.end(), [&](int a, int b) {
        // Descending swaps the operands instead of negating the result: equal keys must compare
        // false both ways for stable_sort to keep their order.
        return order == Qt::AscendingOrder ? keys[a] < keys[b] : keys[b] < keys[a];
    });
    std::vector<int> rows = m_rows;
    std::sort(rows.begin(), rows.end());
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Persistent indexes are what a view's selection rests on. They are turned into store rows
    // while m_rows still has the old order, and back into view rows after the swap, so they follow
    // the same cards.
    const QModelIndexList before = persistentIndexList();
    QList<int> storeRows;
    for (const QModelIndex& index : before)
        storeRows.append(storeRow(index.row()));
    std::vector<char> shown(count + 1, 0);
    for (int row : rows)
        if (row <= count)
            shown[row] = 1;
    std::vector<int> next;
    next.reserve(rows.size());
    for (int row : m_order)
        if (shown[row])
            next.push_back(row);
    m_rows = std::move(next);
    QModelIndexList after;
    const std::vector<int> to = viewRowsOf(storeRows);
    // A card no longer shown gets an invalid index, which keeps both lists matched entry by entry.
    for (qsizetype i = 0; i < before.size(); ++i)
        after.append(to[i] < 0 ? QModelIndex() : index(to[i], before[i].column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

} // namespace manager
