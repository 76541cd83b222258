#include "engine/formats/Input.h"

#include <QFileInfo>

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
