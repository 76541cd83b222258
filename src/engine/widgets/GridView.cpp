/*
 * Shows a store as an editable table and keeps the table's current cell and the store's current
 * row in step. The store counts rows and columns from 1, Qt's model from 0, so the model shifts by
 * one wherever the two meet. An edit runs from the cell editor through the model into the store,
 * and the store's signals bring changes back as a cell update or a whole reset. A reset loses the
 * current cell, so the view then sets its column widths and current row again.
 */
#include "engine/widgets/GridView.h"

#include "engine/DataStore.h"
#include "engine/widgets/ByteLimit.h"
#include "platform/environment.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cmath>

namespace engine {
namespace {

// Cell editors hold a value within its column's width in GBK bytes, as the form's fields do.
class ByteLimitDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        // The width is looked up through the model itself; an index from another model, such as a
        // proxy, gets an editor without a limit. The line edit owns the validator, so both go
        // together.
        const auto* model = qobject_cast<const DataStoreModel*>(index.model());
        const DataStore* store = model ? model->store() : nullptr;
        const ViewDefinition* def = store ? store->definition() : nullptr;
        auto* line = qobject_cast<QLineEdit*>(editor);
        if (line && def && index.column() < def->columns.size()) {
            if (const int width = def->columns[index.column()].width; width > 0)
                line->setValidator(new ByteLimitValidator(width, line));
        }
        return editor;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        // A value stored too long elsewhere opens whole; typing may only shorten it.
        auto* line = qobject_cast<QLineEdit*>(editor);
        auto* limit = line ? const_cast<ByteLimitValidator*>(
                                 qobject_cast<const ByteLimitValidator*>(line->validator()))
                           : nullptr;
        // The flag has to span the base call, since that is what puts the stored text into the
        // line edit. QLineEdit hands its validator out as const, hence the cast.
        if (limit)
            limit->loading = true;
        QStyledItemDelegate::setEditorData(editor, index);
        if (limit)
            limit->loading = false;
    }
};

} // namespace

DataStoreModel::DataStoreModel(QObject* parent) : QAbstractTableModel(parent) {}

// The swap sits inside one reset, so views never pair the old row count with the new store. This
// reset goes out even while resets are suspended.
void DataStoreModel::setStore(DataStore* store) {
    beginResetModel();
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    m_store = store;
    if (store) {
        connect(store, &DataStore::rowsChanged, this, &DataStoreModel::rowsReplaced);
        connect(store, &DataStore::itemChanged, this, &DataStoreModel::cellChanged);
        // The signal comes from QObject's destructor, when the DataStore part is already gone; the
        // slot must not call the store.
        connect(store, &QObject::destroyed, this, [this] {
            beginResetModel();
            endResetModel();
        });
    }
    endResetModel();
}

void DataStoreModel::suspendResets() {
    ++m_suspended;
}

// Suspensions nest: after two suspends only the second resume sends the reset, one for however
// many changes came in between, and none if nothing changed. A resume too many does nothing.
void DataStoreModel::resumeResets() {
    if (m_suspended > 0 && --m_suspended == 0 && m_resetPending) {
        m_resetPending = false;
        beginResetModel();
        endResetModel();
    }
}

void DataStoreModel::rowsReplaced() {
    // The store tells only that its rows changed, not which, after the fact: the view is
    // told to read everything again.
    if (m_suspended > 0) {
        m_resetPending = true;
        return;
    }
    beginResetModel();
    endResetModel();
}

void DataStoreModel::cellChanged(int row, int column) {
    if (m_suspended > 0) {
        // The cell itself is not remembered; a single changed cell costs a full reset on resume.
        m_resetPending = true;
        return;
    }
    // Store row 3, column 2 is index (2, 1) here.
    const QModelIndex at = index(row - 1, column - 1);
    emit dataChanged(at, at, {Qt::DisplayRole, Qt::EditRole});
}

int DataStoreModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !m_store)
        return 0;
    return m_store->rowCount();
}

int DataStoreModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid() || !m_store)
        return 0;
    return m_store->columnCount();
}

QColor DataStoreModel::oddRowColor() {
    return QColor(180, 255, 200);
}

QVariant DataStoreModel::data(const QModelIndex& index, int role) const {
    if (!m_store || !index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return m_store->itemString(index.row() + 1, index.column() + 1);
    case Qt::BackgroundRole:
        // Rows count from 1 on screen: the first, third ... are green.
        return index.row() % 2 == 0 ? oddRowColor() : QColor(Qt::white);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    default:
        return {};
    }
}

