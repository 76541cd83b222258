/*
 * Fills a tree with the card filters and turns a change of the current entry into filterChanged.
 * Each entry carries its filter's kind and value as item data; setCounts rebuilds them all and
 * uses itemOf to find the chosen one again, as choose does. m_building keeps the handler quiet
 * during a rebuild, so m_filter outlives the items it came from.
 */
#include "manager/Sidebar.h"

#include <QHeaderView>

namespace manager {
namespace {

constexpr int kKindRole = Qt::UserRole;
constexpr int kValueRole = Qt::UserRole + 1;

QTreeWidgetItem* entry(QTreeWidgetItem* parent, const QString& text, Filter::Kind kind,
                       const QString& value = {}) {
    auto* item = new QTreeWidgetItem(parent, {text});
    item->setData(0, kKindRole, int(kind));
    // Kept apart from the shown text, which includes the count, so a filter still finds its entry
    // after the count changes.
    item->setData(0, kValueRole, value);
    return item;
}

QString counted(const QString& text, int count) {
    return QStringLiteral("%1 (%2)").arg(text).arg(count);
}

} // namespace

Sidebar::Sidebar(QWidget* parent) : QTreeWidget(parent) {
    setObjectName(QStringLiteral("sidebar"));
    setAccessibleName(QStringLiteral("名片分类"));
    setHeaderHidden(true);
    setColumnCount(1);
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        // The two headings carry no kind. Read as a number, that would be 0, which is Kind::All,
        // so they are stopped here.
        if (m_building || !item || item->data(0, kKindRole).isNull())
            return;
        const Filter next{Filter::Kind(item->data(0, kKindRole).toInt()),
                          item->data(0, kValueRole).toString()};
        // Reached when the user returns to an entry by way of a heading.
        if (next == m_filter)
            return;
        m_filter = next;
        emit filterChanged(m_filter);
    });
    setCounts(0, {}, {}, 0);
}

void Sidebar::setCounts(int cards, const QList<QPair<QString, int>>& tags,
                        const QList<QPair<QString, int>>& industries, int deleted) {
    m_building = true;
    clear();
    QTreeWidgetItem* root = invisibleRootItem();
    entry(root, counted(QStringLiteral("全部名片"), cards), Filter::Kind::All);
    entry(root, QStringLiteral("最近添加"), Filter::Kind::RecentlyAdded)
        ->setToolTip(0, QStringLiteral("编号最大的 50 张名片"));
    entry(root, QStringLiteral("最近修改"), Filter::Kind::RecentlyChanged)
        ->setToolTip(0, QStringLiteral("最后改过的 50 张名片"));
    auto* tagRoot = new QTreeWidgetItem(root, {QStringLiteral("标签")});
    // Enabled but not selectable: a heading only groups its entries.
    tagRoot->setFlags(Qt::ItemIsEnabled);
    for (const auto& [tag, count] : tags)
        entry(tagRoot, counted(tag, count), Filter::Kind::Tag, tag);
    auto* industryRoot = new QTreeWidgetItem(root, {QStringLiteral("行业")});
    industryRoot->setFlags(Qt::ItemIsEnabled);
    for (const auto& [industry, count] : industries)
        entry(industryRoot, counted(industry, count), Filter::Kind::Industry, industry);
    entry(root, counted(QStringLiteral("回收站"), deleted), Filter::Kind::Bin)
        ->setToolTip(0, QStringLiteral("删除的名片：选中后按 Ctrl+R 恢复"));
    // The headings are new items and would start out collapsed.
    expandAll();
    // When a chosen tag is gone, the default filter takes over, and its entry was added above. No
    // filterChanged goes out for this; filter() tells the outcome.
    QTreeWidgetItem* chosen = itemOf(m_filter);
    if (!chosen) {
        m_filter = {};
        chosen = itemOf(m_filter);
    }
    setCurrentItem(chosen);
    m_building = false;
}

// Kind and value must both agree, so a tag and an industry of the same name stay apart.
QTreeWidgetItem* Sidebar::itemOf(const Filter& filter) const {
    for (QTreeWidgetItemIterator it(const_cast<Sidebar*>(this)); *it; ++it) {
        const QTreeWidgetItem* item = *it;
        if (!item->data(0, kKindRole).isNull() &&
            Filter::Kind(item->data(0, kKindRole).toInt()) == filter.kind &&
            item->data(0, kValueRole).toString() == filter.value)
            return *it;
    }
    return nullptr;
}

bool Sidebar::choose(const Filter& filter) {
    QTreeWidgetItem* item = itemOf(filter);
    if (!item)
        return false;
    // The constructor's handler updates m_filter and emits filterChanged from here; choosing the
    // current entry again returns true without a signal.
    setCurrentItem(item);
    return true;
}

} // namespace manager
