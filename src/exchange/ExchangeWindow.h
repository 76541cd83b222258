#pragma once

#include "context/AppContext.h"
#include "engine/DataStore.h"

#include <QWidget>

class QLabel;
class QProgressDialog;
class QPushButton;
class QTabWidget;

namespace engine {
class GridView;
}

namespace exchange {

// "数据导入导出": exports every card to a dBase, text or Excel file, and imports cards from
// dBase or text files into a grid that is saved on request. The two grids hold their own
// copies of the cards.
class ExchangeWindow : public QWidget {
    Q_OBJECT
public:
    explicit ExchangeWindow(const context::AppContext& ctx, QWidget* parent = nullptr);
    ~ExchangeWindow() override;

    // Creates the window, shows it and lets it delete itself when closed.
    static ExchangeWindow* open(const context::AppContext& ctx, QWidget* parent = nullptr);

    // Shows the import page and appends the cards of each file to its grid, as a drop does.
    void importFiles(const QStringList& files);

    engine::DataStore& exportStore() { return m_export; }
    engine::DataStore& importStore() { return m_import; }

    // The last report of the last export or import: done out of total, -1 when none came.
    struct ProgressReport {
        qint64 done = -1;
        qint64 total = -1;
    };
    ProgressReport lastProgress() const { return m_lastProgress; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void exportClicked();
    void exitClicked();
    void deleteAllClicked();
    void importClicked();
    void saveClicked();
    void showImportCount();
    // Progress of one export or import in a dialog that shows only when the work is slow.
    class ProgressFeed;

    context::AppContext m_ctx;
    engine::DataStore m_export;
    engine::DataStore m_import;
    ProgressReport m_lastProgress;

    QTabWidget* m_tab = nullptr;
    engine::GridView* m_dw1 = nullptr;
    engine::GridView* m_dw2 = nullptr;
    QLabel* m_st1 = nullptr;
    QLabel* m_st2 = nullptr;
};

} // namespace exchange
