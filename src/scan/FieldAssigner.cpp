#include "scan/FieldAssigner.h"

#include "scan/FieldRules.h"

#include <QSet>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace scan {
namespace {

bool isHan(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x3400 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF);
}

bool isLatinLetter(QChar c) {
    return c.unicode() < 0x80 && c.isLetter();
}

int hanCount(QStringView s) {
    return int(std::count_if(s.begin(), s.end(), isHan));
}

bool allHan(QStringView s) {
    return !s.isEmpty() && hanCount(s) == s.size();
}

bool endsWithAny(QStringView s, const QStringList& words) {
    return std::any_of(words.begin(), words.end(), [&](const QString& w) { return s.endsWith(w); });
}

bool startsWithAny(QStringView s, const QStringList& words) {
    return std::any_of(words.begin(), words.end(),
                       [&](const QString& w) { return s.startsWith(w); });
}

bool containsAny(QStringView s, const QStringList& words) {
    return std::any_of(words.begin(), words.end(), [&](const QString& w) { return s.contains(w); });
}

// Full-width forms to plain ones, one blank between words, no marks or bullets at the ends.
QString normalized(const QString& text) {
    QString s = text.normalized(QString::NormalizationForm_KC);
    // 丨 is a stroke no word uses: OCR's reading of a bar between a label and its value.
    s.replace(u'丨', u'|');
    s.replace(u'，', u',').replace(u'。', u'.').replace(u'、', u',');
    s = s.simplified();
    // The character 一 is a level stroke: OCR reads it as a dash ("吕—", "曾琳—"). After a
    // Chinese character and before another or the end of a word, a dash is 一; between
    // digits it stays a dash.
    static const QString dashes = QStringLiteral("—–-ー─");
    for (qsizetype i = 1; i < s.size(); ++i) {
        if (dashes.contains(s[i]) && isHan(s[i - 1]) &&
            (i + 1 == s.size() || s[i + 1] == u' ' || isHan(s[i + 1])))
            s[i] = u'一';
    }
    static const QString junk = QStringLiteral("|_-—–•·■◆●▪★☆☎✉©®\"'`~*");
    while (!s.isEmpty() && junk.contains(s.front()))
        s.remove(0, 1);
    while (!s.isEmpty() && junk.contains(s.back()))
        s.chop(1);
    // Blanks OCR puts into web and mail addresses: "www. abc,. com", "info @abc.com".
    static const QRegularExpression dot(
        QStringLiteral(R"((?<=[a-z0-9])\s*[.,]*\.[.,]*\s*(?=[a-z0-9]))"));
    static const QRegularExpression at(QStringLiteral(R"(\s*@\s*)"));
    static const QRegularExpression www(QStringLiteral(R"(\b(www|WWW)\.\s+)"));
    // A scheme with a letter or a slash lost: "htps://", "htp://", "https:/".
    static const QRegularExpression scheme(
        QStringLiteral(R"(\b[Hh]{1,2}[Tt]{1,2}[Pp]([Ss]?):/{1,2}(?=\w))"));
    // China's code before a mobile number with its + lost or read as 4 or 0: "486 159…".
    static const QRegularExpression country(
        QStringLiteral(R"((?<![\d+])[40]?86([- ])(?=1[3-9]\d(?:[- ]?\d{4}){2}(?!\d)))"));
    s.replace(country, QStringLiteral("+86\\1"));
    // The bracket before an area code read as a 1: "10577)22192185".
    static const QRegularExpression bracket(QStringLiteral(R"((?<![\d(])1(0\d{2,3}\)))"));
    s.replace(bracket, QStringLiteral("(\\1"));
    // An area code with a blank read into it before the dash: "031 1-84830652".
    static const QRegularExpression area(
        QStringLiteral(R"((?<![\d+])0(?:\d \d{1,2}|\d\d \d?)(?=-\d{7,8}(?!\d)))"));
    for (QRegularExpressionMatch m = area.match(s); m.hasMatch(); m = area.match(s))
        s.remove(s.indexOf(u' ', m.capturedStart()), 1);
    s.replace(dot, QStringLiteral("."))
        .replace(at, QStringLiteral("@"))
        .replace(www, QStringLiteral("\\1."))
        .replace(scheme, QStringLiteral("http\\1://"));
    // A blank inside the domain of a mail address ("rgrmc@dongf ang.net"): the domain has no
    // dot yet and what follows is the rest of one.
    static const QRegularExpression split(QStringLiteral(
        R"((@[A-Za-z0-9-]+) ([A-Za-z0-9-]*(?:\.[A-Za-z0-9-]+)*\.[A-Za-z]{2,})(?![A-Za-z0-9.-]))"));
    s.replace(split, QStringLiteral("\\1\\2"));
    return s.trimmed();
}

// Chinese is written without blanks; OCR puts them around digits and between characters.
QString withoutBlanksInHan(const QString& s) {
    QString out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == u' ' && i > 0 && i + 1 < s.size() && (isHan(s[i - 1]) || isHan(s[i + 1])))
            continue;
        out += s[i];
    }
    return out;
}

