#include "scan/FieldAssigner.h"

#include "scan/FieldRules.h"

#include <algorithm>
#include <optional>

namespace scan {
namespace {

bool isHan(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x3400 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF);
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
    s.replace(u'，', u',').replace(u'。', u'.').replace(u'、', u',');
    s = s.simplified();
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
    s.replace(dot, QStringLiteral("."))
        .replace(at, QStringLiteral("@"))
        .replace(www, QStringLiteral("\\1."));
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
        else if (c == u'l' || c == u'I' || c == u'|')
            s[i] = u'1';
    }
    return s;
}

struct Segment {
    QString column; // of its label; empty without one
    QString text;
    int height = 0;
    int top = 0;
};

// Where a label starts at position i of the text, and where its value starts.
struct LabelAt {
    const rules::Label* label = nullptr;
    qsizetype valueStart = 0;
};

std::optional<LabelAt> labelAt(const QString& text, qsizetype i) {
    const bool atWordStart = i == 0 || text[i - 1] == u' ';
    for (const rules::Label& label : rules::labels()) {
        if (QStringView(text).mid(i).startsWith(label.word, Qt::CaseInsensitive) == false)
            continue;
        const qsizetype after = i + label.word.size();
        const bool latin = label.word.front().unicode() < 0x80;
        // A Latin label is a word of its own: "T" is not the start of "Tianjin".
        if (latin && (!atWordStart || (after < text.size() && text[after].isLetter() &&
                                       text[after].unicode() < 0x80)))
            continue;
        qsizetype v = after;
        bool colon = false, blank = false;
        while (v < text.size() && (text[v] == u':' || text[v] == u' ' || text[v] == u'.')) {
            colon = colon || text[v] == u':';
            blank = blank || text[v] == u' ';
            ++v;
        }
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
            } else {
                const QString probe = isPhoneColumn(label.column) ? fixDigits(value)
                                      : label.column == u"mail" || label.column == u"zhuy"
                                          ? QString(value).remove(u' ')
                                          : value;
                const QRegularExpressionMatch m = rules::valueOf(label.column).match(probe);
                if (!m.hasMatch() || m.capturedStart() != 0)
                    continue;
            }
        }
        return LabelAt{&label, v};
    }
    return std::nullopt;
}

// A line cut at each label in it: "电话：010-1234567 传真：010-7654321" is two fields.
QList<Segment> segmentsOf(const TextLine& line) {
    const QString text = normalized(line.text);
    QList<Segment> segments;
    QString column;
    qsizetype start = 0, i = 0;
    while (i < text.size()) {
        const std::optional<LabelAt> at = labelAt(text, i);
        if (!at) {
            ++i;
            continue;
        }
        const QString before = text.mid(start, i - start).trimmed();
        if (!before.isEmpty() || !column.isEmpty())
            segments << Segment{column, before, line.height, line.box.top()};
        column = at->label->column;
        start = i = at->valueStart;
    }
    const QString rest = text.mid(start).trimmed();
    if (!rest.isEmpty())
        segments << Segment{column, rest, line.height, line.box.top()};
    return segments;
}

struct Candidate {
    QString text;
    int height = 0;
    int top = 0;
};

class Assigner {
public:
    CardFields fields;

    // What is left of a misread label: "址:杭州市…" is the address.
    static QString withoutLabelRemnant(const QString& text) {
        const qsizetype colon = text.indexOf(u':');
        return colon > 0 && colon <= 2 && colon + 1 < text.size() ? text.mid(colon + 1).trimmed()
                                                                  : text;
    }

    void labelled(const Segment& s) {
        if (!scannedColumns().contains(s.column) || s.column == u"dwdz" || s.column == u"name" ||
            s.column == u"zhic" || s.column == u"dwmc") {
            setOnce(s.column, withoutBlanksInHan(withoutMarks(s.text)));
            return;
        }
        QString text = isPhoneColumn(s.column) ? fixDigits(s.text) : s.text;
        if (s.column == u"mail" || s.column == u"zhuy")
            text = text.replace(u',', u'.').remove(u' ');
        const QRegularExpressionMatch m = rules::valueOf(s.column).match(text);
        if (!m.hasMatch()) {
            unlabelled(s);
            return;
        }
        setOnce(s.column, m.captured(0).trimmed());
        QString rest = text;
        rest.remove(m.capturedStart(), m.capturedLength());
        rest = rest.trimmed();
        if (!rest.isEmpty())
            unlabelled(Segment{QString(), rest, s.height, s.top});
    }

