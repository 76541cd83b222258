#include "engine/formats/Input.h"
#include "platform/gbk.h"

#include <QFileInfo>

#include <unicode/ucsdet.h>

#include <algorithm>
#include <array>
#include <memory>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace engine::formats::detail {

namespace {
QString notRegular() {
    return QStringLiteral("不是普通文件（是文件夹、管道或设备），不能导入");
}

#ifdef Q_OS_UNIX
// Why a file could not be opened for reading, in the words of the rest of the program.
QString openErrorText(int error) {
    switch (error) {
    case ENOENT:
        return QStringLiteral("文件不存在");
    case ENOTDIR:
        return QStringLiteral("文件夹不存在");
    case EACCES:
    case EPERM:
        return QStringLiteral("没有读取权限");
    case EISDIR:
        return notRegular();
    case EIO:
        return QStringLiteral("读写磁盘出错");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("同时打开的文件太多");
    default:
        return QStringLiteral("系统错误 %1（%2）")
            .arg(error)
            .arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}
#endif
} // namespace

bool openRegularFile(QFile& file, const QString& path, QString* error) {
#ifdef Q_OS_UNIX
    // Opened without blocking and tested on the open file itself, so that a FIFO neither
    // blocks the open nor takes the place of the file between a test and the open.
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = openErrorText(errno);
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        if (error)
            *error = notRegular();
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
#else
    if (!QFileInfo(path).isFile()) {
        if (error)
            *error = notRegular();
        return false;
    }
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
#endif
}

} // namespace engine::formats::detail

