/*
 * Holds the fixed knowledge for telling the text on a card apart: regular expressions, word lists,
 * a table of districts and a surname test. There are two routes from text to column. A printed
 * label found in labels() gives a column name, and valueOf() turns that name into the pattern for
 * the value beside it; text with no label can be tried against patterns() instead. Column names
 * must therefore be spelled alike in all three. The tables are built on the first call, kept in
 * function statics and handed out by const reference, so callers share one read-only copy.
 */
#include "scan/FieldRules.h"

#include <algorithm>

namespace scan::rules {
namespace {

// Because case is ignored, the patterns need only one spelling of ext, www or com. With Unicode
// properties \d also takes full-width digits, while a set such as [1-9] stays with the ASCII ones.
QRegularExpression rx(const QString& pattern) {
    return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption |
                                           QRegularExpression::UseUnicodePropertiesOption);
}

// Digits not run on from other digits.
const QString kMobile =
    QStringLiteral(R"((?<![\d+])(?:\+?86[- ]?)?1[3-9]\d(?:[- ]?\d{4}){2}(?!\d))");
// An area code is required, in brackets, with its leading 0, or without the 0 after 86; a bare
// local number does not match. In 010-12345678转801 the code is 010, the two digit groups are 1234
// and 5678, and 转801 is taken along as the extension. A mobile number written with 86 fits as
// well: +86 138 1234 5678 reads as area 138.
const QString kLandline = QStringLiteral(
    R"((?<![\d+])(?:(?:\+?86[- ]?)?(?:\(0?\d{2,3}\)|0\d{2,3})|\+?86[- ]?[1-9]\d{1,2})[- ]?\d{3,4}[- ]?\d{3,4}(?:(?:-|转|ext\.?)\d{1,5})?(?!\d))");
// Numbers starting 400 or 800, whose remaining seven digits may be split only as three and four:
// 400-123-4567 matches, 400-1234-567 does not.
const QString kService = QStringLiteral(R"((?<!\d)[48]00[- ]?\d{3}[- ]?\d{4}(?!\d))");
// The part after the @ needs at least one dot, so name@host alone is not taken. There are no
// anchors, which lets an address be found in the middle of a line.
const QString kMail = QStringLiteral(R"([A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)+)");
// Not the tail of a word ("tian_wotlanrun.com" is a mail address misread), unless it starts
// as a web address does.
const QString kWeb = QStringLiteral(
    R"((?:(?<![A-Za-z0-9_@.%+-])|(?=https?://|www\.))(?:https?://)?(?:www\.)?[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)*\.(?:com|cn|net|org|gov|edu|biz|info|top|xyz|cc|io|co|hk|tw|me|site|tech|shop|vip)(?:\.[a-z]{2})?(?:/[^\s]*)?(?![A-Za-z0-9@]))");

} // namespace

