#include "engine/formats/Vcard.h"
#include "engine/formats/Headed.h"
#include "engine/formats/Input.h"
#include "engine/formats/Output.h"
#include "platform/gbk.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstring>

namespace engine::formats {
using namespace detail;

namespace {

constexpr qsizetype kFoldAt = 75;
// No column holds more than a few hundred bytes: a longer line of text is not a card's.
constexpr qsizetype kMaxTextLine = 64 * 1024;
// A person's card holds some dozens of properties; these bound what a hostile one costs.
constexpr qsizetype kMaxCardProperties = 2000;
constexpr qsizetype kMaxCardBytes = 1024 * 1024;
// A line held whole while it is read; a longer one is a photo's, or no card's.
constexpr qsizetype kMaxHeldLine = 4 * 1024 * 1024;

// The property name of a raw line, group left out: "item1.TEL;TYPE=CELL:..." gives "TEL".
QByteArrayView propertyName(QByteArrayView line) {
    qsizetype end = 0;
    while (end < line.size() && line[end] != ';' && line[end] != ':')
        ++end;
    QByteArrayView name = line.first(end);
    if (const qsizetype dot = name.lastIndexOf('.'); dot >= 0)
        name = name.sliced(dot + 1);
    return name.trimmed();
}

// Whether a raw line starts a picture, a sound or a key: skipped unread. Programs add their
// own, in base64 (Outlook's picture of the business card, X-MS-CARDPICTURE).
bool isBinaryProperty(QByteArrayView line) {
    const QByteArrayView name = propertyName(line);
    for (const char* binary : {"PHOTO", "LOGO", "SOUND", "KEY"}) {
        if (name.compare(QByteArrayView(binary), Qt::CaseInsensitive) == 0)
            return true;
    }
    if (!name.startsWith("X-") && !name.startsWith("x-"))
        return false;
    const qsizetype colon = line.indexOf(':');
    const QByteArray head = line.first(colon < 0 ? line.size() : colon).toByteArray().toUpper();
    return head.contains("ENCODING=BASE64") || head.contains(";BASE64") ||
           head.contains("ENCODING=B;") || head.endsWith("ENCODING=B");
}

bool isPhoto(QByteArrayView line) {
    return propertyName(line).compare("PHOTO", Qt::CaseInsensitive) == 0;
}

// What a card's photo line gives: the picture's bytes, or why it gives none; a link to a
// picture elsewhere gives neither.
void takePhoto(QByteArrayView line, Vcard& card) {
    qsizetype colon = -1;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size() && colon < 0; ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == ':' && !quoted)
            colon = i;
    }
    if (colon < 0)
        return;
    const QByteArray head = line.first(colon).toByteArray().toUpper();
    QByteArrayView value = line.sliced(colon + 1).trimmed();
    const bool base64 = head.contains("ENCODING=B") || head.contains(";BASE64");
    if (!base64) {
        if (!value.startsWith("data:") && !value.startsWith("DATA:"))
            return;
        const qsizetype comma = value.indexOf(',');
        if (comma < 0 || !value.first(comma).toByteArray().toLower().endsWith(";base64"))
            return;
        value = value.sliced(comma + 1);
    }
    if (value.size() / 4 * 3 > kMaxVcardPhotoBytes + 3) {
        card.photoProblem = QStringLiteral("照片超过 %1 KB").arg(kMaxVcardPhotoBytes / 1024);
        return;
    }
    QByteArray text;
    text.reserve(value.size());
    for (char c : value) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
            text.append(c);
    }
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) {
        card.photoProblem = QStringLiteral("照片的 base64 编码有误");
        return;
    }
    card.photo = std::move(*decoded);
}

bool isQuotedPrintable(QByteArrayView line) {
    const qsizetype colon = line.indexOf(':');
    const QByteArrayView head = colon < 0 ? line : line.first(colon);
    return QByteArray(head.data(), head.size()).toUpper().contains("QUOTED-PRINTABLE");
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::optional<QByteArray> decodeQuotedPrintable(QByteArrayView in) {
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] != '=') {
            out.append(in[i]);
            continue;
        }
        if (i + 1 == in.size())
            return out; // a last '=' is a soft break with nothing after it
        const int high = i + 1 < in.size() ? hexValue(in[i + 1]) : -1;
        const int low = i + 2 < in.size() ? hexValue(in[i + 2]) : -1;
        if (high < 0 || low < 0)
            return std::nullopt;
        out.append(char(high * 16 + low));
        i += 2;
    }
    return out;
}