bool DataStoreModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!m_store || !index.isValid() || role != Qt::EditRole)
        return false;
    const int row = index.row() + 1;
    const int column = index.column() + 1;
    // Emptying a cell that holds a value does reach the store. No dataChanged is sent from here:
    // cellChanged sends it when the store reports the item changed.
    const QString text = value.toString();
    // An editor closed on a null cell hands back an empty text; that is no change.
    if (text.isEmpty() && m_store->isNull(row, column))
        return true;
    return m_store->setItem(row, column, text);
}

QVariant DataStoreModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole || !m_store)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (orientation == Qt::Vertical)
        return section + 1;
    const ViewDefinition* def = m_store->definition();
    if (!def || section < 0 || section >= def->columns.size())
        return {};
    const ColumnSpec& column = def->columns[section];
    return column.title.isEmpty() ? column.name : column.title;
}

Qt::ItemFlags DataStoreModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

GridView::GridView(QWidget* parent) : QTableView(parent), m_model(new DataStoreModel(this)) {
    setModel(m_model);
    setItemDelegate(new ByteLimitDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                    QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    setTabKeyNavigation(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setWordWrap(false);
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    // Fixed row heights keep the vertical header cheap on large stores.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(platform::units::toPixelsY(76));
    verticalHeader()->hide();
    // Connected after setModel, so the view's own reset handling has already run and cleared the
    // current cell when this puts the store's row back.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        applyColumnWidths();
        if (DataStore* s = store())
            storeRowChanged(s->currentRow());
    });
}

void GridView::setStore(DataStore* store) {
    disconnect(m_acceptConnection);
    disconnect(m_rowConnection);
    // The model must have the new store before storeRowChanged runs, as that asks the model for an
    // index in the new rows.
    m_model->setStore(store);
    if (store) {
        m_acceptConnection =
            connect(store, &DataStore::acceptTextRequested, this, &GridView::acceptText);
        m_rowConnection =
            connect(store, &DataStore::currentRowChanged, this, &GridView::storeRowChanged);
    }
    applyColumnWidths();
    if (store)
        storeRowChanged(store->currentRow());
}

void GridView::applyColumnWidths() {
    const DataStore* s = store();
    if (!s || !s->definition())
        return;
    const QList<ColumnSpec>& columns = s->definition()->columns;
    const QFontMetrics heading(horizontalHeader()->font());
    const QFontMetrics cells(font());
    // A GBK byte is half a Chinese character: no text of the column is wider than its width.
    const double perByte = cells.horizontalAdvance(QChar(0x4E2D)) / 2.0;
    const int padding = 2 * cells.horizontalAdvance(u'0');
    // The rows a user sees first decide; measuring every one of 100,000 cards would not.
    const int rows = std::min(s->rowCount(), kRowsMeasured);
    for (int c = 0; c < columns.size(); ++c) {
        int content = 0;
        for (int r = 1; r <= rows; ++r)
            content = std::max(content, cells.horizontalAdvance(s->itemString(r, c + 1)));
        const int most = int(std::ceil(columns[c].width * perByte));
        const int title = heading.horizontalAdvance(columns[c].title);
        // The content is capped by the declared width, but the title always fits. With a 14 pixel
        // wide character, a width of 10 bytes gives most = 70; content of 90 and a title of 40
        // give 70 plus padding, a title of 80 gives 80 plus padding.
        setColumnWidth(c, std::max(std::min(content, most), title) + padding);
    }
}

void GridView::changeEvent(QEvent* event) {
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        applyColumnWidths();
}

// Writes the text of an open editor through the delegate and setData into the store when the store
// asks for it. commitData leaves the editor open, so the user can go on typing.
void GridView::acceptText() {
    const QModelIndex at = currentIndex();
    if (state() != QAbstractItemView::EditingState || !at.isValid())
        return;
    if (QWidget* editor = indexWidget(at))
        commitData(editor);
}

void GridView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    // The row comparison, with the one in storeRowChanged, stops the two from calling each other
    // endlessly: moving to index row 4 sets store row 5, and the signal that follows finds the
    // grid already there.
    if (DataStore* s = store(); s && current.isValid() && current.row() + 1 != s->currentRow())
        s->setRow(current.row() + 1);
}

void GridView::storeRowChanged(int row) {
    const QModelIndex now = currentIndex();
    if (row < 1 || (now.isValid() && now.row() + 1 == row))
        return;
    // Keeps the user's column when the store moves to another row; without a current cell the
    // first column is taken.
    const int column = now.isValid() ? now.column() : 0;
    setCurrentIndex(m_model->index(row - 1, column));
}

} // namespace engine
