/*
 * Copies whole SQLite databases between an open connection and a file, and checks such files. A
 * backup is written to a temporary file beside its target, read back with an integrity check and
 * only then renamed into place, so the target's name does not show a half-written copy. Restoring
 * runs the same page copy in the other direction. Failures are worded in Chinese through the why
 * pointer, which is written without a null test and so must point to a string. The remaining
 * functions clean up after dead writers and let a caller interrupt long statements.
 */
#include "engine/SqliteBackup.h"

#include "engine/Transaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QStringList>

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace engine {
namespace {

// Borrows the handle from Qt's driver, which keeps owning it: it must not be closed here. Null
// means another driver or a closed connection.
sqlite3* handleOf(Transaction& tx) {
    QSqlDatabase db = tx.database();
    if (db.driverName() != u"QSQLITE" || !db.driver() || !db.isOpen())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    // The type name is compared before the cast, because constData() gives an untyped pointer to
    // the stored handle.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

// Why SQLite failed on db: the operating system's reason when there is one, it says more.
QString failureOf(sqlite3* db, int rc) {
    const int primary = rc & 0xFF;
    // The system error is used just for the result codes below that come from file access; with
    // others it could be left over from an earlier call.
    const int system = db ? sqlite3_system_errno(db) : 0;
    if (system != 0 && (primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN ||
                        primary == SQLITE_FULL || primary == SQLITE_READONLY))
        return fileErrorText(system);
    return sqliteErrorText(rc);
}

// A SQLite connection of our own, closed at the end of its scope. backupConnection() relies on
// that to close the copy before checking and renaming it.
class File {
public:
    File(const QString& path, int flags) {
        const QByteArray name = QFile::encodeName(path);
        // SQLite usually gives a handle even when opening fails, so error() can ask it for the
        // reason and the destructor has to close it. Without memory for a handle it stays null.
        m_rc = sqlite3_open_v2(name.constData(), &m_db, flags, nullptr);
        if (m_db) {
            sqlite3_extended_result_codes(m_db, 1);
            // Waits up to 5 seconds for another program's lock before reporting busy.
            sqlite3_busy_timeout(m_db, 5000);
        }
    }
    ~File() { sqlite3_close(m_db); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    bool ok() const { return m_rc == SQLITE_OK; }
    sqlite3* db() const { return m_db; }
    QString error() const { return m_db ? failureOf(m_db, m_rc) : sqliteErrorText(SQLITE_NOMEM); }

private:
    sqlite3* m_db = nullptr;
    int m_rc = SQLITE_ERROR;
};

// Pages copied per step when the caller follows the progress: small enough that a cancel is
// seen at once, large enough that a big card file needs only a few hundred steps.
constexpr int kPagesPerStep = 64;

// Copies the whole database. Without progress in one step; with it a part at a time, inside
// one read transaction of the source, so that the copy is still of one moment. Busy is
// retried for a while, since another program may be committing.
bool copy(sqlite3* from, sqlite3* to, QString* why, const Progress& progress = {}) {
    // A read transaction of our own when the source has none open: the snapshot the steps read.
    const bool ownRead = progress && sqlite3_get_autocommit(from);
    // BEGIN alone takes no snapshot; the first read does, hence the SELECT right after it.
    if (ownRead && (sqlite3_exec(from, "BEGIN; SELECT COUNT(*) FROM sqlite_master", nullptr,
                                 nullptr, nullptr) != SQLITE_OK)) {
        *why = failureOf(from, sqlite3_extended_errcode(from));
        // BEGIN may have succeeded and the SELECT failed; then a transaction is open and has to be
        // ended.
        if (!sqlite3_get_autocommit(from))
            sqlite3_exec(from, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    // Ends only a transaction begun here; one the caller had open is left alone.
    auto endRead = [&] {
        if (ownRead)
            sqlite3_exec(from, "ROLLBACK", nullptr, nullptr, nullptr);
    };
    // The backup's errors are recorded on the destination connection, so they are read from there.
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup) {
        *why = failureOf(to, sqlite3_extended_errcode(to));
        endRead();
        return false;
    }
    int rc = SQLITE_OK;
    bool cancelled = false;
    // Only busy or locked steps count as attempts, and a good step does not reset the count: 100
    // waits of 50 ms make 5 seconds of sleep for the whole copy. When they run out, rc still holds
    // the lock error and the copy fails.
    for (int attempt = 0; attempt < 100;) {
        // -1 copies all remaining pages in one step.
        rc = sqlite3_backup_step(backup, progress ? kPagesPerStep : -1);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            ++attempt;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        if (rc != SQLITE_OK && rc != SQLITE_DONE)
            break;
        const int total = sqlite3_backup_pagecount(backup);
        // With 1000 pages, the first step leaves 936 and reports 64 of 1000. The last step is
        // reported too, and a false there still counts as cancelled.
        if (progress && !progress(total - sqlite3_backup_remaining(backup), total)) {
            cancelled = true;
            break;
        }
        if (rc == SQLITE_DONE)
            break;
    }
    // Unfinished, the destination's write is rolled back: it is as before.
    sqlite3_backup_finish(backup);
    // The snapshot is given up after the backup is finished, since the steps read from it.
    endRead();
    if (rc == SQLITE_DONE && !cancelled)
        return true;
    *why = cancelled ? QStringLiteral("已取消") : failureOf(to, rc);
    return false;
}

// A copy is as private as what it copies: the source file's permission bits.
mode_t modeOf(const QByteArray& name) {
    struct stat info {};
    // With no file name or no readable file the copy is for its owner alone, mode 0600.
    if (name.isEmpty() || ::stat(name.constData(), &info) != 0)
        return S_IRUSR | S_IWUSR;
    // Execute bits are dropped: 0755 becomes 0644.
    return info.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO) & ~mode_t(S_IXUSR | S_IXGRP | S_IXOTH);
}

mode_t modeOf(sqlite3* db) {
    // An in-memory database has no file name, which leads to the owner-only mode.
    const char* name = sqlite3_db_filename(db, "main");
    return modeOf(QByteArray(name ? name : ""));
}

// Makes an empty file before SQLite opens it, so the mode holds before any data is in it. O_EXCL
// makes an existing name, even a dangling link, an error. The process's umask may narrow the mode
// further.
bool create(const QString& path, mode_t mode, QString* why) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        *why = QStringLiteral("不能在文件夹 %1 里写文件：%2。")
                   .arg(QFileInfo(path).absolutePath(), fileErrorText(errno));
        return false;
    }
    ::close(fd);
    return true;
}

// A journal left behind could be taken for that of a new database with the same name, so the side
// files go too. Names that do not exist are passed over.
void removeWithJournals(const QString& path) {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1StringView(suffix));
}

// Into place without ever replacing a file that appeared meanwhile.
int renameNoReplace(const QString& from, const QString& to) {
    const QByteArray a = QFile::encodeName(from);
    const QByteArray b = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // These two mean that the file system or the kernel does not support the flag; any other
    // error, such as EEXIST, is the answer.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // link() also fails when the new name exists. Until the unlink, both names lead to the same
    // complete file.
    if (::link(a.constData(), b.constData()) != 0)
        return errno;
    ::unlink(a.constData());
    return 0;
}

// A rename is lasting only once its folder is on disk. A failure here is not reported, as the file
// is already in place.
void syncFolder(const QString& folder) {
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Takes up to 4 bytes, the highest first: 0x10 0x00 gives 4096.
quint32 bigEndian(const uchar* p, int bytes) {
    quint32 value = 0;
    for (int i = 0; i < bytes; ++i)
        value = value << 8 | p[i];
    return value;
}

} // namespace

QString fileErrorText(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("磁盘已满");
    case EFBIG:
        return QStringLiteral("文件超出了允许的大小");
    case EACCES:
    case EPERM:
        return QStringLiteral("没有写入权限");
    case EROFS:
        return QStringLiteral("磁盘是只读的");
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("文件夹不存在");
    case EIO:
        return QStringLiteral("读写磁盘出错");
    case ENOMEM:
        return QStringLiteral("内存不够");
    default:
        return QStringLiteral("系统错误 %1（%2）")
            .arg(error)
            .arg(QString::fromLocal8Bit(std::strerror(error)));
    }
}