// 2.1 knows no escapes but "\;" (and phones write "\n", "\\" and "\,"): any other
// backslash there is a character of the value.
QString unescape(QStringView value, bool v21 = false) {
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == u'\\' && i + 1 < value.size()) {
            const QChar next = value[i + 1];
            if (v21 && next != u';' && next != u',' && next != u'\\' && next != u'n' &&
                next != u'N') {
                out += value[i];
                continue;
            }
            ++i;
            if (next == u'\r') {
                // An escaped line break, however the file ended it: a line break, as a
                // bare one is, so that the value written back reads the same.
                if (i + 1 < value.size() && value[i + 1] == u'\n')
                    ++i;
                out += u'\n';
            } else {
                out += (next == u'n' || next == u'N') ? QChar(u'\n') : next;
            }
        } else if (value[i] == u'\r') {
            // A line break in a value is LF, whichever way the file wrote it.
            if (i + 1 < value.size() && value[i + 1] == u'\n')
                ++i;
            out += u'\n';
        } else {
            out += value[i];
        }
    }
    return out;
}

// Splits at c outside double quotes (4.0 quotes parameter values).
QList<QByteArrayView> splitOutsideQuotes(QByteArrayView in, char c) {
    QList<QByteArrayView> out;
    bool quoted = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == '"')
            quoted = !quoted;
        else if (in[i] == c && !quoted) {
            out.append(in.sliced(start, i - start));
            start = i + 1;
        }
    }
    out.append(in.sliced(start));
    return out;
}

QString unquoted(QByteArrayView v) {
    QByteArrayView t = v.trimmed();
    if (t.size() >= 2 && t.front() == '"' && t.back() == '"')
        t = t.sliced(1, t.size() - 2);
    return QString::fromUtf8(t);
}

VcardReadResult fail(int code, const QString& detail = {}) {
    VcardReadResult r;
    r.code = code;
    r.detail = detail;
    return r;
}

QString lineError(qint64 line, const QString& what) {
    return QStringLiteral("第 %1 行：%2").arg(line).arg(what);
}

// Chinese text in GBK keeps to GB2312's rows for nearly every character: both bytes of each
// pair at 0xA1 or above. A Latin text in a Windows code page seldom does (ü before a letter).
bool looksLikeGb2312(QByteArrayView raw) {
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (uchar(raw[i]) < 0x80)
            continue;
        if (i + 1 >= raw.size() || uchar(raw[i]) < 0xA1 || uchar(raw[i + 1]) < 0xA1)
            return false;
        ++i;
    }
    return true;
}