// Maps the words printed in front of a value to column names, longest word first. Many words may
// lead to one column, and a new word can go in any row because the order is settled by the sort.
const QList<Label>& labels() {
    static const QList<Label> table = [] {
        // Each row is the printed word, then its column. A word with a space in it, such as 传 真,
        // is a separate entry from the closed-up 传真, because the words are kept exactly as
        // written.
        const QList<QPair<const char16_t*, const char16_t*>> rows = {
            {u"电话", u"bgdh"},
            {u"办公电话", u"bgdh"},
            {u"座机", u"bgdh"},
            {u"Tel", u"bgdh"},
            {u"Tel.", u"bgdh"},
            {u"Phone", u"bgdh"},
            {u"T", u"bgdh"},
            {u"手机", u"yddh"},
            {u"移动电话", u"yddh"},
            {u"Mobile", u"yddh"},
            {u"Mob", u"yddh"},
            {u"Mob.", u"yddh"},
            {u"Cell", u"yddh"},
            {u"M", u"yddh"},
            {u"传真", u"bgcz"},
            {u"Fax", u"bgcz"},
            {u"F", u"bgcz"},
            {u"邮箱", u"mail"},
            {u"电子邮箱", u"mail"},
            {u"电邮", u"mail"},
            {u"E-mail", u"mail"},
            {u"Email", u"mail"},
            {u"Mail", u"mail"},
            {u"E", u"mail"},
            {u"地址", u"dwdz"},
            {u"公司地址", u"dwdz"},
            {u"Add", u"dwdz"},
            {u"Add.", u"dwdz"},
            {u"Addr", u"dwdz"},
            {u"Address", u"dwdz"},
            {u"A", u"dwdz"},
            {u"网址", u"zhuy"},
            {u"网站", u"zhuy"},
            {u"主页", u"zhuy"},
            {u"Web", u"zhuy"},
            {u"Website", u"zhuy"},
            {u"W", u"zhuy"},
            {u"邮编", u"yzbm"},
            {u"邮政编码", u"yzbm"},
            {u"P.C.", u"yzbm"},
            {u"PC", u"yzbm"},
            {u"Zip", u"yzbm"},
            {u"Postcode", u"yzbm"},
            {u"P", u"yzbm"},
            {u"QQ", u"oicq"},
            {u"微信", u"qtqq"},
            {u"WeChat", u"qtqq"},
            {u"WX", u"qtqq"},
            {u"微信号", u"qtqq"},
            {u"姓名", u"name"},
            // The program's own labels, on its card faces and in its editor; the columns
            // that are not read from photos take their values out of the way.
            {u"单位地址", u"dwdz"},
            {u"办公传真", u"bgcz"},
            {u"传 真", u"bgcz"},
            {u"电子信箱", u"mail"},
            {u"网站主页", u"zhuy"},
            {u"OICQ", u"oicq"},
            {u"其他联系", u"qtqq"},
            {u"传 呼 机", u"chuj"},
            {u"传呼机", u"chuj"},
            {u"传 呼", u"chuj"},
            {u"传呼", u"chuj"},
            {u"其他电话", u"qtdh"},
            {u"家庭电话", u"jtdh"},
            {u"职务", u"zhic"},
            {u"职位", u"zhic"},
            {u"单位名称", u"dwmc"},
            {u"公司名称", u"dwmc"},
            // Other words cards use.
            {u"联系电话", u"bgdh"},
            {u"电话号码", u"bgdh"},
            {u"总机", u"bgdh"},
            {u"固话", u"bgdh"},
            {u"Telephone", u"bgdh"},
            {u"手机号", u"yddh"},
            {u"手机号码", u"yddh"},
            {u"移动", u"yddh"},
            {u"Mobile Phone", u"yddh"},
            {u"Cellphone", u"yddh"},
            {u"传真号码", u"bgcz"},
            {u"传真号", u"bgcz"},
            {u"Facsimile", u"bgcz"},
            {u"电子邮件", u"mail"},
            {u"邮件", u"mail"},
            {u"Mailbox", u"mail"},
            {u"官方网站", u"zhuy"},
            {u"官网", u"zhuy"},
            {u"公司网址", u"zhuy"},
            {u"公司网站", u"zhuy"},
            {u"Http", u"zhuy"},
            {u"URL", u"zhuy"},
            {u"联系地址", u"dwdz"},
            {u"通讯地址", u"dwdz"},
            {u"办公地址", u"dwdz"},
            {u"住址", u"dwdz"},
            {u"Adr", u"dwdz"},
            {u"Zip Code", u"yzbm"},
            {u"Post Code", u"yzbm"},
            {u"Postal Code", u"yzbm"},
            {u"QQ号", u"oicq"},
            {u"QQ号码", u"oicq"},
            {u"微信号码", u"qtqq"},
            {u"Wechat ID", u"qtqq"},
        };
        // The rows are bare pointers to literals; the strings are made here, once, each read up to
        // its terminating zero.
        QList<Label> list;
        for (const auto& row : rows)
            list.append({QString::fromUtf16(row.first), QString::fromUtf16(row.second)});
        // A word must come before any shorter word it begins with. Searching from the front, 手机号码
        // is met before 手机号 and 手机; the other way round, 手机 would match first and leave 号码 at the
        // head of the value. The one-letter labels end up last, and words of equal length keep the
        // order of the rows.
        std::stable_sort(list.begin(), list.end(), [](const Label& a, const Label& b) {
            return a.word.size() > b.word.size();
        });
        return list;
    }();
    return table;
}

