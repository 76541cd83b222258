/*
 * Tells which cards belong to one person by turning each into identity keys, a reason with a
 * normalised value, and looking for equal keys. Inside one list, DuplicateFinder keeps digests of
 * the keys and links a card to the first one that had the same digest; findDuplicates checks the
 * links on the texts and joins them into groups. New cards are matched against existing ones by
 * the key texts themselves, in either direction. These paths share identityKeys, so a change to
 * the normalising functions changes them together. The last functions compare and merge cards
 * column by column, using the same phone and e-mail rules.
 */
#include "data/Duplicates.h"

#include <QSet>

#include "data/CardColumns.h"

#include <QHash>
#include <QRegularExpression>

// Header only: the digests are worked out inline, with no library to load.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <numeric>

using namespace Qt::StringLiterals;

namespace data {
namespace {

int col(const char16_t* name) {
    return cardColumnIndex(name);
}

// The columns the comparison reads, looked up once.
struct Columns {
    int code = col(u"code"), name = col(u"name"), dwmc = col(u"dwmc"), bgdh = col(u"bgdh"),
        yddh = col(u"yddh"), jtdh = col(u"jtdh"), qtdh = col(u"qtdh"), chuj = col(u"chuj"),
        mail = col(u"mail");
};
const Columns& columns() {
    // Made at the first call and then kept, so the comparison does not look up names again for
    // each card.
    static const Columns c;
    return c;
}

// A column that is out of range, past a short record or null reads as empty. The view points into
// the card, so it holds only while the card is unchanged.
QStringView cell(const engine::Record& card, int column) {
    if (column < 0 || column >= card.size() || !card[column])
        return {};
    return *card[column];
}

QStringView cell(const engine::Record& card, const char16_t* name) {
    return cell(card, col(name));
}

// Provinces, municipalities and the larger cities, as a company name may lead or end with
// them ("长沙丰禾", "丰禾（长沙）", "丰禾长沙分公司"). Longer names first, so that 内蒙古 is not
// taken for 内蒙.
const QStringList& placeNames() {
    static const QStringList names = [] {
        QStringList n = {
            u"中国"_s, u"北京"_s, u"天津"_s, u"上海"_s,   u"重庆"_s,     u"河北"_s,
            u"山西"_s, u"辽宁"_s, u"吉林"_s, u"黑龙江"_s, u"江苏"_s,     u"浙江"_s,
            u"安徽"_s, u"福建"_s, u"江西"_s, u"山东"_s,   u"河南"_s,     u"湖北"_s,
            u"湖南"_s, u"广东"_s, u"海南"_s, u"四川"_s,   u"贵州"_s,     u"云南"_s,
            u"陕西"_s, u"甘肃"_s, u"青海"_s, u"台湾"_s,   u"内蒙古"_s,   u"广西"_s,
            u"西藏"_s, u"宁夏"_s, u"新疆"_s, u"香港"_s,   u"澳门"_s,     u"石家庄"_s,
            u"唐山"_s, u"保定"_s, u"太原"_s, u"大同"_s,   u"呼和浩特"_s, u"包头"_s,
            u"沈阳"_s, u"大连"_s, u"鞍山"_s, u"长春"_s,   u"哈尔滨"_s,   u"大庆"_s,
            u"南京"_s, u"无锡"_s, u"徐州"_s, u"常州"_s,   u"苏州"_s,     u"南通"_s,
            u"扬州"_s, u"镇江"_s, u"杭州"_s, u"宁波"_s,   u"温州"_s,     u"嘉兴"_s,
            u"湖州"_s, u"绍兴"_s, u"金华"_s, u"台州"_s,   u"义乌"_s,     u"合肥"_s,
            u"芜湖"_s, u"福州"_s, u"厦门"_s, u"泉州"_s,   u"南昌"_s,     u"赣州"_s,
            u"济南"_s, u"青岛"_s, u"烟台"_s, u"潍坊"_s,   u"临沂"_s,     u"淄博"_s,
            u"郑州"_s, u"洛阳"_s, u"武汉"_s, u"宜昌"_s,   u"襄阳"_s,     u"长沙"_s,
            u"株洲"_s, u"湘潭"_s, u"衡阳"_s, u"岳阳"_s,   u"常德"_s,     u"广州"_s,
            u"深圳"_s, u"珠海"_s, u"汕头"_s, u"佛山"_s,   u"东莞"_s,     u"中山"_s,
            u"惠州"_s, u"南宁"_s, u"桂林"_s, u"柳州"_s,   u"海口"_s,     u"三亚"_s,
            u"成都"_s, u"绵阳"_s, u"贵阳"_s, u"遵义"_s,   u"昆明"_s,     u"拉萨"_s,
            u"西安"_s, u"宝鸡"_s, u"兰州"_s, u"西宁"_s,   u"银川"_s,     u"乌鲁木齐"_s,
            u"台北"_s, u"高雄"_s,
        };
        std::stable_sort(n.begin(), n.end(),
                         [](const QString& a, const QString& b) { return a.size() > b.size(); });
        return n;
    }();
    return names;
}

// The legal forms and parts of a company that say nothing about which company it is, longest
// first.
const QStringList& companyForms() {
    // Compared with text that is already folded and free of signs, so the Latin forms are in lower
    // case without blanks or dots: "Co., Ltd." arrives as "coltd". The order matters: with 公司
    // before 有限公司, "丰禾有限公司" would be cut to "丰禾有限" and stay there.
    static const QStringList forms = {
        u"股份有限公司"_s, u"有限责任公司"_s, u"有限公司"_s, u"责任公司"_s, u"总公司"_s,
        u"分公司"_s,       u"子公司"_s,       u"办事处"_s,   u"公司"_s,     u"集团"_s,
        u"股份"_s,         u"coltd"_s,        u"limited"_s,  u"ltd"_s,      u"inc"_s,
        u"corp"_s,         u"co"_s,
    };
    return forms;
}

// Words that say what a company does, not which one it is: "长沙银行" and "北京银行" are two
// banks, so a place is set aside only when something else is left.
const QStringList& tradeWords() {
    static const QStringList words = [] {
        QStringList w = {
            u"银行"_s,   u"科技"_s,   u"电子"_s,   u"贸易"_s,   u"实业"_s,     u"商贸"_s,
            u"电器"_s,   u"建设"_s,   u"建筑"_s,   u"医院"_s,   u"大学"_s,     u"学院"_s,
            u"中学"_s,   u"小学"_s,   u"电视台"_s, u"日报"_s,   u"报社"_s,     u"政府"_s,
            u"人民"_s,   u"酒店"_s,   u"宾馆"_s,   u"饭店"_s,   u"商场"_s,     u"超市"_s,
            u"证券"_s,   u"保险"_s,   u"信托"_s,   u"投资"_s,   u"咨询"_s,     u"物流"_s,
            u"运输"_s,   u"机械"_s,   u"化工"_s,   u"医药"_s,   u"制药"_s,     u"食品"_s,
            u"服装"_s,   u"纺织"_s,   u"传媒"_s,   u"广告"_s,   u"印刷"_s,     u"设计"_s,
            u"信息"_s,   u"技术"_s,   u"网络"_s,   u"软件"_s,   u"通信"_s,     u"电力"_s,
            u"电信"_s,   u"移动"_s,   u"联通"_s,   u"能源"_s,   u"钢铁"_s,     u"汽车"_s,
            u"房地产"_s, u"地产"_s,   u"置业"_s,   u"物业"_s,   u"事务所"_s,   u"律师"_s,
            u"会计师"_s, u"研究所"_s, u"研究院"_s, u"设计院"_s, u"图书馆"_s,   u"博物馆"_s,
            u"工业"_s,   u"农业"_s,   u"商业"_s,   u"发展"_s,   u"控股"_s,     u"国际"_s,
            u"工商局"_s, u"税务局"_s, u"公安局"_s, u"局"_s,     u"农村商业"_s, u"商务"_s,
            u"进出口"_s, u"工程"_s,   u"装饰"_s,   u"电脑"_s,   u"计算机"_s,
        };
        // Longest first, as distinctive takes the first word that fits: 局 before 工商局 would leave
        // 工商, which would then pass for a company's own name.
        std::stable_sort(w.begin(), w.end(),
                         [](const QString& a, const QString& b) { return a.size() > b.size(); });
        return w;
    }();
    return words;
}

// Cuts trade words off the end until none fits and tells whether anything is left. "丰禾科技" leaves
// "丰禾" and is distinctive; "银行" leaves nothing and is not, and neither is an empty text.
bool distinctive(QStringView core) {
    for (bool changed = true; changed && !core.isEmpty();) {
        changed = false;
        for (const QString& word : tradeWords()) {
            if (core.endsWith(word)) {
                core.chop(word.size());
                changed = true;
                break;
            }
        }
    }
    return !core.isEmpty();
}

// Every place name with the words that may follow it, longest first.
const QStringList& placeWords() {
    static const QStringList words = [] {
        QStringList w;
        for (const QString& place : placeNames()) {
            // The empty suffix keeps the bare name as well, so 长沙 gives both 长沙市 and 长沙.
            for (QStringView suffix : {QStringView(u"特别行政区"), QStringView(u"自治区"),
                                       QStringView(u"省"), QStringView(u"市"), QStringView()})
                w.append(place + suffix);
        }
        // Sorted again with the suffixes on, so that 长沙市 is tried before 长沙 and no 市 is left
        // behind.
        std::stable_sort(w.begin(), w.end(),
                         [](const QString& a, const QString& b) { return a.size() > b.size(); });
        return w;
    }();
    return words;
}

// The place words by their first and by their last character, longest first in each list.
struct PlaceIndex {
    QHash<QChar, QStringList> byFirst;
    QHash<QChar, QStringList> byLast;
    PlaceIndex() {
        // Appending in the order of placeWords keeps the lists longest first, which placeAt relies
        // on when it takes the first match.
        for (const QString& word : placeWords()) {
            byFirst[word.front()].append(word);
            byLast[word.back()].append(word);
        }
    }
};

// The length of the place name that starts or ends the text, never the whole text.
qsizetype placeAt(QStringView text, bool atEnd) {
    // Built once; after that a text is compared only with the words that share its first or last
    // character.
    static const PlaceIndex index;
    if (text.isEmpty())
        return 0;
    const QHash<QChar, QStringList>& by = atEnd ? index.byLast : index.byFirst;
    const auto it = by.constFind(atEnd ? text.back() : text.front());
    if (it == by.constEnd())
        return 0;
    for (const QString& word : *it) {
        // The text must be longer than the word, so that a name is not used up entirely by a
        // place.
        if (text.size() > word.size() && (atEnd ? text.endsWith(word) : text.startsWith(word)))
            return word.size();
    }
    return 0;
}

// Full-width forms to half-width and letters to lower case; blanks, middle dots and, when
// asked, signs dropped.
QString folded(QStringView text, bool dropSigns) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        // The full-width forms lie 0xFEE0 above their ASCII twins: Ａ is 0xFF21 and becomes 0x41,
        // then "a". The wide blank 0x3000 lies outside that range and is turned into a plain one,
        // to be dropped with the other blanks.
        char16_t u = c.unicode();
        if (u >= 0xFF01 && u <= 0xFF5E)
            u = char16_t(u - 0xFEE0);
        else if (u == 0x3000)
            u = u' ';
        const QChar h(u);
        if (h.isSpace() || u == u'·' || u == u'•' || u == u'・')
            continue;
        if (dropSigns && (h.isPunct() || h.isSymbol()))
            continue;
        out += h.toLower();
    }
    return out;
}