QString withoutMarks(QString s) {
    static const QRegularExpression quotes(
        QStringLiteral(R"([\x{201C}\x{201D}\x{2018}\x{2019}"'`|\[\]{}<>»«])"));
    return s.remove(quotes).trimmed();
}

bool isPhoneColumn(QStringView column) {
    return column == u"bgdh" || column == u"yddh" || column == u"bgcz";
}

// OCR reads 0 as O and 1 as l in numbers; only where digits are around.
QString fixDigits(QString s) {
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        const bool digitNear =
            (i > 0 && s[i - 1].isDigit()) || (i + 1 < s.size() && s[i + 1].isDigit());
        if (!digitNear)
            continue;
        if (c == u'O' || c == u'o')
            s[i] = u'0';
        else if (c == u'~' || c == u'—' || c == u'–' || c == u'_')
            s[i] = u'-';
        else if (c == u'l' || c == u'I' || (c == u'|' && i > 0 && s[i - 1].isDigit()))
            s[i] = u'1'; // a bar before a number parts it from its label
    }
    return s;
}

struct Segment {
    QString column; // of its label; empty without one
    QString text;
    int height = 0;
    int top = 0;
    int confidence = 0;   // the reader's for its line, 0 … 100
    bool guessed = false; // its label was garbled
};

// Where a label starts at position i of the text, and where its value starts.
struct LabelAt {
    const rules::Label* label = nullptr;
    qsizetype valueStart = 0;
    bool guessed = false; // the label was garbled
};

// Whether a value could be its column's: how a label OCR garbled is told from other words.
bool fits(const QString& column, const QString& value) {
    if (value.isEmpty())
        return false;
    if (column == u"dwdz") {
        const qsizetype han = hanCount(value);
        return han >= 4 && isHan(value.front()) && containsAny(value, rules::addressWords());
    }
    if (!scannedColumns().contains(column) || column == u"dwmc" || column == u"name" ||
        column == u"zhic")
        return false;
    QString probe = isPhoneColumn(column) ? fixDigits(value) : value;
    if (column == u"mail" || column == u"zhuy")
        probe.remove(u' ');
    const QRegularExpressionMatch m = rules::valueOf(column).match(probe);
    return m.hasMatch() && m.capturedStart() == 0;
}

// What parts a label from its value: a colon, blanks, a dot after a Latin label ("QQ."), a
// bar and what OCR makes of one ("丨", "!", a lone "1" or "l"), a dash after a Chinese one.
qsizetype afterSeparator(const QString& text, qsizetype v, bool latin, bool* colon, bool* blank) {
    const qsizetype after = v;
    while (v < text.size()) {
        const QChar c = text[v];
        const bool lone =
            (v == after || text[v - 1] == u' ') && v + 1 < text.size() && text[v + 1] == u' ';
        if (c == u':' || c == u'|' || c == u'!' || (latin && c == u'.') ||
            (!latin && (c == u'-' || c == u'一')) ||
            (lone && (c == u'1' || c == u'l' || c == u'I' || c == u'L')))
            *colon = true;
        else if (c == u' ')
            *blank = true;
        else
            break;
        ++v;
    }
    return v;
}

// How far a word read is from a label's, OCR's way: a digit for the letter it looks like
// costs half a mistake ("Telepb00e", "Facs1ni1e"). In half mistakes.
int misreading(QStringView read, QStringView word) {
    static const QList<QPair<char16_t, QString>> alike = {
        {u'0', u"o"_s}, {u'1', u"li"_s}, {u'3', u"e"_s},  {u'5', u"s"_s},
        {u'6', u"b"_s}, {u'7', u"tl"_s}, {u'8', u"ab"_s}, {u'9', u"qg"_s},
    };
    const auto cost = [&](QChar a, QChar b) {
        a = a.toLower();
        b = b.toLower();
        if (a == b)
            return 0;
        for (const auto& [digit, letters] : alike) {
            if (a == QChar(digit) && letters.contains(b))
                return 1;
        }
        return 2;
    };
    QList<int> row(word.size() + 1);
    for (qsizetype k = 0; k <= word.size(); ++k)
        row[k] = int(2 * k);
    for (qsizetype i = 1; i <= read.size(); ++i) {
        int diagonal = row[0];
        row[0] = int(2 * i);
        for (qsizetype k = 1; k <= word.size(); ++k) {
            const int up = row[k];
            row[k] = std::min({up + 2, row[k - 1] + 2, diagonal + cost(read[i - 1], word[k - 1])});
            diagonal = up;
        }
    }
    return row[word.size()];
}

// Only the letters of a Latin label, as they are compared: "E-mail" is "email".
QString lettersOf(QStringView word) {
    QString out;
    for (QChar c : word) {
        if (c.isLetterOrNumber())
            out += c.toLower();
    }
    return out;
}

// A label OCR garbled, at the start of a word and before its separator, told by what it
// resembles and by its value fitting: "Adaess:", "Facs1ni1e:", "E-nail:", "99:" for "QQ:",
// "Q Q:", "单编：" for "邮编：", or a Chinese label whose first characters were lost ("真：",
// "编码："). A field found so is less sure.
std::optional<LabelAt> garbledLabel(const QString& text, qsizetype i) {
    const auto value = [&](qsizetype v, bool latin, qsizetype* start) {
        bool colon = false, blank = false;
        *start = afterSeparator(text, v, latin, &colon, &blank);
        return colon ? text.mid(*start) : QString();
    };
    const auto chosen = [](const QList<const rules::Label*>& found) -> const rules::Label* {
        for (const rules::Label* l : found) {
            if (l->column != found.front()->column)
                return nullptr;
        }
        return found.isEmpty() ? nullptr : found.front();
    };
    // Latin: a word of letters and digits, or two single characters spaced ("Q Q").
    qsizetype end = i;
    while (end < text.size() && text[end].unicode() < 0x80 &&
           (text[end].isLetterOrNumber() || text[end] == u'-'))
        ++end;
    QString word = text.mid(i, end - i);
    if (word.isEmpty()) {
        // not Latin: see below
    } else if (word.size() == 1 && end + 1 < text.size() && text[end] == u' ' &&
               text[end + 1].unicode() < 0x80 && text[end + 1].isLetterOrNumber() &&
               (end + 2 == text.size() || !text[end + 2].isLetterOrNumber())) {
        word += text[end + 1];
        end += 2;
    }
    // "Wechat ID", "Mechat 1D": a label of two words.
    if (!word.isEmpty() && end + 3 <= text.size() && text[end] == u' ' &&
        lettersOf(text.mid(end + 1, 2)).contains(u'd') &&
        (end + 3 == text.size() || !text[end + 3].isLetterOrNumber())) {
        word += text.mid(end, 3);
        end += 3;
    }
    const QString letters = lettersOf(word);
    if (letters.size() >= 2 && letters.size() <= 12) {
        const int digits =
            int(std::count_if(letters.begin(), letters.end(), [](QChar c) { return c.isDigit(); }));
        qsizetype start = 0;
        const QString rest = value(end, true, &start);
        int best = 1000;
        QList<const rules::Label*> found;
        for (const rules::Label& label : rules::labels()) {
            if (label.word.front().unicode() >= 0x80)
                continue;
            const QString key = lettersOf(label.word);
            // Short labels only by digits read for their letters; longer ones by a mistake
            // in every three letters or so.
            const int allowed = key.size() <= 3   ? digits
                                : key.size() <= 5 ? 2
                                : key.size() <= 8 ? 4
                                                  : 6;
            const int d = misreading(letters, key);
            if (d > allowed || (key.size() <= 3 && letters.size() != key.size()) ||
                !fits(label.column, rest))
                continue;
            if (d < best) {
                best = d;
                found.clear();
            }
            if (d == best)
                found << &label;
        }
        if (const rules::Label* label = chosen(found))
            return LabelAt{label, start, true};
    }
    // Chinese: two characters, one of them misread, or the end of a label whose first
    // characters were lost, before a colon or a bar.
    end = i;
    while (end < text.size() && isHan(text[end]))
        ++end;
    const qsizetype han = end - i;
    if (han < 1 || han > 3)
        return std::nullopt;
    const QStringView read = QStringView(text).mid(i, han);
    qsizetype start = 0;
    const QString rest = value(end, false, &start);
    if (rest.isEmpty() || (han == 1 && text[end] != u':'))
        return std::nullopt;
    QList<const rules::Label*> cut, misread;
    for (const rules::Label& label : rules::labels()) {
        if (!scannedColumns().contains(label.column))
            continue;
        if (label.word.size() > han && label.word.endsWith(read))
            cut << &label;
        if (han == 2 && label.word.size() == 2 && isHan(label.word[0]) &&
            (label.word[0] == read[0]) != (label.word[1] == read[1]))
            misread << &label;
    }
    for (QList<const rules::Label*>* list : {&cut, &misread}) {
        const QList<const rules::Label*> all = *list;
        if (!chosen(all))
            list->removeIf([&](const rules::Label* l) { return !fits(l->column, rest); });
        else if (list == &misread && !fits(all.front()->column, rest))
            list->clear();
        if (const rules::Label* label = chosen(*list))
            return LabelAt{label, start, han == 1 || list == &misread};
    }
    return std::nullopt;
}

std::optional<LabelAt> labelAt(const QString& text, qsizetype i) {
    const bool atWordStart = i == 0 || text[i - 1] == u' ';
    for (const rules::Label& label : rules::labels()) {
        if (!QStringView(text).mid(i).startsWith(label.word, Qt::CaseInsensitive))
            continue;
        const qsizetype after = i + label.word.size();
        const bool latin = label.word.front().unicode() < 0x80;
        // A Latin label is a word of its own: "T" is not the start of "Tianjin".
        if (latin && (!atWordStart || (after < text.size() && text[after].isLetter() &&
                                       text[after].unicode() < 0x80)))
            continue;
        // "http://…" is a web address, not the label "Http" before one.
        if (latin && QStringView(text).mid(after).startsWith(u"://"))
            continue;
        qsizetype v = after;
        // A label in two languages is one: "地址/Add：", "电话 | Tel".
        if (v + 1 < text.size() && (text[v] == u'/' || text[v] == u'|')) {
            qsizetype w = v + 1;
            while (w < text.size() && text[w] == u' ')
                ++w;
            for (const rules::Label& second : rules::labels()) {
                if (second.column == label.column &&
                    QStringView(text).mid(w).startsWith(second.word, Qt::CaseInsensitive) &&
                    !QStringView(text).mid(w + second.word.size()).startsWith(u"://")) {
                    v = w + second.word.size();
                    break;
                }
            }
        }
        bool colon = false, blank = false;
        v = afterSeparator(text, v, latin, &colon, &blank);
        if (v >= text.size()) {
            // A label with nothing after it ("传 呼：" of an empty field) is no text of its own.
            if (latin && label.word.size() <= 2)
                continue;
            return LabelAt{&label, v};
        }
        // Inside running text a Chinese label needs its colon.
        if (!latin && !atWordStart && !colon)
            continue;
        if (latin && label.word.size() <= 2 && !colon && !blank)
            continue;
        if (latin && label.word.size() == 1) {
            // One letter is a label only when its field follows.
            const QString value = QStringView(text).mid(v).toString();
            if (label.column == u"dwdz") {
                if (hanCount(QStringView(value).left(3)) == 0)
                    continue;
            } else if (!fits(label.column, value)) {
                continue;
            }
        }
        return LabelAt{&label, v};
    }
    if (atWordStart)
        return garbledLabel(text, i);
    return std::nullopt;
}

// A line cut at each label in it: "电话：010-1234567 传真：010-7654321" is two fields.
QList<Segment> segmentsOf(const TextLine& line) {
    const QString text = normalized(line.text);
    QList<Segment> segments;
    QString column;
    bool guessed = false;
    qsizetype start = 0, i = 0;
    while (i < text.size()) {
        const std::optional<LabelAt> at = labelAt(text, i);
        if (!at) {
            ++i;
            continue;
        }
        const QString before = text.mid(start, i - start).trimmed();
        if (!before.isEmpty() || !column.isEmpty())
            segments << Segment{column, before, line.height, line.box.top(), int(line.confidence),
                                guessed};
        column = at->label->column;
        guessed = at->guessed;
        start = i = at->valueStart;
    }
    const QString rest = text.mid(start).trimmed();
    if (!rest.isEmpty())
        segments << Segment{column, rest, line.height, line.box.top(), int(line.confidence),
                            guessed};
    return segments;
}

bool isRoomOrFloor(QStringView s) {
    static const QRegularExpression e(
        QStringLiteral(R"(\d+\s*(室|层|楼|号|单元|座)|[A-Z]座|(路|街|道|巷)\d)"));
    return e.match(s).hasMatch();
}

// What stands before or after a value and is none of it: a label's remains or an icon read
// as a character ("/Add:", "HOLE:", "O", "9", "}", "(o)"), stray marks at the end. Chinese
// values start with a Chinese character; a company may start with its Latin name (TCL), an
// address or a name never.
QString withoutNoise(const QString& column, QString text) {
    text = text.trimmed();
    for (int round = 0; round < 3; ++round) {
        const QString before = text;
        // A label of the field's own kind left in front of its value.
        for (const rules::Label& label : rules::labels()) {
            if (label.column == column && text.startsWith(label.word, Qt::CaseInsensitive) &&
                text.size() > label.word.size() && !text[label.word.size()].isLetter()) {
                text = text.mid(label.word.size());
                break;
            }
            if (label.column == column && label.word.front().unicode() >= 0x80 &&
                text.startsWith(label.word) && text.size() > label.word.size() + 2) {
                text = text.mid(label.word.size());
                break;
            }
        }
        qsizetype han = 0;
        while (han < text.size() && !isHan(text[han]))
            ++han;
        // A garbled Latin label before an address may be longer ("Adltnas 海口市…").
        if (han > 0 && han < text.size() && han <= (column == u"dwdz" ? 10 : 6)) {
            const QString head = text.left(han);
            const bool brand = column == u"dwmc" && head.size() >= 2 &&
                               std::all_of(head.begin(), head.end(), [](QChar c) {
                                   return (c.isUpper() && c.unicode() < 0x80) || c.isDigit();
                               });
            if (!brand)
                text = text.mid(han);
        }
        static const QString marks = QStringLiteral(":;,.|/\\()[]{}<>'\"`~!?*#^_=+-");
        while (!text.isEmpty() && (marks.contains(text.front()) || text.front().isSpace()))
            text.remove(0, 1);
        while (!text.isEmpty() && (marks.contains(text.back()) || text.back().isSpace()))
            text.chop(1);
        if (text == before)
            break;
    }
    return text;
}

bool oneApart(QStringView a, QStringView b) {
    if (a.size() != b.size())
        return false;
    int differ = 0;
    for (qsizetype k = 0; k < a.size(); ++k)
        differ += a[k] == b[k] ? 0 : 1;
    return differ == 1;
}

// Whether a name is a prefecture's or a division's anywhere in China.
bool isPlaceName(const QString& name) {
    static const QSet<QString> names = [] {
        QSet<QString> all;
        for (const rules::Prefecture& p : rules::prefectures()) {
            all.insert(p.name);
            all.insert(p.province);
            for (const QString& d : p.divisions)
                all.insert(d);
        }
        return all;
    }();
    return names.contains(name);
}

// Whether a line starts with a place: another address, not the rest of one.
bool startsWithPlace(QStringView line) {
    for (qsizetype n = 2; n <= 4 && n < line.size(); ++n) {
        if ((line[n] == u'省' || line[n] == u'市') && isPlaceName(line.left(n + 1).toString()))
            return true;
    }
    return false;
}

// A rare character of a place name misread ("南京市建邓区" for 建邺, "请宁市青秀区" for 南宁):
// the district or the city put right by the table of divisions, only where what was read is
// no place at all, one character differs and the rest agrees — the city with its district,
// the province when printed. A real place in another city is the card's, not a misreading.
QString withPlaceNamesMended(const QString& address, bool* mended) {
    const auto& table = rules::prefectures();
    qsizetype at = 0;
    QString province;
    for (const rules::Prefecture& p : table) {
        if (address.startsWith(p.province) && p.province != p.name) {
            province = p.province;
            at = p.province.size();
            break;
        }
    }
    const qsizetype cityEnd = address.indexOf(u'市', at + 1);
    if (cityEnd < 0 || cityEnd - at > 4)
        return address;
    const QString city = address.mid(at, cityEnd + 1 - at);
    qsizetype end = cityEnd + 2;
    static const QString ends = QStringLiteral("区县市旗");
    while (end < address.size() && end - cityEnd <= 4 && !ends.contains(address[end]))
        ++end;
    if (end >= address.size() || end - cityEnd > 4)
        return address;
    const QString district = address.mid(cityEnd + 1, end - cityEnd);
    const bool cityKnown = isPlaceName(city);
    if (cityKnown == isPlaceName(district))
        return address;
    const auto inProvince = [&](const rules::Prefecture& p) {
        return province.isEmpty() || p.province == province;
    };
    QString right;
    int found = 0;
    for (const rules::Prefecture& p : table) {
        if (p.name == city && inProvince(p)) {
            if (p.divisions.contains(district))
                return address;
            for (const QString& d : p.divisions) {
                if (oneApart(d, district) && d.back() == district.back()) {
                    right = city + d;
                    ++found;
                }
            }
        } else if (!cityKnown && oneApart(p.name, city) && inProvince(p) &&
                   p.divisions.contains(district)) {
            right = p.name + district;
            ++found;
        }
    }
    if (found != 1)
        return address;
    *mended = true;
    return address.left(at) + right + address.mid(end + 1);
}

// Where the name a domain was registered under starts, past its suffix ("com.cn", "net"):
// the labels before it, other than "www", are a host a card seldom prints.
qsizetype registeredLabel(const QStringList& labels) {
    static const QStringList second = {u"com"_s, u"net"_s, u"org"_s, u"gov"_s,
                                       u"edu"_s, u"ac"_s,  u"co"_s};
    const qsizetype n = labels.size();
    const bool twoPart =
        n >= 3 && labels[n - 1].size() == 2 && second.contains(labels[n - 2], Qt::CaseInsensitive);
    return n - (twoPart ? 3 : 2);
}

// A bare domain with a host before its registered name ("gao.wohuatengcn.com.cn"): on a card
// that is a mail address whose "@" was read as a letter, not a web address.
bool looksLikeMailWithoutAt(const QString& domain) {
    if (domain.startsWith(u"www", Qt::CaseInsensitive) ||
        domain.startsWith(u"http", Qt::CaseInsensitive) || domain.contains(u'@'))
        return false;
    return registeredLabel(domain.split(u'.')) >= 1;
}

struct Candidate {
    QString text;
    int height = 0;
    int top = 0;
    int confidence = 0;
};

class Assigner {
public:
    CardFields fields;
    FieldConfidence confidence;
    int printHeight = 0; // the usual height of the card's print

    // What is left of a misread label: "址:杭州市…" is the address.
    static QString withoutLabelRemnant(const QString& text) {
        const qsizetype colon = text.indexOf(u':');
        return colon > 0 && colon <= 2 && colon + 1 < text.size() ? text.mid(colon + 1).trimmed()
                                                                  : text;
    }

    void labelled(const Segment& s) {
        // What a garbled label told is a guess.
        const int sure = s.guessed ? s.confidence * 8 / 10 : s.confidence;
        if (!scannedColumns().contains(s.column) || s.column == u"dwdz" || s.column == u"name" ||
            s.column == u"zhic" || s.column == u"dwmc") {
            setOnce(s.column, withoutBlanksInHan(withoutMarks(s.text)), sure);
            return;
        }
        QString text = isPhoneColumn(s.column) ? fixDigits(s.text) : s.text;
        if (s.column == u"mail" || s.column == u"zhuy")
            text = text.replace(u',', u'.').remove(u' ');
        const QRegularExpressionMatch m = rules::valueOf(s.column).match(text);
        if (!m.hasMatch()) {
            // A mail address misread is no web address: better none than a wrong one.
            if (s.column != u"mail" && s.column != u"zhuy")
                unlabelled(s);
            return;
        }
        setOnce(s.column, m.captured(0).trimmed(), sure);
        QString rest = text;
        rest.remove(m.capturedStart(), m.capturedLength());
        rest = rest.trimmed();
        if (!rest.isEmpty())
            unlabelled(Segment{QString(), rest, s.height, s.top, s.confidence});
    }

    void unlabelled(const Segment& s) {
        // A pictogram read as a sign ("↑"): the same for a telephone and a fax.
        const QChar first = s.text.isEmpty() ? QChar() : s.text.front();
        const bool pictogram = first.isSymbol() && first != u'+';
        QString text = withoutIcon(s.text);
        bool tookValue = false;
        for (const rules::Pattern& pattern : rules::patterns()) {
            const bool number = pattern.column != u"mail" && pattern.column != u"zhuy";
            QString probe = number ? fixDigits(text) : text;
            const QRegularExpressionMatch m = pattern.expression.match(probe);
            if (!m.hasMatch())
                continue;
            const QString value = m.captured(0).trimmed();
            // A bare domain in print much smaller than the card's is a piece of another line
            // ("ngcn.com.cn" of a mail address), not the card's web address.
            // So is one with something unread before it ("电 gao.cnnmatengcn.com.cn", "2: …"):
            // a mail address whose label and @ were misread.
            if (pattern.column == u"zhuy" && !value.startsWith(u"www", Qt::CaseInsensitive) &&
                !value.startsWith(u"http", Qt::CaseInsensitive) &&
                (s.height * 10 < printHeight * 7 || m.capturedStart() > 0 ||
                 looksLikeMailWithoutAt(value)))
                return;
            // Of two numbers without labels the second is the fax: the usual order.
            if (pattern.column == u"bgdh" && fields.contains(QStringLiteral("bgdh")))
                setOnce(QStringLiteral("bgcz"), value, s.confidence * 9 / 10);
            else {
                officeByPictogram = officeByPictogram || (pattern.column == u"bgdh" && pictogram &&
                                                          !fields.contains(QStringLiteral("bgdh")));
                setOnce(pattern.column, value, s.confidence);
            }
            probe.remove(m.capturedStart(), m.capturedLength());
            text = probe.trimmed();
            tookValue = true;
            if (text.isEmpty())
                return;
        }
        // What stood before a value and its colon or bar was a label, however misread ("中机|").
        if (tookValue && (text.endsWith(u':') || text.endsWith(u'|')))
            return;
        // Printed without a label (an icon before it, if anything): a number too long for a
        // phone without its area code and not starting as one is a QQ number; a word of
        // small letters and digits alone on its line is a WeChat ID. Less sure than with a
        // label.
        static const QRegularExpression qq(QStringLiteral(R"(^[1-9]\d{8,10}$)"));
        static const QRegularExpression weChat(
            QStringLiteral(R"(^(?=[-_a-z]*\d)(?=[-_\d]*[a-z][-_\d]*[a-z])[a-z][-_a-z0-9]{5,19}$)"));
        if (qq.match(text).hasMatch()) {
            setOnce(QStringLiteral("oicq"), text, s.confidence * 7 / 10);
            return;
        }
        if (weChat.match(text).hasMatch()) {
            setOnce(QStringLiteral("qtqq"), text, s.confidence * 6 / 10);
            return;
        }
        if (hanCount(text) == 0) {
            english << Candidate{text, s.height, s.top, s.confidence};
            return;
        }
        words(text, s);
    }

    // An icon before a number, read as a letter or a mark ("Q 210838", "↑ 0532-…"): one
    // character on its own that is neither a digit nor Chinese.
    static QString withoutIcon(const QString& text) {
        if (text.size() >= 3 && text[1] == u' ' && !text[0].isDigit() && !isHan(text[0]) &&
            (text[2].isDigit() || text[2] == u'+' || text[2] == u'('))
            return text.mid(2);
        return text;
    }

    void finish() {
        // One landline behind a pictogram may be the fax as well as the office's: better none
        // than the fax filed as the office phone. With a second one, the first is the office's.
        if (officeByPictogram && !fields.contains(QStringLiteral("bgcz"))) {
            fields.remove(QStringLiteral("bgdh"));
            confidence.remove(QStringLiteral("bgdh"));
        }
        const auto largest = [](const QList<Candidate>& list) -> const Candidate* {
            const Candidate* best = nullptr;
            for (const Candidate& c : list) {
                if (!best || c.height > best->height * 1.1 ||
                    (c.height * 1.1 >= best->height && c.text.size() > best->text.size()))
                    best = &c;
            }
            return best;
        };
        if (const Candidate* c = largest(addresses))
            setOnce(QStringLiteral("dwdz"), c->text, c->confidence);
        // The company ends in the word of its kind (有限公司, 事务所, 银行 …) wherever and
        // however large it is printed; among those, and among the rest, the largest print.
        QList<Candidate> named;
        for (const Candidate& c : companies) {
            if (endsWithAny(c.text, rules::companyWords()) || QStringView(c.text).contains(u"银行"))
                named << c;
        }
        if (const Candidate* c = largest(named.isEmpty() ? companies : named))
            setOnce(QStringLiteral("dwmc"), c->text, c->confidence);
        const Candidate* person = largest(names);
        // A name found by its place alone, not by its surname, is worth a look.
        const bool byPlace = !person;
        if (!person)
            person = largest(others);
        if (person)
            setOnce(QStringLiteral("name"), person->text,
                    byPlace ? person->confidence / 2 : person->confidence);
        if (!titles.isEmpty()) {
            // The title nearest the name, usually beside or under it.
            const int y = person ? person->top : 0;
            const Candidate* best = &titles.front();
            for (const Candidate& t : titles) {
                if (std::abs(t.top - y) < std::abs(best->top - y))
                    best = &t;
            }
            setOnce(QStringLiteral("zhic"), best->text, best->confidence);
        }
        for (const Candidate& e : english) {
            if (containsAny(e.text, rules::englishCompanyWords()))
                setOnce(QStringLiteral("dwmc"), e.text, e.confidence * 7 / 10);
            else if (containsAny(e.text, rules::englishTitleWords()))
                setOnce(QStringLiteral("zhic"), e.text, e.confidence * 7 / 10);
        }
    }

private:
    QList<Candidate> addresses, companies, names, titles, others, english;
    bool officeByPictogram = false;

    void setOnce(const QString& column, const QString& read, int sure) {
        const bool chinese =
            column == u"dwdz" || column == u"dwmc" || column == u"name" || column == u"zhic";
        QString value = chinese && hanCount(read) > 0 ? withoutNoise(column, read) : read;
        // "+8613912345678": the blank after the country code is printed, OCR drops it.
        static const QRegularExpression joined(QStringLiteral(R"(^\+86(?=1[3-9]\d{9}$))"));
        if (column == u"yddh" && joined.match(value).hasMatch()) {
            value.insert(3, u' ');
            sure = sure * 9 / 10;
        }
        if (column == u"dwdz") {
            bool mended = false;
            value = withPlaceNamesMended(value, &mended);
            if (mended)
                sure = sure * 85 / 100;
        }
        if (!value.isEmpty() && !fields.contains(column)) {
            fields.insert(column, value);
            confidence.insert(column, std::clamp(sure, 0, 100));
        }
    }

    static bool isTitle(QStringView s) {
        return hanCount(s) >= 2 && s.size() <= 10 && containsAny(s, rules::titleWords());
    }

    // A label word, or a piece of one ("邮件" of "电子邮件"), or the start of a title ("注册"
    // of "注册会计师"): never a name.
    static bool isLabelWord(QStringView s) {
        const auto& labels = rules::labels();
        return std::any_of(labels.begin(), labels.end(),
                           [&](const rules::Label& l) {
                               return l.word == s || (s.size() >= 2 && l.word.contains(s));
                           }) ||
               rules::titlePrefixes().contains(s.toString());
    }

    static bool isName(QStringView s) {
        return !isLabelWord(s) && allHan(s) && s.size() >= 2 && s.size() <= 4 &&
               rules::isSurname(s) && !containsAny(s, rules::titleWords()) &&
               !containsAny(s, rules::companyWords());
    }

    void words(const QString& read, const Segment& s) {
        const QString text = withoutLabelRemnant(read);
        const QString solid = QString(text).remove(u' ');
        int addressWords = 0;
        for (const QString& w : rules::addressWords())
            addressWords += solid.contains(w) ? 1 : 0;
        const bool hasNumber =
            std::any_of(solid.begin(), solid.end(), [](QChar c) { return c.isDigit(); });
        if (addressWords >= 2 && (hasNumber || solid.contains(u'号')) && hanCount(solid) >= 6) {
            addresses << Candidate{solid, s.height, s.top, s.confidence};
            return;
        }
        // "环球贸易中心3215室" holds a company word but is a building, the address's second line.
        if (hanCount(solid) >= 4 && containsAny(solid, rules::companyWords()) &&
            !isRoomOrFloor(solid)) {
            companies << Candidate{solid, s.height, s.top, s.confidence};
            return;
        }
        // Single characters spaced out (a name in large print) are one word.
        QStringList tokens;
        // "Director/执行董事": the English beside the Chinese is a word of its own.
        QStringList raws;
        for (const QString& word : text.split(u' ', Qt::SkipEmptyParts)) {
            qsizetype from = 0;
            for (qsizetype k = 1; k <= word.size(); ++k) {
                if (k == word.size() || word[k] == u'/' ||
                    (isHan(word[k]) != isHan(word[k - 1]) && word[k - 1] != u'/' &&
                     (isLatinLetter(word[k]) || isLatinLetter(word[k - 1])))) {
                    const QString part = word.mid(from, k - from);
                    if (!part.isEmpty() && part != u"/")
                        raws << part;
                    from = k < word.size() && word[k] == u'/' ? k + 1 : k;
                }
            }
        }
        for (const QString& raw : std::as_const(raws)) {
            const QString t = withoutMarks(raw);
            if (t.isEmpty())
                continue;
            const bool spacedOut = !tokens.isEmpty() && t.size() == 1 && isHan(t[0]) &&
                                   allHan(tokens.back()) && tokens.back().size() < 4 &&
                                   !isTitle(tokens.back());
            // "项目 经理" is one title.
            const bool titleGoesOn = !tokens.isEmpty() && isTitle(t) &&
                                     endsWithAny(tokens.back(), rules::titlePrefixes());
            // "蒋 欣丽销售经理": a surname set apart from the rest of the name run into the title.
            const bool nameGoesOn = !tokens.isEmpty() && tokens.back().size() == 1 &&
                                    rules::isSurname(tokens.back()) && isTitle(t) &&
                                    !startsWithAny(t, rules::titlePrefixes()) &&
                                    !startsWithAny(t, rules::titleWords());
            if (spacedOut || titleGoesOn || nameGoesOn)
                tokens.back() += t;
            else
                tokens << t;
        }
        for (const QString& t : tokens)
            token(t, s);
    }

    void token(const QString& t, const Segment& s) {
        if (isName(t)) {
            names << Candidate{t, s.height, s.top, s.confidence};
            return;
        }
        if (isTitle(t)) {
            // A name, or what is left of it, run into its title: "王伟总经理", "丽销售经理".
            // The title starts where a title word or its prefix does, unless what stands
            // before is itself the start of the title ("副总经理", "项目经理").
            for (int k = 1; k <= 3 && k < t.size() - 1; ++k) {
                const QString head = t.left(k), tail = t.mid(k);
                if (!allHan(head) || !isTitle(tail) || endsWithAny(head, rules::titlePrefixes()) ||
                    containsAny(head, rules::titleWords()) ||
                    !(startsWithAny(tail, rules::titlePrefixes()) ||
                      startsWithAny(tail, rules::titleWords())))
                    continue;
                if (isName(head))
                    names << Candidate{head, s.height, s.top, s.confidence};
                else if (head.size() >= 2)
                    others << Candidate{head, s.height, s.top, s.confidence};
                titles << Candidate{tail, s.height, s.top, s.confidence};
                return;
            }
            titles << Candidate{t, s.height, s.top, s.confidence};
            return;
        }
        if (allHan(t) && t.size() >= 2 && t.size() <= 3 && !isLabelWord(t))
            others << Candidate{t, s.height, s.top, s.confidence};
    }
};

} // namespace

