/*
 * Lists groups of cards that may be one person and lets the user merge a group or mark it as
 * different people. refresh reads the groups, showGroup opens one and fillTable lays its cards
 * side by side; ticks come back through itemChanged into m_pick and m_keepBoth, which merge hands
 * to data::mergeChosen. m_filling is set while code changes the table or the box of kept numbers,
 * so that their signals are not taken for the user's. Both changes push an undo step to the window
 * and then read the groups again, which discards ticks not yet merged.
 */
#include "manager/DuplicatesView.h"

#include "context/AppContext.h"
#include "data/CardColumns.h"
#include "manager/ManagerWindow.h"
#include "manager/StepProgress.h"
#include "platform/prompter.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace manager {
namespace {

QString text(const engine::Record& card, int column) {
    return card.value(column).value_or(QString());
}

QString title(int column) {
    return data::cardColumnCaption(column);
}

// One line for the list with the number and name of each card, such as 12 张三，15 （无姓名）.
QString groupLine(const data::ReviewGroup& group) {
    QStringList people;
    for (const engine::Record& card : group.cards) {
        const QString name = text(card, data::cardColumnIndex(u"name"));
        people << text(card, 0) + u' ' + (name.isEmpty() ? u"（无姓名）"_s : name);
    }
    return people.join(u"，"_s);
}

} // namespace

DuplicatesView::DuplicatesView(ManagerWindow& window) : QDialog(&window), m_window(window) {
    setObjectName(u"duplicatesView"_s);
    setWindowTitle(u"查找重复名片"_s);
    setAccessibleName(windowTitle());
    // Closing deletes the dialog, so nothing that outlives it, such as the undo steps below, may
    // hold a pointer to it.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(1100, 640);

    m_list = new QListWidget(this);
    m_list->setObjectName(u"duplicateGroups"_s);
    m_list->setAccessibleName(u"可能重复的名片组"_s);
    m_summary = new QLabel(this);
    m_summary->setObjectName(u"duplicateSummary"_s);
    m_summary->setAccessibleName(u"找到的组数"_s);
    m_reasons = new QLabel(this);
    m_reasons->setObjectName(u"duplicateReasons"_s);
    m_reasons->setAccessibleName(u"为什么像同一人"_s);
    m_reasons->setWordWrap(true);
    m_reasons->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_table = new QTableWidget(this);
    m_table->setObjectName(u"mergeTable"_s);
    m_table->setAccessibleName(u"并排的名片：勾选要保留的值"_s);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_keep = new QComboBox(this);
    m_keep->setObjectName(u"keepCard"_s);
    m_keep->setAccessibleName(u"保留的编号"_s);
    m_keep->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_keep->setMinimumContentsLength(10);
    auto* keepLabel = new QLabel(u"保留编号(&K)："_s, this);
    keepLabel->setBuddy(m_keep);
    m_merge = new QPushButton(u"合并(&M)"_s, this);
    m_merge->setObjectName(u"mergeButton"_s);
    m_merge->setAccessibleName(u"合并"_s);
    m_notSame = new QPushButton(u"不是同一人(&N)"_s, this);
    m_notSame->setObjectName(u"notSameButton"_s);
    m_notSame->setAccessibleName(u"不是同一人"_s);
    auto* close = new QPushButton(u"关闭"_s, this);
    close->setObjectName(u"closeButton"_s);
    close->setAccessibleName(u"关闭"_s);

    auto* left = new QWidget(this);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->addWidget(m_summary);
    leftLayout->addWidget(m_list);
    auto* right = new QWidget(this);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(m_reasons);
    rightLayout->addWidget(m_table, 1);
    auto* hint = new QLabel(u"标黄的字段各卡不同：勾选要保留的值；电话和电子信箱可勾“都保留”，"
                            u"没选中的号码存进名片的更多信息。"_s,
                            this);
    hint->setWordWrap(true);
    rightLayout->addWidget(hint);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(keepLabel);
    buttons->addWidget(m_keep);
    buttons->addStretch();
    buttons->addWidget(m_notSame);
    buttons->addWidget(m_merge);
    buttons->addWidget(close);
    rightLayout->addLayout(buttons);
    auto* splitter = new QSplitter(this);
    splitter->addWidget(left);
    splitter->addWidget(right);
    splitter->setStretchFactor(1, 3);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(splitter);

    connect(m_list, &QListWidget::currentRowChanged, this, &DuplicatesView::showGroup);
    connect(m_table, &QTableWidget::itemChanged, this, &DuplicatesView::itemChanged);
    // showGroup refills the box under m_filling and then calls fillTable itself; without the test
    // the table would be built extra times.
    connect(m_keep, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_filling)
            fillTable();
    });
    connect(m_merge, &QPushButton::clicked, this, &DuplicatesView::merge);
    connect(m_notSame, &QPushButton::clicked, this, &DuplicatesView::markNotSame);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    // Ctrl+Z here undoes the window's last change, a merge or a mark made here among them.
    auto* undo = new QAction(u"撤销"_s, this);
    undo->setObjectName(u"duplicatesUndo"_s);
    undo->setShortcut(QKeySequence::Undo);
    connect(undo, &QAction::triggered, &m_window, &ManagerWindow::undo);
    addAction(undo);
    // An undo in the window brings cards or groups back.
    connect(&m_window, &ManagerWindow::cardsLoaded, this, &DuplicatesView::refresh);
    refresh();
}