bool isSeparator(QChar c, QStringView separators) {
    return separators.contains(c);
}

// Splits at any of the separator characters, dropping empty parts.
QList<QStringView> splitAt(QStringView text, QStringView separators) {
    QList<QStringView> parts;
    qsizetype start = 0;
    // Runs one past the end, where the end of the text acts as a last separator; otherwise the
    // final part would be lost. The parts are views into the text and need it to stay alive.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || isSeparator(text[i], separators)) {
            const QStringView part = text.mid(start, i - start).trimmed();
            if (!part.isEmpty())
                parts.append(part);
            start = i + 1;
        }
    }
    return parts;
}

QString digitsOf(QStringView chunk) {
    QString out;
    for (QChar c : chunk) {
        if (c.isDigit())
            out += QChar(u'0' + c.digitValue());
    }
    return out;
}

// Sets of numbers 0 to n - 1 as trees in one array, where a root is its own parent.
class UnionFind {
public:
    explicit UnionFind(int n) : m_parent(n) { std::iota(m_parent.begin(), m_parent.end(), 0); }
    int find(int x) {
        // On the way up, each node passed is pointed at its grandparent, which shortens the path
        // for later calls.
        while (m_parent[x] != x)
            x = m_parent[x] = m_parent[m_parent[x]];
        return x;
    }
    void unite(int a, int b) {
        a = find(a);
        b = find(b);
        // The larger root goes under the smaller, so a parent is never greater than its child and
        // no cycle can form.
        if (a != b)
            m_parent[std::max(a, b)] = std::min(a, b);
    }

private:
    std::vector<int> m_parent;
};

