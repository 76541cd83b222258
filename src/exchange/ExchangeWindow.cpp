#include "exchange/ExchangeWindow.h"

#include "engine/widgets/Fonts.h"
#include "engine/widgets/GridView.h"
#include "exchange/DroppedFiles.h"
#include "exchange/Exchange.h"
#include "platform/environment.h"
#include "shell/CenterWindow.h"
#include "shell/FileDrop.h"
#include "shell/WindowParts.h"

#include <QCloseEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTabWidget>

#include <algorithm>

namespace exchange {
namespace {

QPushButton* button(QWidget* parent, const char* name, const QString& text, QRect geometry) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1StringView(name));
    b->setGeometry(geometry);
    return b;
}

QLabel* countLabel(QWidget* parent, const char* name, QRect geometry) {
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1StringView(name));
    label->setGeometry(geometry);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

// Within a tab page: the grid on top, the count and the buttons on one line under it.
constexpr int kGridX = 18, kGridY = 16, kGridWidth = 3420, kGridHeight = 1420;
constexpr int kButtonY = 1468, kButtonWidth = 457, kButtonHeight = 92;
constexpr int kButtonGap = 40;
constexpr int kRightButtonX = kGridX + kGridWidth - kButtonWidth;

} // namespace

class ExchangeWindow::ProgressFeed {
public:
    ProgressFeed(ExchangeWindow* window, const QString& label)
        : m_window(window), m_dialog(label, QStringLiteral("取消"), 0, 0, window) {
        m_dialog.setObjectName(QStringLiteral("progress"));
        m_dialog.setWindowTitle(window->windowTitle());
        m_dialog.setWindowModality(Qt::WindowModal);
        m_dialog.setMinimumDuration(400);
        // The dialog would start its show timer now, while a file dialog may still be open.
        m_dialog.reset();
        window->m_lastProgress = {};
    }

    Work work() {
        return {[this](qint64 done, qint64 total) { return report(done, total); },
                [this] { m_dialog.reset(); }};
    }

private:
    bool report(qint64 done, qint64 total) {
        m_window->m_lastProgress = {done, total};
        // The bar counts in steps that fit an int, however large the work.
        const qint64 scale = std::max<qint64>(1, total / 1000000 + 1);
        const int maximum = int(total / scale);
        if (m_dialog.maximum() != maximum)
            m_dialog.setMaximum(maximum);
        m_dialog.setValue(int(std::min(done, total) / scale));
        return !m_dialog.wasCanceled();
    }

    ExchangeWindow* m_window;
    QProgressDialog m_dialog;
};