const QStringList& scannedColumns() {
    static const QStringList columns = {
        QStringLiteral("dwmc"), QStringLiteral("name"), QStringLiteral("zhic"),
        QStringLiteral("dwdz"), QStringLiteral("bgdh"), QStringLiteral("bgcz"),
        QStringLiteral("yddh"), QStringLiteral("yzbm"), QStringLiteral("mail"),
        QStringLiteral("zhuy"), QStringLiteral("oicq"), QStringLiteral("qtqq"),
    };
    return columns;
}

namespace {

bool isLabelOnly(const TextLine& line) {
    const QString text = normalized(line.text);
    const std::optional<LabelAt> at = text.isEmpty() ? std::nullopt : labelAt(text, 0);
    return at && at->valueStart >= text.size();
}

// A label set apart from its value in a column of its own ("办公电话：    010-…") is read as
// a line of its own: it goes to the nearest line on its right on the same baseline.
QList<TextLine> withLabelsBesideTheirValues(QList<TextLine> lines) {
    QList<bool> gone(lines.size(), false);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!isLabelOnly(lines[i]))
            continue;
        const TextLine& label = lines[i];
        qsizetype best = -1;
        for (qsizetype j = 0; j < lines.size(); ++j) {
            const TextLine& value = lines[j];
            const int gap = value.box.left() - label.box.right();
            const int overlap = std::min(label.box.bottom(), value.box.bottom()) -
                                std::max(label.box.top(), value.box.top());
            if (j == i || gone[j] || gap < 0 || gap > 12 * std::max(1, label.height) ||
                overlap * 2 < std::min(label.box.height(), value.box.height()) ||
                isLabelOnly(value))
                continue;
            if (best < 0 || value.box.left() < lines[best].box.left())
                best = j;
        }
        if (best < 0)
            continue;
        // Only when no other label stands between them.
        const TextLine& value = lines[best];
        const bool between = std::any_of(lines.begin(), lines.end(), [&](const TextLine& l) {
            return &l != &label && l.box.left() > label.box.right() &&
                   l.box.right() < value.box.left() && isLabelOnly(l);
        });
        if (between)
            continue;
        lines[best].text = label.text + u' ' + lines[best].text;
        lines[best].box = lines[best].box.united(label.box);
        gone[i] = true;
    }
    QList<TextLine> kept;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!gone[i])
            kept << lines[i];
    }
    return kept;
}

