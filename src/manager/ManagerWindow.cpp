/*
 * Builds the card manager's main window and keeps its list in step with the card file. The first
 * read fills the visible list as rows come; a later one fills a second store that replaces the
 * first when complete. Between reads a timer compares change stamps, and followChanges takes in
 * the changed cards through takeCards or leaves it to a full read. Store and index rows count from
 * 1 and must stay aligned, while view rows count from 0. The sidebar's filter and the search text
 * meet in refilter, which decides the rows shown.
 */
#include "manager/ManagerWindow.h"

#include "data/CardColumns.h"
#include "data/CardExtras.h"
#include "data/CardListing.h"
#include "data/History.h"
#include "engine/DataStore.h"
#include "engine/Transaction.h"
#include "help/HelpWindow.h"
#include "manager/CardTableModel.h"
#include "manager/CardTags.h"
#include "manager/ManagerTools.h"
#include "manager/RecordView.h"
#include "platform/gbk.h"
#include "platform/prompter.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QSet>
#include <QSettings>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <tuple>

namespace manager {
namespace {

// The limit for both recent lists in the sidebar, the cards added last and the cards changed last.
constexpr int kRecentCards = 50;
constexpr size_t kSidebarIndustries = 200;
// Beyond this many cards changed by others at once, reading the whole card file is quicker.
constexpr int kMostFollowed = 20000;
// A server numbers its history rows as its writers write them, but they commit in any order:
// rows a little older than the newest seen may still come.
constexpr int kServerLookBack = 1000;

// The user's own settings of this window (the classic windows keep none).
std::unique_ptr<QSettings> settings() {
    // A fresh object for each use: QSettings writes what is pending when it is destroyed, so
    // saveLayout's values are stored as soon as it returns.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QDir().mkpath(folder);
    return std::make_unique<QSettings>(folder + QStringLiteral("/manager.ini"),
                                       QSettings::IniFormat);
}

// Card numbers as numbers: a longer number is the larger.
bool codeLess(const QString& a, const QString& b) {
    // Plain text order would put "10" before "9"; comparing the length first puts 9 before 10, and
    // equal lengths compare digit by digit. This holds for numbers without leading zeros.
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

} // namespace

// The order of the steps matters. The model takes m_cards, so the stores come before the widgets;
// the menus use the list, model and search box; the tools need the menus; and the saved layout
// needs the finished columns.
ManagerWindow::ManagerWindow(context::AppContext& context, QWidget* parent)
    : QMainWindow(parent), m_ctx(context) {
    setObjectName(QStringLiteral("w_manager"));
    setWindowTitle(QStringLiteral("丰禾录 名片管理"));
    setAccessibleName(QStringLiteral("名片管理"));
    m_cards = new engine::DataStore(this);
    m_cards->setDefinition(&data::cardListDefinition());
    m_cards->setTransaction(&m_ctx.sqlca);
    m_bin = new engine::DataStore(this);
    m_bin->setDefinition(&data::cardListDefinition());
    buildWidgets();
    buildMenus();
    installManagerTools(*this);
    restoreLayout();

    // The timer is only set up here. It starts in open(), after the first read has begun, and
    // stops when the window closes.
    m_poll = new QTimer(this);
    m_poll->setInterval(1000);
    connect(m_poll, &QTimer::timeout, this, &ManagerWindow::checkForChanges);
    // A row signal starts this timer over, so a burst of rows is indexed and shown once, 100 ms
    // after the last signal of the burst.
    m_arrivals = new QTimer(this);
    m_arrivals->setSingleShot(true);
    m_arrivals->setInterval(100);
    connect(m_arrivals, &QTimer::timeout, this, &ManagerWindow::rowsArrived);
    updateActions();
}

// Stops reads that are still running in steps before the members they report to are torn down.
ManagerWindow::~ManagerWindow() {
    m_cards->cancelRetrieve();
    if (m_next)
        m_next->cancelRetrieve();
}

// Makes the search box, sidebar, list, record view and status label and wires their signals. The
// selection connections have to come after setModel, because that call gives the list a new
// selection model.
void ManagerWindow::buildWidgets() {
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("search"));
    m_search->setAccessibleName(QStringLiteral("搜索名片"));
    m_search->setPlaceholderText(
        QStringLiteral("搜索：任何一栏的文字、姓名或单位的拼音首字母、电话号码的几位…"));
    m_search->setClearButtonEnabled(true);
    connect(m_search, &QLineEdit::textChanged, this, [this] {
        refilter();
        updateActions();
    });

    m_sidebar = new Sidebar(this);
    // m_model is made further down, so this must not be called before buildWidgets is done. The
    // sidebar gets its counts much later, from readSideData.
    connect(m_sidebar, &Sidebar::filterChanged, this, [this](const Filter& filter) {
        const bool bin = filter.kind == Filter::Kind::Bin;
        // The store is swapped only when the filter crosses between the bin and the cards. The
        // sort is then applied again, as the other store's rows have not been sorted by the chosen
        // column.
        if (bin != (m_model->store() == m_bin)) {
            m_model->setStore(bin ? m_bin : m_cards, bin ? nullptr : &m_tags);
            if (m_model->sortColumn() >= 0)
                m_model->sort(m_model->sortColumn(),
                              m_list->horizontalHeader()->sortIndicatorOrder());
        }
        refilter();
        updateActions();
    });