    void unlabelled(const Segment& s) {
        QString text = s.text;
        for (const rules::Pattern& pattern : rules::patterns()) {
            const bool number = pattern.column != u"mail" && pattern.column != u"zhuy";
            QString probe = number ? fixDigits(text) : text;
            const QRegularExpressionMatch m = pattern.expression.match(probe);
            if (!m.hasMatch())
                continue;
            const QString value = m.captured(0).trimmed();
            // Of two numbers without labels the second is the fax: the usual order.
            if (pattern.column == u"bgdh" && fields.contains(QStringLiteral("bgdh")))
                setOnce(QStringLiteral("bgcz"), value);
            else
                setOnce(pattern.column, value);
            probe.remove(m.capturedStart(), m.capturedLength());
            text = probe.trimmed();
            if (text.isEmpty())
                return;
        }
        if (hanCount(text) == 0) {
            english << Candidate{text, s.height, s.top};
            return;
        }
        words(text, s);
    }

    void finish() {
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
            setOnce(QStringLiteral("dwdz"), c->text);
        if (const Candidate* c = largest(companies))
            setOnce(QStringLiteral("dwmc"), c->text);
        const Candidate* person = largest(names);
        if (!person)
            person = largest(others);
        if (person)
            setOnce(QStringLiteral("name"), person->text);
        if (!titles.isEmpty()) {
            // The title nearest the name, usually beside or under it.
            const int y = person ? person->top : 0;
            const Candidate* best = &titles.front();
            for (const Candidate& t : titles) {
                if (std::abs(t.top - y) < std::abs(best->top - y))
                    best = &t;
            }
            setOnce(QStringLiteral("zhic"), best->text);
        }
        for (const Candidate& e : english) {
            if (containsAny(e.text, rules::englishCompanyWords()))
                setOnce(QStringLiteral("dwmc"), e.text);
            else if (containsAny(e.text, rules::englishTitleWords()))
                setOnce(QStringLiteral("zhic"), e.text);
        }
    }

private:
    QList<Candidate> addresses, companies, names, titles, others, english;

    void setOnce(const QString& column, const QString& value) {
        if (!value.isEmpty() && !fields.contains(column))
            fields.insert(column, value);
    }

    static bool isTitle(QStringView s) {
        return hanCount(s) >= 2 && s.size() <= 10 && containsAny(s, rules::titleWords());
    }

    static bool isLabelWord(QStringView s) {
        const auto& labels = rules::labels();
        return std::any_of(labels.begin(), labels.end(),
                           [&](const rules::Label& l) { return l.word == s; });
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
            addresses << Candidate{solid, s.height, s.top};
            return;
        }
        if (hanCount(solid) >= 4 && containsAny(solid, rules::companyWords())) {
            companies << Candidate{solid, s.height, s.top};
            return;
        }
        // Single characters spaced out (a name in large print) are one word.
        QStringList tokens;
        for (const QString& raw : text.split(u' ', Qt::SkipEmptyParts)) {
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
            names << Candidate{t, s.height, s.top};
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
                    names << Candidate{head, s.height, s.top};
                else if (head.size() >= 2)
                    others << Candidate{head, s.height, s.top};
                titles << Candidate{tail, s.height, s.top};
                return;
            }
            titles << Candidate{t, s.height, s.top};
            return;
        }
        if (allHan(t) && t.size() >= 2 && t.size() <= 3 && !isLabelWord(t))
            others << Candidate{t, s.height, s.top};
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

} // namespace

CardFields assignFields(const QList<TextLine>& read) {
    Assigner assigner;
    const QList<TextLine> lines = withLabelsBesideTheirValues(read);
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
    return fields;
}

} // namespace scan
