/*
 * Turns a card's row of cells and its further data into vCard fields, and a read vCard back into a
 * row and further data. Going out, the cells become views, texts their columns hold cut are put
 * back whole, the column fields are appended first and the further data after them, and the writer
 * gets the finished list. Coming in, labels are first merged into types, preferred properties go
 * before the others, and the first value to reach an empty column keeps it. What finds no column
 * goes into the typed further data, the kept lines or 其他联系. The table of own properties serves
 * both directions, so a row there is both written and read. The fields hold views of the caller's
 * texts, so cells and further data must stay unchanged until the fields are written.
 */
#include "data/CardVcard.h"

#include "data/CardColumns.h"
#include "platform/gbk.h"

#include <QDateTime>
#include <QHash>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>

namespace data {

using engine::formats::CellView;
using engine::formats::Vcard;
using engine::formats::VcardField;
using engine::formats::VcardProperty;

namespace {

// Our own properties: the columns vCard has no field for.
struct OwnProperty {
    const char16_t* column;
    const char16_t* property;
};
// Each column here must be a real card column: vcardFieldTitle uses the number found for it as an
// index without a check. The names start with X- because cardFromVcard looks them up only in its
// branch for such properties.
constexpr OwnProperty kOwn[] = {
    {u"jyfw", u"X-FHL-SCOPE"}, {u"zycp", u"X-FHL-PRODUCTS"}, {u"hyfl", u"X-FHL-INDUSTRY"},
    {u"khyh", u"X-FHL-BANK"},  {u"yhzh", u"X-FHL-ACCOUNT"},  {u"qtqq", u"X-FHL-OTHER"},
    {u"code", u"X-FHL-CODE"},  {u"xsbh", u"X-FHL-STROKES"},  {u"dwpy", u"X-FHL-DWPY"},
    {u"xmpy", u"X-FHL-XMPY"},
};

// Telephone columns and the types they are written with.
struct Phone {
    const char16_t* column;
    QStringList types;
};
// The order of the rows is the order of the TEL lines in an export, and cardVcardFields pairs its
// column numbers with these rows by position. The order of the types inside a row matters too,
// since vcardFieldTitle compares whole lists.
const QList<Phone>& phones() {
    static const QList<Phone> table = {
        {u"yddh", {QStringLiteral("CELL")}},
        {u"bgdh", {QStringLiteral("WORK"), QStringLiteral("VOICE")}},
        {u"bgcz", {QStringLiteral("WORK"), QStringLiteral("FAX")}},
        {u"jtdh", {QStringLiteral("HOME"), QStringLiteral("VOICE")}},
        {u"qtdh", {QStringLiteral("VOICE")}},
        {u"chuj", {QStringLiteral("PAGER")}},
    };
    return table;
}

// Column numbers by name, looked up for every field of every card: the names are short and
// few, so a scan beats hashing them.
int column(const char16_t* name) {
    static const QList<CardColumn>& columns = cardColumns();
    const std::u16string_view wanted(name);
    if (wanted.empty())
        return -1;
    for (int i = 0; i < kCardColumnCount; ++i) {
        // The first character is compared before the whole name, which rules out most columns
        // without measuring their names. The empty name was turned away above, so wanted[0]
        // exists.
        if (columns[i].name[0] == wanted[0] && wanted == std::u16string_view(columns[i].name))
            return i;
    }
    return -1;
}

bool hasHanzi(QStringView text) {
    for (QChar c : text) {
        // Every UTF-16 unit from U+2E80 up counts, so kana, Hangul, full-width forms and the
        // surrogate halves of rarer characters are taken as Chinese too; accented Latin, Greek and
        // Cyrillic letters are not.
        if (c.unicode() >= 0x2E80)
            return true;
    }
    return false;
}

// The two-character surnames met on cards; any other Chinese surname is one character.
bool compoundSurname(QStringView name) {
    static const QStringList surnames =
        QStringLiteral(
            "欧阳 司马 诸葛 上官 东方 皇甫 尉迟 公孙 长孙 慕容 令狐 宇文 夏侯 独孤 南宫 西门 轩辕 "
            "端木 司徒 申屠 呼延 百里 东郭 澹台 公冶 太史 闻人 钟离 赫连 万俟 司空 濮阳 淳于 单于")
            .split(u' ');
    // A name of just two characters is never split as a compound surname, because nothing would be
    // left for the given name: 欧阳修 gives 欧阳 and 修, while 欧阳 alone gives 欧 and 阳.
    return name.size() > 2 && surnames.contains(name.first(2).toString());
}

// N from a person name: a Chinese name is family name first; a Latin one ends with it.
QStringList nameParts(const QString& name) {
    const QString n = name.trimmed();
    // A Chinese name with a space inside goes by the Latin rule below, so its last word becomes
    // the family name. The list has five parts in each case: family, given, additional, prefix and
    // suffix.
    if (hasHanzi(n) && !n.contains(u' ')) {
        const int family = compoundSurname(n) ? 2 : 1;
        return {n.left(family), n.mid(family), QString(), QString(), QString()};
    }
    const qsizetype space = n.lastIndexOf(u' ');
    if (space < 0)
        return {n, QString(), QString(), QString(), QString()};
    // Only the last word is the family name: "John Ronald Smith" gives "Smith" and "John Ronald",
    // with the middle name left in the given part rather than in the additional one.
    return {n.mid(space + 1), n.left(space).trimmed(), QString(), QString(), QString()};
}

} // namespace

// Appends the fields of the card's columns to out without clearing it. FN and N are written for
// every card, the other fields only when their cell has text.
void cardVcardFields(const QList<CellView>& cells, QList<VcardField>& out) {
    // Looked up once: this runs for every card of an export.
    static const struct Columns {
        int name = column(u"name"), company = column(u"dwmc"), title = column(u"zhic"),
            mail = column(u"mail"), address = column(u"dwdz"), postcode = column(u"yzbm"),
            site = column(u"zhuy"), qq = column(u"oicq"), fax = column(u"bgcz");
        QList<int> phones, own;
        QStringList ownNames;
        QStringList internet{QStringLiteral("INTERNET")}, work{QStringLiteral("WORK")};
    } c = [] {
        Columns out;
        for (const Phone& phone : phones())
            out.phones << column(phone.column);
        // The numbers and the property names are filled in step, so that the same index finds both
        // in the loop at the end of the function.
        for (const OwnProperty& own : kOwn) {
            out.own << column(own.column);
            out.ownNames << QString::fromUtf16(own.property);
        }
        return out;
    }();
    // A column number of -1, a row shorter than the table and a cell without a value all come out
    // as an empty text, so the code below needs only isEmpty to decide whether to write a field.
    auto cell = [&](int i) -> QString {
        if (i < 0 || i >= cells.size() || !cells[i])
            return {};
        // The text itself, not a copy: the fields are written before the cells change.
        return QString::fromRawData(cells[i]->data(), cells[i]->size());
    };
    const QString name = cell(c.name);
    const QString company = cell(c.company);
    // FN is required by 3.0 and 4.0; a card without a name is known by its company.
    out.append({QStringLiteral("FN"), {}, {name.isEmpty() ? company : name}});
    // A nameless card gets an N of five parts, all empty. cardFromVcard relies on this: an empty N
    // beside an FN equal to the organisation tells it that FN carries the company and not a
    // person.
    out.append({QStringLiteral("N"), {}, nameParts(name)});
    if (!company.isEmpty())
        out.append({QStringLiteral("ORG"), {}, {company}});
    if (const QString title = cell(c.title); !title.isEmpty())
        out.append({QStringLiteral("TITLE"), {}, {title}});
    for (qsizetype k = 0; k < c.phones.size(); ++k) {
        // The e-mail is written just before the office fax, whether or not there is a fax number.
        // It hangs on the fax row of phones(): without that row no EMAIL would be written from the
        // column.
        if (c.phones[k] == c.fax) {
            if (const QString mail = cell(c.mail); !mail.isEmpty())
                out.append({QStringLiteral("EMAIL"), c.internet, {mail}});
        }
        if (const QString number = cell(c.phones[k]); !number.isEmpty())
            out.append({QStringLiteral("TEL"), phones()[k].types, {number}});
    }
    const QString address = cell(c.address);
    const QString postcode = cell(c.postcode);
    // The whole address goes into the street part, the third of seven, and the postcode into the
    // sixth. cardFromVcard reads the same places, so an address comes back as one text without
    // being taken apart. A postcode alone is enough for an ADR.
    if (!address.isEmpty() || !postcode.isEmpty())
        out.append({QStringLiteral("ADR"),
                    c.work,
                    {QString(), QString(), address, QString(), QString(), postcode, QString()}});
    if (const QString site = cell(c.site); !site.isEmpty())
        out.append({QStringLiteral("URL"), {}, {site}});
    if (const QString qq = cell(c.qq); !qq.isEmpty())
        out.append({QStringLiteral("X-QQ"), {}, {qq}});
    for (qsizetype k = 0; k < c.own.size(); ++k) {
        if (const QString value = cell(c.own[k]); !value.isEmpty())
            out.append({c.ownNames[k], {}, {value}});
    }
}

// Goes the way of cardVcardFields backwards, from a written field to the title of the column it
// came from. A field that belongs to no column is shown under its own property name.
QString vcardFieldTitle(const VcardField& field) {
    auto title = [](const char16_t* name) {
        return QString::fromUtf16(cardColumns()[column(name)].title);
    };
    if (field.name == u"FN" || field.name == u"N")
        return title(u"name");
    if (field.name == u"ORG")
        return title(u"dwmc");
    if (field.name == u"TITLE")
        return title(u"zhic");
    if (field.name == u"EMAIL")
        return title(u"mail");
    if (field.name == u"ADR")
        return title(u"dwdz");
    if (field.name == u"URL")
        return title(u"zhuy");
    if (field.name == u"X-QQ")
        return title(u"oicq");
    if (field.name == u"TEL") {
        for (const Phone& phone : phones()) {
            // The lists must agree in content and order: WORK, VOICE finds the office phone. A
            // further phone written with FAX alone matches no row, since the fax row has WORK,
            // FAX, and so the title falls back to "TEL".
            if (phone.types == field.types)
                return title(phone.column);
        }
    }
    for (const OwnProperty& own : kOwn) {
        if (field.name == own.property)
            return title(own.column);
    }
    return field.name;
}

namespace {

// The number of a TEL, whether text or a tel: URI.
QString phoneNumber(const VcardProperty& p) {
    QString value = p.text().trimmed();
    // Of the parameters of a tel: URI only the extension is kept: "tel:5550100;ext=12" becomes
    // "5550100 转12". Plain text passes through with its ends trimmed, semicolons included.
    if (value.startsWith(u"tel:", Qt::CaseInsensitive)) {
        value = value.mid(4);
        QString extension;
        const QStringList parts = value.split(u';');
        for (const QString& part : parts.mid(1)) {
            if (part.startsWith(u"ext=", Qt::CaseInsensitive))
                extension = part.mid(4);
        }
        value = parts.first();
        if (!extension.isEmpty())
            value += u" 转" + extension;
    }
    return value;
}

// The address as people write it: Chinese from the largest place down, others as the street
// line followed by the town and the region.
QString addressText(const QStringList& parts) {
    // Files often bring fewer than seven parts, so a missing one reads as empty instead of running
    // past the end of the list.
    auto part = [&](int i) { return i < parts.size() ? parts[i].trimmed() : QString(); };
    const QString extended = part(1), street = part(2), locality = part(3), region = part(4);
    QStringList pieces;
    if (hasHanzi(QString(street + locality + region + extended))) {
        for (const QString& p : {region, locality, street, extended}) {
            // A piece that already stands in the text so far is left out, because for a
            // municipality the region and the town are the same: 北京市, 北京市 and 海淀区1号 give 北京市海淀区1号.
            if (!p.isEmpty() && !pieces.join(QString()).contains(p))
                pieces << p;
        }
        return pieces.join(QString());
    }
    for (const QString& p : {street, extended, locality, region}) {
        if (!p.isEmpty())
            pieces << p;
    }
    return pieces.join(QStringLiteral(", "));
}

bool isPreferred(const VcardProperty& p) {
    // vCard 3.0 marks the preferred value with a type, 4.0 with a PREF parameter from 1 to 100. Of
    // the latter only 1 counts here; other ranks stay in file order with the unmarked ones.
    return p.hasType(u"PREF") || p.param(u"PREF") == u"1";
}

// Messaging names that other programs write in properties of their own.
struct Messenger {
    const char16_t* property;
    const char16_t* label;
    const char16_t* service; // the type it is kept with
};
constexpr Messenger kMessengers[] = {
    {u"X-WECHAT", u"微信", u"wechat"},
    {u"X-WEIXIN", u"微信", u"wechat"},
    {u"X-SKYPE", u"Skype", u"skype"},
    {u"X-SKYPE-USERNAME", u"Skype", u"skype"},
    {u"X-MSN", u"MSN", u"msn"},
    {u"X-AIM", u"AIM", u"aim"},
    {u"X-ICQ", u"ICQ", u"icq"},
    {u"X-JABBER", u"Jabber", u"xmpp"},
    {u"X-GOOGLE-TALK", u"GTalk", u"gtalk"},
};

// How 其他联系 names a messenger: as an X- property of its service does, else as the file does.
QString messengerLabel(const QString& service, const QString& asWritten) {
    // The first row of a service decides its label, so the rows that share a service must share
    // the label as well, as the two for wechat and the two for skype do.
    for (const Messenger& m : kMessengers) {
        if (service == m.service)
            return QString::fromUtf16(m.label);
    }
    return asWritten;
}

// Properties every export writes anew: what a file brings of them is not kept.
const QStringList kSkipped = {QStringLiteral("PRODID"), QStringLiteral("REV"),
                              QStringLiteral("KIND"),   QStringLiteral("PROFILE"),
                              QStringLiteral("SOURCE"), QStringLiteral("NAME")};

// The type a further phone is kept with, as the card's further data names them.
QString phoneType(const VcardProperty& p) {
    // The order of the tests decides a phone with several types: WORK with FAX is a fax and HOME
    // with CELL is a mobile. cardFromVcard chooses the column in the same order, so both agree on
    // what a number is.
    if (p.hasType(u"FAX"))
        return QStringLiteral("fax");
    if (p.hasType(u"CELL") || p.hasType(u"MOBILE") || p.hasType(u"IPHONE"))
        return QStringLiteral("cell");
    if (p.hasType(u"PAGER"))
        return QStringLiteral("pager");
    if (p.hasType(u"HOME"))
        return QStringLiteral("home");
    if (p.hasType(u"WORK"))
        return QStringLiteral("work");
    static const QRegularExpression word(QStringLiteral("^[A-Z0-9-]{1,20}$"));
    // Any other plain type is kept in small letters, such as CAR as "car", and phoneTypes writes
    // it back in capitals. PREF and VOICE say nothing about the kind of phone and are passed over.
    for (const QString& t : p.types) {
        if (t != u"PREF" && t != u"VOICE" && !t.startsWith(u"X-") && word.match(t).hasMatch())
            return t.toLower();
    }
    return QStringLiteral("other");
}

QString emailType(const VcardProperty& p) {
    if (p.hasType(u"WORK"))
        return QStringLiteral("work");
    if (p.hasType(u"HOME"))
        return QStringLiteral("home");
    return QStringLiteral("other");
}

// "yyyy-MM-dd" or "--MM-dd" from the forms phones and programs write: 1980-01-02,
// 19800102, 1980-01-02T00:00:00Z, --03-14, --0314, and Apple's year 1604 for "no year".
QString birthdayOf(const VcardProperty& p) {
    QString v = p.text().trimmed();
    // Cuts off the time of day. A T at the very start would leave nothing before it, so it is not
    // cut and the text fails the patterns below.
    if (const qsizetype t = v.indexOf(u'T'); t > 0)
        v = v.left(t);
    const bool omitYear = !p.param(u"X-APPLE-OMIT-YEAR").isEmpty();
    static const QRegularExpression full(QStringLiteral("^(\\d{4})-?(\\d{2})-?(\\d{2})$"));
    static const QRegularExpression noYear(QStringLiteral("^--(\\d{2})-?(\\d{2})$"));
    QRegularExpressionMatch m = full.match(v);
    QString year, month, day;
    if (m.hasMatch()) {
        year = m.captured(1);
        month = m.captured(2);
        day = m.captured(3);
        // Only the year is dropped, the month and day stay: 1604-03-14 ends as --03-14. The
        // parameter works by being present, whatever its value is.
        if (omitYear || year == u"1604")
            year.clear();
    } else if ((m = noYear.match(v)).hasMatch()) {
        month = m.captured(1);
        day = m.captured(2);
    } else {
        return {};
    }
    const int mm = month.toInt(), dd = day.toInt();
    // The day is checked against 31 for every month. An empty result makes cardFromVcard keep the
    // property as it was written, so a date that cannot be read is not lost.
    if (mm < 1 || mm > 12 || dd < 1 || dd > 31)
        return {};
    return (year.isEmpty() ? QStringLiteral("--") : year + u'-') + month + u'-' + day;
}

// A list value split at unescaped commas, each item unescaped.
QStringList listOf(QStringView value) {
    QStringList out;
    QString item;
    for (qsizetype i = 0; i < value.size(); ++i) {
        // An escaped character is taken over without its backslash, so an escaped comma does not
        // end the item: "a\,b,c" gives "a,b" and "c". A backslash at the very end of the value
        // stays as it is.
        if (value[i] == u'\\' && i + 1 < value.size()) {
            const QChar next = value[++i];
            item += (next == u'n' || next == u'N') ? QChar(u'\n') : next;
        } else if (value[i] == u',') {
            out << item;
            item.clear();
        } else {
            item += value[i];
        }
    }
    // The last item has no comma after it and is added here. An empty value therefore gives one
    // empty item, which the caller has to drop.
    out << item;
    return out;
}

// A property as one line again, decoded: the way it is kept when nothing here maps it. A
// name that is no vCard name (letters, digits, '-') is not kept: no reader would take it.
bool keepable(const VcardProperty& p) {
    static const QRegularExpression token(QStringLiteral("^[A-Za-z0-9-]+$"));
    // Name, group, types and parameter names all go into the head of the line, where a colon, a
    // semicolon or a line break would change how the line is read. One that does not fit drops the
    // whole property.
    if (!token.match(p.name).hasMatch() || (!p.group.isEmpty() && !token.match(p.group).hasMatch()))
        return false;
    for (const QString& type : p.types) {
        if (!token.match(type).hasMatch())
            return false;
    }
    for (const auto& [key, value] : p.params) {
        if (!token.match(key).hasMatch())
            return false;
    }
    return true;
}

// Writes the property in the form that CardExtras::unmapped keeps and cardVcardFields later splits
// at its first colon. The preference mark is left out of the types.
QString verbatim(const VcardProperty& p) {
    QString line = p.group.isEmpty() ? p.name : p.group + u'.' + p.name;
    QStringList types;
    for (const QString& t : p.types) {
        if (t != u"PREF")
            types << t;
    }
    auto param = [](const QString& v) {
        // Quoted where the value would end the parameter or the line's head.
        if (v.contains(u':') || v.contains(u';') || v.contains(u',') || v.contains(u'"'))
            return QString(u'"' + QString(v).remove(u'"') + u'"');
        return v;
    };
    // Two or more types are joined by commas and therefore come out quoted, as TYPE="WORK,VOICE".
    // Quotation marks inside a value are removed first, since a quoted value cannot hold one.
    if (!types.isEmpty())
        line += u";TYPE=" + param(types.join(u','));
    for (const auto& [key, value] : p.params) {
        // The value is kept decoded, so a line that still named its character set or encoding
        // would make the next reader decode it a second time.
        if (key != u"CHARSET" && key != u"ENCODING")
            line += u';' + key + u'=' + param(value);
    }
    // A line break a quoted-printable value held stays in the value, as vCard writes it.
    QString value = p.value;
    // The pair of carriage return and line feed goes first; replaced one by one, the two would
    // turn a single break into two.
    value.replace(QStringLiteral("\r\n"), QStringLiteral("\\n"))
        .replace(u'\n', QStringLiteral("\\n"))
        .replace(u'\r', QStringLiteral("\\n"));
    return line + u':' + value;
}

// The types a phone's or an e-mail's label names. Apple and Google write a label of the
// user's own (or one of Apple's, as _$!<WorkFAX>!$_) beside the property, in the same group.
QStringList typesOfLabel(QString label) {
    // The words below are written in small letters, so the label has to be lowered before it is
    // searched. Words are found anywhere in it and may add up: _$!<WorkFAX>!$_ gives FAX and WORK.
    // A label that names nothing known gives an empty list.
    label = label.toLower();
    QStringList types;
    auto says = [&](std::initializer_list<const char16_t*> words) {
        for (const char16_t* w : words) {
            if (label.contains(QStringView(w)))
                return true;
        }
        return false;
    };
    if (says({u"fax", u"传真"}))
        types << QStringLiteral("FAX");
    if (says({u"mobile", u"cell", u"iphone", u"手机", u"移动"}))
        types << QStringLiteral("CELL");
    if (says({u"pager", u"寻呼"}))
        types << QStringLiteral("PAGER");
    if (says({u"home", u"住宅", u"家", u"私人", u"个人"}))
        types << QStringLiteral("HOME");
    if (says({u"work", u"工作", u"单位", u"公司", u"办公", u"总机"}))
        types << QStringLiteral("WORK");
    return types;
}

// Google's own groups, which its vCards carry among the user's labels.
bool isGoogleGroup(const QString& category) {
    return category == u"myContacts" || category == u"starred";
}

} // namespace

CardFromVcard cardFromVcard(const Vcard& vcard) {
    CardFromVcard result;
    engine::Record& card = result.card;
    card.resize(kCardColumnCount);
    // Fills a column only while it is empty, so the first value wins. False means either that the
    // column was taken or that the value was empty; the e-mail and URL branches test for emptiness
    // themselves before they treat a value as one too many.
    auto set = [&](const char16_t* name, const QString& value) {
        const QString v = value.trimmed();
        const int i = column(name);
        if (v.isEmpty() || card[i])
            return false;
        card[i] = v;
        return true;
    };
    QStringList extras; // for 其他联系
    data::CardExtras& more = result.extras;
    QList<const VcardProperty*> otherAddresses;
    bool ownOther = false;
    auto keep = [&](const VcardProperty& p) {
        if (keepable(p))
            more.unmapped << verbatim(p);
    };

    // A labelled phone or e-mail takes the types its label names.
    QHash<QString, QString> labels;
    for (const VcardProperty& p : vcard.properties) {
        // Group names are compared in small letters, so item1.TEL and ITEM1.X-ABLabel belong
        // together. A label without a group belongs to no property and is ignored.
        if (p.name == u"X-ABLABEL" && !p.group.isEmpty())
            labels.insert(p.group.toLower(), p.text());
    }
    QList<VcardProperty> labelled;
    if (!labels.isEmpty()) {
        // The types are added to a copy, since the caller's vCard is const, and the copy is made
        // only for a file that has labels.
        labelled = vcard.properties;
        for (VcardProperty& p : labelled) {
            if ((p.name == u"TEL" || p.name == u"EMAIL") && labels.contains(p.group.toLower())) {
                for (const QString& t : typesOfLabel(labels.value(p.group.toLower()))) {
                    if (!p.hasType(t))
                        p.types << t;
                }
            }
        }
    }
    const QList<VcardProperty>& properties = labels.isEmpty() ? vcard.properties : labelled;

    // Preferred values first, each kind in file order.
    QList<const VcardProperty*> ordered;
    // The list holds pointers into the properties, so neither the vCard nor the labelled copy may
    // be changed or resized from here on; the chosen address is such a pointer too and is read
    // near the end.
    for (const VcardProperty& p : properties) {
        if (isPreferred(p))
            ordered.append(&p);
    }
    for (const VcardProperty& p : properties) {
        if (!isPreferred(p))
            ordered.append(&p);
    }

    QString fullName;
    QStringList n;
    QStringList organisation;
    const VcardProperty* address = nullptr;
    for (const VcardProperty* pp : std::as_const(ordered)) {
        const VcardProperty& p = *pp;
        const QString& name = p.name;
        if (name == u"FN") {
            if (fullName.isEmpty())
                fullName = p.text().trimmed();
        } else if (name == u"N") {
            if (n.isEmpty())
                n = p.components();
        } else if (name == u"ORG") {
            if (organisation.isEmpty())
                organisation = p.components();
        } else if (name == u"TITLE") {
            set(u"zhic", p.text());
        } else if (name == u"ROLE") {
            // used only when there is no title; TITLE comes first in the column either way
        } else if (name == u"ADR") {
            // An address with nothing but a postcode still counts. value(5) gives an empty text
            // when the file wrote fewer parts.
            if (addressText(p.components()).isEmpty() &&
                p.components().value(5).trimmed().isEmpty())
                continue; // an empty address carries nothing
            // The first address is taken until a work address comes, which pushes it out; a later
            // work address does not replace an earlier one. What is pushed out is kept as a line
            // of its own, not dropped.
            if (!address || (p.hasType(u"WORK") && !address->hasType(u"WORK"))) {
                if (address)
                    otherAddresses.append(address);
                address = &p;
            } else {
                otherAddresses.append(&p);
            }
        } else if (name == u"TEL") {
            const QString number = phoneNumber(p);
            if (number.isEmpty())
                continue;
            const char16_t* target = u"qtdh";
            if (p.hasType(u"FAX"))
                target = u"bgcz";
            else if (p.hasType(u"CELL") || p.hasType(u"MOBILE") || p.hasType(u"IPHONE"))
                target = u"yddh";
            else if (p.hasType(u"PAGER"))
                target = u"chuj";
            else if (p.hasType(u"HOME"))
                target = u"jtdh";
            else if (p.hasType(u"WORK"))
                target = u"bgdh";
            // A number whose column is taken tries the column for other phones next. Of three
            // mobile numbers the first goes to yddh, the second to qtdh, and the third, finding
            // both full, goes to the further phones and to the text for 其他联系.
            if (!set(target, number) && !set(u"qtdh", number)) {
                extras << QStringLiteral("电话:") + number;
                more.phones.append({phoneType(p), number});
            }
        } else if (name == u"EMAIL") {
            const QString mail = p.text().trimmed();
            if (!mail.isEmpty() && !set(u"mail", mail)) {
                extras << QStringLiteral("邮箱:") + mail;
                more.emails.append({emailType(p), mail});
            }
        } else if (name == u"URL") {
            // A false from set may also mean an empty URL, so the text is tested again before it
            // counts as a further one.
            if (!set(u"zhuy", p.text()) && !p.text().trimmed().isEmpty()) {
                extras << p.text().trimmed();
                keep(p);
            }
        } else if (name == u"X-QQ" || name == u"X-OICQ" || name == u"X-TENCENT-QQ") {
            const QString qq = p.text().trimmed();
            if (!qq.isEmpty() && !set(u"oicq", qq)) {
                extras << QStringLiteral("QQ:") + qq;
                more.ims.append({QStringLiteral("qq"), qq});
            }
        } else if (name == u"IMPP") {
            QString value = p.text().trimmed();
            const qsizetype colon = value.indexOf(u':');
            // Without a service parameter the part before the first colon names the service:
            // "skype:anna" gives skype and anna. A value without a colon, or with one at the
            // start, is of the type "other" and kept whole.
            QString scheme = colon > 0 ? value.left(colon).toLower() : QStringLiteral("other");
            const QString address = colon > 0 ? value.mid(colon + 1) : value;
            // An iPhone names the service in a parameter and writes "x-apple:" before an
            // address that has no scheme of its own (QQ, WeChat …).
            const QString service = p.param(u"X-SERVICE-TYPE").trimmed();
            if (!service.isEmpty()) {
                // Spaces go so that the type is one word. "x-apple:anna" with the service WeChat
                // gives the type wechat and the text 微信:anna; "Google Talk" gives googletalk,
                // which no row has, so its label stays as the file wrote it.
                scheme = service.toLower().remove(u' ');
                if (scheme == u"weixin")
                    scheme = QStringLiteral("wechat");
                value = messengerLabel(scheme, service) + u':' + address;
            }
            if (scheme == u"qq") {
                if (!set(u"oicq", address)) {
                    extras << QStringLiteral("QQ:") + address;
                    more.ims.append({scheme, address});
                }
            } else if (!value.isEmpty()) {
                extras << value;
                more.ims.append({scheme, address});
            }
        } else if (name == u"BDAY") {
            more.birthday = birthdayOf(p);
            if (more.birthday.isEmpty())
                keep(p);
        } else if (name == u"NICKNAME") {
            if (more.nickname.isEmpty())
                more.nickname = p.text().trimmed();
        } else if (name == u"NOTE") {
            const QString note = p.text().trimmed();
            // Several notes are joined with a line break, preferred ones first, so that none
            // replaces another.
            if (!note.isEmpty())
                more.note = more.note.isEmpty() ? note : more.note + u'\n' + note;
        } else if (name == u"CATEGORIES") {
            // The raw value is split here, so that a comma escaped inside a tag does not cut it in
            // two. Empty tags and repeated ones are dropped.
            for (const QString& tag : listOf(p.value)) {
                if (!tag.trimmed().isEmpty() && !isGoogleGroup(tag.trimmed()) &&
                    !more.tags.contains(tag.trimmed()))
                    more.tags << tag.trimmed();
            }
        } else if (name == u"UID") {
            QString uid = p.text().trimmed();
            // The prefix of nine characters is taken off so that the card keeps the bare
            // identifier whichever version it came in; the export puts it back for 4.0 alone.
            if (uid.startsWith(u"urn:uuid:", Qt::CaseInsensitive))
                uid = uid.mid(9);
            more.uid = uid;
        } else if (kSkipped.contains(name)) {
            // written anew on every export
        } else if (name.startsWith(u"X-")) {
            static const QHash<QString, const char16_t*> own = [] {
                QHash<QString, const char16_t*> out;
                for (const OwnProperty& o : kOwn)
                    out.insert(QString::fromUtf16(o.property), o.column);
                return out;
            }();
            if (const char16_t* target = own.value(name)) {
                set(target, p.text());
                // Noted even when the property is empty, because its presence means the file
                // brings its own 其他联系, to which nothing is added below. The comparison is by text,
                // not by pointer.
                ownOther = ownOther || target == std::u16string_view(u"qtqq");
                continue;
            }
            // Android writes what vCard has no property for as its own rows; a nickname among
            // them.
            if (name == u"X-ANDROID-CUSTOM") {
                // The first part names the kind of row and the second holds its value. Rows of
                // other kinds, and a nickname row without a value, go on below and are kept as
                // lines.
                const QStringList parts = p.components();
                if (parts.value(0) == u"vnd.android.cursor.item/nickname" &&
                    !parts.value(1).trimmed().isEmpty()) {
                    if (more.nickname.isEmpty())
                        more.nickname = parts.value(1).trimmed();
                    continue;
                }
            }
            bool messenger = false;
            for (const Messenger& m : kMessengers) {
                if (name == m.property) {
                    messenger = true;
                    // An empty messenger property still counts as recognised, so it is dropped
                    // here instead of being kept as a line.
                    if (!p.text().trimmed().isEmpty()) {
                        extras << QString::fromUtf16(m.label) + u':' + p.text().trimmed();
                        more.ims.append({QString::fromUtf16(m.service), p.text().trimmed()});
                    }
                }
            }
            if (!messenger)
                keep(p);
        } else {
            keep(p);
        }
    }
    for (const VcardProperty& p : vcard.properties) {
        // Runs after the main loop so that each TITLE has had its turn: set leaves a filled column
        // alone, and a role gets in only where no title did.
        if (p.name == u"ROLE")
            set(u"zhic", p.text());
    }

    if (!fullName.isEmpty()) {
        set(u"name", fullName);
    } else if (!n.isEmpty()) {
        const QString family = n.value(0).trimmed();
        // The additional names join the given name. "Smith;John;Ronald" becomes "John Ronald
        // Smith", while 王;小明 becomes 王小明, family name first and without a space.
        const QString given = QString(n.value(1) + u' ' + n.value(2)).trimmed();
        set(u"name", hasHanzi(QString(family + given)) ? QString(family + given)
                                                       : QString(given + u' ' + family).trimmed());
    }
    // A card without a name that we wrote carries the company in FN: do not take it twice.
    if (card[column(u"name")] && !organisation.isEmpty() &&
        *card[column(u"name")] == organisation.join(u' ').trimmed() && n.join(QString()).isEmpty())
        card[column(u"name")].reset();
    // Units of the organisation follow its name, separated by spaces, and empty parts are left out
    // so that they leave no double spaces: 总公司;;销售部 gives 总公司 销售部.
    QStringList orgParts;
    for (const QString& part : std::as_const(organisation)) {
        if (!part.trimmed().isEmpty())
            orgParts << part.trimmed();
    }
    set(u"dwmc", orgParts.join(u' '));
    if (address) {
        const QStringList parts = address->components();
        set(u"dwdz", addressText(parts));
        set(u"yzbm", parts.value(5));
    }
    // The other addresses in file order, as they came.
    std::sort(otherAddresses.begin(), otherAddresses.end(),
              [](const VcardProperty* a, const VcardProperty* b) { return a->line < b->line; });
    // The card has columns for one address only, so each further one is kept as a line with its
    // types and goes out again with the next export.
    for (const VcardProperty* other : std::as_const(otherAddresses))
        keep(*other);

    // What found no column of its own goes into 其他联系 while it fits.
    if (!ownOther) {
        const int width = cardColumnWidth(u"qtqq");
        QString other;
        // The width counts GBK bytes, two for a Chinese character. With room for 20, "QQ:12345"
        // takes 8; "电话:5550100" takes 12 and with the separator would make 22, so it is left out.
        // The loop goes on, since a shorter text after it may still fit.
        for (const QString& extra : std::as_const(extras)) {
            const QString joined = other.isEmpty() ? extra : other + u"; " + extra;
            if (gbk::byteLength(joined) <= width)
                other = joined;
            else
                result.leftOut << extra;
        }
        set(u"qtqq", other);
    } else {
        // The file's own 其他联系 stands as it was written, so each further value is reported as left
        // out of the column. Phones, e-mails and messengers among them are still in the typed
        // further data.
        result.leftOut = extras;
    }
    return result;
}

} // namespace data