    m_model = new CardTableModel(this);
    m_model->setStore(m_cards, &m_tags);
    m_list = new QTableView(this);
    m_list->setObjectName(QStringLiteral("cardList"));
    m_list->setAccessibleName(QStringLiteral("名片列表"));
    m_list->setModel(m_model);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setWordWrap(false);
    m_list->setAlternatingRowColors(true);
    m_list->verticalHeader()->hide();
    // Rows of one height: the view then never measures a million of them.
    m_list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_list->verticalHeader()->setDefaultSectionSize(m_list->fontMetrics().height() + 8);
    // Enabling sorting sorts at once by the indicator's column. With -1 set first, the list starts
    // in the store's order.
    m_list->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    m_list->horizontalHeader()->setSectionsMovable(true);
    m_list->horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setSortingEnabled(true);
    // These are the columns for a first start. A header state saved earlier replaces the choice in
    // restoreLayout.
    const QStringList shown = defaultListColumns();
    for (int c = 0; c < m_model->columnCount(); ++c)
        m_list->setColumnHidden(c, !shown.contains(m_model->columnName(c)));
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        updateRecord();
        updateActions();
    });
    connect(m_list->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &ManagerWindow::updateRecord);
    // Activating a row, by Enter or a double click for example, does what suits the list shown:
    // restore in the bin, edit elsewhere.
    connect(m_list, &QTableView::activated, this, [this] {
        if (inBin())
            restoreSelected();
        else
            editCard();
    });

    m_record = new RecordView(this);
    connect(m_record, &RecordView::restoreVersionRequested, this, &ManagerWindow::restoreVersion);

    m_splitter = new QSplitter(this);
    m_splitter->setObjectName(QStringLiteral("splitter"));
    m_splitter->setAccessibleName(QStringLiteral("名片管理窗格"));
    m_splitter->addWidget(m_sidebar);
    m_splitter->addWidget(m_list);
    m_splitter->addWidget(m_record);
    // Extra width goes to the list and the record view at 3 to 2, and the sidebar keeps its width:
    // of 100 more pixels the list gets about 60 and the record about 40.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 3);
    m_splitter->setStretchFactor(2, 2);
    m_splitter->setSizes({180, 640, 460});
    setCentralWidget(m_splitter);

    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("cardCount"));
    m_count->setAccessibleName(QStringLiteral("名片数"));
    // Room for a very long text is kept from the start, so the label does not change its width
    // while the counts grow during a read.
    m_count->setMinimumWidth(m_count->fontMetrics().horizontalAdvance(
        QStringLiteral("共 1000000 张名片，显示 1000000 张（正在读入…）")));
    m_count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    statusBar()->addPermanentWidget(m_count);

    setTabOrder(m_search, m_sidebar);
    setTabOrder(m_sidebar, m_list);
    setTabOrder(m_list, m_record);
    resize(1280, 760);
}

// The key is the two-character caption without its mnemonic. An unknown caption gives null.
QMenu* ManagerWindow::menu(const QString& caption) const {
    return m_menus.value(caption);
}

// Puts a tool's action above the menu's end mark. A null mark makes insertAction append, and a
// caption without a menu leaves the action out. The window becomes the action's parent and so its
// owner.
void ManagerWindow::addToolAction(const QString& menuCaption, QAction* action) {
    QMenu* target = menu(menuCaption);
    if (!target)
        return;
    action->setParent(this);
    target->insertAction(m_menuEnds.value(menuCaption), action);
    addAction(action); // its keys work wherever the focus is in the window
}