QString sqliteErrorText(int resultCode) {
    // The low byte is the primary code, so extended codes share its text; the default passes the
    // full code on for SQLite's own wording.
    switch (resultCode & 0xFF) {
    case SQLITE_FULL:
        return QStringLiteral("磁盘已满");
    case SQLITE_READONLY:
        return QStringLiteral("文件或磁盘只能读不能写");
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return QStringLiteral("没有权限");
    case SQLITE_CANTOPEN:
        return QStringLiteral("打不开文件");
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("文件正被别的程序锁住");
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return QStringLiteral("文件已损坏，或者不是 SQLite 数据库");
    case SQLITE_IOERR:
        return QStringLiteral("读写磁盘出错");
    case SQLITE_NOMEM:
        return QStringLiteral("内存不够");
    default:
        return QStringLiteral("SQLite 出错（%1）")
            .arg(QString::fromUtf8(sqlite3_errstr(resultCode)));
    }
}

// For cards.db and process 1234 this is .cards.db.1234.tmp in the same folder. That keeps the
// final rename within one file system, and the process number tells removeLeftovers() whose file
// it is.
QString temporaryNameFor(const QString& target) {
    const QFileInfo file(target);
    return file.absoluteDir().filePath(u'.' + file.fileName() + u'.' + QString::number(::getpid()) +
                                       u".tmp");
}