// The reason is part of the key, so that the same text under two reasons does not match.
QString keyOf(const IdentityKey& k) {
    return QString::number(int(k.reason)) + u'\x1f' + k.value;
}

} // namespace

QString reasonText(DuplicateReason reason) {
    switch (reason) {
    case DuplicateReason::Mobile:
        return QStringLiteral("手机号相同");
    case DuplicateReason::Email:
        return QStringLiteral("电子信箱相同");
    case DuplicateReason::NameAndOfficePhone:
        return QStringLiteral("姓名和办公电话相同");
    case DuplicateReason::NameAndCompany:
        return QStringLiteral("姓名相同，单位相同");
    }
    return {};
}

QString reasonKey(DuplicateReason reason) {
    switch (reason) {
    case DuplicateReason::Mobile:
        return QStringLiteral("mobile");
    case DuplicateReason::Email:
        return QStringLiteral("email");
    case DuplicateReason::NameAndOfficePhone:
        return QStringLiteral("name+office-phone");
    case DuplicateReason::NameAndCompany:
        return QStringLiteral("name+company");
    }
    return {};
}

// Splits the field into numbers and brings each to bare digits without country code or leading
// zeros. A dash does not split: "0731-88886666" gives 73188886666, and "+86 138 0013 8000" gives
// 13800138000. Numbers come in the order written, without repeats.
QStringList phoneNumbers(QStringView field) {
    QList<QStringView> chunks;
    for (QStringView chunk : splitAt(field, u"/,;，；、|或")) {
        // Numbers side by side with a blank between them, each long enough to be one; a
        // blank inside one number ("138 0013 8000") leaves shorter pieces.
        const QList<QStringView> pieces = splitAt(chunk, u" \t\u3000");
        // "13800138000 13900139000" has two pieces of 11 digits and is split; "138 0013 8000" has
        // pieces of 3, 4 and 4 and stays whole.
        const bool separate =
            pieces.size() > 1 && std::all_of(pieces.begin(), pieces.end(),
                                             [](QStringView p) { return digitsOf(p).size() >= 7; });
        if (separate)
            chunks += pieces;
        else
            chunks.append(chunk);
    }
    QStringList out;
    for (QStringView chunk : chunks) {
        QString digits = digitsOf(chunk);
        // Must come before the leading zeros are dropped, or the 86 of 0086 would stay. Without a
        // plus sign, 86 is taken for the country code only when 13 digits begin with 861, as in
        // 8613800138000.
        if (digits.startsWith(u"0086"))
            digits.remove(0, 4);
        else if (chunk.contains(u"+86") || chunk.contains(u"＋86") || chunk.contains(u"＋８６") ||
                 (digits.size() == 13 && digits.startsWith(u"861")))
            digits.remove(0, 2);
        // The zero before an area code is left out in the international form, so both ways of
        // writing must lose it to compare equal.
        while (digits.startsWith(u'0'))
            digits.remove(0, 1);
        // Fewer than five digits are dropped as too short to tell one number from another.
        if (digits.size() >= 5 && !out.contains(digits))
            out.append(digits);
    }
    return out;
}