namespace data {
namespace {

QString escapedListItem(const QString& item) {
    QString out;
    for (const QChar c : item) {
        // The reverse of listOf: a comma inside a tag gets a backslash, while the commas
        // cardVcardFields puts between the tags stay bare. The tag "a,b" is written "a\,b" and
        // reads back as one.
        if (c == u'\\' || c == u',' || c == u';')
            out += u'\\';
        if (c == u'\n') {
            out += QStringLiteral("\\n");
            continue;
        }
        out += c;
    }
    return out;
}

// Gives types from which phoneType finds the same kind again, so that a further phone keeps its
// type through an export and an import: "car" goes out as CAR and comes back as "car".
QStringList phoneTypes(const QString& type) {
    if (type == u"cell")
        return {QStringLiteral("CELL")};
    if (type == u"work")
        return {QStringLiteral("WORK"), QStringLiteral("VOICE")};
    if (type == u"home")
        return {QStringLiteral("HOME"), QStringLiteral("VOICE")};
    if (type == u"fax")
        return {QStringLiteral("FAX")};
    if (type == u"pager")
        return {QStringLiteral("PAGER")};
    if (type.isEmpty() || type == u"other")
        return {QStringLiteral("VOICE")};
    return {type.toUpper()};
}

QString birthdayText(const QString& birthday, engine::formats::VcardVersion version) {
    if (version != engine::formats::VcardVersion::V40)
        return birthday;
    QString compact = birthday;
    // The two leading dashes stand for the missing year and must stay when the others go: --03-14
    // becomes --0314, and 1980-01-02 becomes 19800102. birthdayOf reads both forms.
    if (compact.startsWith(u"--"))
        return u"--" + compact.mid(2).remove(u'-');
    return compact.remove(u'-');
}

} // namespace

// Column fields come before the further data on purpose of reading back: cardFromVcard gives a
// column to the first value that fits, so the main phone and e-mail return to their columns and
// the further ones follow.
void cardVcardFields(const QList<CellView>& cells, const CardExtras& extras,
                     engine::formats::VcardVersion version, QList<VcardField>& out,
                     const QString& rev) {
    using engine::formats::VcardVersion;
    // The whole of a value its column holds cut.
    QList<CellView> whole = cells;
    for (auto it = extras.whole.cbegin(); it != extras.whole.cend(); ++it) {
        const int i = column(reinterpret_cast<const char16_t*>(it.key().utf16()));
        // The cell becomes a view of the text in extras, so extras must live as long as the fields
        // do. A name that is no column, or one beyond the row, is passed over.
        if (i >= 0 && i < whole.size())
            whole[i] = QStringView(it.value());
    }
    cardVcardFields(whole, out);
    if (!extras.uid.isEmpty()) {
        // fromString gives a null id for a text that is no UUID; such an identifier is written
        // plainly in 4.0 as well, since the urn:uuid: prefix would be wrong for it.
        const bool uuid = !QUuid::fromString(extras.uid).isNull();
        out.append(
            {QStringLiteral("UID"),
             {},
             {version == VcardVersion::V40 && uuid ? u"urn:uuid:" + extras.uid : extras.uid}});
    }
    if (!rev.isEmpty())
        out.append({QStringLiteral("REV"), {}, {rev}, false});
    for (const CardExtras::Typed& phone : extras.phones)
        out.append({QStringLiteral("TEL"), phoneTypes(phone.type), {phone.value}});
    for (const CardExtras::Typed& mail : extras.emails) {
        QStringList types{QStringLiteral("INTERNET")};
        // The type "other" is not written: without WORK or HOME, emailType takes the address as
        // "other" again.
        if (mail.type == u"work" || mail.type == u"home")
            types << mail.type.toUpper();
        out.append({QStringLiteral("EMAIL"), types, {mail.value}});
    }
    for (const CardExtras::Typed& im : extras.ims) {
        // Types without a property of their own go out as IMPP in the form type:value, such as
        // skype:anna, which cardFromVcard splits again at the first colon.
        if (im.type == u"qq")
            out.append({QStringLiteral("X-QQ"), {}, {im.value}});
        else if (im.type == u"wechat")
            out.append({QStringLiteral("X-WECHAT"), {}, {im.value}});
        else
            out.append({QStringLiteral("IMPP"), {}, {im.type + u':' + im.value}});
    }
    if (!extras.birthday.isEmpty())
        out.append({QStringLiteral("BDAY"), {}, {birthdayText(extras.birthday, version)}, false});
    if (!extras.nickname.isEmpty())
        out.append({QStringLiteral("NICKNAME"), {}, {extras.nickname}});
    if (!extras.note.isEmpty())
        out.append({QStringLiteral("NOTE"), {}, {extras.note}});
    if (!extras.tags.isEmpty()) {
        QStringList items;
        for (const QString& tag : extras.tags)
            items << escapedListItem(tag);
        out.append({QStringLiteral("CATEGORIES"), {}, {items.join(u',')}, false});
    }
    // Kept lines go out as they came: the name with its parameters, the value still escaped.
    for (const QString& line : extras.unmapped) {
        const qsizetype colon = line.indexOf(u':');
        // The whole head, parameters included, goes in as the field's name, with no types beside
        // it. A line without a colon, or with nothing before it, cannot be a property and is left
        // out.
        if (colon > 0)
            out.append({line.left(colon), {}, {line.mid(colon + 1)}, false});
    }
}

QByteArray cardToVcard(const engine::Record& card, const CardExtras& extras,
                       engine::formats::VcardVersion version, const QString& rev) {
    QList<CellView> cells;
    // The cells are views of the card's own texts. That holds because the fields are built and
    // written before this function returns, while card and extras are both still there.
    for (const engine::Cell& c : card)
        cells << (c ? CellView(*c) : std::nullopt);
    // A shorter row is filled up with empty cells, so that a whole text in extras can also take
    // the place of a column the row did not reach.
    cells.resize(kCardColumnCount);
    QList<VcardField> fields;
    cardVcardFields(cells, extras, version, fields, rev);
    QByteArray out;
    engine::formats::appendVcard(out, fields, version);
    return out;
}

std::optional<CardFromVcard> cardFromVcardText(QByteArrayView text, QString* why) {
    std::optional<CardFromVcard> first;
    const engine::formats::VcardReadResult read =
        engine::formats::readVcards(text, [&](Vcard&& card) {
            // Only the first vCard of the text becomes a card; any further one handed over by the
            // reader is ignored.
            if (!first)
                first = cardFromVcard(card);
        });
    // A code of zero or less is a failure even when a card was already handed over, so a half-read
    // text gives no card. The reader's own detail is preferred as the reason, and why may be null.
    if (read.code <= 0 || !first) {
        if (why)
            *why = read.detail.isEmpty() ? engine::formats::importReason(read.code) : read.detail;
        return std::nullopt;
    }
    return first;
}

} // namespace data