ExchangeWindow::ExchangeWindow(const context::AppContext& ctx, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_ctx(ctx) {
    setObjectName(QStringLiteral("w_drdc"));
    setWindowTitle(QStringLiteral("数据导入导出"));
    setWindowModality(Qt::ApplicationModal);
    setFont(engine::layoutFont({QStringLiteral("宋体"), 9, 400, false}));
    shell::useButtonFace(this);
    setFixedSize(platform::units::toPixelsX(3602), platform::units::toPixelsY(2124));

    m_tab = new QTabWidget(this);
    m_tab->setObjectName(QStringLiteral("tab_1"));
    m_tab->setGeometry(shell::unitRect(46, 56, 3474, 1768));
    // Screen readers name the pages by their tabs, the grids by the page they are on.
    m_tab->setAccessibleName(QStringLiteral("数据导入导出"));

    auto* page1 = new QWidget;
    page1->setObjectName(QStringLiteral("tabpage_1"));
    m_tab->addTab(page1, QStringLiteral("导出数据"));
    m_dw1 = new engine::GridView(page1);
    m_dw1->setObjectName(QStringLiteral("dw_1"));
    m_dw1->setAccessibleName(QStringLiteral("导出数据"));
    m_dw1->setGeometry(shell::unitRect(kGridX, kGridY, kGridWidth, kGridHeight));
    m_st2 = countLabel(page1, "st_2", shell::unitRect(kGridX, kButtonY, 1400, kButtonHeight));
    QPushButton* cb1 =
        button(page1, "cb_1", QStringLiteral("数据导出"),
               shell::unitRect(kRightButtonX, kButtonY, kButtonWidth, kButtonHeight));

    auto* page2 = new QWidget;
    page2->setObjectName(QStringLiteral("tabpage_2"));
    m_tab->addTab(page2, QStringLiteral("导入数据"));
    m_dw2 = new engine::GridView(page2);
    m_dw2->setObjectName(QStringLiteral("dw_2"));
    m_dw2->setAccessibleName(QStringLiteral("导入数据"));
    m_dw2->setGeometry(shell::unitRect(kGridX, kGridY, kGridWidth, kGridHeight));
    m_st1 = countLabel(page2, "st_1", shell::unitRect(kGridX, kButtonY, 1400, kButtonHeight));
    const int step = kButtonWidth + kButtonGap;
    QPushButton* cb5 =
        button(page2, "cb_5", QStringLiteral("删除旧记录"),
               shell::unitRect(kRightButtonX - 2 * step, kButtonY, kButtonWidth, kButtonHeight));
    QPushButton* cb3 =
        button(page2, "cb_3", QStringLiteral("导入"),
               shell::unitRect(kRightButtonX - step, kButtonY, kButtonWidth, kButtonHeight));
    QPushButton* cb4 =
        button(page2, "cb_4", QStringLiteral("存盘"),
               shell::unitRect(kRightButtonX, kButtonY, kButtonWidth, kButtonHeight));

    QPushButton* cb2 =
        button(this, "cb_2", QStringLiteral("退出"), shell::unitRect(3022, 1864, 457, 92));

    m_tab->setCurrentIndex(0);

    // Card files dropped on the import page join its grid; the grid's own viewport takes
    // the drop, so it is watched too.
    for (QWidget* target : {static_cast<QWidget*>(page2), m_dw2->viewport()}) {
        target->setAcceptDrops(true);
        target->installEventFilter(this);
    }

    connect(cb1, &QPushButton::clicked, this, &ExchangeWindow::exportClicked);
    connect(cb2, &QPushButton::clicked, this, &ExchangeWindow::exitClicked);
    connect(cb5, &QPushButton::clicked, this, &ExchangeWindow::deleteAllClicked);
    connect(cb3, &QPushButton::clicked, this, &ExchangeWindow::importClicked);
    connect(cb4, &QPushButton::clicked, this, &ExchangeWindow::saveClicked);
    connect(&m_export, &engine::DataStore::retrieveEnd, this,
            [this](int rows) { m_st2->setText(countText(rows)); });
    connect(&m_import, &engine::DataStore::retrieveEnd, this,
            [this](int rows) { m_st1->setText(countText(rows)); });

    shell::uf_centerwindows(this);

    m_export.setDefinition(&dwSjdr());
    m_export.setTransaction(&m_ctx.sqlca);
    m_dw1->setStore(&m_export);
    const bool exportRead = m_export.retrieve() >= 0;

    m_import.setDefinition(&dwSjdr());
    m_import.setTransaction(&m_ctx.sqlca);
    m_dw2->setStore(&m_import);
    const bool importRead = m_import.retrieve() >= 0;

    // A grid whose cards could not be read is no empty table: exporting it would replace a
    // good file by headings alone, and an import saved over it would add to the cards it
    // never deleted. Such a page says so and offers nothing that acts on its rows.
    if (!exportRead || !importRead)
        shell::reportRetrieveFailure(m_ctx.prompter,
                                     exportRead ? m_import.lastError() : m_export.lastError());
    if (!exportRead) {
        m_st2->setText(QStringLiteral("读取名片出错，不能导出"));
        cb1->setEnabled(false);
    }
    if (!importRead) {
        m_st1->setText(QStringLiteral("读取名片出错，不能导入"));
        for (QPushButton* b : {cb5, cb3, cb4})
            b->setEnabled(false);
    }
}

ExchangeWindow::~ExchangeWindow() {
    // The grids go with the widgets, after the stores they show would be gone.
    m_dw1->setStore(nullptr);
    m_dw2->setStore(nullptr);
}

ExchangeWindow* ExchangeWindow::open(const context::AppContext& ctx, QWidget* parent) {
    auto* window = new ExchangeWindow(ctx, parent);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    return window;
}

void ExchangeWindow::keyPressEvent(QKeyEvent* event) {
    // Escape closes whatever else is held with it, as in the other windows.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ExchangeWindow::closeEvent(QCloseEvent* event) {
    // Esc, the close box and the exit button all ask before unsaved work is dropped.
    if (!confirmExit(m_ctx.prompter, m_import, m_ctx.sqlca)) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

bool ExchangeWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!shell::droppedFiles(drag->mimeData()).isEmpty()) {
            drag->acceptProposedAction();
            return true;
        }
    } else if (event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList files = shell::droppedFiles(drop->mimeData());
        if (!files.isEmpty()) {
            drop->acceptProposedAction();
            shell::dispatchDroppedFiles(
                files,
                [this](const QString&, const QStringList& cardFiles) { importFiles(cardFiles); },
                m_ctx.prompter);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void ExchangeWindow::importFiles(const QStringList& files) {
    m_tab->setCurrentIndex(1);
    for (const QString& file : files) {
        ProgressFeed feed(this, QStringLiteral("正在导入数据……"));
        importDroppedFile(m_ctx.prompter, m_import, m_ctx.sqlca, file, feed.work());
    }
    showImportCount();
}

void ExchangeWindow::exportClicked() {
    ProgressFeed feed(this, QStringLiteral("正在导出数据……"));
    exportCards(m_ctx.prompter, m_export, feed.work());
}

void ExchangeWindow::exitClicked() {
    close(); // which asks about unsaved work
}

void ExchangeWindow::deleteAllClicked() {
    {
        engine::GridView::Batch batch(*m_dw2);
        deleteAllRows(m_import);
    }
    showImportCount();
}

void ExchangeWindow::importClicked() {
    {
        ProgressFeed feed(this, QStringLiteral("正在导入数据……"));
        importCards(m_ctx.prompter, m_import, feed.work());
    }
    showImportCount();
}

void ExchangeWindow::saveClicked() {
    saveImportGrid(m_ctx.prompter, m_import, m_ctx.sqlca);
}

void ExchangeWindow::showImportCount() {
    m_st1->setText(countText(m_import.rowCount()));
}

} // namespace exchange