void removeLeftovers(const QString& folder, const QString& prefix) {
    static const QRegularExpression name(QStringLiteral("\\.(\\d+)\\.tmp(-journal|-wal|-shm)?$"));
    const QDir dir(folder);
    // Hidden is needed because the temporary names begin with a dot.
    const QStringList files =
        dir.entryList({u'.' + prefix + u'*'}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& file : files) {
        const QRegularExpressionMatch match = name.match(file);
        if (!match.hasMatch())
            continue;
        // Signal 0 sends nothing and only tests for the process; ESRCH says there is none, while
        // EPERM would mean it is alive. A number too long to convert becomes 0 and is skipped.
        const pid_t pid = pid_t(match.captured(1).toLongLong());
        // Only a writer that is gone: another program may be writing its copy right now.
        if (pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH)
            QFile::remove(dir.filePath(file));
    }
}

bool backupConnection(Transaction& tx, const QString& target, QString* why,
                      const Progress& progress) {
    sqlite3* from = handleOf(tx);
    if (!from) {
        *why = QStringLiteral("只有 SQLite 名片库可以这样备份。");
        return false;
    }
    const QFileInfo file(target);
    // exists() follows links, so a dangling one shows only through isSymLink(). This gives an
    // early answer; the rename at the end decides if a file appears during the copy.
    if (file.exists() || file.isSymLink()) {
        *why = QStringLiteral("文件 %1 已经存在。").arg(target);
        return false;
    }
    const QString folder = file.absolutePath();
    if (!QFileInfo(folder).isDir()) {
        *why = QStringLiteral("文件夹 %1 不存在。").arg(folder);
        return false;
    }
    removeLeftovers(folder, file.fileName() + u'.');
    const QString temporary = temporaryNameFor(target);
    // removeLeftovers() spares running processes, this one included, so an earlier file of our own
    // would make create() fail.
    removeWithJournals(temporary);
    if (!create(temporary, modeOf(from), why))
        return false;
    bool ok = false;
    {
        // Opened without the create flag: the file exists by now, with the source's permissions.
        File to(temporary, SQLITE_OPEN_READWRITE);
        if (!to.ok())
            *why = QStringLiteral("不能写文件 %1：%2。").arg(target, to.error());
        else if (!copy(from, to.db(), why, progress))
            *why = QStringLiteral("不能写文件 %1：%2。").arg(target, *why);
        else
            ok = true;
    }
    // The check reads the copy once more; it is quick beside the copy and not counted.
    if (ok) {
        const QString problem = sqliteFileProblem(temporary);
        if (!problem.isEmpty()) {
            *why = QStringLiteral("写下的副本读回来不对：%1").arg(problem);
            ok = false;
        }
    }
    // The move is tried only after a good check. When it succeeds the temporary name is gone, so
    // there is nothing to remove.
    if (!ok || !moveIntoPlace(temporary, target, why)) {
        removeWithJournals(temporary);
        return false;
    }
    return true;
}

bool createFileLike(const QString& path, const QString& like, QString* why) {
    // Without a file to take after, the empty name gives mode 0600.
    return create(path, modeOf(like.isEmpty() ? QByteArray() : QFile::encodeName(like)), why);
}

