#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QTreeWidget>

namespace manager {

// What the sidebar narrows the list to.
struct Filter {
    enum class Kind { All, RecentlyAdded, RecentlyChanged, Tag, Industry, Bin };
    Kind kind = Kind::All;
    QString value; // the tag or industry
    bool operator==(const Filter&) const = default;
};

// 全部名片, 最近添加, 最近修改, each tag and each industry with its count, and 回收站.
class Sidebar : public QTreeWidget {
    Q_OBJECT
public:
    explicit Sidebar(QWidget* parent = nullptr);

    // Rebuilds the entries with their counts; the chosen entry stays chosen when it is still
    // there, otherwise 全部名片 is.
    void setCounts(int cards, const QList<QPair<QString, int>>& tags,
                   const QList<QPair<QString, int>>& industries, int deleted);
    Filter filter() const { return m_filter; }
    // Chooses an entry (as a click would); false when there is none such.
    bool choose(const Filter& filter);

signals:
    void filterChanged(const Filter& filter);

private:
    QTreeWidgetItem* itemOf(const Filter& filter) const;

    Filter m_filter;
    bool m_building = false;
};

} // namespace manager
