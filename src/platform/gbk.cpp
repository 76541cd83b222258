#include "platform/gbk.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <vector>

namespace gbk {
namespace {

// The two-byte GBK code of every BMP character that has one, and the character of every
// two-byte code, built once from ICU's GB18030 converter. Cards are encoded, measured and
// sorted by the million; a table look-up per character is what keeps that cheap.
struct Tables {
    std::vector<quint16> codeOf = std::vector<quint16>(0x10000, 0);   // 0: none
    std::vector<char16_t> charOf = std::vector<char16_t>(0x10000, 0); // by code; 0: none

    Tables() {
        QString all;
        all.reserve(0x10000);
        for (char32_t c = 0x80; c < 0x10000; ++c) {
            if (c < 0xD800 || c > 0xDFFF)
                all += QChar(char16_t(c));
        }
        QStringEncoder encoder("GB18030", QStringConverter::Flag::Stateless);
        const QByteArray bytes = encoder.encode(all);
        qsizetype at = 0;
        for (QChar c : all) {
            if (at >= bytes.size())
                break;
            const uchar lead = uchar(bytes[at]);
            if (lead < 0x80) {
                ++at;
                continue;
            }
            const uchar second = at + 1 < bytes.size() ? uchar(bytes[at + 1]) : 0;
            if (second >= 0x30 && second <= 0x39) {
                at += 4;
                continue;
            }
            const quint16 code = quint16((lead << 8) | second);
            const char16_t u = c.unicode();
            codeOf[u] = code;
            // Private-use characters stand for codes GBK leaves unassigned.
            if (!(u >= 0xE000 && u <= 0xF8FF) && charOf[code] == 0)
                charOf[code] = u;
            at += 2;
        }
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

QByteArray encodeSlow(QStringView text) {
    thread_local QStringEncoder encoder("GB18030", QStringConverter::Flag::Stateless);
    encoder.resetState();
    return encoder.encode(text);
}

} // namespace

int byteLength(QStringView text) {
    const Tables& t = tables();
    int bytes = 0;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80)
            bytes += 1;
        else if (t.codeOf[u])
            bytes += 2;
        else
            return int(encodeSlow(text).size());
    }
    return bytes;
}

QByteArray encode(QStringView text) {
    const Tables* t = nullptr;
    QByteArray out(text.size() * 2, Qt::Uninitialized);
    char* p = out.data();
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80) {
            *p++ = char(u);
            continue;
        }
        if (!t)
            t = &tables();
        const quint16 code = t->codeOf[u];
        if (!code)
            return encodeSlow(text); // a character GBK lacks: four GB18030 bytes
        *p++ = char(code >> 8);
        *p++ = char(code & 0xFF);
    }
    out.truncate(p - out.data());
    return out;
}

qsizetype appendEncoded(QByteArray& out, QStringView text) {
    const qsizetype start = out.size();
    out.resize(start + text.size() * 2);
    char* p = out.data() + start;
    const Tables* t = nullptr;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80) {
            *p++ = char(u);
            continue;
        }
        if (!t)
            t = &tables();
        const quint16 code = t->codeOf[u];
        if (!code) {
            out.truncate(start);
            out.append(encodeSlow(text));
            return out.size() - start;
        }
        *p++ = char(code >> 8);
        *p++ = char(code & 0xFF);
    }
    out.truncate(p - out.data());
    return out.size() - start;
}

QByteArray sortKey(QStringView text) {
    return encode(text);
}

std::optional<QString> decode(QByteArrayView bytes) {
    const Tables* t = nullptr;
    QString out(bytes.size(), Qt::Uninitialized);
    QChar* p = out.data();
    bool fourByte = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar lead = uchar(bytes[i]);
        if (lead < 0x80) {
            *p++ = QChar(char16_t(lead));
            continue;
        }
        if (lead == 0x80 || lead == 0xFF || i + 1 >= bytes.size())
            return std::nullopt;
        const uchar second = uchar(bytes[++i]);
        if (second >= 0x30 && second <= 0x39) {
            // The four-byte sequences encode() writes for the few characters GBK lacks.
            if (i + 2 >= bytes.size())
                return std::nullopt;
            const uchar third = uchar(bytes[++i]);
            const uchar fourth = uchar(bytes[++i]);
            if (third < 0x81 || third == 0xFF || fourth < 0x30 || fourth > 0x39)
                return std::nullopt;
            fourByte = true;
            continue;
        }
        if (!t)
            t = &tables();
        const char16_t u = t->charOf[(lead << 8) | second];
        if (!u)
            return std::nullopt; // not a GBK character
        *p++ = QChar(u);
    }
    if (!fourByte) {
        out.truncate(p - out.data());
        return out;
    }
    // A fresh decoder each time: resetState() does not clear an ICU decoder's error mark, so a
    // reused one would refuse every later text after the first bad one.
    QStringDecoder decoder("GB18030", QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    for (QChar c : text) {
        if (c == QChar::ReplacementCharacter || (c.unicode() >= 0xE000 && c.unicode() <= 0xF8FF))
            return std::nullopt;
    }
    return text;
}

std::optional<QString> decodeUtf8(QByteArrayView bytes, bool keepMark) {
    QStringDecoder decoder(QStringConverter::Utf8,
                           keepMark ? QStringConverter::Flag::Stateless |
                                          QStringConverter::Flag::ConvertInitialBom
                                    : QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString truncated(QStringView text, int maxBytes) {
    // A pair counts as one character only when both halves are there; a lone half is a
    // character of its own, so that no step can swallow the start of the next one.
    auto lengthAt = [&text](qsizetype i) -> qsizetype {
        return text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate() ? 2
                                                                                                : 1;
    };
    int used = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype len = lengthAt(i);
        const int bytes = text[i].unicode() < 0x80 ? 1 : byteLength(text.mid(i, len));
        if (used + bytes > maxBytes)
            break;
        used += bytes;
        i += len;
    }
    // The encoder may treat malformed text differently as a whole than piece by piece; the
    // limit is on the result as it will be written.
    while (i > 0 && byteLength(text.left(i)) > maxBytes)
        i -= i >= 2 && text[i - 1].isLowSurrogate() && text[i - 2].isHighSurrogate() ? 2 : 1;
    return text.left(i).toString();
}

} // namespace gbk