bool isMobileNumber(QStringView digits) {
    // Eleven digits beginning with 13 to 19. The length is tested first, as the indexing needs at
    // least two characters; 73188886666 also has eleven digits but begins with 7.
    return digits.size() == 11 && digits[0] == u'1' && digits[1] >= u'3' && digits[1] <= u'9';
}

QStringList emailAddresses(QStringView field) {
    QStringList out;
    for (QStringView part : splitAt(field, u" \t,;，；、\u3000")) {
        // Folded before the prefix is looked for, so "MAILTO:" and full-width letters are
        // recognised too.
        QString address = folded(part, false);
        if (address.startsWith(u"mailto:"))
            address.remove(0, 7);
        // Something must stand before the @; what follows it is not checked.
        if (address.indexOf(u'@') > 0 && !out.contains(address))
            out.append(address);
    }
    return out;
}

// Folding has dropped blanks and case, so "张 三" equals "张三". Signs other than the full stop and
// the middle dots stay.
QString normalisedName(QStringView name) {
    QString out = folded(name, false);
    out.remove(u'.'); // "J. Smith" and "J Smith"
    return out;
}

// Reduces a company name to what sets it apart. "湖南丰禾科技有限公司" loses 有限公司, then 湖南, and gives
// "丰禾科技"; "丰禾长沙分公司" gives "丰禾". "长沙银行" stays whole, because 银行 alone would name no company.
QString normalisedCompany(QStringView company) {
    QString text = folded(company, false);
    // Brackets around a place name say where, not who: "丰禾(长沙)".
    static const QRegularExpression bracketed(
        QStringLiteral("[\\(\\[（【]([^\\)\\]）】]*)[\\)\\]）】]"));
    QRegularExpressionMatch m;
    qsizetype from = 0;
    // A cheap test that spares names without brackets the regular expression.
    const bool hasBrackets =
        text.contains(u'(') || text.contains(u'[') || text.contains(u'（') || text.contains(u'【');
    while (hasBrackets && (m = bracketed.match(text, from)).hasMatch()) {
        const QString inner = m.captured(1);
        const bool place =
            placeNames().contains(inner) ||
            std::any_of(placeNames().begin(), placeNames().end(),
                        [&](const QString& p) { return inner == p + u'市' || inner == p + u'省'; });
        if (place) {
            text.remove(m.capturedStart(), m.capturedLength());
            // The text has closed up over the removed part, so the search goes on from where that
            // began; a bracket that is kept is stepped over instead.
            from = m.capturedStart();
        } else {
            from = m.capturedEnd();
        }
    }
    QString signless;
    // Has to wait until the brackets are dealt with. One around something other than a place loses
    // only its signs: "丰禾(集团)" becomes "丰禾集团", and the loop below then cuts 集团.
    for (QChar c : text) {
        if (!c.isPunct() && !c.isSymbol())
            signless += c;
    }
    text = signless;
    // Cutting one part can bring another to the edge, so the passes repeat until one changes
    // nothing. Each change shortens the text, which ends the loop.
    for (bool changed = true; changed && !text.isEmpty();) {
        changed = false;
        for (const QString& form : companyForms()) {
            // A text that is nothing but a legal form is kept, so this step does not empty it.
            if (text.size() > form.size() && text.endsWith(form)) {
                text.chop(form.size());
                changed = true;
                break;
            }
        }
        if (const qsizetype n = placeAt(text, true);
            n && distinctive(QStringView(text).chopped(n))) {
            text.chop(n);
            changed = true;
        }
        if (const qsizetype n = placeAt(text, false); n && distinctive(QStringView(text).mid(n))) {
            text.remove(0, n);
            changed = true;
        }
    }
    return text;
}