// Turns one logical line into a property; an empty text when it went well, else the reason.
QString parseProperty(QByteArrayView line, bool fileIsUtf8, LegacyCharset legacy,
                      VcardProperty& p) {
    qsizetype colon = -1;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == ':' && !quoted) {
            colon = i;
            break;
        }
    }
    if (colon <= 0)
        return QStringLiteral("不是 vCard 的属性行（没有冒号）");
    const QList<QByteArrayView> head = splitOutsideQuotes(line.first(colon), ';');
    QByteArrayView name = head[0].trimmed();
    if (const qsizetype dot = name.lastIndexOf('.'); dot >= 0) {
        p.group = QString::fromLatin1(name.first(dot));
        name = name.sliced(dot + 1);
    }
    p.name = QString::fromLatin1(name).toUpper();
    if (p.name.isEmpty())
        return QStringLiteral("属性没有名字");
    QString encoding;
    QString charset;
    for (qsizetype i = 1; i < head.size(); ++i) {
        const QByteArrayView param = head[i].trimmed();
        if (param.isEmpty())
            continue;
        const qsizetype eq = param.indexOf('=');
        if (eq < 0) { // 2.1: a bare type, or a bare encoding
            const QString bare = QString::fromLatin1(param).toUpper();
            if (bare == u"QUOTED-PRINTABLE" || bare == u"BASE64" || bare == u"8BIT")
                encoding = bare;
            else
                p.types.append(bare);
            continue;
        }
        const QString key = QString::fromLatin1(param.first(eq)).trimmed().toUpper();
        const QString value = unquoted(param.sliced(eq + 1));
        if (key == u"TYPE") {
            for (const QString& t : value.split(u',', Qt::SkipEmptyParts))
                p.types.append(t.trimmed().toUpper());
        } else if (key == u"ENCODING") {
            encoding = value.toUpper();
        } else if (key == u"CHARSET") {
            charset = value.trimmed().toUpper();
            p.params.append({key, value});
        } else {
            p.params.append({key, value});
            if (key == u"PREF")
                p.types.append(QStringLiteral("PREF"));
        }
    }
    QByteArray raw = line.sliced(colon + 1).toByteArray();
    if (encoding == u"QUOTED-PRINTABLE") {
        std::optional<QByteArray> decoded = decodeQuotedPrintable(raw);
        if (!decoded)
            return QStringLiteral("quoted-printable 编码有误");
        raw = std::move(*decoded);
    } else if (encoding == u"BASE64" || encoding == u"B") {
        auto decoded = QByteArray::fromBase64Encoding(raw, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return QStringLiteral("base64 编码有误");
        raw = std::move(*decoded);
    }
    if (raw.contains('\0'))
        return QStringLiteral("含有二进制数据");
    const bool utf8 = charset == u"UTF-8" || charset == u"UTF8";
    const bool gbkFamily =
        charset == u"GBK" || charset == u"GB2312" || charset == u"GB18030" || charset == u"CP936";
    const bool ascii =
        std::all_of(raw.cbegin(), raw.cend(), [](char c) { return uchar(c) < 0x80; });
    std::optional<QString> text;
    if (ascii && charset != u"UTF-7") {
        text = QString::fromLatin1(raw); // ASCII is the same in nearly every charset, and cheaper
    } else if (utf8 || (charset.isEmpty() && encoding != u"QUOTED-PRINTABLE" &&
                        (fileIsUtf8 || QUtf8StringView(raw).isValidUtf8()))) {
        // A file folded inside its characters is not UTF-8 as a whole; its unfolded lines are.
        text = gbk::decodeUtf8(raw);
    } else if (gbkFamily) {
        text = gbk::decode(raw);
    } else if (!charset.isEmpty()) {
        // Every charset ICU knows by name: Shift_JIS, Big5, windows-125x, ISO-8859-x, UTF-7 …
        QStringDecoder decoder(charset.toLatin1().constData());
        if (!decoder.isValid())
            return QStringLiteral("不认得的字符集 %1").arg(charset);
        text = decoder.decode(raw);
        if (decoder.hasError())
            text.reset();
    } else if (encoding == u"QUOTED-PRINTABLE") {
        // Without a charset the bytes say which: UTF-8, else GB18030, else the Windows code
        // page (Outlook 2003 writes so).
        text = gbk::decodeUtf8(raw);
        if (!text && legacy != LegacyCharset::Gbk)
            text = decodeLegacy(raw, legacy);
        if (!text && looksLikeGb2312(raw))
            text = gbk::decode(raw);
        if (!text) {
            QStringDecoder windows("windows-1252");
            text = windows.decode(raw);
        }
    } else {
        text = decodeLegacy(raw, legacy);
    }
    if (!text)
        return QStringLiteral("不是有效的 %1 文本")
            .arg(charset.isEmpty()
                     ? (fileIsUtf8 ? QStringLiteral("UTF-8") : legacyCharsetName(legacy))
                     : charset);
    p.value = std::move(*text);
    return {};
}

} // namespace

QString VcardProperty::param(QStringView key) const {
    for (const auto& [k, v] : params) {
        if (k.compare(key, Qt::CaseInsensitive) == 0)
            return v;
    }
    return {};
}

QString VcardProperty::text() const {
    return unescape(value, v21);
}

QStringList VcardProperty::components() const {
    QStringList out;
    qsizetype start = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == u'\\') {
            ++i;
        } else if (value[i] == u';') {
            out.append(unescape(QStringView(value).sliced(start, i - start), v21));
            start = i + 1;
        }
    }
    out.append(unescape(QStringView(value).sliced(start), v21));
    return out;
}

VcardReadResult readVcards(QByteArrayView bytes, const Progress& progress) {
    VcardReadResult result;
    QList<Vcard> cards;
    result = readVcards(
        bytes, [&cards](Vcard&& card) { cards.append(std::move(card)); }, progress);
    if (result.code > 0)
        result.cards = std::move(cards);
    return result;
}

