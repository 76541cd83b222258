// GBK decode and encode, measuring and cutting: decode then encode gives the bytes back, and
// a cut text never takes more bytes than its limit.
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const std::optional<QString> text = gbk::decode(bytes)) {
        if (gbk::encode(*text) != bytes)
            fuzz::fail("decode then encode changed the bytes");
        if (gbk::byteLength(*text) != bytes.size())
            fuzz::fail("byte length differs from the bytes decoded");
    }

    // The same bytes as UTF-16, lone surrogates and all: what a text from outside may hold.
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(data), qsizetype(size / 2));
    const QByteArray encoded = gbk::encode(text);
    if (gbk::byteLength(text) != encoded.size())
        fuzz::fail("byte length differs from the encoded size");
    QByteArray appended("x");
    if (gbk::appendEncoded(appended, text) != encoded.size() || appended.mid(1) != encoded)
        fuzz::fail("appendEncoded differs from encode");
    const int limit = size > 0 ? int(data[0]) % 64 : 0;
    const QString cut = gbk::truncated(text, limit);
    if (!text.startsWith(cut) || gbk::encode(cut).size() > limit)
        fuzz::fail("truncated over its limit");
    return 0;
}