void DuplicatesView::refresh() {
    bool ok = true;
    QString why;
    // The open group is remembered by its card numbers, as its index may differ after reading. If
    // no group has the same numbers now, the first one opens.
    const QStringList before =
        m_current >= 0 && m_current < m_groups.size() ? m_groups[m_current].codes() : QStringList();
    m_groups = data::reviewGroups(m_window.context().sqlca, &ok, &why);
    if (!ok)
        m_window.context().prompter.message(u"错误"_s, u"读名片出错：" + why, platform::Icon::Stop);
    // Silent while refilled, or currentRowChanged could run showGroup on a half-filled list.
    m_list->blockSignals(true);
    m_list->clear();
    int again = 0;
    for (int i = 0; i < m_groups.size(); ++i) {
        m_list->addItem(groupLine(m_groups[i]));
        if (m_groups[i].codes() == before)
            again = i;
    }
    m_list->blockSignals(false);
    m_summary->setText(m_groups.isEmpty() ? u"没有找到可能重复的名片。"_s
                                          : u"找到 %1 组可能重复的名片："_s.arg(m_groups.size()));
    m_current = -1;
    if (m_groups.isEmpty()) {
        showGroup(-1);
        return;
    }
    m_list->setCurrentRow(again);
    // Called directly because setCurrentRow sends no signal when the row is already current.
    showGroup(again);
}

void DuplicatesView::showGroup(int index) {
    m_current = index >= 0 && index < m_groups.size() ? index : -1;
    m_merge->setEnabled(m_current >= 0);
    m_notSame->setEnabled(m_current >= 0);
    m_keep->setEnabled(m_current >= 0);
    m_filling = true;
    m_keep->clear();
    if (m_current >= 0) {
        m_keep->addItems(m_groups[m_current].codes());
        m_reasons->setText(m_groups[m_current].reasons().join(u'\n'));
    } else {
        m_reasons->clear();
    }
    m_filling = false;
    fillTable();
}

