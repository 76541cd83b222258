#include "platform/gbk.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace gbk {
namespace {

bool isAscii(QStringView text) {
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

QByteArray encodeNonAscii(QStringView text) {
    // One encoder per thread: constructing an ICU converter costs more than using it.
    thread_local QStringEncoder encoder("GB18030", QStringConverter::Flag::Stateless);
    encoder.resetState();
    return encoder.encode(text);
}

} // namespace

int byteLength(QStringView text) {
    int ascii = 0;
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return int(encodeNonAscii(text).size());
        ++ascii;
    }
    return ascii;
}

QByteArray encode(QStringView text) {
    if (isAscii(text)) {
        QByteArray out(text.size(), Qt::Uninitialized);
        for (qsizetype i = 0; i < text.size(); ++i)
            out[i] = char(text[i].unicode());
        return out;
    }
    return encodeNonAscii(text);
}

QByteArray sortKey(QStringView text) {
    return encode(text);
}

std::optional<QString> decode(QByteArrayView bytes) {
    bool ascii = true;
    for (char b : bytes) {
        if (uchar(b) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return QString::fromLatin1(bytes);
    // ICU's converter is lenient: it maps stray lead bytes and unassigned pairs to
    // private-use characters. Check the byte structure first, then what came out. The
    // four-byte sequences are what encode() writes for the few characters GBK lacks.
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar lead = uchar(bytes[i]);
        if (lead < 0x80)
            continue;
        if (lead == 0x80 || lead == 0xFF || i + 1 >= bytes.size())
            return std::nullopt;
        const uchar second = uchar(bytes[++i]);
        if (second >= 0x30 && second <= 0x39) {
            if (i + 2 >= bytes.size())
                return std::nullopt;
            const uchar third = uchar(bytes[++i]);
            const uchar fourth = uchar(bytes[++i]);
            if (third < 0x81 || third == 0xFF || fourth < 0x30 || fourth > 0x39)
                return std::nullopt;
            continue;
        }
        if (second < 0x40 || second == 0x7F || second == 0xFF)
            return std::nullopt;
    }
    thread_local QStringDecoder decoder("GB18030", QStringConverter::Flag::Stateless);
    decoder.resetState();
    QString text = decoder.decode(bytes);
    if (decoder.hasError() || !decoder.isValid())
        return std::nullopt;
    // Unassigned pairs come out as replacement or private-use characters.
    for (QChar c : text) {
        if (c == QChar::ReplacementCharacter || (c.unicode() >= 0xE000 && c.unicode() <= 0xF8FF))
            return std::nullopt;
    }
    return text;
}

std::optional<QString> decodeUtf8(QByteArrayView bytes) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

QString truncated(QStringView text, int maxBytes) {
    int used = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        qsizetype len = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        int bytes = text[i].unicode() < 0x80 ? 1 : byteLength(text.mid(i, len));
        if (used + bytes > maxBytes)
            break;
        used += bytes;
        i += len;
    }
    return text.left(i).toString();
}

} // namespace gbk
