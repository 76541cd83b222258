#pragma once

#include "exchange/ImportPreview.h"

#include <QDialog>

class QAction;
class QLabel;
class QPushButton;
class QTableWidget;

namespace manager {

class ManagerWindow;

// 文件 → 导入…: the cards of a file as they will be saved, what needs a look marked in their
// rows — a value cut to its column (kept whole in the further data), a card like one already
// there with the choice to add it anyway, merge it in or skip it, a card that could not be
// read — then one save and an undo from the same menu.
class ImportPreviewDialog : public QDialog {
    Q_OBJECT
public:
    ImportPreviewDialog(ManagerWindow& window, exchange::ImportPreview preview);

    const exchange::ImportPreview& preview() const { return m_preview; }
    // The choice for the card in this row of the file's good cards.
    void choose(int card, exchange::ImportChoice choice);
    // Saves the cards as chosen; true when they were.
    bool save();

signals:
    void saved(const exchange::ImportOutcome& outcome);

private:
    void fill();

    ManagerWindow& m_window;
    exchange::ImportPreview m_preview;
    QTableWidget* m_table;
    QLabel* m_summary;
    QPushButton* m_import;
};

// Reads the file with a progress dialog that can cancel, then opens the preview; null when
// nothing could be read (the person is told why) or the read was cancelled.
ImportPreviewDialog* openImportPreview(ManagerWindow& window, const QString& path);

// 文件 → 导入… and 文件 → 撤销导入.
QList<QAction*> importActions(ManagerWindow& window);

} // namespace manager