void DuplicatesView::fillTable() {
    m_filling = true;
    m_table->clear();
    m_rows.clear();
    // Ticks start afresh on each fill, so choosing another card to keep drops those made before. A
    // column keeps -1 when there is nothing to choose in it.
    m_pick = QList<int>(data::kCardColumnCount, -1);
    m_keepBoth.clear();
    if (m_current < 0) {
        m_table->setRowCount(0);
        m_table->setColumnCount(0);
        m_filling = false;
        return;
    }
    const data::ReviewGroup& group = m_groups[m_current];
    const int cards = int(group.cards.size());
    const int keep = std::max(0, m_keep->currentIndex());
    const QList<int> differing = data::columnsToChoose(group.cards);
    for (int c = 0; c < data::kCardColumnCount; ++c) {
        // A column for which followedColumn gives an index gets no row of its own, and its pick
        // stays -1.
        if (data::followedColumn(c) >= 0)
            continue;
        // These three rows show even if no card has a value there; the others need at least one
        // filled card. m_rows then links table rows to card columns.
        bool any =
            c == 0 || c == data::cardColumnIndex(u"name") || c == data::cardColumnIndex(u"dwmc");
        for (const engine::Record& card : group.cards)
            any = any || !text(card, c).isEmpty();
        if (any)
            m_rows << c;
    }
    // The extra last column, at index cards, holds the keep-both boxes; itemChanged and
    // setKeepBoth rely on that position.
    m_table->setColumnCount(cards + 1);
    m_table->setRowCount(int(m_rows.size()));
    QStringList headers;
    for (int i = 0; i < cards; ++i)
        headers << (i == keep ? text(group.cards[i], 0) + u"（保留）"_s : text(group.cards[i], 0));
    headers << u"都保留"_s;
    m_table->setHorizontalHeaderLabels(headers);
    const QColor marked(255, 243, 176);
    for (int r = 0; r < m_rows.size(); ++r) {
        const int c = m_rows[r];
        // Column 0, the card number, is never ticked here: it is chosen in the box of kept
        // numbers.
        const bool differs = c != 0 && differing.contains(c);
        auto* header = new QTableWidgetItem(differs ? u"≠ "_s + title(c) : title(c));
        header->setToolTip(differs ? u"各卡不同"_s : QString());
        m_table->setVerticalHeaderItem(r, header);
        // The kept card's value is ticked unless it is empty; then the first card with text is.
        // With card 0 kept and its value empty, card 1 empty and card 2 filled, the tick goes to
        // 2.
        int chosen = keep;
        if (differs && text(group.cards[keep], c).isEmpty()) {
            for (int i = 0; i < cards; ++i) {
                if (!text(group.cards[i], c).isEmpty()) {
                    chosen = i;
                    break;
                }
            }
        }
        if (differs)
            m_pick[c] = chosen;
        for (int i = 0; i < cards; ++i) {
            auto* item = new QTableWidgetItem(text(group.cards[i], c));
            // Without the checkable flag a cell only shows text. pick tests this flag to tell
            // which rows offer a choice.
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            if (differs) {
                item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
                item->setCheckState(i == chosen ? Qt::Checked : Qt::Unchecked);
                item->setBackground(marked);
            }
            m_table->setItem(r, i, item);
        }
        // Set in each row, even where it cannot be ticked, so that setKeepBoth finds an item there
        // rather than null.
        auto* both = new QTableWidgetItem;
        both->setFlags(Qt::ItemIsEnabled);
        if (differs && data::canKeepBoth(c)) {
            both->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            both->setCheckState(Qt::Unchecked);
            both->setText(u"都保留"_s);
        }
        m_table->setItem(r, cards, both);
    }
    m_filling = false;
}

int DuplicatesView::tableRowOf(int cardColumn) const {
    return int(m_rows.indexOf(cardColumn));
}

void DuplicatesView::itemChanged(QTableWidgetItem* item) {
    if (m_filling || m_current < 0 || item->row() >= m_rows.size())
        return;
    const int c = m_rows[item->row()];
    const int cards = int(m_groups[m_current].cards.size());
    if (item->column() == cards) {
        setKeepBoth(c, item->checkState() == Qt::Checked);
        return;
    }
    // Ticking a card moves the choice to it and pick unticks the rest, so a row works like a set
    // of radio buttons.
    if (item->checkState() == Qt::Checked)
        pick(c, item->column());
    else if (m_pick.value(c) == item->column()) {
        // One value of a field always stays: unchecking the chosen one checks it again.
        m_filling = true;
        item->setCheckState(Qt::Checked);
        m_filling = false;
    }
}

void DuplicatesView::pick(int cardColumn, int card) {
    const int r = tableRowOf(cardColumn);
    // The row must be shown and offer a choice. card has to be an index within the group, since
    // the item is used without a null test.
    if (m_current < 0 || r < 0 || !(m_table->item(r, card)->flags() & Qt::ItemIsUserCheckable))
        return;
    m_pick[cardColumn] = card;
    // setCheckState sends itemChanged for each cell it alters, which would otherwise lead back
    // here.
    m_filling = true;
    for (int i = 0; i < m_groups[m_current].cards.size(); ++i)
        m_table->item(r, i)->setCheckState(i == card ? Qt::Checked : Qt::Unchecked);
    m_filling = false;
}

