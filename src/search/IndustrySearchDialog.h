#pragma once

#include "shell/FramelessDialog.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace engine {
class Transaction;
}
namespace shell {
class MainWindow;
}

namespace search {

// Fills the list box with the industries in the order the query gives them and puts the
// last one into its edit part. Returns 1; a failed query leaves the list empty and says why
// in errorText.
int uf_get_hy(QComboBox* list, engine::Transaction& transaction, QString* errorText = nullptr);

// The industry search: an industry picked from the list or typed, searched on "确定".
class IndustrySearchDialog : public shell::FramelessDialog {
    Q_OBJECT
public:
    explicit IndustrySearchDialog(shell::MainWindow& main);

    // Centres the dialog and reads the industries afresh.
    void open();

private:
    void search();

    shell::MainWindow& m_main;
    QLabel* m_st1;
    QComboBox* m_ddlb1;
    QPushButton* m_cb1;
};

} // namespace search