// Finds any kind of phone number, for places where the column is already known. Each part carries
// its own digit guards, so they can be joined with a plain bar. Do not call this, patterns() or
// valueOf() while another file's statics are being set up, as the pattern strings above may not
// exist yet.
const QRegularExpression& anyPhone() {
    static const QRegularExpression e = rx(kService + u'|' + kMobile + u'|' + kLandline);
    return e;
}

// Recognises a column from the look of the text alone. Fax has no row, since a fax number looks
// like any other phone number and only a label can tell them apart.
const QList<Pattern>& patterns() {
    // The order matters to a caller that stops at the first match: yddh stands before bgdh because
    // a mobile number with 86 also fits the landline pattern. The postcode must be the whole text,
    // so six digits inside an address or a longer number do not count.
    static const QList<Pattern> table = {
        {QStringLiteral("mail"), rx(kMail)},
        {QStringLiteral("zhuy"), rx(kWeb)},
        {QStringLiteral("yddh"), rx(kMobile)},
        {QStringLiteral("bgdh"), rx(kService + u'|' + kLandline)},
        {QStringLiteral("yzbm"), rx(QStringLiteral(R"(^\d{6}$)"))},
    };
    return table;
}

// Gives the pattern that picks the value out of the text belonging to a known column. It can be
// looser than patterns() because the label has already settled the meaning. The result is never
// null: a column without its own pattern gets the one for any text.
const QRegularExpression& valueOf(const QString& column) {
    static const QRegularExpression mail = rx(kMail);
    static const QRegularExpression web = rx(kWeb);
    // Unlike the row in patterns(), this finds the six digits anywhere in the text, but not as
    // part of a longer run: 1000801 gives nothing.
    static const QRegularExpression postcode = rx(QStringLiteral(R"((?<!\d)\d{6}(?!\d))"));
    // Five to twelve digits, the first not 0. The guards refuse part of a longer number, so
    // 0123456 does not yield 123456.
    static const QRegularExpression qq = rx(QStringLiteral(R"((?<!\d)[1-9]\d{4,11}(?!\d))"));
    // Either a letter followed by 4 to 19 more characters, 5 to 20 in all, or a mobile number, as
    // people also give that for this column.
    static const QRegularExpression wechat = rx(
        QStringLiteral(R"([A-Za-z][-_A-Za-z0-9]{4,19}|(?:\+?86[- ]?)?1[3-9]\d(?:[- ]?\d{4}){2})"));
    // Trims the spaces at both ends by matching from the first visible character to the last. The
    // second branch is for a value of one character, which the first cannot match as it needs two;
    // blank text gives no match.
    static const QRegularExpression rest = rx(QStringLiteral(R"(\S.*\S|\S)"));
    // Fax shares the phone pattern. The qtdh and jtdh columns are not listed and fall through to
    // any text.
    if (column == u"bgdh" || column == u"yddh" || column == u"bgcz")
        return anyPhone();
    if (column == u"mail")
        return mail;
    if (column == u"zhuy")
        return web;
    if (column == u"yzbm")
        return postcode;
    if (column == u"oicq")
        return qq;
    if (column == u"qtqq")
        return wechat;
    return rest;
}

