/*
 * Keeps the one ordered table of the card's columns and answers lookups on it by position or by
 * name. The list is built on first use and shared by reference; specs, captions, indexes and
 * widths are read from it. A position in the list is also the index into a card record, so the
 * rows must agree in number and order with kCardColumnCount and the stored files.
 */
#include "data/CardColumns.h"

namespace data {

const QList<CardColumn>& cardColumns() {
    static const QList<CardColumn> columns = {
        {u"code", 8, u"编码：", u"编号"},           {u"dwmc", 80, u"单位名称：", u"单位名称"},
        {u"name", 40, u"姓名：", u"姓名"},          {u"zhic", 20, u"职务：", u"职务"},
        {u"dwdz", 80, u"单位地址：", u"单位地址"},  {u"bgdh", 30, u"办公电话：", u"办公电话"},
        {u"bgcz", 30, u"办公传真：", u"办公传真"},  {u"yddh", 30, u"移动电话：", u"移动电话"},
        {u"chuj", 30, u"传 呼 机：", u"传呼机"},    {u"yzbm", 10, u"邮政编码：", u"邮编"},
        {u"mail", 40, u"电子信箱：", u"Mail"},      {u"oicq", 16, u"Oicq：", u"Oicq"},
        {u"zhuy", 30, u"网站主页：", u"网站"},      {u"khyh", 80, u"开户银行：", u"开户银行"},
        {u"yhzh", 30, u"银行帐号：", u"银行帐号"},  {u"jyfw", 200, u"经营范围：", u"经营范围"},
        {u"zycp", 200, u"主要产品：", u"主要产品"}, {u"hyfl", 20, u"行业分类：", u"行业分类"},
        {u"dwpy", 40, u"单位拼音：", u"单位拼音"},  {u"xmpy", 20, u"姓名拼音：", u"姓名拼音"},
        {u"xsbh", 2, u"姓氏笔画：", u"姓氏笔画"},   {u"jtdh", 30, u"家庭电话：", u"家庭电话"},
        {u"qtdh", 30, u"其他电话：", u"其他电话"},  {u"qtqq", 30, u"其他联系：", u"其他联系方式"},
    };
    return columns;
}

QList<engine::ColumnSpec> cardColumnSpecs() {
    QList<engine::ColumnSpec> out;
    for (const CardColumn& c : cardColumns())
        out.append({QString::fromUtf16(c.name), c.width, QString::fromUtf16(c.title)});
    return out;
}

QString cardColumnCaption(int index) {
    // The index must lie within the list; at() does not check it gracefully.
    const CardColumn& c = cardColumns().at(index);
    const QString title = QString::fromUtf16(c.title);
    // One character beyond ASCII makes the heading count as Chinese. "Mail" has none and becomes
    // "电子信箱"; "Oicq" stays "Oicq", as its label is Latin too.
    for (const QChar ch : title) {
        if (ch.unicode() >= 0x80)
            return title;
    }
    QString label = QString::fromUtf16(c.label);
    label.remove(u'：');
    label.remove(u' ');
    return label;
}

// The match is exact, letter case included.
int cardColumnIndex(QStringView name) {
    const QList<CardColumn>& columns = cardColumns();
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (name == QStringView(columns[i].name))
            return int(i);
    }
    return -1;
}

int cardColumnWidth(QStringView name) {
    const int i = cardColumnIndex(name);
    return i < 0 ? 0 : cardColumns()[i].width;
}

} // namespace data
