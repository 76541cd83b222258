#pragma once

#include "data/DuplicateReview.h"

#include <QDialog>

class QAction;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;

namespace manager {

class ManagerWindow;

// 工具 → 查找重复名片: the groups of cards that look like one person, each opened as columns
// of its cards side by side; the person picks, field by field, the value that stays (or keeps
// both phones or e-mails), then merges, or marks the group as not the same person. Nothing
// is merged unasked; both are undone with Ctrl+Z in the window.
class DuplicatesView : public QDialog {
    Q_OBJECT
public:
    explicit DuplicatesView(ManagerWindow& window);

    // Looks for the groups again (the card file may have changed).
    void refresh();
    const QList<data::ReviewGroup>& groups() const { return m_groups; }
    // Opens the group in the columns.
    void showGroup(int index);
    // Picks the value of this card (a column of the table) for the card-table column.
    void pick(int cardColumn, int card);
    void setKeepBoth(int cardColumn, bool keep);
    void merge();
    void markNotSame();

private:
    void fillTable();
    void itemChanged(QTableWidgetItem* item);
    int tableRowOf(int cardColumn) const;

    ManagerWindow& m_window;
    QList<data::ReviewGroup> m_groups;
    int m_current = -1;
    QList<int> m_rows;     // card-table column of each table row
    QList<int> m_pick;     // by card-table column: the card whose value stays
    QList<int> m_keepBoth; // card-table columns whose other values go to the further data
    bool m_filling = false;
    QListWidget* m_list;
    QLabel* m_reasons;
    QTableWidget* m_table;
    QComboBox* m_keep;
    QPushButton* m_merge;
    QPushButton* m_notSame;
    QLabel* m_summary;
};

// The menu command that opens the view.
QAction* duplicatesAction(ManagerWindow& window);

} // namespace manager