// Words that mark a company or other body. 厂 and 局 are single characters that also occur in the
// titles 厂长 and 局长, so finding one inside a line does not by itself rule out a title.
const QStringList& companyWords() {
    static const QStringList words = {
        QStringLiteral("有限公司"), QStringLiteral("公司"),     QStringLiteral("集团"),
        QStringLiteral("银行"),     QStringLiteral("事务所"),   QStringLiteral("厂"),
        QStringLiteral("研究所"),   QStringLiteral("研究院"),   QStringLiteral("设计院"),
        QStringLiteral("中心"),     QStringLiteral("协会"),     QStringLiteral("学会"),
        QStringLiteral("大学"),     QStringLiteral("学院"),     QStringLiteral("学校"),
        QStringLiteral("医院"),     QStringLiteral("商行"),     QStringLiteral("工作室"),
        QStringLiteral("酒店"),     QStringLiteral("宾馆"),     QStringLiteral("商店"),
        QStringLiteral("经营部"),   QStringLiteral("门市部"),   QStringLiteral("合作社"),
        QStringLiteral("委员会"),   QStringLiteral("管理局"),   QStringLiteral("局"),
        QStringLiteral("出版社"),   QStringLiteral("报社"),     QStringLiteral("电视台"),
        QStringLiteral("商会"),     QStringLiteral("基金会"),   QStringLiteral("分行"),
        QStringLiteral("支行"),     QStringLiteral("株式会社"), QStringLiteral("营业部"),
        QStringLiteral("办事处"),
    };
    return words;
}

// Words that mark a job title. The list is not sorted by length: 经理 stands before 总经理, so a search
// that stops at the first hit finds only the shorter word in 总经理.
const QStringList& titleWords() {
    static const QStringList words = {
        QStringLiteral("经理"),   QStringLiteral("总监"),   QStringLiteral("主任"),
        QStringLiteral("工程师"), QStringLiteral("董事长"), QStringLiteral("董事"),
        QStringLiteral("总裁"),   QStringLiteral("主管"),   QStringLiteral("会计师"),
        QStringLiteral("律师"),   QStringLiteral("合伙人"), QStringLiteral("代表"),
        QStringLiteral("助理"),   QStringLiteral("顾问"),   QStringLiteral("部长"),
        QStringLiteral("处长"),   QStringLiteral("科长"),   QStringLiteral("厂长"),
        QStringLiteral("院长"),   QStringLiteral("校长"),   QStringLiteral("教授"),
        QStringLiteral("秘书"),   QStringLiteral("专员"),   QStringLiteral("设计师"),
        QStringLiteral("总工"),   QStringLiteral("会长"),   QStringLiteral("社长"),
        QStringLiteral("局长"),   QStringLiteral("所长"),   QStringLiteral("行长"),
        QStringLiteral("店长"),   QStringLiteral("总经理"), QStringLiteral("主席"),
        QStringLiteral("首席"),   QStringLiteral("组长"),   QStringLiteral("医师"),
        QStringLiteral("讲师"),   QStringLiteral("研究员"), QStringLiteral("总编"),
        QStringLiteral("编辑"),   QStringLiteral("记者"),   QStringLiteral("会计"),
        QStringLiteral("出纳"),   QStringLiteral("业务员"), QStringLiteral("销售"),
        QStringLiteral("客服"),   QStringLiteral("技术员"), QStringLiteral("书记"),
        QStringLiteral("主编"),
    };
    return words;
}

