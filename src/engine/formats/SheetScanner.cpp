/*
 * Pulls rows and cells out of a worksheet's UTF-8 XML by searching its bytes for tags. Each call
 * of next() takes tags from nextTag, keeps the stack of open elements in m_open, and stops at a
 * row's start or end, a whole cell, the end or an error. The bytes sit in m_buffer from m_pos on;
 * fill() drops what lies before m_pos and reads more, so offsets and views into the buffer do not
 * outlive it. With cutRows, cutRow copies a row's bytes out unparsed, and a second scanner built
 * from them at the same depth reads the cells.
 */
#include "engine/formats/SheetScanner.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace engine::formats::detail {

namespace {

// Bytes asked of the device in one fill().
constexpr qint64 kChunk = 1 << 20;
constexpr qsizetype kMaxValueBytes = 1 << 20; // far beyond a cell's 32,767 characters
constexpr qsizetype kMaxDepth = 64;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// "x:row" becomes "row". Prefixes are dropped without looking up the namespace they stand for.
QByteArrayView localNameView(QByteArrayView name) {
    const qsizetype colon = name.lastIndexOf(':');
    return colon < 0 ? name : name.sliced(colon + 1);
}

// Whether a name is the given one; inline, as it runs for every tag.
template <qsizetype N> bool named(QByteArrayView name, const char (&literal)[N]) {
    // N counts the literal's closing NUL, so "row" has N = 4 and is compared over 3 bytes.
    return name.size() == N - 1 && std::memcmp(name.data(), literal, N - 1) == 0;
}

// A sheet's own element names are shared instead of allocated for each of its million tags;
// each thread has its own, as rows are read on several at once and a count of references
// shared by all of them would be fought over for every tag.
QByteArray localName(QByteArrayView name) {
    static thread_local const QByteArray c("c"), v("v"), t("t"), r("r"), is("is"), row("row"),
        rPh("rPh");
    const QByteArrayView local = localNameView(name);
    switch (local.size()) {
    case 1:
        switch (local[0]) {
        case 'c':
            return c;
        case 'v':
            return v;
        case 't':
            return t;
        case 'r':
            return r;
        }
        break;
    case 2:
        if (named(local, "is"))
            return is;
        break;
    case 3:
        if (named(local, "row"))
            return row;
        if (named(local, "rPh"))
            return rPh;
        break;
    }
    return local.toByteArray();
}

// Names from localName's shared set have the same data pointer within a thread, which settles most
// row and cell tags without looking at the bytes.
bool sameName(const QByteArray& a, const QByteArray& b) {
    return a.constData() == b.constData() ||
           (a.size() == b.size() && std::memcmp(a.constData(), b.constData(), a.size()) == 0);
}

// One character reference or predefined entity, "amp" or "#x41", appended as UTF-8.
bool appendReference(QByteArrayView name, QByteArray& out) {
    if (named(name, "amp"))
        out += '&';
    else if (named(name, "lt"))
        out += '<';
    else if (named(name, "gt"))
        out += '>';
    else if (named(name, "quot"))
        out += '"';
    else if (named(name, "apos"))
        out += '\'';
    else if (name.size() >= 2 && name[0] == '#') {
        bool ok = false;
        // A small x alone marks hexadecimal, as in XML: "#x41" is 65, the letter A, while "#X41"
        // is tried as decimal and refused.
        const bool hex = name[1] == 'x';
        const uint code = name.sliced(hex ? 2 : 1).toUInt(&ok, hex ? 16 : 10);
        // The characters XML allows: no NUL, no surrogates, nothing past U+10FFFF.
        if (!ok || code == 0 || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
            return false;
        const char32_t c = char32_t(code);
        out += QString::fromUcs4(&c, 1).toUtf8();
    } else {
        return false;
    }
    return true;
}

} // namespace

// With m_eof set from the start, fill() returns before it touches the null device. A depth of 3
// gives two nameless entries and then "row", so next() accepts cells at once. Stop at RowEnd: the
// nameless entries stay open, and at a depth above 1 another next() reports an incomplete file.
SheetScanner::SheetScanner(QByteArray rowXml, qsizetype depth)
    : m_device(nullptr), m_buffer(std::move(rowXml)), m_eof(true) {
    // Only the row's own end tag is ever matched against the elements around it.
    m_open = QList<QByteArray>(std::max<qsizetype>(depth - 1, 0), QByteArray());
    m_open.append(localName("row"));
}

bool SheetScanner::reads(QByteArrayView start) {
    if (start.startsWith("\xEF\xBB\xBF"))
        start = start.sliced(3);
    // A NUL in one of the first two bytes gives away UTF-16 or UTF-32 without a byte order mark,
    // as "<" is then padded with zeros.
    if (start.startsWith("\xFF\xFE") || start.startsWith("\xFE\xFF") ||
        (start.size() >= 2 && (start[0] == '\0' || start[1] == '\0')))
        return false; // UTF-16 or UTF-32
    if (!start.startsWith("<?xml"))
        return true;
    // The declaration has to lie whole within start; one cut off before "?>" counts as not
    // readable here. A missing declaration or one without an encoding means UTF-8, XML's default.
    const qsizetype end = start.indexOf("?>");
    if (end < 0)
        return false;
    const QByteArray declaration = start.first(end).toByteArray().toLower();
    const qsizetype at = declaration.indexOf("encoding");
    if (at < 0)
        return true;
    const QByteArray rest = declaration.mid(at);
    return rest.contains("\"utf-8\"") || rest.contains("'utf-8'");
}

// Moves the unread bytes to the front and appends up to kChunk more. Callers must work out their
// positions again from m_pos, which is 0 after any read. A read error counts as the end of the
// bytes, and once m_eof is set the device is not asked again.
bool SheetScanner::fill() {
    if (m_eof)
        return false;
    if (m_pos > 0) {
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
    const qsizetype had = m_buffer.size();
    m_buffer.resize(had + kChunk);
    const qint64 n = m_device->read(m_buffer.data() + had, kChunk);
    m_buffer.resize(had + std::max<qint64>(n, 0));
    if (n <= 0)
        m_eof = true;
    return n > 0;
}

// Past a row's start tag: its bytes up to the end tag that closes it, found by the names of end
// tags alone (comments, character data and instructions passed over), which is a small part
// of reading its cells. The row's inner nesting is checked when its cells are read.
bool SheetScanner::cutRow() {
    // Entered right after the row's start tag, with the row last in m_open. m_inCutRow is cleared
    // only on success, so after an error it still tells the caller where reading stopped.
    m_rowXml.clear();
    m_inCutRow = true;
    qsizetype from = m_pos; // the first byte not yet in m_rowXml
    qsizetype at = m_pos;   // where the next '<' is looked for
    for (;;) {
        const qsizetype lt = m_buffer.indexOf('<', at);
        qsizetype waitFrom = -1; // a tag that the bytes read so far cut short starts here
        if (lt < 0) {
            waitFrom = m_buffer.size();
        } else {
            const QByteArrayView rest = QByteArrayView(m_buffer).sliced(lt);
            struct Skip {
                const char* open;
                const char* close;
            };
            // These are passed over whole, so a "</row>" written inside a comment or character
            // data does not end the row.
            static constexpr Skip skips[] = {{"<?", "?>"}, {"<!--", "-->"}, {"<![CDATA[", "]]>"}};
            // Too short to tell a comment from character data.
            if (rest.size() < 2 || (rest[1] == '!' && rest.size() < 9 && !rest.startsWith("<!--")))
                waitFrom = lt;
            if (waitFrom < 0 && (rest[1] == '?' || rest[1] == '!')) {
                bool known = false;
                for (const Skip& s : skips) {
                    if (!rest.startsWith(s.open))
                        continue;
                    known = true;
                    // Searching past the opener keeps its own dashes from closing it: "<!-->" is
                    // an open comment, not a finished one.
                    const qsizetype end = rest.indexOf(s.close, qsizetype(strlen(s.open)));
                    if (end < 0)
                        waitFrom = lt;
                    else
                        at = lt + end + qsizetype(strlen(s.close));
                    break;
                }
                if (!known)
                    at = lt + 1; // a declaration, refused when the cells are read
            } else if (waitFrom < 0 && rest[1] == '/') {
                qsizetype nameEnd = 2;
                while (nameEnd < rest.size() && !isSpace(rest[nameEnd]) && rest[nameEnd] != '>')
                    ++nameEnd;
                const qsizetype gt = rest.indexOf('>', nameEnd);
                if (gt < 0) {
                    waitFrom = lt;
                } else if (named(localNameView(rest.sliced(2, nameEnd - 2)), "row")) {
                    // The end tag goes along, because the scanner made from these bytes needs it
                    // to report RowEnd. The row is taken off m_open here, since its end tag never
                    // reaches pop().
                    m_rowXml.append(QByteArrayView(m_buffer).sliced(from, lt + gt + 1 - from));
                    m_pos = lt + gt + 1;
                    m_inCutRow = false;
                    m_open.removeLast();
                    if (m_open.isEmpty())
                        m_done = true;
                    return true;
                } else {
                    at = lt + gt + 1;
                }
            } else if (waitFrom < 0) {
                // One byte on is enough for a start tag: XML allows no bare '<' in an attribute
                // value, so the next '<' begins new markup.
                at = lt + 1;
            }
        }
        if (waitFrom < 0)
            continue;
        // What is settled moves to m_rowXml and the cut-short tag stays in the buffer, where
        // fill() completes it. The length is measured here, when a row needs more bytes, and not
        // at its end tag.
        m_rowXml.append(QByteArrayView(m_buffer).sliced(from, waitFrom - from));
        m_pos = waitFrom;
        if (m_rowXml.size() > kMaxRowBytes) {
            m_rowTooLong = true;
            m_error = QStringLiteral("一行超过 %1 MB").arg(kMaxRowBytes >> 20);
            return false;
        }
        // The unfinished tail is added too, so that takeRowXml() gives all there was of the row.
        // m_pos is right whether or not fill() moved the buffer before it failed.
        if (!fill()) {
            m_rowXml.append(QByteArrayView(m_buffer).sliced(m_pos));
            m_error = QStringLiteral("文件不完整");
            return false;
        }
        from = at = m_pos;
    }
}

// Copies plain stretches whole and decodes the references between them: "a&amp;b" is appended as
// "a", "&" and "b". The limit is on out as a whole, since a value may be gathered over several
// calls.
bool SheetScanner::appendText(QByteArrayView raw, QByteArray& out) {
    for (qsizetype i = 0; i < raw.size();) {
        const qsizetype amp = raw.indexOf('&', i);
        const qsizetype plainEnd = amp < 0 ? raw.size() : amp;
        out.append(raw.sliced(i, plainEnd - i));
        if (amp < 0)
            break;
        const qsizetype semicolon = raw.indexOf(';', amp);
        if (semicolon < 0 || !appendReference(raw.sliced(amp + 1, semicolon - amp - 1), out)) {
            m_error = QStringLiteral("不认识的字符引用 %1")
                          .arg(QString::fromUtf8(
                              raw.sliced(amp, std::min<qsizetype>(raw.size() - amp, 12))));
            return false;
        }
        i = semicolon + 1;
    }
    if (out.size() > kMaxValueBytes) {
        m_error = QStringLiteral("单元格的值太长");
        return false;
    }
    return true;
}

// raw is what stands between '<' and '>'. From c r="B2" s="3"/ it takes the name c, r = B2 and s =
// 3, and the final slash sets empty.
bool SheetScanner::parseTag(QByteArrayView raw, Tag& tag) {
    tag = Tag{};
    qsizetype i = 0;
    if (raw.startsWith('/')) {
        tag.end = true;
        i = 1;
    }
    qsizetype nameEnd = i;
    while (nameEnd < raw.size() && !isSpace(raw[nameEnd]) && raw[nameEnd] != '/')
        ++nameEnd;
    if (nameEnd == i) {
        m_error = QStringLiteral("标签没有名字");
        return false;
    }
    tag.name = localName(raw.sliced(i, nameEnd - i));
    i = nameEnd;
    for (;;) {
        while (i < raw.size() && isSpace(raw[i]))
            ++i;
        if (i == raw.size())
            return true;
        // A slash closes the tag only as its last byte and not in an end tag; "/c/" falls through
        // to the error below.
        if (raw[i] == '/' && i + 1 == raw.size() && !tag.end) {
            tag.empty = true;
            return true;
        }
        if (tag.end) {
            m_error = QStringLiteral("结束标签 %1 里有多余的内容").arg(QString::fromUtf8(tag.name));
            return false;
        }
        const qsizetype eq = raw.indexOf('=', i);
        if (eq < 0) {
            m_error = QStringLiteral("属性没有值");
            return false;
        }
        // The prefix goes here too, so r:id is seen as "id" and not mistaken for a cell's r.
        const QByteArrayView name = localNameView(raw.sliced(i, eq - i).trimmed());
        i = eq + 1;
        while (i < raw.size() && isSpace(raw[i]))
            ++i;
        if (i == raw.size() || (raw[i] != '"' && raw[i] != '\'')) {
            m_error = QStringLiteral("属性的值没有引号");
            return false;
        }
        // Looks for the same kind of quote that opened the value, so the other kind may stand
        // inside it.
        const qsizetype close = raw.indexOf(raw[i], i + 1);
        if (close < 0) {
            m_error = QStringLiteral("属性的值没有结束的引号");
            return false;
        }
        const QByteArrayView value = raw.sliced(i + 1, close - i - 1);
        // Other attributes have their quotes checked but their values are not decoded. When one of
        // the three is repeated, the last one stays.
        if (named(name, "r") || named(name, "t") || named(name, "s")) {
            QByteArray decoded;
            if (!appendText(value, decoded))
                return false;
            (named(name, "r") ? tag.r : named(name, "t") ? tag.t : tag.s) = decoded;
        }
        i = close + 1;
    }
}

// The next tag, the text before it appended to text (when given); false at the end of the
// bytes or on an error (then m_error is set).
bool SheetScanner::nextTag(Tag& tag, QByteArray* text) {
    // Every turn starts again from m_pos, as fill() shifts the buffer. Text that is not collected
    // is passed over unchecked, which also carries the scan past a byte order mark at the start.
    for (;;) {
        const qsizetype lt = m_buffer.indexOf('<', m_pos);
        if (lt < 0) {
            // Text up to the end of what is read so far; a reference cut by the end waits.
            qsizetype keep = m_buffer.size();
            if (text) {
                // A reference cut by the end waits for the rest; one longer than any
                // reference is refused by appendText.
                const qsizetype amp = m_buffer.lastIndexOf('&');
                // "&am" at the end of the buffer stays there until "p;" has been read; decoding it
                // now would refuse a good reference.
                if (amp >= m_pos && m_buffer.indexOf(';', amp) < 0 && m_buffer.size() - amp < 16)
                    keep = amp;
                if (!appendText(QByteArrayView(m_buffer).sliced(m_pos, keep - m_pos), *text))
                    return false;
            }
            m_pos = keep;
            // Running out here is not yet an error: false with an empty m_error leaves the caller
            // to judge whether the document was complete. What can remain in the buffer is a
            // reference cut short.
            if (!fill()) {
                if (m_pos < m_buffer.size() &&
                    !QByteArrayView(m_buffer).sliced(m_pos).trimmed().isEmpty())
                    m_error = QStringLiteral("文件不完整");
                return false;
            }
            continue;
        }
        if (text && !appendText(QByteArrayView(m_buffer).sliced(m_pos, lt - m_pos), *text))
            return false;
        // Moved up to the tag before any fill(), so a turn repeated for more bytes does not append
        // the same text twice.
        m_pos = lt;
        const QByteArrayView rest = QByteArrayView(m_buffer).sliced(lt);
        // Markup that holds no element: the declaration, comments, character data.
        struct Skip {
            const char* open;
            const char* close;
        };
        static constexpr Skip skips[] = {{"<?", "?>"}, {"<!--", "-->"}, {"<![CDATA[", "]]>"}};
        bool skipped = false, wait = false;
        // Most tags are elements: only "<?" and "<!" open anything else.
        const bool special = rest.size() < 2 || rest[1] == '?' || rest[1] == '!';
        for (const Skip& s : special ? skips : std::span<const Skip>()) {
            // Also true when rest is a mere beginning of the opener: "<!" at the buffer's end may
            // become a comment or character data, so more bytes are read before deciding.
            if (!rest.startsWith(s.open) && !(rest.size() < qsizetype(strlen(s.open)) &&
                                              QByteArrayView(s.open).startsWith(rest)))
                continue;
            if (rest.size() < qsizetype(strlen(s.open))) {
                wait = true;
                break;
            }
            const qsizetype end = rest.indexOf(s.close, qsizetype(strlen(s.open)));
            if (end < 0) {
                wait = true;
                break;
            }
            // The third byte tells character data from the others: '[' against '-' in "<!--" and
            // the closing NUL of "<?". Its content is appended as it stands, since "&amp;" is no
            // reference in there.
            if (s.open[2] == '[' && text) {
                const qsizetype from = qsizetype(strlen(s.open));
                text->append(rest.sliced(from, end - from));
                if (text->size() > kMaxValueBytes) {
                    m_error = QStringLiteral("单元格的值太长");
                    return false;
                }
            }
            m_pos += end + qsizetype(strlen(s.close));
            skipped = true;
            break;
        }
        if (wait) {
            if (!fill()) {
                m_error = QStringLiteral("文件不完整");
                return false;
            }
            continue;
        }
        if (skipped)
            continue;
        // Comments and character data are dealt with above, so what still opens with "<!" is a
        // declaration. Refusing it means that no entities beyond the predefined ones can turn up
        // later.
        if (rest.startsWith("<!")) {
            m_error = QStringLiteral("工作表里有文档类型或实体的声明，不读");
            return false;
        }
        // The end of the tag, past quoted attribute values (which may hold a '>').
        qsizetype end = -1;
        char quote = 0;
        for (qsizetype i = 1; i < rest.size(); ++i) {
            const char c = rest[i];
            if (quote) {
                if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '>') {
                end = i;
                break;
            } else if (c == '<') {
                m_error = QStringLiteral("标签里有“<”");
                return false;
            }
        }
        // The tag is cut short; after fill() it is scanned again from its '<', with the quote
        // state starting afresh.
        if (end < 0) {
            if (!fill()) {
                m_error = QStringLiteral("文件不完整");
                return false;
            }
            continue;
        }
        // rest is a view into m_buffer, but parseTag leaves copies in tag, so the tag stays good
        // after a later fill().
        const bool ok = parseTag(rest.sliced(1, end - 1), tag);
        m_pos += end + 1;
        return ok;
    }
}

// With 64 elements open the next one is refused. m_done with nothing open means the root has
// closed, and a document has one root.
bool SheetScanner::push(const Tag& tag) {
    if (m_open.size() >= kMaxDepth) {
        m_error = QStringLiteral("元素套得太深");
        return false;
    }
    if (m_open.isEmpty() && m_done) {
        m_error = QStringLiteral("文档的根元素之后还有元素");
        return false;
    }
    m_open.append(tag.name);
    return true;
}

// Leaving m_open empty marks the root as ended, which next() asks for before it reports End.
bool SheetScanner::pop(const Tag& tag) {
    if (m_open.isEmpty() || !sameName(m_open.last(), tag.name)) {
        m_error = QStringLiteral("结束标签 %1 没有配对").arg(QString::fromUtf8(tag.name));
        return false;
    }
    m_open.removeLast();
    if (m_open.isEmpty())
        m_done = true;
    return true;
}

// Keeps an error set deeper down, which is more exact than the general one given here.
SheetScanner::Event SheetScanner::fail(const QString& why) {
    if (m_error.isEmpty())
        m_error = why;
    return Event::Error;
}

// Reads on to the cell's own end tag, so next() returns a cell whole. The fields are reset first;
// otherwise an empty cell would show the value of the one before it.
bool SheetScanner::readCell(const Tag& start) {
    m_reference = start.r;
    m_type = start.t;
    m_style = start.s;
    m_value.reset();
    m_fromIs = false;
    if (start.empty)
        return true;
    if (!push(start))
        return false;
    // The number of open elements with the cell counted. A child's start tag is met at exactly
    // this size, and the cell's end tag brings the stack below it.
    const qsizetype depth = m_open.size();
    QByteArray text;
    bool inV = false, inIs = false, inT = false;
    int phonetic = 0;
    std::optional<QByteArray> value;
    bool fromIs = false;
    for (;;) {
        Tag tag;
        // Inside <is> only <t> text outside phonetic runs counts:
        // <r><t>AB</t></r><rPh><t>x</t></rPh> gives "AB". Blanks between the tags are left out the
        // same way.
        const bool collecting = inV || (inIs && inT && phonetic == 0);
        if (!nextTag(tag, collecting ? &text : nullptr)) {
            if (m_error.isEmpty())
                m_error = QStringLiteral("文件不完整");
            return false;
        }
        // Taken before push or pop changes the stack. End tags are tested against depth after pop
        // instead, when a closed child leaves the size at depth again.
        const bool direct = m_open.size() == depth; // a child of the cell
        if (tag.end) {
            if (!pop(tag))
                return false;
            if (m_open.size() < depth)
                break; // </c>
            if (named(tag.name, "v") && inV && m_open.size() == depth) {
                inV = false;
                // A later <v> or <is> in the same cell replaces the earlier value, and fromIs goes
                // with it.
                value = text;
                fromIs = false;
            } else if (named(tag.name, "is") && inIs && m_open.size() == depth) {
                inIs = false;
                value = text;
                fromIs = true;
            } else if (named(tag.name, "t")) {
                inT = false;
            } else if (named(tag.name, "rPh")) {
                --phonetic;
            }
            continue;
        }
        // An empty element gets no end tag and is not pushed. <v/> still sets a value, an empty
        // one, unlike a cell without <v> or <is>, whose value stays nullopt.
        if (tag.empty) {
            if (direct && named(tag.name, "v")) {
                value = QByteArray();
                fromIs = false;
            } else if (direct && named(tag.name, "is")) {
                value = QByteArray();
                fromIs = true;
            }
            continue;
        }
        if (!push(tag))
            return false;
        if (direct && named(tag.name, "v")) {
            inV = true;
            text.clear();
        } else if (direct && named(tag.name, "is")) {
            inIs = true;
            text.clear();
        } else if (inIs && named(tag.name, "rPh")) {
            ++phonetic;
        } else if (inIs && named(tag.name, "t")) {
            inT = true;
        }
    }
    if (value)
        m_value = QString::fromUtf8(*value);
    m_fromIs = value && fromIs;
    return true;
}

// A caller gets one event a call, so a row start that already has a known follow-up leaves a flag
// for the next call. With cutRows the bytes are gathered only on that second call. Read depth()
// between the two, while the row is still open: a row in worksheet and sheetData gives 3.
SheetScanner::Event SheetScanner::next() {
    if (m_pendingCut) {
        m_pendingCut = false;
        return cutRow() ? Event::RowEnd : Event::Error;
    }
    if (m_pendingRowEnd) {
        m_pendingRowEnd = false;
        return Event::RowEnd;
    }
    for (;;) {
        Tag tag;
        if (!nextTag(tag, nullptr)) {
            if (!m_error.isEmpty())
                return Event::Error;
            // Bytes that run out count as the end only after the root has closed; an empty input
            // is incomplete too.
            if (!m_open.isEmpty() || !m_done)
                return fail(QStringLiteral("文件不完整"));
            return Event::End;
        }
        if (tag.end) {
            if (!pop(tag))
                return Event::Error;
            if (named(tag.name, "row"))
                return Event::RowEnd;
            continue;
        }
        // A cell counts only directly inside a row, so a <c> elsewhere in the sheet is passed over
        // like other elements. The text given to fail() serves only if readCell left none.
        if (named(tag.name, "c") && !m_open.isEmpty() && named(m_open.last(), "row"))
            return readCell(tag) ? Event::Cell : fail(QStringLiteral("文件不完整"));
        if (tag.empty) {
            if (m_open.isEmpty() && m_done)
                return fail(QStringLiteral("文档的根元素之后还有元素"));
            // An empty element with nothing open is the whole document, such as <worksheet/>.
            if (m_open.isEmpty())
                m_done = true;
            if (named(tag.name, "row")) {
                m_reference = tag.r;
                // <row/> has no end tag to come, so its RowEnd is owed to the next call. It does
                // not go through cutRow and leaves m_rowXml as it is, so take each row's bytes at
                // its RowEnd.
                m_pendingRowEnd = true;
                return Event::RowStart;
            }
            continue;
        }
        if (!push(tag))
            return Event::Error;
        if (named(tag.name, "row")) {
            m_reference = tag.r;
            m_pendingCut = m_cutRows;
            return Event::RowStart;
        }
    }
}

} // namespace engine::formats::detail