// The one definition of what makes two cards the same. A card with the name 张三, mobile
// 13800138000, office phone 0731-88886666 and company 丰禾有限公司 gives the mobile key 13800138000,
// then 张三|73188886666 and 张三|丰禾. A card without a name gets no key from its company or plain
// office number.
QList<IdentityKey> identityKeys(const engine::Record& card) {
    QList<IdentityKey> keys;
    auto add = [&keys](DuplicateReason reason, const QString& value) {
        // Different spellings or fields may give the same key; it is kept once. The list is short
        // enough to search through.
        for (const IdentityKey& k : keys) {
            if (k.reason == reason && k.value == value)
                return;
        }
        keys.append({reason, value});
    };
    // A mobile number is one person's wherever it is written; any other number only in the
    // mobile field, as an office number is often a switchboard.
    const Columns& k = columns();
    for (const QString& n : phoneNumbers(cell(card, k.yddh))) {
        // phoneNumbers lets through five digits, but a short number without a name beside it would
        // tie strangers together.
        if (n.size() >= 7)
            add(DuplicateReason::Mobile, n);
    }
    for (int field : {k.bgdh, k.jtdh, k.qtdh, k.chuj}) {
        for (const QString& n : phoneNumbers(cell(card, field))) {
            if (isMobileNumber(n))
                add(DuplicateReason::Mobile, n);
        }
    }
    for (const QString& address : emailAddresses(cell(card, k.mail)))
        add(DuplicateReason::Email, address);
    const QString name = normalisedName(cell(card, k.name));
    if (!name.isEmpty()) {
        for (const QString& n : phoneNumbers(cell(card, k.bgdh)))
            add(DuplicateReason::NameAndOfficePhone, name + u'|' + n);
        const QString company = normalisedCompany(cell(card, k.dwmc));
        if (!company.isEmpty())
            add(DuplicateReason::NameAndCompany, name + u'|' + company);
    }
    return keys;
}

// Open addressing on 64-bit digests of the keys, each with the first card that has it: 12 bytes
// a key where a hash of texts took about ten times that.
class DuplicateFinder::FirstCards {
public:
    // Sizes must stay powers of two, since size - 1 serves as the mask that picks a slot.
    FirstCards() { grow(1 << 16); }

    // Room for this many keys at once: growing on the way holds the old table and the new.
    void reserve(qint64 keys) {
        size_t size = m_digests.size();
        // Doubles until the keys fill at most three quarters: 100000 keys need 262144 slots, as
        // 131072 would take just 98304.
        while (qint64(size) * 3 / 4 < keys)
            size *= 2;
        if (size > m_digests.size())
            grow(size);
    }

    // The first card with this digest; the card given when there was none.
    int firstOr(quint64 digest, int card) {
        // Grows when one more key would pass three quarters: with 65536 slots, at the 49153rd. The
        // free slots left are also what ends the search below for a digest that is not there.
        if (2 * (m_used + 1) > qint64(m_digests.size()) * 3 / 2)
            grow(m_digests.size() * 2);
        const size_t mask = m_digests.size() - 1;
        // Tries the slot given by the low bits and then the next ones, going round at the end.
        // Digests are not removed, so the first free slot proves that this one is new.
        for (size_t i = size_t(digest) & mask;; i = (i + 1) & mask) {
            if (m_digests[i] == digest)
                return m_cards[i];
            if (m_digests[i] == 0) {
                m_digests[i] = digest;
                m_cards[i] = card;
                ++m_used;
                return card;
            }
        }
    }

private:
    void grow(size_t size) {
        std::vector<quint64> digests(size, 0);
        std::vector<qint32> cards(size, 0);
        const size_t mask = size - 1;
        // Slots depend on the size, so every digest is placed anew. The stored digests differ from
        // one another, so looking for a free slot is enough.
        for (size_t j = 0; j < m_digests.size(); ++j) {
            if (m_digests[j] == 0)
                continue;
            size_t i = size_t(m_digests[j]) & mask;
            while (digests[i] != 0)
                i = (i + 1) & mask;
            digests[i] = m_digests[j];
            cards[i] = m_cards[j];
        }
        // Both arrays change together, as a digest and its card share an index.
        m_digests.swap(digests);
        m_cards.swap(cards);
    }

    std::vector<quint64> m_digests; // 0: free
    std::vector<qint32> m_cards;
    qint64 m_used = 0;
};