bool looksLikeAddress(const QString& text) {
    const QString solid = QString(text).remove(u' ');
    const std::optional<LabelAt> at = solid.isEmpty() ? std::nullopt : labelAt(solid, 0);
    if (at && at->label->column == u"dwdz")
        return true;
    int words = 0;
    for (const QString& w : rules::addressWords())
        words += solid.contains(w) ? 1 : 0;
    return words >= 2 && hanCount(solid) >= 6 &&
           std::any_of(solid.begin(), solid.end(), [](QChar c) { return c.isDigit(); });
}

bool endsAsBuildingOrRoom(QStringView s) {
    static const QStringList ends = {
        QStringLiteral("室"),   QStringLiteral("层"),   QStringLiteral("楼"),
        QStringLiteral("座"),   QStringLiteral("单元"), QStringLiteral("号"),
        QStringLiteral("大厦"), QStringLiteral("中心"), QStringLiteral("广场")};
    // "国贸中心C座809" with its 座 misread: a building and a number at the end.
    static const QStringList buildings = {QStringLiteral("楼"),   QStringLiteral("大厦"),
                                          QStringLiteral("中心"), QStringLiteral("广场"),
                                          QStringLiteral("座"),   QStringLiteral("港")};
    return isRoomOrFloor(s) || endsWithAny(s, ends) ||
           (!s.isEmpty() && s.back().isDigit() && containsAny(s, buildings));
}

