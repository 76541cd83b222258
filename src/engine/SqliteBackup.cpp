#include "engine/SqliteBackup.h"

#include "engine/Transaction.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QStringList>

#include <sqlite3.h>

#include <chrono>
#include <thread>

namespace engine {
namespace {

sqlite3* handleOf(Transaction& tx) {
    QSqlDatabase db = tx.database();
    if (db.driverName() != u"QSQLITE" || !db.driver() || !db.isOpen())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

class File {
public:
    File(const QString& path, int flags) {
        const QByteArray name = path.toUtf8();
        m_rc = sqlite3_open_v2(name.constData(), &m_db, flags, nullptr);
        if (m_db)
            sqlite3_busy_timeout(m_db, 5000);
    }
    ~File() { sqlite3_close(m_db); }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    bool ok() const { return m_rc == SQLITE_OK; }
    sqlite3* db() const { return m_db; }
    QString error() const {
        return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("out of memory");
    }

private:
    sqlite3* m_db = nullptr;
    int m_rc = SQLITE_ERROR;
};

// The whole database in one step, so that the copy is of one moment; busy is retried for a
// while, since another program may be committing.
bool copy(sqlite3* from, sqlite3* to, QString* why) {
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup) {
        *why = QString::fromUtf8(sqlite3_errmsg(to));
        return false;
    }
    int rc = SQLITE_OK;
    for (int attempt = 0; attempt < 100; ++attempt) {
        rc = sqlite3_backup_step(backup, -1);
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    sqlite3_backup_finish(backup);
    if (rc == SQLITE_DONE)
        return true;
    *why = QString::fromUtf8(sqlite3_errstr(rc));
    return false;
}

} // namespace

bool backupConnection(Transaction& tx, const QString& target, QString* why) {
    sqlite3* from = handleOf(tx);
    if (!from) {
        *why = QStringLiteral("只有 SQLite 名片库可以这样备份。");
        return false;
    }
    if (QFileInfo::exists(target)) {
        *why = QStringLiteral("文件 %1 已经存在。").arg(target);
        return false;
    }
    bool ok = false;
    {
        File to(target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        if (!to.ok())
            *why = to.error();
        else
            ok = copy(from, to.db(), why);
    }
    if (!ok)
        QFile::remove(target);
    return ok;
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
    return copy(from.db(), to, why);
}

QString sqliteFileProblem(const QString& path) {
    if (!QFileInfo(path).isFile())
        return QStringLiteral("找不到文件 %1。").arg(path);
    File file(path, SQLITE_OPEN_READONLY);
    if (!file.ok())
        return file.error();
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(file.db(), "PRAGMA integrity_check", -1, &statement, nullptr) !=
        SQLITE_OK)
        return file.error();
    QStringList problems;
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        const QString line =
            QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        if (line != u"ok")
            problems.append(line);
    }
    if (rc != SQLITE_DONE)
        problems.append(file.error());
    sqlite3_finalize(statement);
    return problems.join(u'\n');
}

} // namespace engine
