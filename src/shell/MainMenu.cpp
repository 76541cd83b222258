/*
 * Builds the popup menu from one static table and sets its key labels in a column. Each row's
 * caption joins text, blanks and key; when Qt measures or paints the item, the style splits that
 * caption again at its first blank. The object names from the table travel on the actions and tell
 * the main window which command was chosen.
 */
#include "shell/MainMenu.h"

#include <QMenu>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>

#include <algorithm>

namespace shell {
namespace {

// The captions pad their key labels with blanks for a face whose blank is half a Chinese
// character wide; the Song face's Latin is proportional, so the menu sets the key label in
// a column of its own instead, the way Qt shows a tab in an item's text.
class KeyColumnStyle : public QProxyStyle {
public:
    // The option is const, so the split is made on a copy. Items without a key label are drawn
    // from the option as it came.
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        if (element == CE_MenuItem) {
            if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
                QStyleOptionMenuItem keyed(*item);
                if (toKeyColumn(keyed, widget)) {
                    QProxyStyle::drawControl(element, &keyed, painter, widget);
                    return;
                }
            }
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    // Must split the same way as drawControl, or the measured width would not fit what is painted.
    // The width passed in was measured with the padding blanks, so it is replaced by the text
    // before the tab plus the key column; the height is kept.
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        if (type == CT_MenuItem) {
            if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
                QStyleOptionMenuItem keyed(*item);
                if (toKeyColumn(keyed, widget)) {
                    const QFontMetrics fm(keyed.font);
                    const QString text = keyed.text.left(keyed.text.indexOf(u'\t'));
                    QSize contents(fm.horizontalAdvance(text) + keyed.reservedShortcutWidth,
                                   size.height());
                    return QProxyStyle::sizeFromContents(type, &keyed, contents, widget);
                }
            }
        }
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }

private:
    // "text   key" becomes "text\tkey" with room for the widest key label.
    static bool toKeyColumn(QStyleOptionMenuItem& item, const QWidget* widget) {
        // The first blank is the border, so an item's text must not contain one itself. "退出
        // Esc" becomes "退出\tEsc"; a text that already has a tab is left alone.
        const qsizetype blank = item.text.indexOf(u' ');
        if (blank < 0 || item.text.contains(u'\t'))
            return false;
        const QString key = item.text.mid(blank).trimmed();
        if (key.isEmpty())
            return false;
        item.text = item.text.left(blank) + u'\t' + key;
        const QFontMetrics fm(widget ? widget->font() : item.font);
        int widest = 0;
        for (const MenuItem& menuItem : mainMenuItems())
            widest = std::max(widest, fm.horizontalAdvance(QString::fromUtf16(menuItem.key)));
        // The column is as wide as the widest key in the whole table, so the labels line up across
        // items, plus one Chinese character as a gap.
        item.reservedShortcutWidth = widest + fm.horizontalAdvance(QChar(0x4E00));
        return true;
    }
};

} // namespace

QString MenuItem::caption() const {
    return QString::fromUtf16(text) + QString(blanks, u' ') + QString::fromUtf16(key);
}

// The object names are command identifiers: the key table, runCommand and openingItems in the main
// window compare against them, so a renamed item must be renamed there too. They can differ from
// the text, as m_姓氏笔画查询 does.
const QList<MenuItem>& mainMenuItems() {
    static const QList<MenuItem> items = {
        {u"m_首条记录", u"首条记录", 4, u"PgUp"},
        {u"m_上条记录", u"上条记录", 5, u"←↑"},
        {u"m_下条记录", u"下条记录", 5, u"→↓"},
        {u"m_末条记录", u"末条记录", 4, u"PgDn"},
        {u"m_-", u"", 0, u""},
        {u"m_按单位查询", u"按单位查询", 5, u"W"},
        {u"m_按姓名查询", u"按姓名查询", 5, u"M"},
        {u"m_按电话查询", u"按电话查询", 5, u"T"},
        {u"m_姓氏笔画查询", u"按姓氏笔画查询", 1, u"S"},
        {u"m_按经营范围查询", u"按经营范围查询", 1, u"F"},
        {u"m_按产品查询", u"按产品查询", 5, u"C"},
        {u"m_按行业查询", u"按行业查询", 5, u"H"},
        {u"m_-2", u"", 0, u""},
        {u"m_按单位拼音查询", u"按单位拼音查询", 1, u"D"},
        {u"m_按姓名拼音查询", u"按姓名拼音查询", 1, u"X"},
        {u"m_修改名片", u"修改名片", 7, u"E"},
        {u"m_-0", u"", 0, u""},
        {u"m_数据导入导出", u"数据导入导出", 3, u"A"},
        {u"m_名片打印", u"名片打印", 7, u"P"},
        {u"m_名片反面", u"名片反面", 3, u"Enter"},
        {u"m_-1", u"", 0, u""},
        {u"m_系统帮助", u"系统帮助", 6, u"F1"},
        {u"m_退出", u"退出", 9, u"Esc"},
    };
    return items;
}

QMenu* buildMainMenu(QWidget* parent) {
    auto* m1 = new QMenu(parent);
    m1->setObjectName(QStringLiteral("m_1"));
    m1->setAttribute(Qt::WA_DeleteOnClose);
    auto* mem = new QMenu(QStringLiteral("mem"), m1);
    mem->setObjectName(QStringLiteral("m_mem"));
    auto* style = new KeyColumnStyle;
    // QWidget::setStyle does not take ownership; the parent makes the style go with the menu.
    style->setParent(mem);
    mem->setStyle(style);
    m1->addMenu(mem);
    for (const MenuItem& item : mainMenuItems()) {
        QAction* action = item.isSeparator() ? mem->addSeparator() : mem->addAction(item.caption());
        action->setObjectName(QString::fromUtf16(item.objectName));
    }
    // m_mem is a child of m_1, so a caller disposes of the whole menu by deleting the returned
    // menu's parent.
    return mem;
}

} // namespace shell
