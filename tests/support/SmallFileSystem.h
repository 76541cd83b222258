#pragma once

#include <QString>
#include <QTemporaryDir>

namespace testsupport {

// A file system of a few kilobytes (tmpfs) mounted on a temporary folder for one test, to
// see what a program does when the disk is full. Mounting needs root; without it, or where
// the machine refuses the mount, unavailable() says why and the test skips.
class SmallFileSystem {
public:
    explicit SmallFileSystem(qint64 bytes = 256 * 1024);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    QString unavailable() const { return m_why; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }
    // Takes every byte that is left but `leave`, so that writing more fails with "no space".
    bool fill(qint64 leave = 0);
    qint64 bytesFree() const;
    // Mounts it again read-only, as a write-protected disk.
    bool setReadOnly();

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QString m_why;
};

} // namespace testsupport

// QSKIP unless the small file system could be mounted.
#define FHL_REQUIRE_SMALL_FILE_SYSTEM(fs)                                                          \
    do {                                                                                           \
        if (!(fs).unavailable().isEmpty())                                                         \
            QSKIP(qPrintable((fs).unavailable()));                                                 \
    } while (false)