bool hasLabelAtStart(const QString& text) {
    const QString t = normalized(text);
    return !t.isEmpty() && labelAt(t, 0).has_value();
}

// Lines that continue the one above: an address's second line (the building and room) and a
// company name broken in two, each joined to the line it continues.
QList<TextLine> withContinuedLines(QList<TextLine> lines) {
    std::stable_sort(lines.begin(), lines.end(), [](const TextLine& a, const TextLine& b) {
        return a.box.top() < b.box.top();
    });
    QList<bool> gone(lines.size(), false);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (gone[i])
            continue;
        TextLine& first = lines[i];
        const int h = std::max(1, std::max(first.height, first.box.height() / 2));
        // Sizes and steps by the print's own height, not the boxes': the boxes of a card
        // photographed aslant are taller than its print.
        const int fh = std::max(1, first.height > 0 ? first.height : first.box.height());
        const QString firstText = QString(normalized(first.text)).remove(u' ');
        const bool address = looksLikeAddress(first.text) && !endsWithAny(firstText, {u"室"_s});
        const bool companyStart =
            hanCount(firstText) >= 2 && hanCount(firstText) == firstText.size() &&
            !endsWithAny(firstText, rules::companyWords()) &&
            !containsAny(firstText, rules::titleWords()) && !hasLabelAtStart(first.text);
        if (!address && !companyStart)
            continue;
        for (qsizetype j = i + 1; j < lines.size(); ++j) {
            if (gone[j])
                continue;
            const TextLine& next = lines[j];
            if (next.box.top() > first.box.center().y() + 4 * fh)
                break;
            const int nh = std::max(1, next.height > 0 ? next.height : next.box.height());
            const int step = next.box.center().y() - first.box.center().y();
            const QString nextText = QString(normalized(next.text)).remove(u' ');
            const bool sameSize = nh * 10 >= fh * 7 && nh * 10 <= fh * 13;
            if (!sameSize || step * 10 < fh * 6 || step > 3 * fh || hasLabelAtStart(next.text) ||
                hanCount(nextText) < 3)
                continue;
            // Under it, not in another column.
            const bool under = next.box.left() >= first.box.left() - 2 * h &&
                               next.box.left() < first.box.left() + first.box.width() / 2;
            const bool centred = std::abs(next.box.center().x() - first.box.center().x()) <
                                 std::max(first.box.width(), next.box.width()) / 4;
            if (address && under && endsAsBuildingOrRoom(nextText) && !startsWithPlace(nextText) &&
                !rules::anyPhone().match(nextText).hasMatch() && !nextText.contains(u'@')) {
                first.text += u' ' + next.text;
                first.box = first.box.united(next.box);
                first.confidence = std::min(first.confidence, next.confidence);
                gone[j] = true;
                break;
            }
            if (companyStart && (under || centred) && step * 10 < fh * 22 &&
                hanCount(nextText) == nextText.size() &&
                endsWithAny(nextText, rules::companyWords())) {
                first.text = firstText + nextText;
                first.box = first.box.united(next.box);
                first.confidence = std::min(first.confidence, next.confidence);
                gone[j] = true;
                break;
            }
        }
    }
    QList<TextLine> kept;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!gone[i])
            kept << lines[i];
    }
    return kept;
}

