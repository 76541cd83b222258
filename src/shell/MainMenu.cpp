#include "shell/MainMenu.h"

#include <QMenu>

namespace shell {

QString MenuItem::caption() const {
    return QString::fromUtf16(text) + QString(blanks, u' ') + QString::fromUtf16(key);
}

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
    m1->addMenu(mem);
    for (const MenuItem& item : mainMenuItems()) {
        QAction* action = item.isSeparator() ? mem->addSeparator() : mem->addAction(item.caption());
        action->setObjectName(QString::fromUtf16(item.objectName));
    }
    return mem;
}

} // namespace shell