DuplicateFinder::DuplicateFinder() : m_first(std::make_unique<FirstCards>()) {}
// Defined here, where FirstCards is complete, as unique_ptr needs that to delete it.
DuplicateFinder::~DuplicateFinder() = default;

void DuplicateFinder::reserve(qint64 cards) {
    // A card has a mobile, an e-mail and its name with office phone and company: four keys.
    m_first->reserve(cards * 4);
}

void DuplicateFinder::add(const engine::Record& card) {
    // Cards are numbered from 0 in the order they are added, and links name them by that number.
    const int index = m_count++;
    for (const IdentityKey& key : identityKeys(card)) {
        const quint16 reason = quint16(key.reason);
        // The reason is the seed, so that one text under two reasons gives different digests. The
        // length is in bytes, two for each QChar.
        quint64 digest = XXH3_64bits_withSeed(key.value.constData(),
                                              size_t(key.value.size()) * sizeof(QChar), reason);
        // 0 marks a free slot in the table, so no key may have it as its digest.
        if (digest == 0)
            digest = 1;
        // Gives back this card's own index when the digest is new. Later cards are linked to the
        // first holder, not to each other: a number on cards 0, 3 and 7 gives the links 0-3 and
        // 0-7, enough to group them.
        const int first = m_first->firstOr(digest, index);
        if (first != index)
            m_links.append(DuplicateLink{first, index, key.reason, key.value});
    }
}

const QList<int>& identityColumns() {
    static const QList<int> out = [] {
        // Must list every column identityKeys reads, besides the code; cards loaded with these
        // columns alone then give the same keys as whole ones.
        const Columns& k = columns();
        return QList<int>{k.code, k.name, k.dwmc, k.bgdh, k.yddh, k.jtdh, k.qtdh, k.chuj, k.mail};
    }();
    return out;
}

// Compares the key texts themselves, where the finder compared digests.
bool linkHolds(const DuplicateLink& link, const engine::Record& card) {
    for (const IdentityKey& key : identityKeys(card)) {
        if (key.reason == link.reason && key.value == link.value)
            return true;
    }
    return false;
}

// Joins links that share a card, directly or through others: 0-3, 3-5 and 1-4 give the groups 0,
// 3, 5 and 1, 4.
QList<DuplicateGroup> groupLinks(const QList<DuplicateLink>& links) {
    // The cards named by links, numbered compactly: only they take part.
    QHash<int, int> slot;
    for (const DuplicateLink& link : links) {
        for (int card : {link.a, link.b}) {
            if (!slot.contains(card))
                slot.insert(card, int(slot.size()));
        }
    }
    UnionFind sets(int(slot.size()));
    for (const DuplicateLink& link : links)
        sets.unite(slot.value(link.a), slot.value(link.b));
    QHash<int, int> groupOfRoot;
    QList<DuplicateGroup> groups;
    for (const DuplicateLink& link : links) {
        // The two ends of a link are in one set by now, so either one finds the group.
        const int root = sets.find(slot.value(link.a));
        auto it = groupOfRoot.constFind(root);
        if (it == groupOfRoot.constEnd()) {
            it = groupOfRoot.insert(root, int(groups.size()));
            groups.append(DuplicateGroup{});
        }
        DuplicateGroup& g = groups[*it];
        g.links.append(link);
        for (int member : {link.a, link.b}) {
            if (!g.members.contains(member))
                g.members.append(member);
        }
    }
    for (DuplicateGroup& g : groups)
        std::sort(g.members.begin(), g.members.end());
    // Members are sorted by now and a link puts at least one in, so first() is the group's
    // smallest card and decides the order.
    std::sort(groups.begin(), groups.end(), [](const DuplicateGroup& a, const DuplicateGroup& b) {
        return a.members.first() < b.members.first();
    });
    return groups;
}

QList<DuplicateGroup> findDuplicates(const QList<engine::Record>& cards) {
    DuplicateFinder finder;
    for (const engine::Record& card : cards)
        finder.add(card);
    // Two keys with one digest would tie cards that share nothing: each link is checked on
    // the cards themselves.
    QList<DuplicateLink> links = finder.links();
    // Done before grouping, since a single false link would join two whole groups.
    links.removeIf([&](const DuplicateLink& link) {
        return !linkHolds(link, cards[link.a]) || !linkHolds(link, cards[link.b]);
    });
    return groupLinks(links);
}

