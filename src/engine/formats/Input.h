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