void DuplicatesView::setKeepBoth(int cardColumn, bool keep) {
    // Removed first, so a column is in the list once at most, however often it is ticked.
    m_keepBoth.removeAll(cardColumn);
    if (keep && data::canKeepBoth(cardColumn))
        m_keepBoth << cardColumn;
    const int r = tableRowOf(cardColumn);
    if (m_current >= 0 && r >= 0) {
        m_filling = true;
        m_table->item(r, int(m_groups[m_current].cards.size()))
            ->setCheckState(keep ? Qt::Checked : Qt::Unchecked);
        m_filling = false;
    }
}

void DuplicatesView::merge() {
    if (m_current < 0)
        return;
    // A copy, so that a refresh replacing m_groups cannot change the cards handed to mergeChosen.
    const data::ReviewGroup group = m_groups[m_current];
    const int keep = std::max(0, m_keep->currentIndex());
    data::MergeOutcome outcome;
    bool cancelled = false;
    {
        // The inner block ends the progress object before any message appears, so whether it was
        // cancelled has to be read inside.
        StepProgress progress(m_window, this, u"mergeProgress"_s, u"合并名片"_s,
                              u"正在合并 %1 张名片…"_s.arg(group.cards.size()));
        outcome = data::mergeChosen(m_window.context().sqlca, group.cards, keep, m_pick, m_keepBoth,
                                    progress.report());
        // A cancel that comes too late to stop the merge does not count: with outcome.ok the merge
        // is reported and can be undone.
        cancelled = !outcome.ok && progress.cancelled();
    }
    if (cancelled) {
        // The groups are not read again here, so the ticks stay for another try.
        m_window.statusBar()->showMessage(u"已取消合并，名片没有改动。"_s, 8000);
        return;
    }
    if (!outcome.ok) {
        m_window.context().prompter.message(u"合并名片"_s, outcome.message, platform::Icon::Stop);
        refresh();
        return;
    }
    // The undo step captures the window and a copy of outcome, not this, because it may run after
    // the dialog is closed and deleted.
    ManagerWindow* window = &m_window;
    m_window.pushUndo(u"合并名片 "_s + outcome.keep, [window, outcome](QString* message) {
        const data::HistoryResult r = data::undoMerge(window->context().sqlca, outcome);
        *message = r.message;
        return r.ok;
    });
    m_window.statusBar()->showMessage(outcome.message, 8000);
    m_window.reloadCards();
    refresh();
}

void DuplicatesView::markNotSame() {
    if (m_current < 0)
        return;
    const QStringList codes = m_groups[m_current].codes();
    QString why;
    if (!data::markNotSame(m_window.context().sqlca, codes, &why)) {
        m_window.context().prompter.message(u"不是同一人"_s, u"没有记下：" + why,
                                            platform::Icon::Stop);
        return;
    }
    ManagerWindow* window = &m_window;
    m_window.pushUndo(u"标记不是同一人"_s, [window, codes](QString* message) {
        QString why;
        if (!data::unmarkNotSame(window->context().sqlca, codes, &why)) {
            *message = u"没有撤销：" + why;
            return false;
        }
        *message = u"编号 "_s + codes.join(u"、"_s) + u" 又会作为可能重复的名片列出。"_s;
        return true;
    });
    m_window.statusBar()->showMessage(
        u"已记下编号 "_s + codes.join(u"、"_s) + u" 不是同一人，不再列出（Ctrl+Z 撤销）。"_s, 8000);
    // Only the groups are read again; the window's cards are not reloaded as they are after a
    // merge.
    refresh();
}

QAction* duplicatesAction(ManagerWindow& window) {
    auto* action = new QAction(u"查找重复名片"_s, &window);
    action->setObjectName(u"act_duplicates"_s);
    QObject::connect(action, &QAction::triggered, &window, [&window] {
        // The dialog is a child of the window, so an open one is found and brought forward rather
        // than a second one made.
        if (auto* open = window.findChild<DuplicatesView*>()) {
            open->raise();
            open->activateWindow();
            return;
        }
        // No pointer is kept: the window is the parent and closing deletes the dialog. show
        // returns at once, so the window stays usable meanwhile.
        auto* view = new DuplicatesView(window);
        view->show();
    });
    return action;
}

} // namespace manager