namespace {

VcardReadResult readVcardsFrom(ChunkedInput& input, const VcardSink& take,
                               const Progress& progress) {
    // Windows' own contacts export in UTF-16: read as the UTF-8 it stands for.
    const QByteArrayView start = input.head(4096);
    if (start.startsWith("\xFF\xFE") || start.startsWith("\xFE\xFF"))
        input.decodeUtf16(start.startsWith("\xFF\xFE") ? QStringConverter::Utf16LE
                                                       : QStringConverter::Utf16BE,
                          2);
    else if (const auto utf16 = utf16WithoutMark(start)) // Apple's address book, Entourage
        input.decodeUtf16(*utf16, 0);
    input.skipMark("\xEF\xBB\xBF");
    // Whether the file is UTF-8 is the whole file's question: one pass over it first.
    ChunkedInput::Survey survey;
    if (!input.survey(survey))
        return input.badText() ? fail(kInvalidInput, lineError(1, input.error()))
                               : fail(kCannotOpen, input.error());
    if (survey.blank)
        return fail(kEmptyFile);
    const bool fileIsUtf8 = survey.utf8;
    // A file neither UTF-8 nor GBK seldom names its charset: its text tells.
    const LegacyCharset legacy =
        fileIsUtf8 ? LegacyCharset::Gbk : guessLegacyCharset(survey.sample);
    survey.sample = {};
    Ticker ticker(progress, input.size(), 1 << 16);
    if (!ticker.start())
        return fail(kCancelled);

    VcardReadResult result;
    result.code = 0;
    if (legacy != LegacyCharset::Gbk)
        result.guessedCharset = legacyCharsetName(legacy);
    qint64 count = 0;
    std::optional<Vcard> card;
    bool cardIsBad = false; // its properties are passed over up to its END:VCARD
    bool outside = false;   // a line outside every card was named, and no card began since
    qsizetype cardBytes = 0;
    QByteArray logical;
    qint64 logicalLine = 0;
    bool skipping = false;  // inside a photo or another binary value
    bool photoLine = false; // the line is the card's first photo, kept
    bool photoSeen = false; // the card's first photo was met
    qint64 lineNumber = 0;
    qsizetype pos = 0;

    // A card that cannot be read is named and passed over; the rest are read on.
    auto bad = [&](qint64 line, const QString& why) {
        if (card && !cardIsBad) {
            if (++result.badCount <= kMaxNamedBadCards)
                result.badCards << lineError(
                    card->line,
                    line == card->line ? why : why + QStringLiteral("（第 %1 行）").arg(line));
            cardIsBad = true;
        } else if (!card && !outside) {
            // A run of lines outside every card is named once, by its first line.
            if (++result.badCount <= kMaxNamedBadCards)
                result.badCards << lineError(line, why);
            outside = true;
        }
    };

    // Handles one complete logical line; returns an error text, or empty.
    auto handle = [&](QByteArrayView line, qint64 number) -> QString {
        if (line.trimmed().isEmpty())
            return {};
        const QByteArrayView name = propertyName(line);
        const bool begin = name.compare("BEGIN", Qt::CaseInsensitive) == 0;
        const bool end = name.compare("END", Qt::CaseInsensitive) == 0;
        if (!card) {
            if (begin && line.sliced(line.indexOf(':') + 1)
                                 .trimmed()
                                 .compare("VCARD", Qt::CaseInsensitive) == 0) {
                card = Vcard{number, {}, {}};
                photoSeen = false;
                // A person's card has a dozen or so: one allocation instead of five.
                card->properties.reserve(16);
                cardIsBad = false;
                outside = false;
                cardBytes = 0;
                return {};
            }
            return end ? QStringLiteral("END:VCARD 前面没有 BEGIN:VCARD")
                       : QStringLiteral("在 BEGIN:VCARD 和 END:VCARD 之外");
        }
        if (begin) {
            // The card before has no end: it is bad, this one starts afresh.
            bad(number, QStringLiteral("名片没有 END:VCARD"));
            card = Vcard{number, {}, {}};
            photoSeen = false;
            card->properties.reserve(16);
            cardIsBad = false;
            cardBytes = 0;
            return {};
        }
        if (end) {
            if (!cardIsBad) {
                if (count == kMaxImportRows)
                    return QStringLiteral("名片太多");
                ++count;
                if (card->version.startsWith(u"2.1")) {
                    for (VcardProperty& p : card->properties)
                        p.v21 = true;
                }
                take(std::move(*card));
            }
            card.reset();
            return {};
        }
        if (photoLine) {
            if (!cardIsBad)
                takePhoto(line, *card);
            return {};
        }
        if (cardIsBad || isBinaryProperty(line))
            return {};
        // What no card of a person holds: a card this large is someone's attack.
        cardBytes += line.size();
        if (card->properties.size() >= kMaxCardProperties || cardBytes > kMaxCardBytes)
            return QStringLiteral("名片太大（超过 %1 个属性或 %2 KB）")
                .arg(kMaxCardProperties)
                .arg(kMaxCardBytes / 1024);
        VcardProperty p;
        p.line = number;
        if (QString why = parseProperty(line, fileIsUtf8, legacy, p); !why.isEmpty())
            return why;
        if (p.name == u"VERSION")
            card->version = p.value.trimmed();
        else
            card->properties.append(std::move(p));
        return {};
    };
    auto handleLogical = [&]() -> bool {
        if (logicalLine > 0 && !skipping) {
            if (QString why = handle(logical, logicalLine); !why.isEmpty()) {
                if (why == u"名片太多") {
                    result.code = kTooManyRows;
                    return false;
                }
                bad(logicalLine, why);
            }
        }
        return true;
    };

    bool restOfLine = false; // the line before was too long to hold: this piece goes on with it
    for (;;) {
        const QByteArrayView bytes = input.data();
        qsizetype eol = bytes.indexOf('\n', pos);
        bool cut = false;
        if (eol < 0 && !input.atEnd()) {
            // The line goes on beyond what is read: read on, keeping it, unless it is longer
            // than any line of text may be; a photo's is passed over a piece at a time.
            if (bytes.size() - pos <= kMaxHeldLine) {
                if (!input.more(pos) && !input.error().isEmpty())
                    return fail(kCannotOpen, input.error());
                pos = 0;
                continue;
            }
            cut = true;
        }
        if (pos >= bytes.size())
            break;
        const qsizetype lineEnd = eol < 0 ? bytes.size() : eol;
        const qsizetype next = eol < 0 ? bytes.size() : eol + 1;
        QByteArrayView physical = bytes.sliced(pos, lineEnd - pos);
        if (physical.endsWith('\r'))
            physical.chop(1);
        pos = next;
        if (restOfLine) {
            // Already too long for text, or a photo: nothing of it is kept.
            restOfLine = cut;
            continue;
        }
        restOfLine = cut;
        ++lineNumber;

        const bool continuation =
            !physical.isEmpty() && (physical[0] == ' ' || physical[0] == '\t');
        if (logicalLine > 0 && !skipping && logical.endsWith('=') && isQuotedPrintable(logical)) {
            logical.chop(1); // a soft line break: the value goes on on this line, blanks and all
            logical.append(physical);
        } else if (continuation && logicalLine > 0) {
            if (!skipping)
                logical.append(physical.sliced(1));
        } else if ((skipping || photoLine) && !physical.isEmpty() && !physical.contains(':')) {
            // base64 of a photo that its writer did not fold: kept or skipped like the rest
            if (photoLine)
                logical.append(physical.trimmed());
        } else if (logicalLine > 0 && !skipping && logical.endsWith('\\') &&
                   !logical.endsWith("\\\\") && !physical.isEmpty() && !physical.contains(':')) {
            // A phone's quirk: a value continued after a backslash and a line break.
            logical.chop(1);
            logical.append("\\n");
            logical.append(physical);
        } else {
            if (!handleLogical())
                return fail(kTooManyRows);
            logical.clear();
            logicalLine = lineNumber;
            skipping = card && isBinaryProperty(physical);
            photoLine = skipping && !photoSeen && !cardIsBad && isPhoto(physical);
            if (photoLine) {
                photoSeen = true;
                skipping = false;
            }
            if (!skipping)
                logical.append(physical);
        }
        if (photoLine) {
            // base64 takes four characters for three bytes; a larger photo is passed over.
            if (logical.size() > kMaxVcardPhotoBytes / 3 * 4 + 4096) {
                card->photoProblem =
                    QStringLiteral("照片超过 %1 KB").arg(kMaxVcardPhotoBytes / 1024);
                logical.clear();
                photoLine = false;
                skipping = true;
            }
        } else if (!skipping && logical.size() > kMaxTextLine) {
            bad(logicalLine, QStringLiteral("这一行太长"));
            logical.clear();
            skipping = true; // the rest of the line is passed over
        }
        if (!ticker.step(input.read()))
            return fail(kCancelled);
    }
    if (!handleLogical())
        return fail(kTooManyRows);
    if (card)
        bad(card->line, QStringLiteral("名片没有 END:VCARD，文件就结束了"));
    if (!result.badCards.isEmpty()) {
        result.code = kInvalidInput;
        constexpr qsizetype kNamed = 20;
        result.detail = result.badCards.mid(0, kNamed).join(u'\n');
        if (result.badCount > kNamed)
            result.detail += QStringLiteral("\n……共 %1 处").arg(result.badCount);
        return result;
    }
    if (count == 0)
        return fail(kNoRows);
    result.code = int(count);
    return result;
}

} // namespace