// OCR reads the small "@" of an e-mail address as "o", "0" or "a" at times: where what
// follows is the card's own web domain or a mail provider's, it was the "@".
QList<TextLine> withMailRepaired(QList<TextLine> lines) {
    static const QRegularExpression web(
        QStringLiteral(R"((?:https?://(?:www\.)?|www\.)([a-z0-9-]+(?:\.[a-z0-9-]+)+))"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList domains = {u"163.com"_s,     u"126.com"_s,     u"qq.com"_s,     u"gmail.com"_s,
                           u"sina.com"_s,    u"sohu.com"_s,    u"139.com"_s,    u"hotmail.com"_s,
                           u"outlook.com"_s, u"foxmail.com"_s, u"aliyun.com"_s, u"yeah.net"_s,
                           u"sina.cn"_s,     u"163.net"_s,     u"188.com"_s,    u"21cn.com"_s,
                           u"vip.qq.com"_s,  u"vip.163.com"_s, u"tom.com"_s,    u"yahoo.com"_s,
                           u"live.com"_s,    u"icloud.com"_s,  u"263.net"_s};
    for (const TextLine& line : lines) {
        auto it = web.globalMatch(normalized(line.text));
        while (it.hasNext())
            domains << it.next().captured(1).toLower();
        // A web address printed without "www." counts too.
        for (const QString& token : normalized(line.text).split(u' ')) {
            const QRegularExpressionMatch m = rules::valueOf(u"zhuy"_s).match(token);
            if (m.hasMatch() && m.capturedStart() == 0 && !token.contains(u'@'))
                domains << token.toLower();
        }
    }
    static const QString misread = QStringLiteral("oO0Qa©®8e");
    for (TextLine& line : lines) {
        QStringList tokens = normalized(line.text).split(u' ');
        bool changed = false;
        for (QString& token : tokens) {
            if (token.contains(u'@') || token.startsWith(u"www", Qt::CaseInsensitive) ||
                token.startsWith(u"http", Qt::CaseInsensitive))
                continue;
            const qsizetype colon = token.lastIndexOf(u':');
            for (qsizetype p = std::max<qsizetype>(colon + 2, 1); p + 4 < token.size(); ++p) {
                if (misread.contains(token[p]) && domains.contains(token.mid(p + 1).toLower())) {
                    token[p] = u'@';
                    changed = true;
                    break;
                }
            }
        }
        // A host before the registered name: the "@" stood in the registered name, after
        // the short end of the local part ("gao.w" "o" "huatengcn.com.cn"). A guess, and
        // said to be one.
        // Behind a web address's own label it is one.
        const QString text = normalized(line.text);
        const bool webLabel =
            std::any_of(rules::labels().begin(), rules::labels().end(), [&](const rules::Label& l) {
                return l.column == u"zhuy" && text.startsWith(l.word, Qt::CaseInsensitive) &&
                       (text.size() == l.word.size() || !text[l.word.size()].isLetter());
            });
        for (QString& token : tokens) {
            const qsizetype colon = token.lastIndexOf(u':');
            const QString domain = token.mid(colon + 1);
            if (webLabel || token.contains(u"://") ||
                !rules::valueOf(u"zhuy"_s).match(domain).hasMatch() ||
                !looksLikeMailWithoutAt(domain))
                continue;
            QStringList labels = domain.split(u'.');
            const qsizetype registered = registeredLabel(labels);
            // A web address run into its garbled label ("webste.http./www.tengtai.com").
            const QString host = labels.mid(0, registered).join(u'.');
            if (host.contains(u"ww", Qt::CaseInsensitive) ||
                host.contains(u"http", Qt::CaseInsensitive))
                continue;
            QString& name = labels[registered];
            // The local part ends in an initial or two after its dot ("gao.w", "murong.j").
            for (qsizetype p = 1; p <= 2 && p + 3 < name.size(); ++p) {
                if (misread.contains(name[p])) {
                    name[p] = u'@';
                    token = token.left(colon + 1) + labels.join(u'.');
                    line.confidence = line.confidence * 7 / 10;
                    changed = true;
                    break;
                }
            }
        }
        if (changed)
            line.text = tokens.join(u' ');
    }
    return lines;
}

} // namespace

CardFields assignFields(const QList<TextLine>& read, FieldConfidence* confidence) {
    Assigner assigner;
    const QList<TextLine> lines =
        withMailRepaired(withContinuedLines(withLabelsBesideTheirValues(read)));
    QList<int> heights;
    for (const TextLine& line : lines)
        heights << line.height;
    std::sort(heights.begin(), heights.end());
    assigner.printHeight = heights.isEmpty() ? 0 : heights[heights.size() / 2];
    QList<Segment> plain;
    // Labelled fields first, so that a number with its label is not taken by the pattern of
    // another field on an earlier line.
    for (const TextLine& line : lines) {
        for (const Segment& s : segmentsOf(line)) {
            if (s.column.isEmpty())
                plain << s;
            else
                assigner.labelled(s);
        }
    }
    for (const Segment& s : plain)
        assigner.unlabelled(s);
    assigner.finish();
    CardFields fields = assigner.fields;
    fields.removeIf([](const auto& field) { return !scannedColumns().contains(field.key()); });
    if (confidence) {
        *confidence = assigner.confidence;
        confidence->removeIf([&](const auto& field) { return !fields.contains(field.key()); });
    }
    return fields;
}

} // namespace scan
