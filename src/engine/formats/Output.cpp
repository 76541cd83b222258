#include "engine/formats/Output.h"
#include "platform/gbk.h"

#include <QFileInfo>
#include <QStorageInfo>

namespace engine::formats::detail {
namespace {
constexpr qsizetype kFlushSize = 1 << 16;
}

QString cannotCreateText(const QString& path, const QString& systemWords) {
    const QFileInfo target(path);
    const QFileInfo folder(target.absolutePath());
    QString why = systemWords;
    if (!folder.exists())
        why = QStringLiteral("文件夹 %1 不存在").arg(folder.filePath());
    else if (!folder.isDir())
        why = QStringLiteral("%1 不是文件夹").arg(folder.filePath());
    else if (target.isDir())
        why = QStringLiteral("那里是一个文件夹");
    else if (!folder.isWritable())
        why = QStringLiteral("没有在文件夹 %1 里写文件的权限").arg(folder.filePath());
    else if (target.exists() && !target.isWritable())
        why = QStringLiteral("文件是只读的");
    return QStringLiteral("不能创建文件 %1：%2").arg(path, why);
}

Output::Output(const QString& path) : m_file(path) {}

QString Output::writeError() const {
    // A full disk is the usual cause, and the system's words for it may be none at all.
    const QStorageInfo storage(QFileInfo(m_file.fileName()).absolutePath());
    if (storage.isValid() && storage.bytesAvailable() < kFlushSize)
        return QStringLiteral("磁盘已满，写不下文件 %1（剩余 %2 字节）；原来的文件没有改动。")
            .arg(m_file.fileName())
            .arg(storage.bytesAvailable());
    return QStringLiteral("写入文件 %1 出错：%2；原来的文件没有改动。")
        .arg(m_file.fileName(), m_file.errorString());
}

bool Output::open() {
    // Never fall back to writing the target in place: that is what leaves half files.
    m_file.setDirectWriteFallback(false);
    // Unbuffered: QSaveFile does not notice a failed flush of its own buffer and would commit
    // an empty file over the old one. Output gathers its writes itself.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        m_error = cannotCreateText(m_file.fileName(), m_file.errorString());
        return false;
    }
    return true;
}

void Output::write(QByteArrayView bytes) {
    // A block as large as a flush goes out as it is, not copied into the buffer first.
    if (m_buffer.isEmpty() && bytes.size() >= kFlushSize) {
        put(bytes);
        return;
    }
    m_buffer.append(bytes);
    if (m_buffer.size() >= kFlushSize)
        flush();
}

bool Output::put(QByteArrayView bytes) {
    if (failed())
        return false;
    if (m_file.write(bytes.data(), bytes.size()) != bytes.size()) {
        m_error = writeError();
        return false;
    }
    m_written += bytes.size();
    return true;
}

bool Output::flush() {
    if (m_buffer.isEmpty())
        return !failed();
    if (!put(m_buffer))
        return false;
    m_buffer.resize(0); // keeps its memory for the next block
    return true;
}

bool Output::patch(qint64 pos, QByteArrayView bytes) {
    if (pos >= m_written) {
        // Still in the buffer.
        std::copy(bytes.begin(), bytes.end(), m_buffer.begin() + (pos - m_written));
        return true;
    }
    if (!flush())
        return false;
    if (!m_file.seek(pos) || m_file.write(bytes.data(), bytes.size()) != bytes.size() ||
        !m_file.seek(m_written)) {
        m_error = writeError();
        return false;
    }
    return true;
}

WriteResult Output::commit() {
    if (!flush())
        return fail(m_error);
    if (m_file.error() != QFileDevice::NoError)
        return fail(writeError());
    if (!m_file.commit())
        return {false,
                QStringLiteral("不能保存文件 %1：%2").arg(m_file.fileName(), m_file.errorString())};
    return {true, {}};
}

WriteResult Output::fail(const QString& error) {
    if (m_file.isOpen())
        m_file.cancelWriting();
    m_error = error;
    return {false, error};
}

QString checkWriteArguments(const QString& path, const QList<ColumnSpec>& columns,
                            const Rows& rows) {
    if (path.isEmpty())
        return QStringLiteral("没有给出文件名");
    if (columns.isEmpty())
        return QStringLiteral("没有要导出的列");
    if (rows.count < 0 || (rows.count > 0 && !rows.at && !rows.views))
        return QStringLiteral("行数不对");
    return {};
}

} // namespace engine::formats::detail

namespace engine::formats::detail {

qsizetype decodeValues(const QList<QByteArrayView>& values, bool utf8, QList<QString>& out) {
    auto decode = [utf8](QByteArrayView bytes) {
        return utf8 ? gbk::decodeUtf8(bytes, true) : gbk::decode(bytes);
    };
    out.clear();
    constexpr char separator = '\x1F'; // never part of a GBK or UTF-8 multi-byte character
    QByteArray joined;
    bool separable = true;
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (values[i].contains(separator)) {
            separable = false;
            break;
        }
        if (i > 0)
            joined.append(separator);
        joined.append(values[i]);
    }
    if (separable) {
        if (std::optional<QString> text = decode(joined)) {
            const QStringList parts = text->split(QChar(u'\x1F'));
            if (parts.size() == values.size()) {
                out = parts;
                return -1;
            }
        }
    }
    // One by one, to find the value at fault (or to keep a value's own separators).
    out.clear();
    for (qsizetype i = 0; i < values.size(); ++i) {
        std::optional<QString> text = decode(values[i]);
        if (!text)
            return i;
        out.append(std::move(*text));
    }
    return -1;
}

} // namespace engine::formats::detail
