/*
 * Mounts a tmpfs of limited size over a temporary folder, then fills it or makes it read-only on
 * request. The constructor leaves either a mount or a reason in m_why, and the later steps that
 * change the disk first check that the mount exists, so they can't touch the real disk.
 */
#include "SmallFileSystem.h"

#include <QFile>
#include <QStorageInfo>

#include <cerrno>
#include <cstring>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace testsupport {

SmallFileSystem::SmallFileSystem(qint64 bytes) {
    if (!m_dir.isValid()) {
        m_why = QStringLiteral("no temporary folder");
        return;
    }
    if (::geteuid() != 0) {
        m_why =
            QStringLiteral("a full disk is tried on a small tmpfs, and mounting one needs root");
        return;
    }
    const QByteArray where = QFile::encodeName(m_dir.path());
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0777";
    if (::mount("tmpfs", where.constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) !=
        0) {
        m_why = QStringLiteral("this machine refuses to mount a tmpfs: ") +
                QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    m_mounted = true;
}

SmallFileSystem::~SmallFileSystem() {
    // Runs before m_dir is destroyed, so the folder is no longer covered when it is removed.
    // Detaching works even while a file on it is still open.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
}

bool SmallFileSystem::setReadOnly() {
    return m_mounted && ::mount(nullptr, QFile::encodeName(m_dir.path()).constData(), nullptr,
                                MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

qint64 SmallFileSystem::bytesFree() const {
    struct statvfs info {};
    if (::statvfs(QFile::encodeName(m_dir.path()).constData(), &info) != 0)
        return -1;
    return qint64(info.f_bavail) * qint64(info.f_frsize);
}

bool SmallFileSystem::fill(qint64 leave) {
    if (!m_mounted)
        return false;
    QFile filler(m_dir.filePath(QStringLiteral(".filler")));
    // Unbuffered, so that a full disk shows at once in the result of write().
    if (!filler.open(QIODevice::Append | QIODevice::Unbuffered))
        return false;
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size()) {
    }
    // The last partial block.
    while (filler.write("x", 1) == 1) {
    }
    // Room is given back by shortening the filler, never below zero length.
    if (leave > 0 && !filler.resize(std::max<qint64>(0, filler.size() - leave)))
        return false;
    return leave > 0 || bytesFree() == 0;
}

} // namespace testsupport