namespace engine::formats::detail {

namespace {
// Large enough that reading costs nothing beside parsing, small enough to count for nothing.
constexpr qint64 kChunkBytes = qint64(1) << 20;

bool isBlankByte(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
} // namespace

ChunkedInput::ChunkedInput(QByteArrayView bytes) : m_bytes(bytes), m_size(bytes.size()) {}

bool ChunkedInput::open(const QString& path, QString* why) {
    if (!openRegularFile(m_file, path, why))
        return false;
    m_fromFile = true;
    m_size = m_file.size();
    return true;
}

QByteArray ChunkedInput::nextChunk() {
    for (;;) {
        QByteArray raw;
        if (m_fromFile) {
            raw = m_file.read(kChunkBytes);
            if (m_file.error() != QFileDevice::NoError) {
                m_error = m_file.errorString();
                return {};
            }
        } else if (m_rawRead < m_bytes.size()) {
            raw = m_bytes.sliced(m_rawRead).toByteArray();
        }
        if (raw.isEmpty())
            return {};
        const bool first = m_rawRead == 0;
        m_rawRead += raw.size();
        if (first && m_rawSkip > 0)
            raw.remove(0, std::min<qsizetype>(m_rawSkip, raw.size()));
        if (!m_utf16)
            return raw;
        QString text = m_decoder->decode(raw);
        if (m_decoder->hasError()) {
            m_error = QStringLiteral("不是有效的 UTF-16 文本");
            m_badText = true;
            return {};
        }
        // Half a surrogate pair waits for its other half in the next chunk.
        if (!m_pendingHalf.isNull())
            text.prepend(m_pendingHalf);
        m_pendingHalf = QChar();
        if (!text.isEmpty() && text.back().isHighSurrogate()) {
            m_pendingHalf = text.back();
            text.chop(1);
        }
        if (!text.isEmpty())
            return text.toUtf8();
    }
}

bool ChunkedInput::more(qsizetype keep) {
    m_begin += keep;
    m_offset += keep;
    if (m_atEnd)
        return false;
    QByteArray chunk = nextChunk();
    if (chunk.isEmpty()) {
        if (!m_pendingHalf.isNull()) {
            chunk = QString(m_pendingHalf).toUtf8();
            m_pendingHalf = QChar();
        } else {
            m_atEnd = true;
            return false;
        }
    }
    if (m_begin > 0) {
        m_buffer.remove(0, m_begin);
        m_begin = 0;
    }
    m_buffer.append(chunk);
    return true;
}

bool ChunkedInput::rewind() {
    if (m_fromFile && !m_file.seek(0)) {
        m_error = m_file.errorString();
        return false;
    }
    m_buffer.clear();
    m_begin = 0;
    m_offset = 0;
    m_rawRead = 0;
    m_atEnd = false;
    m_pendingHalf = QChar();
    if (m_utf16)
        m_decoder.emplace(*m_utf16);
    while (data().size() < m_mark.size() && more(0)) {
    }
    if (!m_error.isEmpty())
        return false;
    if (!m_mark.isEmpty() && data().startsWith(m_mark)) {
        m_begin += m_mark.size();
        m_offset += m_mark.size();
    }
    return true;
}

QByteArrayView ChunkedInput::head(qsizetype n) {
    while (data().size() < n && more(0)) {
    }
    return data().first(std::min(n, data().size()));
}

void ChunkedInput::decodeUtf16(QStringConverter::Encoding encoding, qsizetype skip) {
    m_utf16 = encoding;
    m_rawSkip = skip;
    rewind();
}

void ChunkedInput::skipMark(QByteArrayView mark) {
    m_mark = mark.toByteArray();
    rewind();
}

namespace {
// Appends the lines of bytes that hold a byte above ASCII to sample, until it is full. A line
// cut by the chunk's end is taken as far as it goes.
void sampleLines(QByteArrayView bytes, QByteArray& sample) {
    qsizetype at = 0;
    while (at < bytes.size() && sample.size() < ChunkedInput::kSampleBytes) {
        qsizetype end = bytes.indexOf('\n', at);
        end = end < 0 ? bytes.size() : end + 1;
        const QByteArrayView line = bytes.sliced(at, end - at);
        if (std::any_of(line.begin(), line.end(), [](char c) { return uchar(c) >= 0x80; }))
            sample.append(
                line.first(std::min(line.size(), ChunkedInput::kSampleBytes - sample.size())));
        at = end;
    }
}
} // namespace

bool ChunkedInput::survey(Survey& out) {
    out = {};
    if (!m_error.isEmpty())
        return false;
    // A character cut by a chunk's end is checked with the rest of it from the next chunk.
    QByteArray carry;
    for (;;) {
        QByteArrayView bytes = data();
        if (out.blank) {
            for (char c : bytes) {
                if (!isBlankByte(c)) {
                    out.blank = false;
                    break;
                }
            }
        }
        if (out.utf8) {
            QByteArray joined = carry + bytes;
            qsizetype cut = joined.size();
            if (!atEnd()) {
                for (qsizetype back = 1; back <= 4 && back <= joined.size(); ++back) {
                    const uchar c = uchar(joined[joined.size() - back]);
                    if (c < 0x80)
                        break;
                    if (c >= 0xC0) {
                        cut = joined.size() - back;
                        break;
                    }
                }
            }
            out.utf8 = QByteArrayView(joined).first(cut).isValidUtf8();
            carry = joined.sliced(cut);
        }
        // From the first chunk that is not UTF-8 on: a UTF-8 file costs nothing more.
        if (!out.utf8 && out.sample.size() < kSampleBytes)
            sampleLines(bytes, out.sample);
        if (!more(bytes.size()))
            break;
    }
    if (out.utf8 && !carry.isEmpty())
        out.utf8 = QByteArrayView(carry).isValidUtf8();
    if (!m_error.isEmpty())
        return false;
    return rewind();
}

} // namespace engine::formats::detail

namespace engine::formats::detail {

namespace {
struct Candidate {
    LegacyCharset charset;
    const char* detected; // the name ICU's detector gives it
    const char* decoder;  // the converter that reads it, a superset where Windows writes one
};
constexpr std::array<Candidate, 4> kCandidates{{
    {LegacyCharset::Gbk, "GB18030", nullptr},
    {LegacyCharset::Big5, "Big5", "Big5"},
    {LegacyCharset::ShiftJis, "Shift_JIS", "windows-31j"},
    {LegacyCharset::EucKr, "EUC-KR", "windows-949"},
}};
// How much better than GBK another charset must read before it is taken (of ICU's 0..100).
constexpr int kGbkMargin = 10;
} // namespace

std::optional<QString> decodeLegacy(QByteArrayView bytes, LegacyCharset charset) {
    if (charset == LegacyCharset::Gbk)
        return gbk::decode(bytes);
    for (const Candidate& c : kCandidates) {
        if (c.charset != charset)
            continue;
        QStringDecoder decoder(c.decoder);
        QString text = decoder.decode(bytes);
        if (decoder.hasError())
            return std::nullopt;
        return text;
    }
    return std::nullopt;
}

QString legacyCharsetName(LegacyCharset charset) {
    switch (charset) {
    case LegacyCharset::Big5:
        return QStringLiteral("Big5");
    case LegacyCharset::ShiftJis:
        return QStringLiteral("Shift_JIS");
    case LegacyCharset::EucKr:
        return QStringLiteral("EUC-KR");
    case LegacyCharset::Gbk:
        break;
    }
    return QStringLiteral("GBK");
}

LegacyCharset guessLegacyCharset(QByteArrayView sample) {
    if (sample.isEmpty())
        return LegacyCharset::Gbk;
    // The sample may end inside a character: the lines up to the last whole one are judged.
    QByteArrayView whole = sample;
    if (const qsizetype end = sample.lastIndexOf('\n'); end > 0 && end + 1 < sample.size())
        whole = sample.first(end + 1);
    std::array<int, kCandidates.size()> confidence{};
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCharsetDetector, decltype(&ucsdet_close)> detector(ucsdet_open(&status),
                                                                        ucsdet_close);
    if (U_SUCCESS(status))
        ucsdet_setText(detector.get(), whole.data(), int32_t(whole.size()), &status);
    int32_t found = 0;
    const UCharsetMatch** matches =
        U_SUCCESS(status) ? ucsdet_detectAll(detector.get(), &found, &status) : nullptr;
    for (int32_t i = 0; U_SUCCESS(status) && i < found; ++i) {
        const char* name = ucsdet_getName(matches[i], &status);
        const int value = ucsdet_getConfidence(matches[i], &status);
        for (size_t c = 0; name && c < kCandidates.size(); ++c) {
            if (qstrcmp(name, kCandidates[c].detected) == 0)
                confidence[c] = std::max(confidence[c], value);
        }
    }
    // A charset the lines are not valid text in is out, whatever the detector thought; one the
    // detector does not see at all is no better a guess than GBK (a stray byte or two).
    std::array<bool, kCandidates.size()> valid{};
    for (size_t c = 0; c < kCandidates.size(); ++c)
        valid[c] = (c == 0 || confidence[c] > 0) &&
                   decodeLegacy(whole, kCandidates[c].charset).has_value();
    size_t best = 0;
    for (size_t c = 1; c < kCandidates.size(); ++c) {
        if (valid[c] && (!valid[best] || confidence[c] > confidence[best]))
            best = c;
    }
    if (best != 0 && valid[0] && confidence[best] < confidence[0] + kGbkMargin)
        best = 0;
    return valid[best] ? kCandidates[best].charset : LegacyCharset::Gbk;
}

} // namespace engine::formats::detail