namespace {

// For a list of records and for packed rows alike; a packed row is unpacked one at a time.
template <typename Cards>
QList<DuplicateMatch> matchExistingIn(const Cards& newCards,
                                      const std::function<bool(engine::Record& card)>& next) {
    // Indexes the new cards by key and reads the existing ones one at a time through next, so the
    // card file is not held in memory. At most kShownMatches are kept for a new card, and the rest
    // are counted.
    QList<DuplicateMatch> out;
    engine::Record card;
    // Into an empty card file nothing matches: the new cards' keys are indexed only once
    // there is an existing card to look up.
    if (!next(card))
        return out;
    QMultiHash<QString, int> index;
    for (int i = 0; i < newCards.size(); ++i) {
        for (const IdentityKey& key : identityKeys(newCards[i]))
            index.insert(keyOf(key), i);
    }
    if (index.isEmpty())
        return out;
    const int codeColumn = columns().code;
    QHash<int, int> kept;  // new card -> matches kept
    QHash<int, int> extra; // new card -> matches left out
    // The first existing card has been read already, so the loop handles it before asking for
    // another.
    do {
        // One existing card matches a new card once, under the first key they share, even if phone
        // and e-mail agree too.
        QList<int> seen;
        for (const IdentityKey& key : identityKeys(card)) {
            for (auto it = index.constFind(keyOf(key));
                 it != index.constEnd() && it.key() == keyOf(key); ++it) {
                if (seen.contains(*it))
                    continue;
                seen.append(*it);
                if (kept.value(*it) >= kShownMatches) {
                    ++extra[*it];
                    continue;
                }
                ++kept[*it];
                out.append({*it, cell(card, codeColumn).toString(), key.reason, key.value});
            }
        }
    } while (next(card));
    // Stable, so that the matches of one new card stay in the order the existing cards were read.
    std::stable_sort(out.begin(), out.end(), [](const DuplicateMatch& a, const DuplicateMatch& b) {
        return a.newCard < b.newCard;
    });
    for (qsizetype i = 0; i < out.size(); ++i) {
        // The number left out goes on the last match of each new card, where matchLine looks for
        // it.
        if (i + 1 == out.size() || out[i + 1].newCard != out[i].newCard)
            out[i].more = extra.value(out[i].newCard);
    }
    return out;
}

} // namespace

// The other way round from matchExisting: existing cards are indexed by key and remembered by
// their code alone, so new cards can be matched one by one.
void ExistingCards::add(const engine::Record& card) {
    const QString code = cell(card, columns().code).toString();
    for (const IdentityKey& key : identityKeys(card))
        m_index.insert(keyOf(key), code);
}

QList<DuplicateMatch> ExistingCards::match(int newIndex, const engine::Record& newCard) const {
    QList<DuplicateMatch> out;
    if (m_index.isEmpty())
        return out;
    QSet<QString> seen;
    int extra = 0;
    for (const IdentityKey& key : identityKeys(newCard)) {
        const QString k = keyOf(key);
        // In the order they were added: the multi-hash gives the last first.
        QStringList codes;
        for (auto it = m_index.constFind(k); it != m_index.constEnd() && it.key() == k; ++it) {
            if (!seen.contains(*it))
                codes.append(*it);
        }
        std::reverse(codes.begin(), codes.end());
        for (const QString& code : std::as_const(codes)) {
            // Two cards added with the same code can put it into codes twice, which the test above
            // does not catch while the list is being filled.
            if (seen.contains(code))
                continue;
            seen.insert(code);
            if (out.size() < kShownMatches)
                out.append({newIndex, code, key.reason, key.value});
            else
                ++extra;
        }
    }
    if (!out.isEmpty())
        out.last().more = extra;
    return out;
}

QString matchLine(const engine::Record& card, const DuplicateMatch& m) {
    return matchLine(card, QList<DuplicateMatch>{m});
}

// The matches must belong to one new card: the number comes from the first and the count left out
// from the last. The result reads like "第 3 张（张三，丰禾）：与已有名片 10000001 手机号相同（138…）；另有 2 张".
QString matchLine(const engine::Record& card, const QList<DuplicateMatch>& matches) {
    if (matches.isEmpty())
        return {};
    QStringList who;
    for (const char16_t* field : {u"name", u"dwmc"}) {
        if (!cell(card, field).isEmpty())
            who << cell(card, field).toString();
    }
    // newCard counts from 0, people count from 1.
    QString line = u"第 "_s + QString::number(matches.first().newCard + 1) + u" 张"_s;
    if (!who.isEmpty())
        line += u"（"_s + who.join(u"，"_s) + u"）"_s;
    QStringList each;
    for (const DuplicateMatch& m : matches) {
        QString one = m.existingCode + u' ' + reasonText(m.reason);
        if (m.reason != DuplicateReason::NameAndCompany)
            one += u"（"_s + m.value.section(u'|', -1) + u"）"_s;
        each << one;
    }
    line += u"：与已有名片 "_s + each.join(u"；"_s);
    if (const int more = matches.last().more; more > 0)
        line += u"；另有 "_s + QString::number(more) + u" 张"_s;
    return line;
}

namespace {

template <typename Cards>
QStringList matchLinesIn(const Cards& newCards, const QList<DuplicateMatch>& matches) {
    QStringList lines;
    for (qsizetype i = 0; i < matches.size();) {
        const int card = matches[i].newCard;
        QList<DuplicateMatch> own;
        // Takes a run of matches with one new card, moving the outer index on. The list must
        // therefore be ordered by new card, as matchExisting returns it, or a card would get
        // several lines.
        for (; i < matches.size() && matches[i].newCard == card; ++i)
            own << matches[i];
        lines << matchLine(newCards.at(card), own);
    }
    return lines;
}

} // namespace