// Words that may stand in front of a title, several in a row if need be: 高级销售经理 is 高级, 销售 and then
// the title 经理. Some are titles too, so that 总经理助理 splits into 总经理 and 助理. 总 comes before 总经理
// here, which matters to code that strips the first prefix that fits.
const QStringList& titlePrefixes() {
    static const QStringList words = {
        QStringLiteral("项目"),
        QStringLiteral("销售"),
        QStringLiteral("技术"),
        QStringLiteral("市场"),
        QStringLiteral("财务"),
        QStringLiteral("行政"),
        QStringLiteral("人事"),
        QStringLiteral("业务"),
        QStringLiteral("客户"),
        QStringLiteral("区域"),
        QStringLiteral("大区"),
        QStringLiteral("部门"),
        QStringLiteral("办公室"),
        QStringLiteral("副"),
        QStringLiteral("总"),
        QStringLiteral("高级"),
        QStringLiteral("首席"),
        QStringLiteral("执行"),
        QStringLiteral("常务"),
        QStringLiteral("产品"),
        QStringLiteral("研发"),
        QStringLiteral("采购"),
        QStringLiteral("质量"),
        QStringLiteral("生产"),
        QStringLiteral("工程"),
        QStringLiteral("设计"),
        QStringLiteral("运营"),
        QStringLiteral("品牌"),
        QStringLiteral("法务"),
        QStringLiteral("商务"),
        QStringLiteral("综合"),
        QStringLiteral("部"),
        QStringLiteral("助理"),
        QStringLiteral("资深"),
        QStringLiteral("主任"),
        QStringLiteral("董事"),
        // What makes a title of a profession: 注册会计师, 执业律师, 主治医师 …
        QStringLiteral("注册"),
        QStringLiteral("执业"),
        QStringLiteral("主治"),
        QStringLiteral("主任医"),
        QStringLiteral("理财"),
        QStringLiteral("大堂"),
        QStringLiteral("营销"),
        QStringLiteral("投资"),
        QStringLiteral("人力资源"),
        QStringLiteral("策划"),
        QStringLiteral("培训"),
        QStringLiteral("客服"),
        QStringLiteral("中级"),
        QStringLiteral("初级"),
        QStringLiteral("特聘"),
        QStringLiteral("首席执行"),
        QStringLiteral("网络"),
        QStringLiteral("软件"),
        QStringLiteral("系统"),
        QStringLiteral("数据"),
        QStringLiteral("建筑"),
        QStringLiteral("结构"),
        QStringLiteral("室内"),
        QStringLiteral("总经理"),
    };
    return words;
}

// Mostly single characters, which makes one hit weak evidence: 市场经理 contains 市 and 大区经理 contains
// 区, yet both are titles.
const QStringList& addressWords() {
    static const QStringList words = {
        QStringLiteral("省"),   QStringLiteral("市"),   QStringLiteral("区"),
        QStringLiteral("县"),   QStringLiteral("镇"),   QStringLiteral("乡"),
        QStringLiteral("村"),   QStringLiteral("路"),   QStringLiteral("街"),
        QStringLiteral("道"),   QStringLiteral("巷"),   QStringLiteral("弄"),
        QStringLiteral("号"),   QStringLiteral("大厦"), QStringLiteral("大楼"),
        QStringLiteral("广场"), QStringLiteral("层"),   QStringLiteral("楼"),
        QStringLiteral("室"),   QStringLiteral("座"),   QStringLiteral("园"),
    };
    return words;
}

// The two spacings of Co., Ltd are separate entries because a plain text search does not skip
// spaces. Short entries turn up inside other words when case is ignored, as inc does in Lincoln.
const QStringList& englishCompanyWords() {
    static const QStringList words = {
        QStringLiteral("Co., Ltd"), QStringLiteral("Co.,Ltd"),    QStringLiteral("Company"),
        QStringLiteral("Ltd"),      QStringLiteral("Inc"),        QStringLiteral("Corporation"),
        QStringLiteral("Corp"),     QStringLiteral("Group"),      QStringLiteral("Bank"),
        QStringLiteral("Law Firm"), QStringLiteral("University"), QStringLiteral("Institute"),
    };
    return words;
}

// The three-letter entries depend on how they are compared: ignoring case, CTO is found inside
// Director and also inside factory.
const QStringList& englishTitleWords() {
    static const QStringList words = {
        QStringLiteral("Manager"),   QStringLiteral("Director"),
        QStringLiteral("Engineer"),  QStringLiteral("President"),
        QStringLiteral("Chairman"),  QStringLiteral("Partner"),
        QStringLiteral("CEO"),       QStringLiteral("CTO"),
        QStringLiteral("CFO"),       QStringLiteral("Representative"),
        QStringLiteral("Assistant"), QStringLiteral("Consultant"),
    };
    return words;
}