bool moveIntoPlace(const QString& from, const QString& target, QString* why) {
    if (const int error = renameNoReplace(from, target); error != 0) {
        *why = error == EEXIST
                   ? QStringLiteral("文件 %1 已经存在。").arg(target)
                   : QStringLiteral("不能写文件 %1：%2。").arg(target, fileErrorText(error));
        return false;
    }
    syncFolder(QFileInfo(target).absolutePath());
    return true;
}

bool restoreIntoConnection(Transaction& tx, const QString& source, QString* why) {
    sqlite3* to = handleOf(tx);
    if (!to) {
        *why = QStringLiteral("只有 SQLite 名片库可以这样恢复。");
        return false;
    }
    File from(source, SQLITE_OPEN_READONLY);
    if (!from.ok()) {
        *why = from.error();
        return false;
    }
    // Replaces the whole content of the connection's main database. Without progress it is a
    // single step and cannot be cancelled.
    return copy(from.db(), to, why);
}

namespace {

// SQLite interrupts the running statement on a nonzero result, so the caller's true turns into 0.
int askToCarryOn(void* carryOn) {
    return (*static_cast<std::function<bool()>*>(carryOn))() ? 0 : 1;
}

} // namespace

// SQLite keeps the bare pointer, so the function object must live until this is called again with
// null, which removes the handler.
void followSqliteWork(Transaction& tx, std::function<bool()>* carryOn) {
    sqlite3* db = handleOf(tx);
    if (!db)
        return;
    // About every few milliseconds of work, whatever the statement.
    if (carryOn)
        sqlite3_progress_handler(db, 20000, askToCarryOn, carryOn);
    else
        sqlite3_progress_handler(db, 0, nullptr, nullptr);
}

// An empty result means the file is sound; otherwise there is one problem per line.
QString sqliteFileProblem(const QString& path) {
    if (!QFileInfo(path).isFile())
        return QStringLiteral("找不到文件 %1。").arg(path);
    File file(path, SQLITE_OPEN_READONLY);
    if (!file.ok())
        return file.error();
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(file.db(), "PRAGMA integrity_check", -1, &statement, nullptr) !=
        SQLITE_OK)
        return failureOf(file.db(), sqlite3_extended_errcode(file.db()));
    QStringList problems;
    int rc = SQLITE_OK;
    // A sound file gives the single row "ok", a damaged one a row for each problem found.
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        const QString line =
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        if (line != u"ok")
            problems.append(line);
    }
    // The check itself may break off on a damaged file, and that counts as a problem too.
    if (rc != SQLITE_DONE)
        problems.append(failureOf(file.db(), rc));
    sqlite3_finalize(statement);
    return problems.join(u'\n');
}

// A quick test from the header and the file size, without opening the database or reading its
// pages.
bool isWholeSqliteFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = file.read(100);
    // The signature's 16 bytes include the closing zero, hence the explicit length.
    if (header.size() < 100 || !header.startsWith(QByteArrayView("SQLite format 3\0", 16)))
        return false;
    const auto* h = reinterpret_cast<const uchar*>(header.constData());
    quint32 pageSize = bigEndian(h + 16, 2);
    // 65536 does not fit into two bytes, so the format stores it as 1.
    if (pageSize == 1)
        pageSize = 65536;
    const quint32 pages = bigEndian(h + 28, 4);
    // The page count in the header is trusted only when the write that set it finished.
    const bool countValid = bigEndian(h + 24, 4) == bigEndian(h + 92, 4);
    // A power of two has no bit in common with the number below it: 4096 & 4095 is 0. The size
    // must match exactly, so 10 pages of 4096 need 40960 bytes and a file cut short fails. The
    // product is taken in 64 bits, as large files exceed 32.
    if (pageSize < 512 || (pageSize & (pageSize - 1)) != 0 || pages == 0 || !countValid ||
        file.size() != qint64(pageSize) * pages)
        return false;
    const QFileInfo journal(path + u"-journal");
    // A journal with content may belong to an unfinished write that still has to be rolled back;
    // an empty one holds nothing to undo.
    return !journal.exists() || journal.size() == 0;
}

} // namespace engine
