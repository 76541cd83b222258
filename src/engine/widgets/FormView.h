#pragma once

#include <QFrame>
#include <QHash>
#include <QList>
#include <QStringList>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace engine {

class DataStore;
struct LayoutObject;

// The current row of a DataStore as an editable form, placed by its definition's layout:
// labels, fields (one line, several lines, or a drop-down list) and lines. A value goes into
// the store when the user finishes with its field; the empty text typed into a null field
// leaves it null. Enter moves on to the next field, as Tab does, in every field.
class FormView : public QFrame {
    Q_OBJECT
public:
    explicit FormView(QWidget* parent = nullptr);
    ~FormView() override;

    // Builds the widgets for the store's definition (which must be set) and shows its
    // current row; the store must outlive the view or be unset first.
    void setStore(DataStore* store);
    DataStore* store() const { return m_store; }

    // The values a drop-down field offers, one per row; the window reads them, views run no
    // SQL. The value stored is the text shown.
    void setDropDownValues(QStringView column, const QStringList& values);

    QWidget* field(QStringView column) const;
    QList<QWidget*> fieldsInTabOrder() const;

    // Hands every edit not yet in the store over to it.
    void acceptText();

signals:
    // After a value the user gave went into the store.
    void itemChanged(int row, int column);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class FieldKind { Line, Text, List };
    struct Field {
        const LayoutObject* object = nullptr;
        int column = 0; // 1-based in the store
        FieldKind kind = FieldKind::Line;
        QWidget* widget = nullptr;
    };

    void build();
    void clearWidgets();
    void showRow();
    void showItem(const Field& field);
    void commit(const Field& field);
    QString fieldText(const Field& field) const;
    const Field* fieldOf(const QObject* widget) const;
    void limitText(QPlainTextEdit* edit, int limit);

    DataStore* m_store = nullptr;
    QList<Field> m_fields;
    QList<QWidget*> m_labels;
    QHash<QString, QStringList> m_dropDownValues; // by lower-case column name
    QHash<QPlainTextEdit*, QString> m_lastText;   // what a multi-line field held before
    bool m_showing = false;
    bool m_accepting = false;
};

} // namespace engine