// Parses the district table once from text compiled into the program, so no file is read at run
// time.
const QList<Prefecture>& prefectures() {
    static const QList<Prefecture> table = [] {
        // The included file has to supply a string literal in UTF-8, as it is pasted in as the
        // argument of this call.
        const QString text = QString::fromUtf8(
#include "scan/districts.inc"
        );
        QList<Prefecture> list;
        for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts)) {
            const QStringList parts = line.split(u'|');
            // A line has three parts split by bars, the last being a list split by spaces: a|b|c d
            // becomes a, b and the list c, d. A line with any other number of parts is dropped
            // silently, so a slip in the data shows up only as a missing entry.
            if (parts.size() == 3)
                list.append({parts[0], parts[1], parts[2].split(u' ', Qt::SkipEmptyParts)});
        }
        return list;
    }();
    return table;
}

// Tells whether the text begins with a surname and, if length is given, stores how many characters
// it takes. Only the start is looked at, so 高级 passes because of 高; a true result is a hint that
// the text may be a name, not proof.
bool isSurname(QStringView text, int* length) {
    // The common surnames, about three hundred and fifty of them, covering nearly everyone.
    static const QString single = QStringLiteral(
        "王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹彭曾肖萧田董潘袁蔡蒋余于杜叶程"
        "魏苏吕丁任沈姚卢姜崔钟谭陆汪范金石廖贾夏韦付傅方白邹孟熊秦邱江尹薛闫阎段雷侯龙史陶黎贺顾毛"
        "郝龚邵万钱严覃武戴莫孔向汤常温康施文牛樊葛邢安齐易乔伍庞颜倪庄聂章鲁岳翟殷詹申欧耿关兰焦俞"
        "左柳甘祝包宁尚符舒阮柯纪梅童凌毕单季裴霍涂成苗谷盛曲翁冉骆蓝路游辛靳管柴蒙鲍华喻祁蒲房滕屈"
        "饶解牟艾尤阳时穆农司卓古吉缪简车项连芦麦褚娄窦戚岑景党宫费卜冷晏席卫米柏宗瞿桂全佟应臧闵苟"
        "邬边卞姬师和仇栾隋商刁沙荣巫寇桑郎甄丛仲虞敖巩明佘池查麻苑迟邝官封谈匡鞠惠荆乐冀郁胥南班储"
        "原栗燕楚鄢劳谌奚皮粟冼蔺楼盘满闻位厉伊仝区郜海阚花权强帅屠豆朴盖练廉禹井祖漆巴丰支卿国狄平"
        "计索宣晋相初门云容敬来扈晁芮都普阙浦戈伏鹿薄邸雍辜羊阿乌母裘亓修邰赫杭况那宿鲜印逯隆茹诸战"
        "慕危玉银亢嵇公哈湛宾戎勾茅利於呼居揭干但尉冶斯元束檀衣信展阴昝智幸奉植衡富尧闭由");
    // Only two-character surnames belong here, since the length reported for a hit is fixed at 2.
    static const QStringList doubled = {
        QStringLiteral("欧阳"), QStringLiteral("司马"), QStringLiteral("上官"),
        QStringLiteral("诸葛"), QStringLiteral("东方"), QStringLiteral("皇甫"),
        QStringLiteral("令狐"), QStringLiteral("慕容"), QStringLiteral("尉迟"),
        QStringLiteral("公孙"), QStringLiteral("夏侯"), QStringLiteral("端木"),
        QStringLiteral("长孙"), QStringLiteral("宇文"), QStringLiteral("司徒"),
        QStringLiteral("申屠"), QStringLiteral("轩辕"), QStringLiteral("西门"),
        QStringLiteral("南宫"), QStringLiteral("独孤"), QStringLiteral("呼延"),
    };
    // These go first because the opening character may be a surname itself: 欧阳 would otherwise be
    // reported as 欧 with length 1.
    for (const QString& d : doubled) {
        if (text.startsWith(d)) {
            if (length)
                *length = 2;
            return true;
        }
    }
    // The empty check must stay in front, as front() may not be called on an empty view.
    if (!text.isEmpty() && single.contains(text.front())) {
        if (length)
            *length = 1;
        return true;
    }
    // On failure length is left as it was, so the caller should read it only after a true result.
    return false;
}

} // namespace scan::rules
