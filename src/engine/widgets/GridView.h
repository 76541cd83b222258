#pragma once

#include <QAbstractTableModel>
#include <QPointer>
#include <QTableView>

namespace engine {

class DataStore;

// A DataStore's rows as a table model. Cells are read from the store when the view asks,
// so a large store costs nothing until its rows are drawn.
class DataStoreModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit DataStoreModel(QObject* parent = nullptr);

    void setStore(DataStore* store);
    DataStore* store() const { return m_store; }

    // While held, changes of the row set are gathered into one reset at the end, for work
    // that adds or removes many rows one by one.
    void suspendResets();
    void resumeResets();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    static QColor oddRowColor();

private:
    void rowsReplaced();
    void cellChanged(int row, int column);

    QPointer<DataStore> m_store;
    int m_suspended = 0;
    bool m_resetPending = false;
};

// A grid over a DataStore: a heading of the columns' titles, one line per row, odd lines
// light green, every cell editable. Edits go into the store; the view runs no SQL.
class GridView : public QTableView {
    Q_OBJECT
public:
    explicit GridView(QWidget* parent = nullptr);

    void setStore(DataStore* store);
    DataStore* store() const { return m_model->store(); }
    DataStoreModel* storeModel() const { return m_model; }

    // Hands an edit in progress to the store; the editor stays open.
    void acceptText();

    // Holds the grid's redraws while many rows are added or removed one by one.
    class Batch {
    public:
        explicit Batch(GridView& view) : m_model(view.storeModel()) { m_model->suspendResets(); }
        ~Batch() { m_model->resumeResets(); }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        DataStoreModel* m_model;
    };

    // Columns are fitted to the text of this many rows from the top.
    static constexpr int kRowsMeasured = 1000;

protected:
    void changeEvent(QEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    void applyColumnWidths();
    void storeRowChanged(int row);

    DataStoreModel* m_model;
    QMetaObject::Connection m_acceptConnection;
    QMetaObject::Connection m_rowConnection;
};

} // namespace engine
