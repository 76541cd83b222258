/*
 * Shows the cards and carries out every command on them. A key press or a popup item ends in
 * runCommand, which moves through the store, turns the card over, prints or opens another window.
 * Cards arrive in steps through showCards, so whatever needs the full set calls waitForAllCards
 * first. The current face, card code, last sort and link texts live in the shared application
 * state, and linkRefresh must follow a change of the current row to keep state and links in step.
 * Dropped files wait in a queue that opens their windows in turn.
 */
#include "shell/MainWindow.h"

#include "context/AppState.h"
#include "data/CardFaces.h"
#include "engine/DataStore.h"
#include "engine/Transaction.h"
#include "engine/widgets/Fonts.h"
#include "engine/widgets/FreeFormView.h"
#include "platform/environment.h"
#include "platform/keys.h"
#include "platform/prompter.h"
#include "shell/CenterWindow.h"
#include "shell/Hyperlink.h"
#include "shell/MainMenu.h"
#include "shell/WindowParts.h"

#include <QAction>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QTimer>
#include <QWindow>

#include <utility>

namespace shell {
namespace {

QFont songTi10() {
    return engine::layoutFont(engine::FontSpec{});
}

// The key table: the first key found down decides.
struct KeyAction {
    int key;
    const char16_t* item; // nullptr: Esc
};
// With several keys held, the earlier row wins: Left together with P goes back one card and does
// not print.
const QList<KeyAction>& keyTable() {
    static const QList<KeyAction> table = {
        {Qt::Key_Escape, nullptr},         {Qt::Key_Left, u"m_上条记录"},
        {Qt::Key_Up, u"m_上条记录"},       {Qt::Key_Right, u"m_下条记录"},
        {Qt::Key_Down, u"m_下条记录"},     {Qt::Key_PageUp, u"m_首条记录"},
        {Qt::Key_PageDown, u"m_末条记录"}, {Qt::Key_W, u"m_按单位查询"},
        {Qt::Key_M, u"m_按姓名查询"},      {Qt::Key_T, u"m_按电话查询"},
        {Qt::Key_S, u"m_姓氏笔画查询"},    {Qt::Key_F, u"m_按经营范围查询"},
        {Qt::Key_C, u"m_按产品查询"},      {Qt::Key_H, u"m_按行业查询"},
        {Qt::Key_D, u"m_按单位拼音查询"},  {Qt::Key_X, u"m_按姓名拼音查询"},
        {Qt::Key_A, u"m_数据导入导出"},    {Qt::Key_Return, u"m_名片反面"},
        {Qt::Key_Enter, u"m_名片反面"},    {Qt::Key_F1, u"m_系统帮助"},
        {Qt::Key_P, u"m_名片打印"},        {Qt::Key_E, u"m_修改名片"},
    };
    return table;
}

// The sort of the front after a switch back, by the code of the last search.
QString sortFor(const QString& code) {
    // The codes are those a search leaves in s_sort, and each sort must equal the one that search
    // used, or turning a card over and back would change the order.
    static const QList<QPair<QString, QString>> table = {
        {QStringLiteral("0"), QStringLiteral("code A")},
        {QStringLiteral("2"), QStringLiteral("dwmc A")},
        {QStringLiteral("3"), QStringLiteral("name A")},
        {QStringLiteral("4"), QStringLiteral("bgdh A")},
        {QStringLiteral("5"), QStringLiteral("xsbh A")},
        {QStringLiteral("6"), QStringLiteral("jyfw A")},
        {QStringLiteral("7"), QStringLiteral("zycp A")},
        {QStringLiteral("8"), QStringLiteral("hyfl A")},
        {QStringLiteral("9"), QStringLiteral("dwpy A")},
        {QStringLiteral("a"), QStringLiteral("xmpy A")},
    };
    for (const auto& entry : table) {
        if (entry.first == code)
            return entry.second;
    }
    // An unknown or empty code sorts like "0".
    return QStringLiteral("code A");
}

// The windows the opening items open.
const QList<QPair<QString, QString>>& openingItems() {
    // Each name must match an object name in mainMenuItems, and each window name must be one the
    // window opener knows.
    static const QList<QPair<QString, QString>> items = {
        {QStringLiteral("m_按单位查询"), QStringLiteral("w_cx_2")},
        {QStringLiteral("m_按姓名查询"), QStringLiteral("w_cx_3")},
        {QStringLiteral("m_按电话查询"), QStringLiteral("w_cx_4")},
        {QStringLiteral("m_姓氏笔画查询"), QStringLiteral("w_cx_5")},
        {QStringLiteral("m_按经营范围查询"), QStringLiteral("w_cx_6")},
        {QStringLiteral("m_按产品查询"), QStringLiteral("w_cx_7")},
        {QStringLiteral("m_按行业查询"), QStringLiteral("w_cx_8")},
        {QStringLiteral("m_按单位拼音查询"), QStringLiteral("w_cx_9")},
        {QStringLiteral("m_按姓名拼音查询"), QStringLiteral("w_cx_a")},
        {QStringLiteral("m_修改名片"), QStringLiteral("w_edit")},
        {QStringLiteral("m_数据导入导出"), QStringLiteral("w_drdc")},
        {QStringLiteral("m_系统帮助"), QStringLiteral("w_help")},
    };
    return items;
}

} // namespace

MainWindow::MainWindow(context::AppContext& context, WindowOpener openWindow, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), m_ctx(context),
      m_openWindow(std::move(openWindow)), m_cards(new engine::DataStore(this)) {
    setObjectName(QStringLiteral("w_main"));
    setWindowTitle(QStringLiteral("丰禾录"));
    using namespace platform::units;
    setFixedSize(toPixelsX(2866), toPixelsY(1548));
    setFocusPolicy(Qt::StrongFocus);
    setAcceptDrops(true);

    // Created in this order so that the tab order matches.
    m_shl2 = new Hyperlink(this);
    m_shl2->setObjectName(QStringLiteral("shl_2"));
    m_shl2->setGeometry(unitRect(1705, 1388, 997, 64));
    m_shl1 = new Hyperlink(this);
    m_shl1->setObjectName(QStringLiteral("shl_1"));
    m_shl1->setGeometry(unitRect(430, 1384, 864, 64));
    m_st2 = new QLabel(QStringLiteral("Email:"), this);
    m_st2->setObjectName(QStringLiteral("st_2"));
    m_st2->setGeometry(unitRect(1426, 1384, 210, 64));
    m_st1 = new QLabel(QStringLiteral("公司网站："), this);
    m_st1->setObjectName(QStringLiteral("st_1"));
    m_st1->setGeometry(unitRect(123, 1384, 302, 64));
    QFont linkFont = songTi10();
    linkFont.setUnderline(true);
    for (Hyperlink* link : {m_shl1, m_shl2}) {
        link->setFont(linkFont);
        fitLineHeight(link);
    }
    for (QLabel* label : {m_st1, m_st2}) {
        label->setFont(songTi10());
        label->setFocusPolicy(Qt::NoFocus);
        fitLineHeight(label);
    }

    m_cardView = new engine::FreeFormView(this);
    m_cardView->setObjectName(QStringLiteral("dw_1"));
    m_cardView->setGeometry(unitRect(59, 108, 2729, 1244));
    m_cardView->setFocusPolicy(Qt::NoFocus);
    // View and window work on the same store: a scroll or sort done here is one on the cards the
    // view shows.
    m_cardView->setStore(m_cards);
    connect(m_cardView, &engine::FreeFormView::rightClicked, this, &MainWindow::showPopup);

    m_cards->setDefinition(&data::cardFace(u"dw_mp_z"));
    // Empty and failed reads are both reported from these connections, so callers of showCards
    // need not show a message of their own.
    connect(m_cards, &engine::DataStore::retrieveEnd, this, &MainWindow::onRetrieveEnd);
    connect(m_cards, &engine::DataStore::retrieveFailed, this,
            [this](const QString& error) { reportRetrieveFailure(m_ctx.prompter, error); });
}

MainWindow::~MainWindow() = default;

// Without a file opener, or with no local file in the drag, the event is not accepted and no drop
// follows.
void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (m_openFiles && !droppedFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    const QStringList files = droppedFiles(event->mimeData());
    if (!m_openFiles || files.isEmpty())
        return;
    event->acceptProposedAction();
    openFiles(files);
}

void MainWindow::openFiles(const QStringList& files) {
    if (!m_openFiles)
        return;
    // Files that no window reads are reported here at once; the other groups queue behind those
    // still waiting.
    m_waitingFiles += filesByWindow(files, m_ctx.prompter);
    openWaitingFiles();
}

void MainWindow::openWaitingFiles() {
    // Stops as soon as one file window is open; the end of that window calls this again for the
    // next group.
    while (!m_filesWindow && !m_waitingFiles.isEmpty()) {
        const FilesForWindow next = m_waitingFiles.takeFirst();
        // A window that saves would change the cards part-way through their read.
        waitForAllCards();
        QWidget* window = m_openFiles(next.window, next.files);
        // No window came up for this group, so it is dropped and the next one tried.
        if (!window)
            continue;
        m_filesWindow = window;
        // destroyed is emitted from inside the old window's destructor. The zero timer opens the
        // next window from the event loop, after that destructor has finished.
        connect(window, &QObject::destroyed, this,
                [this] { QTimer::singleShot(0, this, &MainWindow::openWaitingFiles); });
    }
}

void MainWindow::open() {
    uf_centerwindows(this);
    showCards(QStringLiteral("dw_mp_z"));
    linkRefresh();
}

// The arguments by value: those held now may be the ones passed in.
bool MainWindow::showCards(const QString& definition, QVariantList arguments) {
    m_cards->setTransaction(&m_ctx.sqlca);
    // Set first: the empty-result rule, run inside the retrieval, sets its own.
    const QVariantList previous = std::exchange(m_arguments, arguments);
    // The first cards at once, the rest while the user already moves through them.
    if (m_cards->retrieveInSteps(&data::cardFace(definition), arguments) < 0) {
        // The read failed, so the arguments go back to those of the last read that worked;
        // retrieveAgain would otherwise repeat the failed one.
        m_arguments = previous;
        return false;
    }
    return true;
}

// Blocks until the rest of the cards is in, and costs nothing when no read is under way. Call it
// before sorting, printing, going to the last card or opening a window that uses the connection.
void MainWindow::waitForAllCards() {
    if (!m_cards->retrieving())
        return;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    m_cards->fetchAll();
    // Qt stacks override cursors, so each one set needs its own restore.
    QGuiApplication::restoreOverrideCursor();
}

// Reads the current view again with the same arguments, then restores order and place. The card is
// remembered by its code, since its row number may differ after the read. Code and sort are taken
// first because showCards replaces what the store holds.
void MainWindow::retrieveAgain() {
    const QString code = m_cards->itemString(m_cards->currentRow(), u"code");
    const QString sort = m_cards->sortString();
    if (!showCards(m_cards->definitionName(), m_arguments))
        return;
    if (!sort.isEmpty() && m_cards->setSort(sort)) {
        // Sorting a part of the cards would leave the later ones out of order, so the rest is
        // fetched first.
        waitForAllCards();
        m_cards->sort();
    }
    const int codeColumn = m_cards->columnIndex(u"code");
    // Rows count from 1 and 0 means not found. A hit among the cards already here saves the wait;
    // only a miss during a running read fetches the rest and looks again. If the card is gone, row
    // stays 0 and no scroll is made.
    int row = m_cards->findText(codeColumn, code);
    if (!row && m_cards->retrieving()) {
        waitForAllCards();
        row = m_cards->findText(codeColumn, code);
    }
    if (row)
        m_cards->scrollToRow(row);
    linkRefresh();
}

void MainWindow::onRetrieveEnd(int rows) {
    if (rows > 0 || m_resetting)
        return;
    m_ctx.prompter.message(QStringLiteral("错误"), QStringLiteral("没有检索到相符合的数据！"),
                           platform::Icon::Stop);
    // An empty card table comes back empty again: the reset is not repeated.
    m_resetting = true;
    // This nested read ends in this same handler, where m_resetting suppresses a second message.
    // It passes no arguments, so a search for "%xyz%" that finds nothing leaves the full front
    // view, and a later retrieveAgain repeats that view.
    showCards(QStringLiteral("dw_mp_z"));
    m_resetting = false;
}

void MainWindow::linkRefresh() {
    context::AppState& s = m_ctx.state;
    s.i_hh = m_cards->currentRow();
    // On an empty view only i_hh changes; the link texts and targets are left alone.
    if (s.i_hh <= 0)
        return;
    s.www = m_cards->itemString(s.i_hh, u"zhuy");
    s.mail = m_cards->itemString(s.i_hh, u"mail");
    m_shl1->setText(s.www);
    m_shl1->setUrl(s.www);
    m_shl2->setText(s.mail);
    m_shl2->setUrl(u"mailto:" + s.mail);
}

// Keys and menu items both come here. from is the chosen menu action, or null for a key press, and
// serves only to change that action's caption. An unknown name does nothing.
void MainWindow::runCommand(const QString& itemName, QAction* from) {
    engine::DataStore& dw = *m_cards;
    if (itemName == u"m_首条记录") {
        dw.scrollToRow(1);
        linkRefresh();
    } else if (itemName == u"m_上条记录") {
        if (dw.currentRow() >= 2) {
            dw.scrollPriorRow();
            linkRefresh();
        }
    } else if (itemName == u"m_下条记录") {
        // The last card that has arrived is not the last while more are on their way.
        if (dw.currentRow() == dw.rowCount() && dw.retrieving())
            dw.fetchStep();
        // Asked again after the step: at row 20 of 20 a step that brings 20 more makes the count
        // 40, and the view moves to row 21. If nothing came, the last card stays; on an empty view
        // both numbers are 0.
        if (dw.currentRow() != dw.rowCount()) {
            dw.scrollNextRow();
            linkRefresh();
        }
    } else if (itemName == u"m_末条记录") {
        // Until the read is over, rowCount is only the number of cards that have arrived.
        waitForAllCards();
        dw.scrollToRow(dw.rowCount());
        linkRefresh();
    } else if (itemName == u"m_名片反面") {
        frontBack(from);
    } else if (itemName == u"m_名片打印") {
        // All the view holds, not the cards that have arrived so far.
        waitForAllCards();
        print();
    } else if (itemName == u"m_退出") {
        close();
    } else {
        for (const auto& item : openingItems()) {
            if (item.first != itemName || !m_openWindow)
                continue;
            // The other windows read and write through the same connection: the card view's
            // read is over before they start.
            waitForAllCards();
            m_openWindow(item.second);
        }
    }
}

// Turns the current card over. s_mian is "1" while the front is shown and "0" for the back; it
// changes only after the other face has been read, so a failed read leaves it matching the cards
// on screen.
void MainWindow::frontBack(QAction* from) {
    context::AppState& s = m_ctx.state;
    // On an empty card view there is no card to turn over.
    if (m_cards->currentRow() < 1)
        return;
    // Kept in the shared state because it is needed twice: as the argument of the back view now,
    // and to find the card again when the front returns.
    s.s_code = m_cards->itemString(m_cards->currentRow(), u"code");
    if (s.s_mian == u"1") {
        if (!showCards(QStringLiteral("dw_mp_f"), {s.s_code}))
            return;
        s.s_mian = QStringLiteral("0");
        if (from)
            from->setText(QString::fromUtf16(kFrontCaption));
        return;
    }
    // No arguments here: the front comes back with all cards, not just those of the last search.
    // Only that search's order and the current card are restored.
    if (!showCards(QStringLiteral("dw_mp_z")))
        return;
    m_cards->setSort(sortFor(s.s_sort));
    waitForAllCards();
    m_cards->sort();
    // Row numbers hold only for the final order, so the card is looked up after the sort and not
    // before.
    s.l_hang = m_cards->findText(m_cards->columnIndex(u"code"), s.s_code);
    m_cards->scrollToRow(s.l_hang);
    s.s_mian = QStringLiteral("1");
    linkRefresh();
    if (from)
        from->setText(QString::fromUtf16(kBackCaption));
}

void MainWindow::print() {
    // The dialog is opened without blocking, so the printer has to outlive this method. The
    // finished handler disposes of it: at once when the dialog was cancelled, after printing when
    // it was accepted.
    auto* printer = new QPrinter(QPrinter::HighResolution);
    auto* dialog = new QPrintDialog(printer, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::finished, this, [this, printer](int result) {
        if (result != QDialog::Accepted) {
            delete printer;
            return;
        }
        // The print dialog goes from the screen before the cards are drawn for the printer.
        QTimer::singleShot(0, this, [this, printer] {
            printTo(printer);
            delete printer;
        });
    });
    dialog->open();
}

bool MainWindow::printTo(QPrinter* printer) {
    // Thousands of cards take seconds: after a moment their progress shows, with "取消".
    QProgressDialog progress(QStringLiteral("正在打印名片……"), QStringLiteral("取消"), 0,
                             m_cards->rowCount(), this);
    progress.setObjectName(QStringLiteral("progress"));
    progress.setWindowTitle(windowTitle());
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(m_printProgressDelay);
    // Otherwise the dialog would reset itself on reaching its maximum; it is reset once, after
    // print has returned.
    progress.setAutoReset(false);
    progress.setValue(0);
    // Called as the printing goes on. The maximum is corrected first, since the total reported may
    // differ from the row count above. For a modal dialog setValue also processes events, which
    // lets a click on "取消" get through; the result is then false.
    const bool printed = m_cardView->print(printer, [&progress](int done, int total) {
        if (progress.maximum() != total)
            progress.setMaximum(total);
        progress.setValue(done);
        return !progress.wasCanceled();
    });
    progress.reset();
    return printed;
}

QMenu* MainWindow::makePopupMenu() {
    QMenu* mem = buildMainMenu(this);
    for (QAction* action : mem->actions()) {
        if (action->isSeparator())
            continue;
        // Each popup is built afresh with the table's caption for the back, so only a card already
        // turned over needs the other one.
        if (action->objectName() == u"m_名片反面" && m_ctx.state.s_mian == u"0")
            action->setText(QString::fromUtf16(kFrontCaption));
        connect(action, &QAction::triggered, this,
                [this, action] { runCommand(action->objectName(), action); });
    }
    return mem;
}

void MainWindow::showPopup(const QPoint& globalPos) {
    QMenu* mem = makePopupMenu();
    // The whole menu goes when the popup closes.
    connect(mem, &QMenu::aboutToHide, mem->parent(), [mem] { mem->parent()->deleteLater(); });
    // popup returns at once, so the menu must stay alive after this method. deleteLater is used
    // above because deleting it directly would destroy it while it is still emitting aboutToHide.
    mem->popup(globalPos);
}

// The event only triggers the lookup: which key counts is read from the shared key state, not from
// event->key(). One press carries out one command at most.
void MainWindow::keyPressEvent(QKeyEvent* event) {
    const platform::KeyState& keys = m_ctx.keys;
    for (const KeyAction& entry : keyTable()) {
        if (!keys.isDown(entry.key))
            continue;
        if (!entry.item) {
            // Esc stops a running read before the connection it uses is closed, and only then asks
            // for the end. The menu's m_退出 takes another way and calls close().
            m_cards->cancelRetrieve();
            m_ctx.sqlca.disconnect();
            emit endRequested();
        } else {
            runCommand(QString::fromUtf16(entry.item));
        }
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool MainWindow::onBackground(const QMouseEvent* event) const {
    // Presses a link, a label or the card view ignore reach here too, in this window's
    // coordinates; they are clicks, not moves.
    return childAt(event->position().toPoint()) == nullptr;
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // A press on a child widget is accepted as well but starts no move.
        if (onBackground(event))
            m_mover.press(this, event);
        event->accept();
        return;
    }
    if (event->button() == Qt::RightButton) {
        showPopup(event->globalPosition().toPoint());
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
    if (m_mover.move(this, event)) {
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (m_mover.release(event)) {
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

// A double-click on the bare background minimises the window, which has no title bar to do it
// from; on a child widget it is accepted without effect.
void MainWindow::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        if (onBackground(event))
            showMinimized();
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

} // namespace shell