QList<DuplicateMatch> matchExisting(const QList<engine::Record>& newCards,
                                    const std::function<bool(engine::Record& card)>& next) {
    return matchExistingIn(newCards, next);
}

QList<DuplicateMatch> matchExisting(const engine::PackedRecords& newCards,
                                    const std::function<bool(engine::Record& card)>& next) {
    return matchExistingIn(newCards, next);
}

QStringList matchLines(const QList<engine::Record>& newCards,
                       const QList<DuplicateMatch>& matches) {
    return matchLinesIn(newCards, matches);
}

QStringList matchLines(const engine::PackedRecords& newCards,
                       const QList<DuplicateMatch>& matches) {
    return matchLinesIn(newCards, matches);
}

QList<int> differingColumns(const QList<engine::Record>& cards) {
    QList<int> out;
    if (cards.isEmpty())
        return out;
    for (int c = 0; c < kCardColumnCount; ++c) {
        const QStringView first = cell(cards.first(), c);
        for (const engine::Record& card : cards) {
            // Compares the text as written, so other spellings count as different; null and empty
            // are equal, as both read as an empty view.
            if (cell(card, c) != first) {
                out.append(c);
                break;
            }
        }
    }
    return out;
}

bool sameInAnotherSpelling(int column, QStringView a, QStringView b) {
    const Columns& k = columns();
    // Both must hold at least one address, or two texts without any would pass for the same. The
    // lists are compared in order, so the same addresses the other way round count as different.
    if (column == k.mail)
        return emailAddresses(a) == emailAddresses(b) && !emailAddresses(a).isEmpty();
    // Not in Columns, as the fax number gives no identity key.
    static const int fax = col(u"bgcz");
    for (int phone : {k.bgdh, fax, k.yddh, k.jtdh, k.qtdh, k.chuj}) {
        if (column == phone)
            return phoneNumbers(a) == phoneNumbers(b) && !phoneNumbers(a).isEmpty();
    }
    return false;
}

// Goes through the other cards in order: an empty value is filled, an equal one or another
// spelling is passed over, and a real difference becomes a conflict. KEEP's value wins unless
// preferNewest is set and the other card is newer than the one the value came from.
MergeResult mergeCards(const engine::Record& keep, const QList<engine::Record>& others,
                       bool preferNewest) {
    MergeResult result;
    result.merged = keep;
    result.merged.resize(kCardColumnCount);
    const int code = col(u"code");
    // Initials go with the text they were made from.
    const QHash<int, int> initialsOf = {{col(u"dwmc"), col(u"dwpy")}, {col(u"name"), col(u"xmpy")}};
    QList<int> derived = initialsOf.values();
    // Which card each value came from, for "newest".
    QList<QString> source(kCardColumnCount, cell(keep, code).toString());
    auto newer = [](const QString& a, const QString& b) {
        bool okA = false, okB = false;
        const qlonglong na = a.toLongLong(&okA), nb = b.toLongLong(&okB);
        // A greater code counts as newer. Compared as numbers when both are, since 10000001 is
        // above 9999999 but below it as text.
        return okA && okB ? na > nb : a > b;
    };
    // Moves a value with its origin, and the initials with the text they follow, so that later
    // comparisons use the right card.
    auto take = [&](int c, const engine::Record& from) {
        result.merged[c] = from.value(c);
        source[c] = cell(from, code).toString();
        if (initialsOf.contains(c)) {
            const int i = initialsOf.value(c);
            result.merged[i] = from.value(i);
            source[i] = source[c];
        }
    };
    for (const engine::Record& other : others) {
        const QString otherCode = cell(other, code).toString();
        for (int c = 0; c < kCardColumnCount; ++c) {
            // The code stays KEEP's, and initials are moved by take alone.
            if (c == code || derived.contains(c))
                continue;
            const QStringView mine = cell(result.merged, c);
            const QStringView theirs = cell(other, c);
            if (theirs.isEmpty() || mine == theirs || sameInAnotherSpelling(c, mine, theirs))
                continue;
            if (mine.isEmpty()) {
                take(c, other);
                if (!result.filled.contains(c))
                    result.filled.append(c);
                continue;
            }
            if (preferNewest && newer(otherCode, source[c])) {
                // Recorded before take, which overwrites both the text that mine points at and the
                // source. A conflict holds the value kept, the value left out and the code that
                // one came from.
                result.conflicts.append({c, theirs.toString(), mine.toString(), source[c]});
                take(c, other);
            } else {
                result.conflicts.append({c, mine.toString(), theirs.toString(), otherCode});
            }
        }
    }
    std::sort(result.filled.begin(), result.filled.end());
    return result;
}

} // namespace data