VcardReadResult readVcards(QByteArrayView bytes, const VcardSink& take, const Progress& progress) {
    ChunkedInput input(bytes);
    return readVcardsFrom(input, take, progress);
}

VcardReadResult readVcards(const QString& path, const Progress& progress) {
    VcardReadResult result;
    QList<Vcard> cards;
    result = readVcards(
        path, [&cards](Vcard&& card) { cards.append(std::move(card)); }, progress);
    if (result.code > 0)
        result.cards = std::move(cards);
    return result;
}

VcardReadResult readVcards(const QString& path, const VcardSink& take, const Progress& progress) {
    if (path.isEmpty())
        return fail(kBadArgument);
    ChunkedInput input;
    if (QString why; !input.open(path, &why))
        return fail(kCannotOpen, why);
    return readVcardsFrom(input, take, progress);
}

namespace {

// One UTF-16 character (or a surrogate pair) at text[i] as UTF-8 at p, a lone surrogate as
// U+FFFD, as Qt writes it; returns the index of the last unit taken.
inline qsizetype putUtf8(char*& p, QStringView text, qsizetype i) {
    const char16_t c = text[i].unicode();
    if (c < 0x80) {
        *p++ = char(c);
        return i;
    }
    if (c < 0x800) {
        *p++ = char(0xC0 | (c >> 6));
        *p++ = char(0x80 | (c & 0x3F));
        return i;
    }
    char32_t u = c;
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
        u = QChar::surrogateToUcs4(c, text[i + 1].unicode());
        *p++ = char(0xF0 | (u >> 18));
        *p++ = char(0x80 | ((u >> 12) & 0x3F));
        *p++ = char(0x80 | ((u >> 6) & 0x3F));
        *p++ = char(0x80 | (u & 0x3F));
        return i + 1;
    }
    if (QChar::isSurrogate(c))
        u = 0xFFFD;
    *p++ = char(0xE0 | (u >> 12));
    *p++ = char(0x80 | ((u >> 6) & 0x3F));
    *p++ = char(0x80 | (u & 0x3F));
    return i;
}