// Makes the menus, their actions and the toolbar. For each menu m_menuEnds records the action that
// tools are inserted before, so installManagerTools must run after this.
void ManagerWindow::buildMenus() {
    const QList<QPair<QString, QString>> menus = {
        {QStringLiteral("文件(&F)"), QStringLiteral("menu_file")},
        {QStringLiteral("编辑(&E)"), QStringLiteral("menu_edit")},
        {QStringLiteral("查看(&V)"), QStringLiteral("menu_view")},
        {QStringLiteral("名片(&C)"), QStringLiteral("menu_card")},
        {QStringLiteral("工具(&T)"), QStringLiteral("menu_tools")},
        {QStringLiteral("帮助(&H)"), QStringLiteral("menu_help")},
    };
    for (const auto& [title, name] : menus) {
        QMenu* m = menuBar()->addMenu(title);
        m->setObjectName(name);
        // "文件(&F)" becomes the key "文件". A new title therefore has to start with a caption of
        // exactly two characters, or menu() will not find it.
        const QString caption = title.left(2);
        m->setAccessibleName(caption);
        m_menus.insert(caption, m);
    }
    // Makes an action with its object name and optional key. Adding it to the window as well lets
    // its key work without the menu being open.
    auto action = [this](const QString& caption, const QString& name, const QKeySequence& key,
                         auto slot) {
        auto* a = new QAction(caption, this);
        a->setObjectName(name);
        if (!key.isEmpty())
            a->setShortcut(key);
        connect(a, &QAction::triggered, this, slot);
        addAction(a);
        return a;
    };

    QMenu* file = menu(QStringLiteral("文件"));
    m_exportSelectedAction =
        action(QStringLiteral("导出所选名片…"), QStringLiteral("act_exportSelected"), {},
               [this] { exportCards(true); });
    m_exportShownAction =
        action(QStringLiteral("导出列表中的名片…"), QStringLiteral("act_exportShown"), {},
               [this] { exportCards(false); });
    m_printAction = action(QStringLiteral("打印所选名片(&P)…"), QStringLiteral("act_print"),
                           QKeySequence::Print, [this] { printSelected(); });
    file->addActions({m_exportSelectedAction, m_exportShownAction, m_printAction});
    // Tools are inserted above this separator, so closing the window stays the last entry.
    m_menuEnds.insert(QStringLiteral("文件"), file->addSeparator());
    file->addAction(action(QStringLiteral("关闭(&C)"), QStringLiteral("act_close"),
                           QKeySequence::Close, [this] { close(); }));

    QMenu* edit = menu(QStringLiteral("编辑"));
    m_undoAction = action(QStringLiteral("撤销(&U)"), QStringLiteral("act_undo"),
                          QKeySequence::Undo, [this] { undo(); });
    edit->addAction(m_undoAction);
    edit->addSeparator();
    edit->addAction(
        action(QStringLiteral("查找(&F)"), QStringLiteral("act_find"), QKeySequence::Find, [this] {
            m_search->setFocus(Qt::ShortcutFocusReason);
            m_search->selectAll();
        }));
    // It has no key of its own: Ctrl+A goes to the widget with the focus, and both the list and
    // the search box handle it themselves.
    QAction* selectAll = action(QStringLiteral("全选(&A)"), QStringLiteral("act_selectAll"), {},
                                [this] { m_list->selectAll(); });
    edit->addAction(selectAll);
    m_menuEnds.insert(QStringLiteral("编辑"), nullptr);

    QMenu* view = menu(QStringLiteral("查看"));
    QAction* refresh = action(QStringLiteral("重新读入(&R)"), QStringLiteral("act_refresh"),
                              QKeySequence::Refresh, [this] { readEveryCard(); });
    view->addAction(refresh);
    // Tools added to this menu go above the refresh entry, not below the columns.
    m_menuEnds.insert(QStringLiteral("查看"), refresh);
    QMenu* columns = view->addMenu(QStringLiteral("列(&L)"));
    columns->setObjectName(QStringLiteral("menu_columns"));
    for (int c = 0; c < m_model->columnCount(); ++c) {
        auto* a =
            columns->addAction(m_model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
        a->setObjectName(u"col_" + m_model->columnName(c));
        a->setCheckable(true);
        // The ticks are read from the list each time the menu opens, because restoreLayout changes
        // the columns without telling these actions. If that flips a tick, toggled sets the column
        // to the state it already has, which does no harm.
        connect(columns, &QMenu::aboutToShow, a,
                [this, a, c] { a->setChecked(!m_list->isColumnHidden(c)); });
        connect(a, &QAction::toggled, this,
                [this, c](bool on) { m_list->setColumnHidden(c, !on); });
    }
    // A right click on the header opens the same columns menu, so its ticks are refreshed in the
    // same way.
    connect(m_list->horizontalHeader(), &QWidget::customContextMenuRequested, this,
            [columns, this](QPoint at) {
                columns->popup(m_list->horizontalHeader()->mapToGlobal(at));
            });

    QMenu* card = menu(QStringLiteral("名片"));
    m_newAction = action(QStringLiteral("新建名片(&N)"), QStringLiteral("act_new"),
                         QKeySequence::New, [this] { newCard(); });
    m_editAction = action(QStringLiteral("修改名片(&E)…"), QStringLiteral("act_edit"),
                          QKeySequence(Qt::CTRL | Qt::Key_E), [this] { editCard(); });
    m_deleteAction = action(QStringLiteral("删除(&D)"), QStringLiteral("act_delete"),
                            QKeySequence::Delete, [this] { deleteSelected(); });
    // Delete works on the list's cards only where the list has the keys.
    m_deleteAction->setShortcutContext(Qt::WidgetShortcut);
    m_list->addAction(m_deleteAction);
    m_restoreAction = action(QStringLiteral("从回收站恢复(&R)"), QStringLiteral("act_restore"),
                             QKeySequence(Qt::CTRL | Qt::Key_R), [this] { restoreSelected(); });
    m_emptyBinAction = action(QStringLiteral("清空回收站…"), QStringLiteral("act_emptyBin"), {},
                              [this] { emptyBin(); });
    m_addTagAction = action(QStringLiteral("添加标签(&T)…"), QStringLiteral("act_addTag"),
                            QKeySequence(Qt::CTRL | Qt::Key_T), [this] { askForTag(true); });
    m_removeTagAction = action(QStringLiteral("去掉标签…"), QStringLiteral("act_removeTag"), {},
                               [this] { askForTag(false); });
    card->addActions({m_newAction, m_editAction, m_deleteAction});
    card->addSeparator();
    card->addActions({m_addTagAction, m_removeTagAction});
    card->addSeparator();
    card->addActions({m_restoreAction, m_emptyBinAction});
    m_menuEnds.insert(QStringLiteral("名片"), nullptr);
    m_menuEnds.insert(QStringLiteral("工具"), nullptr);

    QMenu* help = menu(QStringLiteral("帮助"));
    QAction* helpText = action(QStringLiteral("使用说明(&H)"), QStringLiteral("act_help"),
                               QKeySequence::HelpContents, [this] {
                                   auto* w = new help::HelpWindow(m_ctx, this);
                                   w->setAttribute(Qt::WA_DeleteOnClose);
                                   w->open();
                               });
    help->addAction(helpText);
    m_menuEnds.insert(QStringLiteral("帮助"), helpText);

    QToolBar* tools = addToolBar(QStringLiteral("常用"));
    tools->setObjectName(QStringLiteral("toolbar"));
    tools->setAccessibleName(QStringLiteral("常用命令"));
    tools->setMovable(false);
    tools->addActions({m_newAction, m_editAction, m_deleteAction, m_undoAction});
    tools->addSeparator();
    // The toolbar takes the search box over as its child; it was made in buildWidgets so that its
    // signals were already wired.
    tools->addWidget(m_search);
    m_search->setMinimumWidth(360);
}

// An empty value means that nothing was saved yet, and the defaults from buildWidgets stay. The
// header state carries the widths, order and hiding of the columns.
void ManagerWindow::restoreLayout() {
    const auto s = settings();
    if (const QByteArray g = s->value(QStringLiteral("geometry")).toByteArray(); !g.isEmpty())
        restoreGeometry(g);
    if (const QByteArray v = s->value(QStringLiteral("splitter")).toByteArray(); !v.isEmpty())
        m_splitter->restoreState(v);
    if (const QByteArray v = s->value(QStringLiteral("columns")).toByteArray(); !v.isEmpty())
        m_list->horizontalHeader()->restoreState(v);
}

void ManagerWindow::saveLayout() {
    const auto s = settings();
    s->setValue(QStringLiteral("geometry"), saveGeometry());
    s->setValue(QStringLiteral("splitter"), m_splitter->saveState());
    s->setValue(QStringLiteral("columns"), m_list->horizontalHeader()->saveState());
}

// The layout is saved while the widgets still have their sizes, and the timer is stopped so that a
// closed window does not go on asking the database.
void ManagerWindow::closeEvent(QCloseEvent* event) {
    saveLayout();
    m_poll->stop();
    event->accept();
}

// Pauses the change timer during work that must not be disturbed, and restarts it only if it was
// running before. Holds must come in pairs and not nested: a second hold would find the timer
// stopped and forget that it had run.
void ManagerWindow::holdChangeWatch(bool hold) {
    if (hold) {
        m_pollHeld = m_poll->isActive();
        m_poll->stop();
    } else if (m_pollHeld) {
        m_pollHeld = false;
        m_poll->start();
    }
}

// The read starts before the timer, and checkForChanges stays out of the way while loading() is
// true.
void ManagerWindow::open() {
    show();
    startLoad();
    m_poll->start();
}

qint64 ManagerWindow::rowsMemory() const {
    return m_cards->memoryUsed();
}

// True during the first read, when m_cards itself is being filled, and during a later one, when
// m_next exists.
bool ManagerWindow::loading() const {
    return m_next || m_cards->retrieving();
}

// Gives the text a row is found by beyond its own columns: the further data and any initials
// worked out on the spot. It is called for each row as it is indexed, so it reads m_furtherText,
// which has to be filled before the cards arrive.
QString ManagerWindow::extraText(const engine::DataStore& cards, int row) {
    QString more = m_furtherText.isEmpty()
                       ? QString()
                       : m_furtherText.value(cards.itemString(row, data::kCardKey));
    // A card stored without its initials is found by them all the same, by the editor's rule.
    for (const auto& [initialsColumn, textColumn, person] :
         {std::tuple{u"xmpy", u"name", true}, std::tuple{u"dwpy", u"dwmc", false}}) {
        // Stored initials are already among the row's own text, so they are worked out only where
        // the column is empty.
        if (!cards.itemString(row, initialsColumn).isEmpty())
            continue;
        const QString text = cards.itemString(row, textColumn);
        if (text.isEmpty())
            continue;
        const int width = data::cardColumnWidth(initialsColumn);
        more += u'\n' + (person ? data::personInitials(text, initials(), width)
                                : data::companyInitials(text, initials(), width));
    }
    return more;
}

// Starts a read of the whole card file in steps and returns before it is done; loadFinished does
// the rest. A call while a second store is being filled does nothing, as that read is already on
// its way.
void ManagerWindow::startLoad() {
    if (m_next)
        return;
    // The further data first: it is part of each card's searchable text.
    bool ok = false;
    QString why;
    FurtherData further = readFurtherData(m_ctx.sqlca, &ok, &why);
    // When the further data cannot be read, the old tags and texts stay instead of being emptied.
    if (ok) {
        m_tags = std::move(further.tags);
        m_furtherText = std::move(further.searchText);
    }
    m_stamp = data::changeStamp(m_ctx.sqlca);
    // Read before the cards: whatever changes from here on is newer than the mark.
    m_lastChange = data::newestChange(m_ctx.sqlca);
    // followChanges later asks for cards numbered above this one, to find those added since the
    // read.
    m_highestCode = data::highestCode(m_ctx.sqlca);
    if (m_firstLoad) {
        // The first time the list fills as the rows come.
        m_firstLoad = false;
        m_index.clear();
        connect(m_cards, &engine::DataStore::rowsChanged, m_arrivals, qOverload<>(&QTimer::start));
        connect(m_cards, &engine::DataStore::retrieveEnd, this, [this] {
            // The connections are for this one read. Left in place, later changes to m_cards by
            // takeCards would start the arrivals timer again.
            disconnect(m_cards, &engine::DataStore::rowsChanged, m_arrivals, nullptr);
            disconnect(m_cards, &engine::DataStore::retrieveEnd, this, nullptr);
            m_arrivals->stop();
            loadFinished();
        });
        // A negative result is a failure to start. The smaller step, 400 rows against 2000 below,
        // brings the first rows to the screen sooner.
        if (m_cards->retrieveInSteps({}, 400) < 0) {
            disconnect(m_cards, nullptr, this, nullptr);
            tell(u"读名片出错：" + m_cards->lastError(), true);
        } else if (m_cards->retrieving()) {
            rowsArrived(); // the first rows at once
        }
        return;
    }
    // Later the card file is read beside the rows shown, which change when it is all there.
    m_next = new engine::DataStore(this);
    m_next->setDefinition(&data::cardListDefinition());
    m_next->setTransaction(&m_ctx.sqlca);
    // Its index is built as its rows come, so that the swap costs nothing.
    m_nextIndex.clear();
    // Adds just the rows that are new since the last call: with 2000 indexed and 4000 read, rows
    // 2001 to 4000. Fewer rows than the index holds means that the store began again, so the index
    // does too.
    auto indexArrivals = [this] {
        if (m_next->rowCount() < m_nextIndex.size())
            m_nextIndex.clear();
        if (m_next->rowCount() > m_nextIndex.size())
            m_nextIndex.addRows(*m_next, m_nextIndex.size() + 1, m_next->rowCount(),
                                [this](int row) { return extraText(*m_next, row); });
    };
    connect(m_next, &engine::DataStore::rowsChanged, this, indexArrivals);
    connect(m_next, &engine::DataStore::retrieveEnd, this, [this, indexArrivals] {
        // Takes in the rows that came after the last rowsChanged, so that the index is complete
        // before the swap.
        indexArrivals();
        engine::DataStore* old = m_cards;
        // Unless a command named the cards to choose, what is chosen now stays chosen.
        if (m_keepSelected.isEmpty() && m_keepCurrent.isEmpty()) {
            // This must be read before the swap, while the model still stands on the old store;
            // afterwards the same row numbers may belong to other cards.
            m_keepSelected = selectedCodes();
            const int current =
                m_model->store() == m_cards ? m_model->storeRow(m_list->currentIndex().row()) : 0;
            m_keepCurrent = current ? m_cards->itemString(current, data::kCardKey) : QString();
        }
        // From here m_next is null and a new read may begin. The old connections have to go too,
        // because indexArrivals uses m_next and would meet the null pointer at the next change of
        // rows.
        m_cards = std::exchange(m_next, nullptr);
        disconnect(m_cards, nullptr, this, nullptr);
        std::swap(m_index, m_nextIndex);
        m_nextIndex.clear();
        // When the bin is on screen the model is left alone; it gets the new store when the
        // sidebar leaves the bin.
        if (m_model->store() == old) {
            m_model->setStore(m_cards, &m_tags);
            if (m_model->sortColumn() >= 0)
                m_model->sort(m_model->sortColumn(),
                              m_list->horizontalHeader()->sortIndicatorOrder());
        }
        // The old store may go only now that the model no longer points to it.
        old->deleteLater();
        loadFinished();
    });
    // If the read cannot start, the second store is dropped and the cards shown before stay as
    // they were.
    if (m_next->retrieveInSteps({}, 2000) < 0) {
        tell(u"读名片出错：" + m_next->lastError(), true);
        m_next->deleteLater();
        m_next = nullptr;
    }
}

// Indexes the rows that arrived since the last call, for example 401 to 800, and shows those that
// match. A store that has shrunk is indexed from its first row.
void ManagerWindow::rowsArrived() {
    if (m_cards->rowCount() < m_index.size())
        m_index.clear();
    if (m_cards->rowCount() > m_index.size())
        m_index.addRows(*m_cards, m_index.size() + 1, m_cards->rowCount(),
                        [this](int row) { return extraText(*m_cards, row); });
    refilter();
}

// Closes both kinds of full read. The industries are counted before readSideData, which shows them
// in the sidebar, and the kept cards are chosen after refilter, because a row must be in the view
// to be selected.
void ManagerWindow::loadFinished() {
    rowsArrived();
    m_index.shrink();
    // The counts are built from nothing here; takeCards afterwards adjusts them card by card.
    m_industries.clear();
    for (int row = 1; row <= m_cards->rowCount(); ++row)
        countIndustry(row, 1);
    readSideData();
    if (m_model->store() == m_cards && m_model->sortColumn() >= 0)
        m_model->sort(m_model->sortColumn(), m_list->horizontalHeader()->sortIndicatorOrder());
    refilter();
    // The cards chosen before the card file was read again are chosen again.
    chooseKept();
    updateRecord();
    updateActions();
    // The first signal belongs to a complete read. The second is also sent after takeCards has
    // changed a few rows.
    emit everyCardRead();
    emit cardsLoaded();
    // What the window changed meanwhile may not be in what was read.
    if (!m_refreshAfterLoad.isEmpty())
        refreshCards(std::exchange(m_refreshAfterLoad, {}));
}

// Chooses the cards named in m_keepSelected and m_keepCurrent, then forgets them, so a wish is
// used once. known may give rows of m_cards by number to save the search; it is used only if it
// covers all the cards wanted and m_cards is shown.
void ManagerWindow::chooseKept(const QHash<QString, int>* known) {
    if (m_keepSelected.isEmpty() && m_keepCurrent.isEmpty())
        return;
    const engine::DataStore* store = m_model->store();
    const QSet<QString> keep(m_keepSelected.begin(), m_keepSelected.end());
    QList<int> rows;
    int currentRow = 0;
    const bool allKnown = known && store == m_cards &&
                          std::all_of(keep.begin(), keep.end(),
                                      [&](const QString& c) { return known->contains(c); }) &&
                          (m_keepCurrent.isEmpty() || known->contains(m_keepCurrent));
    if (allKnown) {
        for (const QString& c : keep)
            rows.append(known->value(c));
        currentRow = known->value(m_keepCurrent, 0);
    } else if (store) {
        const int code = store->columnIndex(data::kCardKey);
        // A few cards are looked up one by one, more in a single pass over the store. Six chosen
        // cards plus the current one make 7 lookups; with seven chosen the pass is taken.
        if (keep.size() + 1 < 8) {
            for (const QString& c : keep)
                if (const int row = store->findText(code, c))
                    rows.append(row);
            currentRow = m_keepCurrent.isEmpty() ? 0 : store->findText(code, m_keepCurrent);
        } else {
            QList<std::optional<QStringView>> cells;
            for (int row = 1; row <= store->rowCount(); ++row) {
                store->cellViews(row, cells);
                const QString c = cells[code - 1].value_or(QStringView()).toString();
                if (keep.contains(c))
                    rows.append(row);
                if (c == m_keepCurrent)
                    currentRow = row;
            }
        }
    }
    // Cleared before the selection changes, so that handlers run by chooseRows do not find wishes
    // that are already being met.
    m_keepSelected.clear();
    m_keepCurrent.clear();
    chooseRows(rows, currentRow);
}

// Takes store rows and selects those that the filter still shows; viewRowsOf gives a negative
// number for the others. The whole selection is set in one call, so the record view is not redrawn
// for each row.
void ManagerWindow::chooseRows(const QList<int>& rows, int currentRow) {
    QItemSelection selection;
    for (int r : m_model->viewRowsOf(rows))
        if (r >= 0)
            selection.select(m_model->index(r, 0), m_model->index(r, m_model->columnCount() - 1));
    m_list->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    // Row 0 means no current card. NoUpdate moves the current row without touching the selection
    // just made.
    const int current = currentRow ? m_model->viewRowOf(currentRow) : -1;
    if (current >= 0)
        m_list->selectionModel()->setCurrentIndex(m_model->index(current, 0),
                                                  QItemSelectionModel::NoUpdate);
}

// Brings the list up to date after a command changed these cards. During a read they are put
// aside, and loadFinished takes them up. If they cannot be read singly, the whole card file is
// read.
void ManagerWindow::refreshCards(const QStringList& codes) {
    // Counted even when the list of cards is empty, because undo() compares this number to learn
    // whether its step refreshed the list.
    ++m_refreshes;
    if (codes.isEmpty())
        return;
    if (loading()) {
        m_refreshAfterLoad += codes;
        return;
    }
    if (!takeCards(codes))
        readEveryCard();
}

// Replaces, removes or adds the rows of the named cards in place, without a full read. It returns
// false when the card file cannot be read, and by then no row has been touched, so the caller can
// go on to readEveryCard.
bool ManagerWindow::takeCards(const QStringList& changed) {
    ++m_refreshes;
    QStringList codes = changed;
    codes.removeDuplicates();
    bool ok = false;
    QString why;
    const QList<engine::Record> now = data::readCards(m_ctx.sqlca, codes, &ok, &why);
    if (!ok)
        return false;
    // The extras of all cards are read before the first is applied, so a failure halfway leaves
    // tags and texts as they were.
    QList<data::CardExtras> extras;
    for (const QString& code : codes) {
        extras.append(data::readExtras(m_ctx.sqlca, code, &ok, &why));
        if (!ok)
            return false;
    }
    for (qsizetype i = 0; i < codes.size(); ++i)
        takeFurtherData(m_tags, m_furtherText, codes[i], extras[i]);

    const int codeColumn = m_cards->columnIndex(data::kCardKey);
    // The pointers lead into the list read above, which must stay unchanged until the rows are
    // filled. Columns count from 1 and record cells from 0, hence the minus one.
    QHash<QString, const engine::Record*> cards;
    for (const engine::Record& card : now)
        cards.insert(card[codeColumn - 1].value_or(QString()), &card);
    QHash<QString, int> rows;
    // Up to seven cards are searched one by one; from eight on, one pass over the rows finds them
    // all.
    if (codes.size() < 8) {
        for (const QString& code : codes)
            if (const int row = m_cards->findText(codeColumn, code))
                rows.insert(code, row);
    } else {
        const QSet<QString> wanted(codes.begin(), codes.end());
        QList<std::optional<QStringView>> cells;
        for (int row = 1; row <= m_cards->rowCount(); ++row) {
            m_cards->cellViews(row, cells);
            const QString code = cells[codeColumn - 1].value_or(QStringView()).toString();
            if (wanted.contains(code))
                rows.insert(code, row);
        }
    }

    // What is chosen stays chosen: the rows of the list, which move under it, or the cards a
    // command named.
    QList<int> keepRows;
    int keepCurrent = 0;
    // With no card named by a command and the cards on screen, the selection is remembered as row
    // numbers, which are cheaper to carry over than card numbers. Otherwise it is kept by card
    // number.
    const bool keepByRows =
        m_keepSelected.isEmpty() && m_keepCurrent.isEmpty() && m_model->store() == m_cards;
    if (keepByRows) {
        for (const QModelIndex& i : m_list->selectionModel()->selectedRows())
            keepRows.append(m_model->storeRow(i.row()));
        keepCurrent = m_model->storeRow(m_list->currentIndex().row());
    } else if (m_keepSelected.isEmpty() && m_keepCurrent.isEmpty()) {
        m_keepSelected = selectedCodes();
        m_keepCurrent = m_model->code(m_list->currentIndex().row());
    }
    const int scrolled = m_list->verticalScrollBar()->value();
    // The selection is dropped before rows move, since its indexes would soon point to other
    // cards.
    m_list->selectionModel()->clear();

    auto extra = [this](int row) { return extraText(*m_cards, row); };
    std::vector<int> changedRows, removed;
    QList<engine::Record> added;
    QStringList addedCodes;
    // A card in both places is rewritten in its row, one found only in the list is removed, and
    // one found only in the card file is added. A number found in neither changes nothing.
    for (const QString& code : codes) {
        const auto card = cards.constFind(code);
        const auto row = rows.constFind(code);
        if (row != rows.cend() && card != cards.cend()) {
            // countIndustry reads the row's present value, so the old one is taken off before the
            // cells change and the new one is added after.
            countIndustry(*row, -1);
            for (int c = 1; c <= m_cards->columnCount(); ++c)
                m_cards->setItem(*row, c, (**card)[c - 1]);
            countIndustry(*row, 1);
            m_index.replaceRow(*m_cards, *row, extra);
            changedRows.push_back(*row);
        } else if (row != rows.cend()) {
            countIndustry(*row, -1);
            removed.push_back(*row);
        } else if (card != cards.cend()) {
            added.append(**card);
            addedCodes.append(code);
        }
        if (card != cards.cend() && m_highestCode < code)
            m_highestCode = code;
    }
    // Rows go from the highest down, so a deletion does not shift those still to go: with 3 and 7,
    // row 7 goes first and 3 is still row 3. The index loses the same rows in the same order.
    std::sort(removed.begin(), removed.end(), std::greater<>());
    for (int row : removed) {
        m_cards->deleteRow(row);
        m_index.removeRow(row);
    }
    // A row's number now: the rows removed above it are gone; 0 when it is gone itself.
    const std::vector<int> gone(removed.rbegin(), removed.rend());
    // With rows 3 and 7 gone, row 5 becomes 4, row 8 becomes 6 and row 7 gives 0. The binary
    // search needs gone in ascending order, which is why removed is copied backwards.
    auto renumber = [&gone](int row) {
        const auto at = std::lower_bound(gone.begin(), gone.end(), row);
        return row <= 0 || (at != gone.end() && *at == row) ? 0 : row - int(at - gone.begin());
    };
    std::vector<int> placed;
    for (int row : changedRows)
        placed.push_back(renumber(row));
    if (!added.isEmpty()) {
        // New cards are appended at the end, in the store and in the index alike, so both give
        // them the same row numbers.
        const int first = m_cards->rowCount() + 1;
        m_cards->appendRecords(added);
        m_index.addRows(*m_cards, first, m_cards->rowCount(), extra);
        for (int row = first; row <= m_cards->rowCount(); ++row) {
            countIndustry(row, 1);
            placed.push_back(row);
        }
    }
    // The rows hold what the card file holds: nothing of them is to be written.
    m_cards->resetUpdate();
    if (m_model->store() == m_cards)
        m_model->storeChanged(removed, placed);
    readSideData();
    refilter();
    if (keepByRows) {
        QList<int> now;
        for (int row : keepRows)
            if (const int n = renumber(row))
                now.append(n);
        chooseRows(now, renumber(keepCurrent));
    } else {
        QHash<QString, int> known;
        for (auto it = rows.cbegin(); it != rows.cend(); ++it)
            if (const int n = renumber(*it))
                known.insert(it.key(), n);
        // The added cards are the last rows: with 100 rows of which 2 are new, they are rows 99
        // and 100.
        const int first = m_cards->rowCount() - int(addedCodes.size()) + 1;
        for (qsizetype i = 0; i < addedCodes.size(); ++i)
            known.insert(addedCodes[i], first + int(i));
        chooseKept(&known);
    }
    // The scroll position is put back last, because filtering and choosing rows may have moved the
    // list.
    m_list->verticalScrollBar()->setValue(scrolled);
    updateRecord();
    updateActions();
    emit cardsLoaded();
    return true;
}

// Takes in what changed since the last mark. False tells the caller to read the whole card file:
// the history is unknown, there are too many changes, a read failed, or the number of cards does
// not agree at the end.
bool ManagerWindow::followChanges() {
    if (m_lastChange.hid < 0)
        return false;
    // SQLite lets one writer commit at a time, so its history needs no look back; with another
    // driver the last 1000 rows are looked at again.
    const bool server = m_ctx.sqlca.driverName() != u"QSQLITE";
    const data::ChangesSince since =
        data::changesSince(m_ctx.sqlca, m_lastChange, server ? kServerLookBack : 0, kMostFollowed);
    if (!since.known)
        return false;
    bool ok = false;
    const QStringList added = data::codesAbove(m_ctx.sqlca, m_highestCode, kMostFollowed, &ok);
    if (!ok || added.size() > kMostFollowed)
        return false;
    // The mark moves once both questions are answered. If takeCards then fails, the caller's full
    // read sets new marks anyway.
    m_lastChange = since.newest;
    // A new card may stand in both lists; takeCards removes the duplicates.
    const QStringList codes = since.codes + added;
    if (!codes.isEmpty() && !takeCards(codes))
        return false;
    // What the history cannot tell (a card added under a lower number, a number changed)
    // shows in the count.
    return data::cardCount(m_ctx.sqlca) == m_cards->rowCount();
}

// Adds by to the count of the row's industry, +1 or -1. Rows without one are not counted, and an
// entry that falls to 0 is erased, so the sidebar does not list industries without cards.
void ManagerWindow::countIndustry(int row, int by) {
    const QString value = m_cards->itemString(row, u"hyfl");
    if (value.isEmpty())
        return;
    auto it = m_industries.find(value);
    if (it == m_industries.end())
        it = m_industries.insert(value, 0);
    *it += by;
    if (*it <= 0)
        m_industries.erase(it);
}

// Reads what lies beside the cards, the recent changes and the bin, and gives the sidebar its
// counts. m_industries and m_tags must be current before the call. It does not filter, so the
// callers run refilter afterwards.
void ManagerWindow::readSideData() {
    bool ok = false;
    QString why;
    m_recentlyChanged = data::recentlyChangedCodes(m_ctx.sqlca, kRecentCards, &ok, &why);
    const QList<data::CardVersion> deleted = data::deletedCards(m_ctx.sqlca, &ok, &why);
    QList<engine::Record> binRows;
    m_binExtras.clear();
    for (const data::CardVersion& v : deleted) {
        binRows.append(v.card);
        if (!v.extras.isEmpty())
            m_binExtras.insert(v.card[0].value_or(QString()), v.extras);
    }
    // The bin is filled from nothing, and its index with it, so that their row numbers agree.
    m_bin->reset();
    m_bin->appendRecords(binRows);
    m_binIndex.clear();
    m_binIndex.addRows(*m_bin, 1, m_bin->rowCount());
    // The model is given the same store again because all its rows are new, and the sort has to be
    // applied to them once more.
    if (m_model->store() == m_bin) {
        m_model->setStore(m_bin, nullptr);
        if (m_model->sortColumn() >= 0)
            m_model->sort(m_model->sortColumn(), m_list->horizontalHeader()->sortIndicatorOrder());
    }

    const QHash<QString, int>& industries = m_industries;
    // The most common industries, in the program's text order (a card file whose industries
    // were typed freely would otherwise fill the sidebar).
    std::vector<std::pair<int, QString>> common;
    common.reserve(industries.size());
    for (auto it = industries.begin(); it != industries.end(); ++it)
        common.emplace_back(it.value(), it.key());
    // With 500 industries, the 200 most common are moved to the front and the rest are left
    // unsorted.
    const size_t shown = std::min<size_t>(common.size(), kSidebarIndustries);
    std::partial_sort(common.begin(), common.begin() + shown, common.end(),
                      [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::pair<QByteArray, int>> keys;
    // The key carries the position in common, so name and count can be fetched after sorting by
    // text.
    for (size_t i = 0; i < shown; ++i)
        keys.emplace_back(gbk::sortKey(common[i].second), int(i));
    std::sort(keys.begin(), keys.end());
    QList<QPair<QString, int>> industryCounts;
    for (const auto& [key, i] : keys)
        industryCounts.append({common[i].second, common[i].first});
    // Setting the counts may move the sidebar off the bin. The model has to follow it back to the
    // cards, or list and sidebar would show different things.
    const Filter before = m_sidebar->filter();
    m_sidebar->setCounts(m_cards->rowCount(), tagCounts(m_tags), industryCounts, m_bin->rowCount());
    if (!(m_sidebar->filter() == before) && before.kind == Filter::Kind::Bin)
        m_model->setStore(m_cards, &m_tags);
}

// Gives one flag per row of m_cards for the sidebar's filter, with place 0 unused because rows
// count from 1. For all cards and for the bin the result is empty, which means no filter was
// worked out; refilter does not ask for it in those cases.
std::vector<char> ManagerWindow::allowedRows() const {
    const Filter filter = m_sidebar->filter();
    std::vector<char> allowed;
    if (filter.kind == Filter::Kind::All || filter.kind == Filter::Kind::Bin)
        return allowed;
    const int count = m_cards->rowCount();
    allowed.assign(count + 1, 0);
    const int code = m_cards->columnIndex(data::kCardKey);
    switch (filter.kind) {
    case Filter::Kind::RecentlyAdded: {
        // New cards take the next number: the highest numbers are the latest cards.
        std::vector<std::pair<QString, int>> codes;
        codes.reserve(count);
        for (int row = 1; row <= count; ++row)
            codes.emplace_back(m_cards->itemString(row, code), row);
        // Only the first n places are put in order, the longest and highest numbers first; a card
        // file with fewer than 50 cards has them all flagged.
        const size_t n = std::min<size_t>(kRecentCards, codes.size());
        std::partial_sort(codes.begin(), codes.begin() + n, codes.end(),
                          [](const auto& a, const auto& b) { return codeLess(b.first, a.first); });
        for (size_t i = 0; i < n; ++i)
            allowed[codes[i].second] = 1;
        break;
    }
    case Filter::Kind::RecentlyChanged: {
        // A set, so that each row costs one lookup and not a walk through the list of recent
        // changes.
        const QSet<QString> codes(m_recentlyChanged.begin(), m_recentlyChanged.end());
        for (int row = 1; row <= count; ++row)
            allowed[row] = codes.contains(m_cards->itemString(row, code));
        break;
    }
    case Filter::Kind::Tag:
        for (int row = 1; row <= count; ++row)
            allowed[row] = m_tags.value(m_cards->itemString(row, code)).contains(filter.value);
        break;
    case Filter::Kind::Industry: {
        const int hyfl = m_cards->columnIndex(u"hyfl");
        for (int row = 1; row <= count; ++row)
            allowed[row] = m_cards->itemString(row, hyfl) == filter.value;
        break;
    }
    default:
        break;
    }
    return allowed;
}

// Works out the rows to show from the search text and the sidebar's filter, then puts selection
// and current row back. It runs after a key stroke, a filter change, arriving rows and changed
// cards, so it has to be quick and must not read the card file itself.
void ManagerWindow::refilter() {
    const bool bin = m_model->store() == m_bin;
    const SearchIndex& index = bin ? m_binIndex : m_index;
    std::vector<int> rows = index.match(m_search->text());
    if (!bin && m_sidebar->filter().kind != Filter::Kind::All) {
        const std::vector<char> allowed = allowedRows();
        std::erase_if(rows, [&](int row) { return row >= int(allowed.size()) || !allowed[row]; });
    }
    // What was chosen stays chosen when it is still shown.
    QList<int> chosen;
    const QModelIndexList selected = m_list->selectionModel()->selectedRows();
    // Selections above 1000 rows are not carried over here; takeCards and loadFinished choose
    // their rows again afterwards.
    if (selected.size() <= 1000)
        for (const QModelIndex& i : selected)
            chosen.append(m_model->storeRow(i.row()));
    const int current = m_model->storeRow(m_list->currentIndex().row());
    const int before = m_model->rowCount();
    m_model->setRows(rows);
    if (m_model->rowCount() != before || !selected.isEmpty()) {
        // The selection is set only where it differs from what the list has, since a change makes
        // updateRecord read the card file again.
        QItemSelection selection;
        for (int r : m_model->viewRowsOf(chosen)) {
            if (r >= 0)
                selection.select(m_model->index(r, 0),
                                 m_model->index(r, m_model->columnCount() - 1));
        }
        if (!selection.isEmpty() && selection != m_list->selectionModel()->selection())
            m_list->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
        const int r = current ? m_model->viewRowOf(current) : -1;
        if (r >= 0 && m_list->currentIndex().row() != r)
            m_list->selectionModel()->setCurrentIndex(m_model->index(r, 0),
                                                      QItemSelectionModel::NoUpdate);
    }
    showStatus();
    emit listChanged();
}

// The counts come from the store and the view, so 1000 cards with a search that finds 20 show as
// 1000 and 20. During a read a note is added.
void ManagerWindow::showStatus() {
    const bool bin = m_model->store() == m_bin;
    QString text = bin ? QStringLiteral("回收站里有 %1 张名片，显示 %2 张")
                             .arg(m_bin->rowCount())
                             .arg(m_model->rowCount())
                       : QStringLiteral("共 %1 张名片，显示 %2 张")
                             .arg(m_cards->rowCount())
                             .arg(m_model->rowCount());
    if (loading())
        text += QStringLiteral("（正在读入…）");
    m_count->setText(text);
}

// Gives the card numbers in the order of the view, because the selection itself may list its rows
// in another order. Commands take the first one as the leading card.
QStringList ManagerWindow::selectedCodes() const {
    QStringList codes;
    QModelIndexList rows = m_list->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& i : rows)
        codes.append(m_model->code(i.row()));
    return codes;
}

QStringList ManagerWindow::shownCodes() const {
    QStringList codes;
    for (int r = 0; r < m_model->rowCount(); ++r)
        codes.append(m_model->code(r));
    return codes;
}

QString ManagerWindow::searchText() const {
    return m_search->text();
}

// Looks through the rows shown, so a card hidden by search or filter is not found and gives false.
// When found, it becomes the sole selection and is scrolled into view.
bool ManagerWindow::selectCode(const QString& code) {
    for (int r = 0; r < m_model->rowCount(); ++r) {
        if (m_model->code(r) == code) {
            m_list->selectionModel()->setCurrentIndex(m_model->index(r, 0),
                                                      QItemSelectionModel::ClearAndSelect |
                                                          QItemSelectionModel::Rows);
            m_list->scrollTo(m_model->index(r, 0));
            return true;
        }
    }
    return false;
}

// Shows the current card with its further data and versions, or clears the pane when there is no
// current row. Both selection signals lead here, and outside the bin each call reads the card
// file.
void ManagerWindow::updateRecord() {
    const QModelIndex current = m_list->currentIndex();
    const int row = current.isValid() ? m_model->storeRow(current.row()) : 0;
    const engine::DataStore* store = m_model->store();
    if (!row || !store) {
        m_record->clear();
        return;
    }
    const engine::Record card = store->record(row);
    const QString code = store->itemString(row, data::kCardKey);
    bool ok = false;
    QString why;
    // A deleted card's further data came with its version in readSideData and is taken from
    // memory; a live card's is read now.
    const bool bin = store == m_bin;
    const data::CardExtras extras =
        bin ? m_binExtras.value(code) : data::readExtras(m_ctx.sqlca, code, &ok, &why);
    const QList<data::CardVersion> versions = data::cardVersions(m_ctx.sqlca, code, &ok, &why);
    m_record->showCard(card, extras, versions, bin);
}

// Sets which commands can be used from the bin state, the selection and the undo list. It has to
// run after a change to any of the three, as the actions do not follow them by themselves.
void ManagerWindow::updateActions() {
    const bool bin = inBin();
    const int chosen = m_list->selectionModel()->selectedRows().size();
    m_editAction->setEnabled(!bin && chosen == 1);
    m_deleteAction->setEnabled(!bin && chosen > 0);
    m_addTagAction->setEnabled(!bin && chosen > 0);
    m_removeTagAction->setEnabled(!bin && chosen > 0);
    m_printAction->setEnabled(chosen > 0);
    m_exportSelectedAction->setEnabled(chosen > 0);
    m_exportShownAction->setEnabled(m_model->rowCount() > 0);
    m_restoreAction->setEnabled(bin && chosen > 0);
    m_emptyBinAction->setEnabled(m_bin->rowCount() > 0);
    m_undoAction->setEnabled(!m_undo.isEmpty());
    // The entry names the step it would undo: after deleting card 12 it reads "撤销删除名片 12".
    m_undoAction->setText(m_undo.isEmpty() ? QStringLiteral("撤销(&U)")
                                           : u"撤销" + m_undo.last().what + u"(&U)");
}

// A failure stops the person with a message box; a success passes in the status bar for 8 seconds.
void ManagerWindow::tell(const QString& text, bool failure) {
    if (failure)
        m_ctx.prompter.message(QStringLiteral("错误"), text, platform::Icon::Stop);
    else
        statusBar()->showMessage(text, 8000);
}

// Brings the list up to date, by the changes alone where that is possible. Before the first read,
// during a read or inside a transaction it goes straight to the full read.
void ManagerWindow::reloadCards() {
    if (!m_firstLoad && !loading() && !m_ctx.sqlca.inTransaction()) {
        // Read before: whatever is written after it shows at the next look.
        const QString stamp = data::changeStamp(m_ctx.sqlca);
        // If the number is unchanged afterwards, takeCards did not run and has sent no signal, so
        // the side data and the signal are seen to here.
        const int refreshes = m_refreshes;
        if (followChanges()) {
            m_stamp = stamp;
            // What the caller changed may lie beside the cards (a mark, the bin): it is told
            // all the same.
            if (m_refreshes == refreshes) {
                readSideData();
                refilter();
                emit cardsLoaded();
            }
            return;
        }
    }
    readEveryCard();
}

// Reads all cards anew. A repeated read leaves the old rows on screen, so the status line is what
// shows that it is under way.
void ManagerWindow::readEveryCard() {
    if (m_firstLoad) {
        startLoad();
        return;
    }
    startLoad();
    showStatus();
}

void ManagerWindow::checkForChanges() {
    // Never inside a transaction of our own, nor while the cards are being read.
    if (m_ctx.sqlca.inTransaction() || loading() || !m_ctx.sqlca.isConnected())
        return;
    // The stamp is the cheap question asked at each tick; the history is looked into only when it
    // has changed. An empty stamp counts as no news.
    const QString stamp = data::changeStamp(m_ctx.sqlca);
    if (stamp.isEmpty() || stamp == m_stamp)
        return;
    // Kept before the changes are followed, so that anything written meanwhile gives a different
    // stamp at the next tick.
    m_stamp = stamp;
    if (!followChanges())
        readEveryCard();
}

} // namespace manager
