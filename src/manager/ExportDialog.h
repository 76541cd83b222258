#pragma once

#include <QDialog>

class QAction;
class QComboBox;
class QRadioButton;

namespace manager {

class ManagerWindow;

// 文件 → 导出…: every card, the list's cards (the search result) or the chosen ones, into any
// type the tool writes, with a progress bar that can cancel; a cancelled or failed export
// leaves no half-written file.
class ExportDialog : public QDialog {
    Q_OBJECT
public:
    enum class Which { All, Shown, Selected };
    explicit ExportDialog(ManagerWindow& window);

    void setWhich(Which which);
    // Asks for the file and writes the cards; the number written, -1 when nothing was.
    int exportNow();

private:
    ManagerWindow& m_window;
    QRadioButton* m_all;
    QRadioButton* m_shown;
    QRadioButton* m_selected;
    QComboBox* m_type;
};

QAction* exportAction(ManagerWindow& window);

} // namespace manager