// A part of a value as UTF-8, escaped for the version unless escaped is false. 2.1 escapes
// only the ';' inside a part of a structured value (N, ADR, ORG): a reader of 2.1 takes a
// backslash anywhere else as part of the value. Ours reads "\;", "\,", "\\" and "\n" as
// phones write them, so a backslash before one of those is doubled there.
// Writes at p, which has room for three bytes a unit (a character of the BMP, half a pair's
// four, an escape's two); returns the end.
char* putPart(char* p, QStringView part, VcardVersion version, bool escaped, bool structured) {
    const bool v21 = version == VcardVersion::V21;
    const bool plain = v21 && !structured;
    for (qsizetype i = 0; i < part.size(); ++i) {
        const char16_t c = part[i].unicode();
        if (c >= 0x80 || !escaped) {
            i = putUtf8(p, part, i);
        } else if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < part.size() && part[i + 1] == u'\n')
                continue; // CR LF is one line break
            if (!v21)
                *p++ = '\\';
            *p++ = v21 ? '\n' : 'n';
        } else if (plain) {
            const char16_t next = i + 1 < part.size() ? part[i + 1].unicode() : 0;
            if (c == u'\\' &&
                (next == u';' || next == u',' || next == u'\\' || next == u'n' || next == u'N'))
                *p++ = '\\';
            *p++ = char(c);
        } else {
            if (c == u';' || c == u'\\' || (!v21 && c == u','))
                *p++ = '\\';
            *p++ = char(c);
        }
    }
    return p;
}

void appendPart(QByteArray& out, QStringView part, VcardVersion version, bool escaped,
                bool structured) {
    const qsizetype start = out.size();
    out.resize(start + 3 * part.size());
    char* const begin = out.data();
    out.resize(putPart(begin + start, part, version, escaped, structured) - begin);
}

