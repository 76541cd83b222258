#pragma once

#include <QFile>
#include <QString>

namespace engine::formats::detail {

// Opens path for reading only when it is a regular file. A FIFO or a device would block the
// read for ever or never end; a folder has nothing to read. On failure error says why.
bool openRegularFile(QFile& file, const QString& path, QString* error);

// The reason given for a value holding a NUL byte, which no card file can store.
inline QString nulByteReason() {
    return QStringLiteral("含有 NUL 字节（0x00）");
}

} // namespace engine::formats::detail

#include <QByteArray>
#include <QByteArrayView>
#include <QStringDecoder>

#include <optional>

namespace engine::formats::detail {

// The charsets a text that is not UTF-8 and names none may be in: most of our users' files
// are GBK, the rest come from Taiwan, Hong Kong, Japan or Korea.
enum class LegacyCharset { Gbk, Big5, ShiftJis, EucKr };

// Which of them the lines of sample (those with bytes above ASCII) are most likely in. GBK
// unless another one reads them clearly better: short texts fit several of them alike.
LegacyCharset guessLegacyCharset(QByteArrayView sample);
// Its name as people know it ("GBK", "Big5", "Shift_JIS", "EUC-KR").
QString legacyCharsetName(LegacyCharset charset);
// Strict decode; nullopt when the bytes are not text in that charset.
std::optional<QString> decodeLegacy(QByteArrayView bytes, LegacyCharset charset);

// Text input read a piece at a time, so that a reader holds what it is working on and not the
// file: bytes already in memory, or a regular file read in chunks. UTF-16 is handed over as
// the UTF-8 it stands for.
class ChunkedInput {
public:
    explicit ChunkedInput(QByteArrayView bytes);
    ChunkedInput() = default;
    ChunkedInput(const ChunkedInput&) = delete;
    ChunkedInput& operator=(const ChunkedInput&) = delete;

    // A file instead of bytes; false with why when it cannot be opened.
    bool open(const QString& path, QString* why);

    // At least n bytes of the start, or all there are; for telling the encoding.
    QByteArrayView head(qsizetype n);
    // Reads the rest as UTF-16 after skip bytes of a byte-order mark.
    void decodeUtf16(QStringConverter::Encoding encoding, qsizetype skip);
    // Leaves out the start when it is this mark (UTF-8's byte-order mark).
    void skipMark(QByteArrayView mark);

    // The whole input once, then back to its start: whether it is UTF-8 throughout and
    // whether it holds anything but blanks. false when it cannot be read (error() says why).
    struct Survey {
        bool utf8 = true;
        bool blank = true;
        // When it is not UTF-8, lines that hold bytes above ASCII, from the first piece that is
        // not on, for guessing the charset the text does not name: up to kSampleBytes of them.
        QByteArray sample;
    };
    static constexpr qsizetype kSampleBytes = 64 * 1024;
    bool survey(Survey& out);

    // The bytes read and not yet let go.
    QByteArrayView data() const { return QByteArrayView(m_buffer).sliced(m_begin); }
    // Lets go of the first keep bytes of data() and reads on; false when nothing more came
    // (the end, or a failure: then error() is set).
    bool more(qsizetype keep);
    bool atEnd() const { return m_atEnd; }
    // Where data() starts, counted from the start of the text.
    qint64 offset() const { return m_offset; }
    // How far the input has been read, and its size, for progress.
    qint64 read() const { return m_rawRead; }
    qint64 size() const { return m_size; }
    QString error() const { return m_error; }
    // The failure was the text, not the reading: UTF-16 that does not decode.
    bool badText() const { return m_badText; }

private:
    bool rewind();
    QByteArray nextChunk();

    QByteArrayView m_bytes; // when reading from memory
    QFile m_file;
    bool m_fromFile = false;
    QByteArray m_owned; // memory input turned from UTF-16
    QByteArray m_buffer;
    qsizetype m_begin = 0;
    qint64 m_offset = 0;
    qint64 m_rawRead = 0;
    qint64 m_size = 0;
    bool m_atEnd = false;
    std::optional<QStringConverter::Encoding> m_utf16;
    qsizetype m_rawSkip = 0;
    QByteArray m_mark;
    std::optional<QStringDecoder> m_decoder;
    QChar m_pendingHalf;
    QString m_error;
    bool m_badText = false;
};

} // namespace engine::formats::detail
