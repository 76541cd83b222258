/*
 * Turns the rows of a contact list in CSV form into cards, and writes what a card holds beyond its
 * own columns back out as further CSV columns. heading() comes first: it gives each heading a slot
 * through slotFor(), and row() then reads every line by those slots, position by position. Values
 * fill free card columns, and most of what finds no place there goes to the card's extras. For
 * writing, fit() has to see the cards before headings() and cells() lay out their columns in one
 * shared order, under headings that slotFor() reads back.
 */
#include "data/CardCsv.h"

#include "data/CardColumns.h"

#include <QRegularExpression>

namespace data {
namespace {

using Slot = CsvCards::Slot;
using K = CsvCards::Slot::Kind;

// A heading as looked up: lower case, blanks made one, "e-mail" and "email" alike.
QString key(const QString& heading) {
    // Lower-casing comes before the replacements, so "E-Mail 1 - Value" becomes "email 1 - value",
    // the form googleSlot() matches. The headings of the table and those of the file both pass
    // through here, which is why a change in this form cannot part the two.
    QString k = heading.trimmed().toLower().simplified();
    k.replace(QStringLiteral("e-mail"), QStringLiteral("email"));
    // Takes out the blank after this word only: "电子邮件 2 地址" is looked up as "电子邮件2 地址".
    k.replace(QStringLiteral("电子邮件 "), QStringLiteral("电子邮件"));
    return k;
}

// A row may hold capitals, as "其他 vCard 属性" does, because slotFor() runs the headings through
// key() when it builds its table.
struct Known {
    const char16_t* heading;
    K kind;
    // What this means depends on the kind: the type of a phone or e-mail, the service of a
    // messenger, the key of the address a part belongs to, or ":::" for tags that are not split at
    // commas. It is handed on as the slot's text.
    const char16_t* text = u"";
};

// The headings of the programs people export from, as their documentation and their files
// name them, and the everyday Chinese ones. One table: a heading means the same in all.
// clang-format off
constexpr Known kKnown[] = {
    // names
    {u"name", K::FullName}, {u"display name", K::FullName}, {u"full name", K::FullName},
    {u"姓名", K::FullName}, {u"显示名称", K::FullName}, {u"联系人", K::FullName},
    {u"名称", K::FullName}, {u"显示名", K::FullName},
    {u"first name", K::Given}, {u"given name", K::Given}, {u"名", K::Given},
    {u"名字", K::Given},
    {u"middle name", K::Middle}, {u"additional name", K::Middle}, {u"中间名", K::Middle},
    {u"last name", K::Family}, {u"family name", K::Family}, {u"surname", K::Family},
    {u"姓", K::Family}, {u"姓氏", K::Family},
    {u"nickname", K::Nickname}, {u"昵称", K::Nickname}, {u"网名", K::Nickname},
    {u"short name", K::Ignored}, {u"file as", K::Ignored}, {u"title", K::Ignored},
    {u"suffix", K::Ignored}, {u"initials", K::Ignored}, {u"gender", K::Ignored},
    {u"称谓", K::Ignored}, {u"后缀", K::Ignored}, {u"性别", K::Ignored},
    {u"name prefix", K::Ignored}, {u"name suffix", K::Ignored},
    {u"phonetic first name", K::Ignored}, {u"phonetic middle name", K::Ignored},
    {u"phonetic last name", K::Ignored}, {u"yomi name", K::Ignored},
    {u"given name yomi", K::Ignored}, {u"family name yomi", K::Ignored},
    {u"additional name yomi", K::Ignored}, {u"photo", K::Ignored},
    {u"connected on", K::Ignored}, {u"email display name", K::Ignored},
    {u"email 2 display name", K::Ignored}, {u"email 3 display name", K::Ignored},
    {u"email type", K::Ignored}, {u"email 2 type", K::Ignored}, {u"email 3 type", K::Ignored},
    {u"maiden name", K::Ignored}, {u"location", K::Ignored}, {u"billing information", K::Ignored},
    {u"directory server", K::Ignored}, {u"mileage", K::Ignored}, {u"hobby", K::Ignored},
    {u"sensitivity", K::Ignored}, {u"priority", K::Ignored}, {u"subject", K::Ignored},
    {u"language", K::Ignored}, {u"anniversary", K::Ignored}, {u"internet free busy", K::Ignored},
    {u"spouse", K::Ignored}, {u"children", K::Ignored}, {u"manager's name", K::Ignored},
    {u"assistant's name", K::Ignored}, {u"referred by", K::Ignored},
    {u"office location", K::Ignored}, {u"organizational id number", K::Ignored},
    {u"profession", K::Ignored}, {u"account", K::Ignored}, {u"user 1", K::Ignored},
    {u"user 2", K::Ignored}, {u"user 3", K::Ignored}, {u"user 4", K::Ignored},
    {u"keywords", K::Ignored}, {u"private", K::Ignored}, {u"government id number", K::Ignored},
    {u"custom 1", K::Ignored}, {u"custom 2", K::Ignored}, {u"custom 3", K::Ignored},
    {u"custom 4", K::Ignored}, {u"自定义 1", K::Ignored}, {u"自定义 2", K::Ignored},
    {u"自定义 3", K::Ignored}, {u"自定义 4", K::Ignored}, {u"电子邮件类型", K::Ignored},
    {u"电子邮件显示名称", K::Ignored}, {u"电子邮件 2 类型", K::Ignored},
    {u"电子邮件 2 显示名称", K::Ignored}, {u"电子邮件 3 类型", K::Ignored},
    {u"电子邮件 3 显示名称", K::Ignored}, {u"纪念日", K::Ignored}, {u"配偶", K::Ignored},
    // what Outlook's Chinese export adds that a card has no place for
    {u"帐户", K::Ignored}, {u"助理的姓名", K::Ignored}, {u"记帐信息", K::Ignored},
    {u"子女", K::Ignored}, {u"目录服务器", K::Ignored}, {u"政府 id 号码", K::Ignored},
    {u"爱好", K::Ignored}, {u"缩写", K::Ignored}, {u"internet 忙闲", K::Ignored},
    {u"关键词", K::Ignored}, {u"语言", K::Ignored}, {u"位置", K::Ignored},
    {u"经理姓名", K::Ignored}, {u"里程", K::Ignored}, {u"办公地点", K::Ignored},
    {u"组织 id 号码", K::Ignored}, {u"优先级", K::Ignored}, {u"私有", K::Ignored},
    {u"职业", K::Ignored}, {u"引荐人", K::Ignored}, {u"敏感度", K::Ignored},
    {u"用户 1", K::Ignored}, {u"用户 2", K::Ignored}, {u"用户 3", K::Ignored},
    {u"用户 4", K::Ignored},
    // company
    {u"company", K::Company}, {u"organization", K::Company}, {u"organization name", K::Company},
    {u"organisation", K::Company}, {u"公司", K::Company}, {u"单位", K::Company},
    {u"公司名称", K::Company}, {u"单位名称", K::Company}, {u"工作单位", K::Company},
    {u"department", K::Department}, {u"organization department", K::Department},
    {u"部门", K::Department},
    {u"job title", K::JobTitle}, {u"position", K::JobTitle}, {u"organization title", K::JobTitle},
    {u"职务", K::JobTitle}, {u"职位", K::JobTitle}, {u"头衔", K::JobTitle},
    {u"职称", K::JobTitle}, {u"occupation", K::JobTitle},
    // phones
    {u"mobile phone", K::Phone, u"cell"}, {u"mobile number", K::Phone, u"cell"},
    {u"mobile", K::Phone, u"cell"}, {u"cell phone", K::Phone, u"cell"},
    {u"手机", K::Phone, u"cell"}, {u"移动电话", K::Phone, u"cell"},
    {u"手机号码", K::Phone, u"cell"}, {u"手机号", K::Phone, u"cell"},
    {u"移动电话号码", K::Phone, u"cell"},
    {u"business phone", K::Phone, u"work"}, {u"business phone 2", K::Phone, u"work"},
    {u"work phone", K::Phone, u"work"}, {u"company main phone", K::Phone, u"work"},
    {u"primary phone", K::Phone, u"other"}, {u"电话", K::Phone, u"work"},
    {u"办公电话", K::Phone, u"work"}, {u"单位电话", K::Phone, u"work"},
    {u"工作电话", K::Phone, u"work"}, {u"商务电话", K::Phone, u"work"},
    {u"商务电话 2", K::Phone, u"work"}, {u"公司电话", K::Phone, u"work"},
    {u"联系电话", K::Phone, u"work"}, {u"主要电话", K::Phone, u"other"},
    {u"公司主要电话", K::Phone, u"work"},
    {u"home phone", K::Phone, u"home"}, {u"home phone 2", K::Phone, u"home"},
    {u"家庭电话", K::Phone, u"home"}, {u"住宅电话", K::Phone, u"home"},
    {u"住宅电话 2", K::Phone, u"home"}, {u"家里电话", K::Phone, u"home"},
    {u"business fax", K::Phone, u"fax"}, {u"home fax", K::Phone, u"fax"},
    {u"other fax", K::Phone, u"fax"}, {u"fax number", K::Phone, u"fax"}, {u"fax", K::Phone, u"fax"},
    {u"传真", K::Phone, u"fax"}, {u"商务传真", K::Phone, u"fax"}, {u"住宅传真", K::Phone, u"fax"},
    {u"传真号码", K::Phone, u"fax"}, {u"其他传真", K::Phone, u"fax"},
    {u"pager", K::Phone, u"pager"}, {u"pager number", K::Phone, u"pager"},
    {u"寻呼机", K::Phone, u"pager"}, {u"寻呼机号码", K::Phone, u"pager"},
    {u"other phone", K::Phone, u"other"}, {u"car phone", K::Phone, u"car"},
    {u"assistant's phone", K::Phone, u"other"}, {u"callback", K::Phone, u"other"},
    {u"isdn", K::Phone, u"isdn"}, {u"radio phone", K::Phone, u"other"},
    {u"tty/tdd phone", K::Phone, u"other"}, {u"telex", K::Phone, u"other"},
    {u"其他电话", K::Phone, u"other"}, {u"车载电话", K::Phone, u"car"},
    {u"助理的电话", K::Phone, u"other"}, {u"回电话", K::Phone, u"other"},
    {u"无线电话", K::Phone, u"other"}, {u"tty/tdd 电话", K::Phone, u"other"},
    {u"电报", K::Phone, u"other"},
    // e-mail
    {u"email", K::Email, u"other"}, {u"email address", K::Email, u"other"},
    {u"email 2 address", K::Email, u"other"}, {u"email 3 address", K::Email, u"other"},
    {u"primary email", K::Email, u"other"}, {u"secondary email", K::Email, u"other"},
    {u"邮箱", K::Email, u"other"}, {u"电子邮件", K::Email, u"other"},
    {u"电子邮箱", K::Email, u"other"}, {u"电子信箱", K::Email, u"other"},
    {u"电子邮件地址", K::Email, u"other"}, {u"电子邮件2地址", K::Email, u"other"},
    {u"电子邮件3地址", K::Email, u"other"}, {u"电子邮件 2 地址", K::Email, u"other"},
    {u"电子邮件 3 地址", K::Email, u"other"}, {u"主要电子邮件", K::Email, u"other"},
    {u"次要电子邮件", K::Email, u"other"}, {u"邮件地址", K::Email, u"other"},
    {u"邮箱地址", K::Email, u"other"}, {u"其他邮箱", K::Email, u"other"},
    {u"工作邮箱", K::Email, u"work"}, {u"个人邮箱", K::Email, u"home"},
    // messengers and the web
    {u"qq", K::Im, u"qq"}, {u"qq号", K::Im, u"qq"}, {u"qq号码", K::Im, u"qq"},
    {u"oicq", K::Im, u"qq"}, {u"微信", K::Im, u"wechat"}, {u"微信号", K::Im, u"wechat"},
    {u"wechat", K::Im, u"wechat"}, {u"msn", K::Im, u"msn"}, {u"skype", K::Im, u"skype"},
    {u"screen name", K::Im, u"other"}, {u"im address", K::Im, u"other"},
    {u"web page", K::Website}, {u"web page 1", K::Website}, {u"web page 2", K::Website},
    {u"url", K::Website}, {u"website", K::Website}, {u"网页", K::Website},
    {u"网页 1", K::Website}, {u"网页 2", K::Website}, {u"网址", K::Website},
    {u"网站", K::Website}, {u"主页", K::Website}, {u"个人主页", K::Website},
    {u"公司网址", K::Website},
    // dates, notes, groups
    {u"birthday", K::Birthday}, {u"生日", K::Birthday}, {u"出生日期", K::Birthday},
    {u"birth year", K::BirthYear}, {u"birth month", K::BirthMonth}, {u"birth day", K::BirthDay},
    {u"出生年份", K::BirthYear}, {u"出生月份", K::BirthMonth}, {u"出生日", K::BirthDay},
    {u"notes", K::Note}, {u"note", K::Note}, {u"备注", K::Note}, {u"附注", K::Note},
    {u"说明", K::Note},
    {u"categories", K::Tags}, {u"group membership", K::Tags, u":::"},
    {u"labels", K::Tags, u":::"}, {u"类别", K::Tags}, {u"分组", K::Tags}, {u"标签", K::Tags}, {u"组", K::Tags},
    {u"uid", K::Uid}, {u"其他 vCard 属性", K::VcardLines},
    // addresses: Outlook, Thunderbird and everyday ones
    {u"business street", K::Street, u"work"}, {u"business street 2", K::Street2, u"work"},
    {u"business street 3", K::Street2, u"work"}, {u"business city", K::City, u"work"},
    {u"business state", K::Region, u"work"}, {u"business postal code", K::Postcode, u"work"},
    {u"business country", K::Country, u"work"},
    {u"business country/region", K::Country, u"work"},
    {u"business address", K::FormattedAddress, u"work"},
    {u"business address po box", K::Street2, u"work"},
    {u"home street", K::Street, u"home"}, {u"home street 2", K::Street2, u"home"},
    {u"home street 3", K::Street2, u"home"}, {u"home city", K::City, u"home"},
    {u"home state", K::Region, u"home"}, {u"home postal code", K::Postcode, u"home"},
    {u"home country", K::Country, u"home"}, {u"home country/region", K::Country, u"home"},
    {u"home zipcode", K::Postcode, u"home"}, {u"home address", K::Street, u"home"},
    {u"home address 2", K::Street2, u"home"}, {u"home address po box", K::Street2, u"home"},
    {u"other street", K::Street, u"other"}, {u"other street 2", K::Street2, u"other"},
    {u"other street 3", K::Street2, u"other"}, {u"other address po box", K::Street2, u"other"},
    {u"other city", K::City, u"other"},
    {u"other state", K::Region, u"other"}, {u"other postal code", K::Postcode, u"other"},
    {u"other country", K::Country, u"other"}, {u"other country/region", K::Country, u"other"},
    {u"other address", K::FormattedAddress, u"other"},
    {u"work address", K::Street, u"work"}, {u"work address 2", K::Street2, u"work"},
    {u"work city", K::City, u"work"}, {u"work state", K::Region, u"work"},
    {u"work zipcode", K::Postcode, u"work"}, {u"work country", K::Country, u"work"},
    {u"商务地址 街道", K::Street, u"work"}, {u"商务地址 市/县", K::City, u"work"},
    {u"商务地址 省/市/自治区", K::Region, u"work"}, {u"商务地址 邮政编码", K::Postcode, u"work"},
    {u"商务地址 国家/地区", K::Country, u"work"}, {u"商务街道", K::Street, u"work"},
    {u"商务所在城市", K::City, u"work"}, {u"商务省/市/自治区", K::Region, u"work"},
    {u"商务邮政编码", K::Postcode, u"work"}, {u"商务国家/地区", K::Country, u"work"},
    {u"住宅地址 街道", K::Street, u"home"}, {u"住宅地址 市/县", K::City, u"home"},
    {u"住宅地址 省/市/自治区", K::Region, u"home"}, {u"住宅地址 邮政编码", K::Postcode, u"home"},
    {u"住宅地址 国家/地区", K::Country, u"home"}, {u"住宅街道", K::Street, u"home"},
    {u"商务地址 街道 2", K::Street2, u"work"}, {u"商务地址 街道 3", K::Street2, u"work"},
    {u"住宅地址 街道 2", K::Street2, u"home"}, {u"住宅邮政编码", K::Postcode, u"home"},
    {u"住宅地址 街道 3", K::Street2, u"home"}, {u"商务地址邮政信箱", K::Street2, u"work"},
    {u"住宅地址邮政信箱", K::Street2, u"home"},
    {u"其他地址 街道", K::Street, u"other"}, {u"其他地址 街道 2", K::Street2, u"other"},
    {u"其他地址 街道 3", K::Street2, u"other"}, {u"其他地址邮政信箱", K::Street2, u"other"},
    {u"其他地址 市/县", K::City, u"other"}, {u"其他地址 省/市/自治区", K::Region, u"other"},
    {u"其他地址 邮政编码", K::Postcode, u"other"}, {u"其他地址 国家/地区", K::Country, u"other"},
    {u"personal web page", K::Website},
    {u"住宅所在城市", K::City, u"home"}, {u"住宅邮政编码", K::Postcode, u"home"},
    {u"工作地址", K::Street, u"work"}, {u"工作地址 2", K::Street2, u"work"},
    {u"工作城市", K::City, u"work"}, {u"工作省份", K::Region, u"work"},
    {u"工作邮政编码", K::Postcode, u"work"}, {u"工作国家", K::Country, u"work"},
    {u"家庭地址", K::Street, u"home"}, {u"家庭地址 2", K::Street2, u"home"},
    {u"居住城市", K::City, u"home"}, {u"居住省份", K::Region, u"home"},
    {u"住宅邮编", K::Postcode, u"home"}, {u"居住国家", K::Country, u"home"},
    {u"地址", K::FormattedAddress, u"work"}, {u"公司地址", K::FormattedAddress, u"work"},
    {u"单位地址", K::FormattedAddress, u"work"}, {u"通讯地址", K::FormattedAddress, u"work"},
    {u"联系地址", K::FormattedAddress, u"work"}, {u"家庭住址", K::FormattedAddress, u"home"},
    {u"邮编", K::Postcode, u"work"}, {u"邮政编码", K::Postcode, u"work"},
    {u"城市", K::City, u"work"}, {u"省份", K::Region, u"work"}, {u"国家", K::Country, u"work"},
};
// clang-format on

// Google's numbered headings: "Phone 1 - Value", "E-mail 2 - Type", "Address 1 - City",
// "Organization 1 - Name" …
Slot googleSlot(const QString& k) {
    // Matched against the result of key(), so the pattern is all lower case and has no hyphen in
    // "email". "phone 2 - value" gives "phone", "2" and "value".
    static const QRegularExpression numbered(
        QStringLiteral("^(email|phone|address|organization|website|im) (\\d+) - (.+)$"));
    const QRegularExpressionMatch m = numbered.match(k);
    if (!m.hasMatch())
        return {};
    const QString what = m.captured(1), n = m.captured(2), part = m.captured(3);
    // Either word heads the column that tells the type of a value; our own headings() writes
    // "Label".
    const bool type = part == u"type" || part == u"label";
    // The number travels as the slot's text, and row() uses it to bring a value and its label
    // together: "Phone 2 - Label" and "Phone 2 - Value" both carry "2". Other parts are ignored
    // rather than unknown, so heading() does not report them.
    if (what == u"phone")
        return {type ? K::PhoneType : part == u"value" ? K::PhoneValue : K::Ignored, -1, n};
    if (what == u"email")
        return {type ? K::EmailType : part == u"value" ? K::EmailValue : K::Ignored, -1, n};
    if (what == u"website")
        return {part == u"value" ? K::WebsiteValue : K::Ignored, -1, n};
    if (what == u"im")
        return {part == u"service" ? K::ImService
                : part == u"value" ? K::ImValue
                                   : K::Ignored,
                -1, n};
    if (what == u"organization") {
        // A card has room for one company, so the second organization and those after it are left
        // out.
        if (n != u"1")
            return {K::Ignored, -1, {}};
        if (part == u"name")
            return {K::Company, -1, {}};
        if (part == u"title")
            return {K::JobTitle, -1, {}};
        if (part == u"department")
            return {K::Department, -1, {}};
        return {K::Ignored, -1, {}};
    }
    // The letter keeps numbered addresses apart from the keys "work", "home" and "other" of the
    // table. "Address 1 - City" and "Address 1 - Street" meet under "g1".
    const QString address = u'g' + n;
    if (part == u"formatted")
        return {K::FormattedAddress, -1, address};
    if (part == u"street")
        return {K::Street, -1, address};
    if (part == u"city")
        return {K::City, -1, address};
    if (part == u"region")
        return {K::Region, -1, address};
    if (part == u"postal code")
        return {K::Postcode, -1, address};
    if (part == u"country")
        return {K::Country, -1, address};
    // The label does not change the key; row() looks at it after all parts of the address are
    // gathered.
    if (part == u"type" || part == u"label")
        return {K::AddressType, -1, address};
    if (part == u"po box" || part == u"extended address")
        return {K::Street2, -1, address};
    return {K::Ignored, -1, {}};
}

// One UTF-16 unit from U+2E80 up is enough. That takes in kana, Hangul, full-width punctuation and
// surrogate pairs besides Chinese characters, while accented Latin, Greek and Cyrillic letters lie
// below it.
bool hasHanzi(QStringView text) {
    for (QChar c : text) {
        if (c.unicode() >= 0x2E80)
            return true;
    }
    return false;
}

// The values of a cell: Google joins several with " ::: ".
QStringList values(const QString& cell) {
    // Blank pieces are dropped and the others trimmed, so "a ::: b" gives two values and a blank
    // cell an empty list, over which the loops in row() do nothing.
    QStringList out;
    for (const QString& v : cell.split(QStringLiteral(" ::: "))) {
        if (!v.trimmed().isEmpty())
            out << v.trimmed();
    }
    return out;
}

// The order of the tests decides where a label fits several of them: "Work Fax" and "Home Fax" are
// both "fax", because fax is asked for before home and work. An empty label fits none and ends as
// "other". row() uses this for the labels of addresses as well.
QString phoneTypeFromLabel(const QString& label) {
    const QString l = label.toLower();
    if (l.contains(u"fax") || l.contains(u"传真"))
        return QStringLiteral("fax");
    if (l.contains(u"mobile") || l.contains(u"cell") || l.contains(u"手机") || l.contains(u"移动"))
        return QStringLiteral("cell");
    if (l.contains(u"pager") || l.contains(u"寻呼"))
        return QStringLiteral("pager");
    if (l.contains(u"home") || l.contains(u"住宅") || l.contains(u"家"))
        return QStringLiteral("home");
    // Google's "Main" is a type of its own; Outlook's "Company Main" is the office's.
    if (l.trimmed() == u"main")
        return QStringLiteral("main");
    // Has to stay behind the exact test for "main", since it takes any label that contains the
    // word.
    if (l.contains(u"work") || l.contains(u"工作") || l.contains(u"单位") || l.contains(u"商务") ||
        l.contains(u"main"))
        return QStringLiteral("work");
    // A type of vCard's own (car, isdn, video …), as our export writes it, stays itself.
    static const QRegularExpression word(QStringLiteral("^[a-z][a-z0-9-]{0,19}$"));
    // At most twenty characters, a letter first and no blanks: "isdn" passes as it is, "my phone"
    // becomes "other".
    if (word.match(l).hasMatch())
        return l;
    return QStringLiteral("other");
}

// Knows three results only, unlike the phones: a label that is empty or names neither work nor
// home becomes "other".
QString emailTypeFromLabel(const QString& label) {
    const QString l = label.toLower();
    if (l.contains(u"work") || l.contains(u"工作"))
        return QStringLiteral("work");
    if (l.contains(u"home") || l.contains(u"住宅") || l.contains(u"个人"))
        return QStringLiteral("home");
    return QStringLiteral("other");
}

// "yyyy-MM-dd" or "--MM-dd" from what programs write: 1980-01-02, 1980/1/2, 2/1/1980 (US
// order as Outlook writes it), --03-14, 0/0/00 for none.
QString birthday(const QString& text) {
    const QString t = text.trimmed();
    // Open at the end, so a time behind the date does no harm: "1980-01-02 00:00" gives
    // "1980-01-02".
    static const QRegularExpression ymd(
        QStringLiteral("^(\\d{4})[-/.年](\\d{1,2})[-/.月](\\d{1,2})日?"));
    // Month first: "2/1/1980" is the first of February and gives "1980-02-01". The year needs four
    // digits, so "0/0/00" fits none of the patterns and reaches the range check with zeros.
    static const QRegularExpression mdy(QStringLiteral("^(\\d{1,2})/(\\d{1,2})/(\\d{4})$"));
    static const QRegularExpression md(QStringLiteral("^--(\\d{2})-?(\\d{2})$"));
    int y = 0, m = 0, d = 0;
    QRegularExpressionMatch match;
    if ((match = ymd.match(t)).hasMatch()) {
        y = match.captured(1).toInt();
        m = match.captured(2).toInt();
        d = match.captured(3).toInt();
    } else if ((match = mdy.match(t)).hasMatch()) {
        m = match.captured(1).toInt();
        d = match.captured(2).toInt();
        y = match.captured(3).toInt();
    } else if ((match = md.match(t)).hasMatch()) {
        m = match.captured(1).toInt();
        d = match.captured(2).toInt();
    }
    // Text that fitted no pattern still has month and day 0 and ends here too, so unreadable input
    // gives an empty string. The day is held against 31 whatever the month.
    if (m < 1 || m > 12 || d < 1 || d > 31)
        return {};
    const QString monthDay =
        QStringLiteral("%1-%2").arg(m, 2, 10, QChar(u'0')).arg(d, 2, 10, QChar(u'0'));
    // A year up to 1604 counts as none, like the 0 that the pattern without a year leaves:
    // "1604-03-14" becomes "--03-14".
    return y > 1604 ? QString(QString::number(y) + u'-' + monthDay) : QString(u"--" + monthDay);
}

// One address, gathered from several columns of a row. Any part may be empty; formatted holds an
// address that came in one piece and stands in for a missing street.
struct Address {
    QString type, street, street2, city, region, postcode, country, formatted;
    // The type does not count: where a file gives only the label of an address, there is no
    // address, and row() passes over it.
    bool isEmpty() const {
        return QString(street + street2 + city + region + postcode + country + formatted)
            .trimmed()
            .isEmpty();
    }
    QString text() const {
        // The address in one piece is used only when no street came by itself; simplified() turns
        // its line breaks into blanks.
        if (!formatted.trimmed().isEmpty() && street.isEmpty())
            return formatted.simplified();
        const QString s = street2.isEmpty() ? street : street + u' ' + street2;
        QStringList parts;
        // Chinese addresses run from the large to the small without separators. A part already
        // contained in the text so far is skipped: region and city both "北京市" with the street
        // "长安街1号" give "北京市长安街1号".
        if (hasHanzi(QString(s + city + region))) {
            for (const QString& p : {country == u"中国" ? QString() : country, region, city, s}) {
                if (!p.trimmed().isEmpty() && !parts.join(QString()).contains(p.trimmed()))
                    parts << p.trimmed();
            }
            return parts.join(QString());
        }
        // Other addresses run from the small to the large: "1 Main St, Springfield, IL, USA". The
        // postcode is in neither form, because row() puts it into yzbm.
        for (const QString& p : {s, city, region, country}) {
            if (!p.trimmed().isEmpty())
                parts << p.trimmed();
        }
        return parts.join(QStringLiteral(", "));
    }
    // As a vCard property, for the further data.
    QString vcardLine(const QString& vcardType) const {
        // The backslash has to be doubled first; later on, that step would also double the
        // backslashes the other replacements add. Unescaped, a ';' inside a value would start the
        // next field of the property.
        auto esc = [](QString v) {
            v.replace(u'\\', QStringLiteral("\\\\"));
            v.replace(u';', QStringLiteral("\\;"));
            v.replace(u',', QStringLiteral("\\,"));
            v.replace(u'\n', QStringLiteral("\\n"));
            return v;
        };
        // An address in one piece goes whole into the street field, as it cannot be taken apart
        // here.
        const QString s = street.isEmpty() ? formatted : street;
        // The fields of ADR are told apart by position alone: post box, left empty here, then
        // extended address, street, city, region, postcode and country. One arg() call with all
        // values replaces in a single pass, so a "%3" inside a value stays as it is.
        return QStringLiteral("ADR;TYPE=%1:;%2;%3;%4;%5;%6;%7")
            .arg(vcardType, esc(street2), esc(s), esc(city), esc(region), esc(postcode),
                 esc(country));
    }
};

} // namespace

// Three stages, and the first that knows the heading wins: our own columns, the fixed table, the
// numbered pattern. "Name" is therefore the card column name and not K::FullName, since it equals
// the column's name but for letter case. A heading unknown to all three gets the empty slot that
// googleSlot() returns.
CsvCards::Slot CsvCards::slotFor(const QString& heading) {
    const QString trimmed = heading.trimmed();
    // Our own columns first, by title or name.
    const QList<CardColumn>& columns = cardColumns();
    for (int c = 0; c < columns.size(); ++c) {
        if (trimmed == QString::fromUtf16(columns[c].title) ||
            trimmed.compare(QString::fromUtf16(columns[c].name), Qt::CaseInsensitive) == 0)
            return {Slot::Column, c, {}};
    }
    // Built once, on the first call that needs it. A heading that stands twice in kKnown is held
    // once, with the meaning of the later row.
    static const QHash<QString, Known> table = [] {
        QHash<QString, Known> out;
        for (const Known& k : kKnown)
            out.insert(key(QString::fromUtf16(k.heading)), k);
        return out;
    }();
    const QString k = key(trimmed);
    if (const auto it = table.constFind(k); it != table.constEnd())
        return {it->kind, -1, QString::fromUtf16(it->text)};
    return googleSlot(k);
}

// Says whether the cells are a heading line at all: at least one must be known and not ignored.
// What an earlier call left is replaced, so the object can be used for one file after another.
// row() and takesColumn() work from the slots set here.
bool CsvCards::heading(const QStringList& cells) {
    m_slots.clear();
    m_recognised.clear();
    m_unrecognised.clear();
    QList<bool> columnTaken(kCardColumnCount, false);
    bool any = false;
    for (const QString& cell : cells) {
        Slot slot = slotFor(cell);
        if (slot.kind == Slot::Column) {
            // A card column is fed by one column of the file. "Name" followed by "姓名" means column
            // 2 twice, so the second loses its slot and is listed as unrecognised.
            if (columnTaken[slot.column]) {
                slot = {};
            } else {
                columnTaken[slot.column] = true;
            }
        }
        if (slot.kind == Slot::None) {
            // Blank headings are not reported, and ignored ones appear in neither list.
            if (!cell.trimmed().isEmpty())
                m_unrecognised << cell.trimmed();
        } else if (slot.kind != Slot::Ignored) {
            m_recognised << cell.trimmed();
            any = true;
        }
        // Unknown and blank headings get a slot too, which keeps slot i in line with cell i of the
        // rows that follow.
        m_slots.append(slot);
    }
    m_ownColumns = columnTaken;
    // Without slots row() reads no cell and gives an empty card.
    if (!any)
        m_slots.clear();
    return any;
}

// An unset cell counts the same as one with nothing but blanks. The UID is asked for by itself, so
// a card that has only a UID is not blank.
bool CsvCards::isBlank(const CardFromVcard& card) {
    for (const engine::Cell& c : card.card) {
        if (c && !c->trimmed().isEmpty())
            return false;
    }
    return card.extras.isEmpty() && card.extras.uid.isEmpty();
}

// Works in three stages: the labels of numbered columns, then the cells into locals and extras,
// then the locals into the card. The last stage waits for the whole row, because a name, an
// address or the column for a phone can depend on several cells. Needs the slots of a heading()
// that returned true, and leaves the object unchanged, so rows do not affect one another.
CardFromVcard CsvCards::row(const QStringList& cells) const {
    CardFromVcard out;
    engine::Record& card = out.card;
    // The cells start out unset, and unset is what marks a column as free below.
    card.resize(kCardColumnCount);
    CardExtras& more = out.extras;
    QString fullName, given, middle, family, company, department, jobTitle;
    QString year, month, day;
    QList<CardExtras::Typed> phones, emails, ims;
    QStringList websites;
    QHash<QString, QString> googleTypes; // "phone 1" -> its label
    QList<Address> addresses;
    QStringList addressKeys;
    // Finds the address with this key or adds one, so that parts from different columns meet in
    // one Address. The two lists grow together and share their indexes. The reference holds only
    // until the next call, since appending may move the elements.
    auto address = [&](const QString& name) -> Address& {
        qsizetype i = addressKeys.indexOf(name);
        if (i < 0) {
            addressKeys << name;
            addresses.append(Address());
            i = addresses.size() - 1;
        }
        return addresses[i];
    };
    // A pass of its own, because a file may put a label behind its value; afterwards the labels of
    // the row are all known. A row shorter than the heading line is read as far as it goes, and
    // cells beyond the headings are dropped.
    for (qsizetype i = 0; i < m_slots.size() && i < cells.size(); ++i) {
        const Slot& s = m_slots[i];
        const QString& cell = cells[i];
        if (s.kind == Slot::PhoneType)
            googleTypes.insert(QString(u"phone" + s.text), cell);
        else if (s.kind == Slot::EmailType)
            googleTypes.insert(u"email" + s.text, cell);
        else if (s.kind == Slot::ImService)
            googleTypes.insert(u"im" + s.text, cell);
    }
    for (qsizetype i = 0; i < m_slots.size() && i < cells.size(); ++i) {
        const Slot& s = m_slots[i];
        const QString value = cells[i].trimmed();
        // A blank cell overwrites nothing, and a card column with a blank cell stays unset.
        if (value.isEmpty())
            continue;
        switch (s.kind) {
        case Slot::Column:
            // Kept as the file has it, untrimmed, unlike the values that set() puts in.
            if (!card[s.column])
                card[s.column] = cells[i];
            break;
        case Slot::FullName:
            // Several headings mean the full name, and the first one with a value wins. Given,
            // middle and family name keep the last value instead.
            if (fullName.isEmpty())
                fullName = value;
            break;
        case Slot::Given:
            given = value;
            break;
        case Slot::Middle:
            middle = value;
            break;
        case Slot::Family:
            family = value;
            break;
        case Slot::Company:
            if (company.isEmpty())
                company = value;
            break;
        case Slot::Department:
            department = value;
            break;
        case Slot::JobTitle:
            if (jobTitle.isEmpty())
                jobTitle = value;
            break;
        case Slot::Phone:
            // A cell with several numbers gives one entry for each, all of the heading's type.
            // Which card column they land in is settled after the loop.
            for (const QString& v : values(value))
                phones.append(CardExtras::Typed{s.text, v});
            break;
        case Slot::Email:
            for (const QString& v : values(value))
                emails.append(CardExtras::Typed{s.text, v});
            break;
        case Slot::Im:
            for (const QString& v : values(value))
                ims.append(CardExtras::Typed{s.text, v});
            break;
        case Slot::PhoneValue:
            // A value whose label is blank or has no column of its own finds an empty string and
            // becomes "other".
            for (const QString& v : values(value))
                phones.append(
                    CardExtras::Typed{phoneTypeFromLabel(googleTypes.value(u"phone" + s.text)), v});
            break;
        case Slot::EmailValue:
            for (const QString& v : values(value))
                emails.append(
                    CardExtras::Typed{emailTypeFromLabel(googleTypes.value(u"email" + s.text)), v});
            break;
        case Slot::ImValue: {
            // Brings the service to the form the table uses, so "QQ" meets the test for "qq"
            // further down and "Google Talk" becomes "googletalk".
            QString service = googleTypes.value(u"im" + s.text).toLower().remove(u' ');
            if (service.isEmpty())
                service = QStringLiteral("other");
            for (const QString& v : values(value))
                ims.append(CardExtras::Typed{service, v});
            break;
        }
        case Slot::Website:
        case Slot::WebsiteValue:
            websites << values(value);
            break;
        case Slot::Birthday:
            // A date that cannot be read leaves this empty, and the separate year, month and day
            // may then fill it.
            more.birthday = birthday(value);
            break;
        case Slot::BirthYear:
            year = value;
            break;
        case Slot::BirthMonth:
            month = value;
            break;
        case Slot::BirthDay:
            day = value;
            break;
        case Slot::Note:
            // Notes from several columns are put one below the other in the order of the file.
            more.note = more.note.isEmpty() ? value : more.note + u'\n' + value;
            break;
        case Slot::Nickname:
            more.nickname = value;
            break;
        case Slot::Tags: {
            // Google joins labels with " ::: ", so under its headings, or where the cell has
            // one, a comma is part of a label; others separate them with ';' or ','.
            static const QRegularExpression separators(QStringLiteral(";|,"));
            // "* myContacts ::: Friends, close" gives the one tag "Friends, close"; the cell
            // "Friends, close" under "Categories" gives two.
            const QStringList tags = s.text == u":::" || value.contains(QStringLiteral(" ::: "))
                                         ? value.split(QStringLiteral(" ::: "))
                                         : value.split(separators);
            for (QString tag : tags) {
                tag = tag.trimmed();
                // Google's own groups are no one's tags.
                if (!tag.isEmpty() && !tag.startsWith(u"* ") && !more.tags.contains(tag))
                    more.tags << tag;
            }
            break;
        }
        case Slot::Uid:
            more.uid = value;
            break;
        case Slot::VcardLines:
            // Undoes the join in CsvExtrasColumns::cells(), one property a line. It reads the raw
            // cell and not the trimmed value, so blanks at the ends of a line are kept.
            for (const QString& line : cells[i].split(u'\n')) {
                if (!line.trimmed().isEmpty())
                    more.unmapped << line;
            }
            break;
        case Slot::Street:
            // The slot's text is the key of the address here: "work", "home" or "other" from the
            // table, "g1" from a numbered heading.
            address(s.text).street = value;
            break;
        case Slot::Street2:
            address(s.text).street2 = value;
            break;
        case Slot::City:
            address(s.text).city = value;
            break;
        case Slot::Region:
            address(s.text).region = value;
            break;
        case Slot::Postcode:
            address(s.text).postcode = value;
            break;
        case Slot::Country:
            address(s.text).country = value;
            break;
        case Slot::FormattedAddress:
            address(s.text).formatted = value;
            break;
        case Slot::AddressType:
            address(s.text).type = value;
            break;
        // The label kinds were dealt with in the first pass and have nothing left to do here.
        case Slot::None:
        case Slot::Ignored:
        case Slot::PhoneType:
        case Slot::EmailType:
        case Slot::ImService:
            break;
        }
    }
    // A column the file carries under its own heading holds what the file gives it there, even
    // nothing: our own export keeps the further data's phones and e-mails beside the columns.
    auto set = [&](const char16_t* column, const QString& value) {
        // An unknown name would give -1 and index outside the card, so callers may pass only names
        // that cardColumns() has.
        const int c = cardColumnIndex(column);
        // False tells the caller that the value found no place. If a file has "移动电话" and "其他电话"
        // with both cells blank, and a mobile number under "Phone 1 - Value", both columns stay
        // blank and the number goes to the extras.
        if (value.trimmed().isEmpty() || card[c] || m_ownColumns.value(c))
            return false;
        card[c] = value.trimmed();
        return true;
    };
    // A full name from the file goes before its parts. With Chinese characters the family name
    // leads and nothing stands between: "张" and "三" give "张三". Otherwise the given name leads, and
    // simplified() removes the double blank a missing middle name leaves: "Ann", "", "Lee" gives
    // "Ann Lee".
    if (fullName.isEmpty()) {
        fullName = hasHanzi(QString(family + middle + given))
                       ? family + middle + given
                       : QStringList{given, middle, family}.join(u' ').simplified();
    }
    set(u"name", fullName);
    set(u"dwmc", department.isEmpty() || company.isEmpty() ? company : company + u' ' + department);
    // A department without a company does not go into dwmc, where it would pass for the company;
    // it is kept as a property line in the extras.
    if (company.isEmpty() && !department.isEmpty())
        more.unmapped << u"X-DEPARTMENT:" + department;
    set(u"zhic", jobTitle);
    // Each number tries the column of its type, then qtdh, then goes to the extras. Of three
    // mobile numbers in a file without our phone columns, the first lands in yddh, the second in
    // qtdh and the third in more.phones, still typed "cell".
    for (const CardExtras::Typed& phone : std::as_const(phones)) {
        const char16_t* column = phone.type == u"cell"    ? u"yddh"
                                 : phone.type == u"work"  ? u"bgdh"
                                 : phone.type == u"home"  ? u"jtdh"
                                 : phone.type == u"fax"   ? u"bgcz"
                                 : phone.type == u"pager" ? u"chuj"
                                                          : u"qtdh";
        // set() stores the value when it returns true, and && stops there, so a number is placed
        // once.
        if (!set(column, phone.value) && !set(u"qtdh", phone.value))
            more.phones.append(phone);
    }
    // The first address takes the mail column. The others go to the extras, where an entry equal
    // to one already there is not repeated.
    for (const CardExtras::Typed& mail : std::as_const(emails)) {
        if (!set(u"mail", mail.value) && !more.emails.contains(mail))
            more.emails.append(mail);
    }
    for (const CardExtras::Typed& im : std::as_const(ims)) {
        // Only QQ has a column on the card. A second QQ number finds it filled and joins the other
        // services in the extras.
        if (im.type == u"qq" && set(u"oicq", im.value))
            continue;
        more.ims.append(im);
    }
    for (const QString& site : std::as_const(websites)) {
        // A site that does not get the column is kept as a vCard URL property.
        if (!set(u"zhuy", site))
            more.unmapped << u"URL:" + site;
    }
    // Comes into play only when no whole birthday was read. Month 3 and day 14 become "--03-14",
    // with the year 1980 "1980-3-14", and birthday() checks and pads either form. Without a year,
    // a month that is not a number turns into 0 and is refused there.
    if (more.birthday.isEmpty() && !month.isEmpty() && !day.isEmpty())
        more.birthday = birthday(year.isEmpty() ? QStringLiteral("--%1-%2")
                                                      .arg(month.toInt(), 2, 10, QChar(u'0'))
                                                      .arg(day.toInt(), 2, 10, QChar(u'0'))
                                                : year + u'-' + month + u'-' + day);
    // The work address (or the first) goes into the card; the others are kept.
    qsizetype chosen = -1;
    for (qsizetype i = 0; i < addresses.size(); ++i) {
        if (addresses[i].isEmpty())
            continue;
        // A numbered address has a key such as "g1" that says nothing of its type, so its label is
        // asked as well. With "g1" labelled Home and "g2" labelled Work, the second takes the
        // place of the first.
        const bool work =
            addressKeys[i] == u"work" || phoneTypeFromLabel(addresses[i].type) == u"work";
        // The first address that is not empty is taken for the time being; one under the key
        // "work" is not displaced once chosen.
        if (chosen < 0 || (work && addressKeys[chosen] != u"work"))
            chosen = i;
    }
    for (qsizetype i = 0; i < addresses.size(); ++i) {
        if (addresses[i].isEmpty())
            continue;
        if (i == chosen) {
            set(u"dwdz", addresses[i].text());
            set(u"yzbm", addresses[i].postcode);
        } else {
            // Either the key or the label may tell the type, so both are searched: "home" without
            // a label and "g1" with the label "Home" both give TYPE=HOME.
            const QString type = phoneTypeFromLabel(addressKeys[i] + u' ' + addresses[i].type);
            more.unmapped << addresses[i].vcardLine(type == u"other" ? QStringLiteral("OTHER")
                                                                     : type.toUpper());
        }
    }
    return out;
}

namespace {

// Google's labels for our phone types; any other type is its own label, which the import
// takes back as that type.
QString phoneLabel(const QString& type) {
    // The labels must lead back to the same type in phoneTypeFromLabel(): "Mobile" gives "cell",
    // and "Work Fax" gives "fax" because fax is tested there before work.
    if (type == u"cell")
        return QStringLiteral("Mobile");
    if (type == u"fax")
        return QStringLiteral("Work Fax");
    // Has to come before the last line, as front() needs a string that is not empty.
    if (type.isEmpty())
        return QStringLiteral("Other");
    // "isdn" is written as "Isdn" and lower-cased again on import.
    return type.front().toUpper() + type.mid(1);
}

// Types other than work and home become "Other", which matches the three results of
// emailTypeFromLabel().
QString emailLabel(const QString& type) {
    if (type == u"work")
        return QStringLiteral("Work");
    if (type == u"home")
        return QStringLiteral("Home");
    return QStringLiteral("Other");
}

} // namespace

// Widens the column counts to the largest lists seen and never narrows them. It has to run for the
// cards to be written before headings() is called; a later widening would give rows more cells
// than the heading line has.
void CsvExtrasColumns::fit(const CardExtras& extras) {
    m_phones = std::max(m_phones, int(extras.phones.size()));
    m_emails = std::max(m_emails, int(extras.emails.size()));
    m_ims = std::max(m_ims, int(extras.ims.size()));
}

// Five fixed columns, two for each phone, e-mail and messenger, and one at the end: at most 2
// phones, 1 e-mail and no messenger make 5 + 4 + 2 + 0 + 1 = 12. The order must be that of
// cells(), and slotFor() must know each heading, or our own export could not be read back.
QStringList CsvExtrasColumns::headings() const {
    QStringList out = {QStringLiteral("Nickname"), QStringLiteral("Birthday"),
                       QStringLiteral("Notes"), QStringLiteral("Labels"), QStringLiteral("UID")};
    for (int i = 1; i <= m_phones; ++i)
        out << QStringLiteral("Phone %1 - Label").arg(i)
            << QStringLiteral("Phone %1 - Value").arg(i);
    for (int i = 1; i <= m_emails; ++i)
        out << QStringLiteral("E-mail %1 - Label").arg(i)
            << QStringLiteral("E-mail %1 - Value").arg(i);
    for (int i = 1; i <= m_ims; ++i)
        out << QStringLiteral("IM %1 - Service").arg(i) << QStringLiteral("IM %1 - Value").arg(i);
    out << QStringLiteral("其他 vCard 属性");
    return out;
}

// Gives as many cells as headings() has, however little the card holds. What the caller's list
// held before is discarded.
void CsvExtrasColumns::cells(const CardExtras& extras, QStringList& out) const {
    out.clear();
    // Tags are joined the way row() splits them under "Labels", so a tag with a comma in it comes
    // back whole.
    out << extras.nickname << extras.birthday << extras.note
        << extras.tags.join(QStringLiteral(" ::: ")) << extras.uid;
    // A card with fewer entries than columns gets empty pairs, which keeps the cells behind them
    // under their headings. Entries beyond the columns are not written, so fit() must have seen
    // this card.
    auto pairs = [&](const QList<CardExtras::Typed>& list, int columns, auto label) {
        for (int i = 0; i < columns; ++i) {
            if (i < list.size())
                out << label(list[i].type) << list[i].value;
            else
                out << QString() << QString();
        }
    };
    pairs(extras.phones, m_phones, phoneLabel);
    pairs(extras.emails, m_emails, emailLabel);
    // The service is written as stored; row() brings it to lower case without blanks when it reads
    // it.
    pairs(extras.ims, m_ims, [](const QString& type) { return type; });
    // All lines share one cell, so the cell can contain line breaks; Slot::VcardLines takes it
    // apart again.
    out << extras.unmapped.join(u'\n');
}

// Counts only a column of the file headed with the card column's own title or name. Under "手机"
// row() may well fill yddh, yet the answer for yddh is false. After a heading() that returned
// false there are no slots, and the answer is false for any column.
bool CsvCards::takesColumn(int column) const {
    for (const Slot& slot : m_slots) {
        if (slot.kind == Slot::Column && slot.column == column)
            return true;
    }
    return false;
}

} // namespace data
