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