bool needsQuotedPrintable(const QByteArray& value) {
    // A backslash at a line's end is read as a phone's continued line: as =5C it is not.
    if (value.size() > 60 || value.endsWith('\\'))
        return true;
    for (char c : value) {
        if (uchar(c) < 0x20 || uchar(c) > 0x7E)
            return true;
    }
    return false;
}

// Quoted-printable with soft line breaks, so no line passes 76 bytes, as phones write it:
// every byte as =XX, so that a soft break always follows a whole =XX (never a plain
// character, never a blank that a reader may strip), and never falls inside a character,
// as some readers decode each line on its own.
void appendQuotedPrintable(QByteArray& out, const QByteArray& value, qsizetype used) {
    static const char hex[] = "0123456789ABCDEF";
    for (qsizetype i = 0; i < value.size(); ++i) {
        const uchar c = uchar(value[i]);
        qsizetype sequence = 1;
        if (c >= 0xC0)
            sequence = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
        if (used + 3 * sequence > 74) {
            out.append("=\r\n");
            used = 0;
        }
        for (qsizetype k = 0; k < sequence && i + k < value.size(); ++k) {
            const uchar b = uchar(value[i + k]);
            out.append('=').append(hex[b >> 4]).append(hex[b & 15]);
            used += 3;
        }
        i += sequence - 1;
    }
    out.append("\r\n");
}

// The bytes the folds of a line of n bytes add at most: three a fold, and a fold at least every
// 71 bytes (74, less a character cut short).
qsizetype foldRoom(qsizetype n) {
    return 3 * (n / (kFoldAt - 4) + 1);
}

char* put(char* p, const char* bytes, qsizetype n) {
    std::memcpy(p, bytes, size_t(n));
    return p + n;
}

// Writes a content line folded at 75 bytes, never inside a UTF-8 sequence, and its line end at
// p, which has room for them (see lineRoom); returns the end.
char* putFolded(char* p, QByteArrayView line) {
    qsizetype start = 0;
    qsizetype limit = kFoldAt;
    while (line.size() - start > limit) {
        qsizetype cut = start + limit;
        while (cut > start && (uchar(line[cut]) & 0xC0) == 0x80)
            --cut;
        p = put(p, line.data() + start, cut - start);
        p = put(p, "\r\n ", 3);
        start = cut;
        limit = kFoldAt - 1;
    }
    p = put(p, line.data() + start, line.size() - start);
    return put(p, "\r\n", 2);
}

// The most a field's content line can take as 3.0 or 4.0 with types of ASCII letters: three
// bytes a unit, a separator after each type and part, its folds and its line end.
qsizetype lineRoom(const VcardField& f) {
    qsizetype n = 3 * f.name.size() + 1;
    for (const QString& type : f.types)
        n += type.size() + 6;
    for (const QString& part : f.parts)
        n += 3 * part.size() + 1;
    return n + foldRoom(n) + 2;
}

bool asciiTypes(const VcardField& f) {
    for (const QString& type : f.types) {
        for (const QChar c : type) {
            if (c.unicode() >= 0x80)
                return false;
        }
    }
    return true;
}

} // namespace

namespace {

// N, ADR and ORG keep their parts apart with ';' even when there is one.
bool isStructured(const VcardField& f) {
    const QString& n = f.name;
    return f.parts.size() > 1 || (n.size() == 1 && n[0] == u'N') ||
           (n.size() == 3 && (n == u"ADR" || n == u"ORG"));
}

} // namespace

void appendVcard(QByteArray& out, const QList<VcardField>& fields, VcardVersion version) {
    out.append("BEGIN:VCARD\r\n");
    out.append(version == VcardVersion::V21   ? "VERSION:2.1\r\n"
               : version == VcardVersion::V30 ? "VERSION:3.0\r\n"
                                              : "VERSION:4.0\r\n");
    // Each line is written in place and folded afterwards when it came out too long, which
    // few are; 2.1 needs a value on its own first, to tell whether it goes quoted-printable.
    // Kept from one call to the next, not allocated for each card.
    static thread_local QByteArray value, line;
    for (const VcardField& f : fields) {
        const qsizetype start = out.size();
        if (version != VcardVersion::V21 && asciiTypes(f)) {
            // Written through a pointer into room made once for the line.
            out.resize(start + lineRoom(f));
            char* const begin = out.data() + start;
            char* p = putPart(begin, f.name, version, false, false);
            for (qsizetype t = 0; t < f.types.size(); ++t) {
                p = t == 0 ? put(p, ";TYPE=", 6) : put(p, ",", 1);
                for (const QChar c : f.types[t]) {
                    const char a = char(c.unicode());
                    *p++ = version == VcardVersion::V40 ? (a >= 'A' && a <= 'Z' ? char(a + 32) : a)
                                                        : (a >= 'a' && a <= 'z' ? char(a - 32) : a);
                }
            }
            *p++ = ':';
            const bool structured = isStructured(f);
            for (qsizetype i = 0; i < f.parts.size(); ++i) {
                if (i > 0)
                    *p++ = ';';
                p = putPart(p, f.parts[i], version, f.escaped, structured);
            }
            if (p - begin <= kFoldAt) {
                p = put(p, "\r\n", 2);
            } else {
                line.resize(0);
                line.append(begin, p - begin);
                p = putFolded(begin, line);
            }
            out.resize(p - out.constData());
            continue;
        }
        appendPart(out, f.name, version, false, false);
        // 2.1 lists the types bare, 3.0 in capitals after TYPE=, 4.0 in small letters.
        for (qsizetype t = 0; t < f.types.size(); ++t) {
            const QString& type = f.types[t];
            out += version == VcardVersion::V21 ? ";" : t == 0 ? ";TYPE=" : ",";
            if (std::any_of(type.cbegin(), type.cend(),
                            [](QChar c) { return c.unicode() >= 0x80; })) {
                out += (version == VcardVersion::V40 ? type.toLower() : type.toUpper()).toUtf8();
                continue;
            }
            for (const QChar c : type) {
                const char a = char(c.unicode());
                out += version == VcardVersion::V40 ? (a >= 'A' && a <= 'Z' ? char(a + 32) : a)
                                                    : (a >= 'a' && a <= 'z' ? char(a - 32) : a);
            }
        }
        const bool structured = isStructured(f);
        if (version == VcardVersion::V21) {
            value.resize(0);
            for (qsizetype i = 0; i < f.parts.size(); ++i) {
                if (i > 0)
                    value.append(';');
                appendPart(value, f.parts[i], version, f.escaped, structured);
            }
            if (needsQuotedPrintable(value)) {
                out += ";CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:";
                appendQuotedPrintable(out, value, out.size() - start);
                continue;
            }
            out += ':';
            out += value;
        } else {
            out += ':';
            for (qsizetype i = 0; i < f.parts.size(); ++i) {
                if (i > 0)
                    out.append(';');
                appendPart(out, f.parts[i], version, f.escaped, structured);
            }
        }
        if (out.size() - start <= kFoldAt) {
            out.append("\r\n", 2);
            continue;
        }
        line.resize(0);
        line.append(out.constData() + start, out.size() - start);
        out.resize(start + line.size() + foldRoom(line.size()) + 2);
        char* const begin = out.data();
        out.resize(putFolded(begin + start, line) - begin);
    }
    out.append("END:VCARD\r\n");
}

WriteResult writeVcards(const QString& path, qint64 count,
                        const std::function<void(qint64, QList<VcardField>&)>& card,
                        VcardVersion version, const Progress& progress) {
    if (path.isEmpty())
        return {false, QStringLiteral("没有给出文件名")};
    if (count < 0 || (count > 0 && !card))
        return {false, QStringLiteral("行数不对")};
    Output out(path);
    if (!out.open())
        return {false, out.error()};
    Ticker ticker(progress, count);
    if (!ticker.start())
        return out.cancel();
    QList<VcardField> fields;
    // Cards are gathered a block at a time, which the output writes as it is.
    constexpr qsizetype kBlock = 1 << 16;
    QByteArray bytes;
    bytes.reserve(kBlock + (kBlock >> 2));
    for (qint64 i = 0; i < count; ++i) {
        fields.clear();
        card(i, fields);
        appendVcard(bytes, fields, version);
        if (bytes.size() >= kBlock) {
            out.write(bytes);
            bytes.resize(0);
            if (out.failed())
                return out.fail(out.error());
        }
        if (!ticker.step(i + 1))
            return out.cancel();
    }
    out.write(bytes);
    if (out.failed())
        return out.fail(out.error());
    return out.commit();
}

} // namespace engine::formats
