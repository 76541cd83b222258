/*
 * Finds out why a database cannot be written and words it for the user. diagnoseSaveFailure()
 * works after a failed write, from the error code and the present state of the file or server;
 * whyReadOnly() asks beforehand, through the open connection. Both take SQLite and server
 * databases apart first, because the former is judged by its file and the latter by its answers.
 * An empty result means that no such cause was found.
 */
#include "engine/SaveFailure.h"

#include "engine/Statement.h"
#include "engine/Transaction.h"

#include <QFileInfo>
#include <QSqlQuery>
#include <QStorageInfo>

#include <sqlite3.h>

namespace engine {
namespace {

// Adds that the changes are still there and nothing was written, so it fits only a save that left
// no row behind.
SaveFailure failure(FailureCause cause, const QString& text) {
    return {cause, text + QStringLiteral("修改都还在，没有写入任何一条。")};
}

QString userOf(const ConnectionParameters& p) {
    return p.logId.isEmpty() ? p.userId : p.logId;
}

} // namespace

SaveFailure diagnoseSaveFailure(Transaction& transaction, const QString& nativeCode) {
    const ConnectionParameters& p = transaction.parameters;
    // The transaction's own refusal comes first: it needs no look at the file or the code.
    if (!transaction.writeRefusal().isEmpty())
        return failure(FailureCause::ReadOnly, transaction.writeRefusal());
    if (Transaction::qtDriverFor(p.dbms) == u"QSQLITE") {
        const QFileInfo file(p.database);
        // SQLite says "attempt to write a readonly database" when its file has been deleted.
        if (!file.exists())
            return failure(
                FailureCause::FileGone,
                QStringLiteral("名片文件 %1 已经不在了（被删除或移走了）。").arg(p.database));
        const QStorageInfo storage(file.absolutePath());
        // Result codes: 5 busy, 6 locked, 8 read-only, 13 full (extended codes keep the low byte).
        const int code = nativeCode.toInt() & 0xFF;
        // The extended code 517 is 5 + 2 * 256, so its low byte makes it busy. A code that is not
        // a number becomes 0 and leaves the decision to the file and the disk.
        if (code == 5 || code == 6)
            return failure(
                FailureCause::Locked,
                QStringLiteral("名片文件 %1 正被别的程序锁住，请稍后再存盘。").arg(p.database));
        // Tested before the full disk, so a read-only file is told as such even with code 13.
        if (code == 8 || (storage.isValid() && storage.isReadOnly()) || !file.isWritable())
            return failure(
                FailureCause::ReadOnly,
                QStringLiteral("名片文件 %1 只能读不能写（文件或磁盘是只读的）。").arg(p.database));
        if (code == 13 || (storage.isValid() && storage.bytesAvailable() == 0))
            return failure(FailureCause::DiskFull,
                           QStringLiteral("磁盘已满，名片文件 %1 写不下了。").arg(p.database));
        // The default cause is Rows: neither the file nor its disk explains the failure.
        return {};
    }
    // SQLSTATE classes: 08 connection, 57P admin shutdown and the like, 55P03 lock timeout,
    // 25006 read-only transaction, 53100 disk full.
    if (nativeCode == u"55P03")
        return failure(FailureCause::Locked, QStringLiteral("名片表正被别人锁住，请稍后再存盘。"));
    if (nativeCode == u"25006")
        return failure(
            FailureCause::ReadOnly,
            QStringLiteral("数据库服务器只许读，不许写（只读连接或只读的备用服务器）。"));
    if (nativeCode == u"42501") // insufficient privilege
        return failure(FailureCause::ReadOnly,
                       QStringLiteral("数据库用户 %1 没有写名片的权限。").arg(userOf(p)));
    if (nativeCode == u"53100")
        return failure(FailureCause::DiskFull, QStringLiteral("数据库服务器的磁盘已满。"));
    // Codes with a cause of their own have returned by now. For the others a real round trip shows
    // whether the server still answers, which an open handle alone does not.
    bool alive = false;
    if (transaction.isConnected()) {
        QSqlQuery probe(transaction.database());
        alive = probe.exec(QStringLiteral("SELECT 1"));
    }
    if (!alive || nativeCode.startsWith(u"08") || nativeCode.startsWith(u"57P"))
        return failure(FailureCause::ConnectionGone, QStringLiteral("与数据库服务器的连接断了。"));
    return {};
}

QString whyReadOnly(Transaction& transaction, const QString& table) {
    const ConnectionParameters& p = transaction.parameters;
    const QSqlDatabase db = transaction.database();
    if (sqlite3* handle = detail::sqliteHandle(db)) {
        const QFileInfo file(p.database);
        // The function gives 1 for read-only, 0 for writable and -1 for an unknown database name,
        // hence the comparison with 1.
        if (sqlite3_db_readonly(handle, "main") == 1 || !file.isWritable())
            return QStringLiteral("名片文件 %1 只能读（文件是只读的，或是只读打开的）。")
                .arg(file.absoluteFilePath());
        // A save writes its journal beside the file.
        if (!QFileInfo(file.absolutePath()).isWritable())
            return QStringLiteral("名片文件 %1 所在的文件夹不许写，存盘要在那里写日志文件。")
                .arg(file.absoluteFilePath());
        return {};
    }
    // The questions below are PostgreSQL's; for other drivers nothing is claimed.
    if (transaction.driverName() != u"QPSQL")
        return {};
    QSqlQuery query(db);
    if (query.exec(QStringLiteral("SELECT current_setting('transaction_read_only')")) &&
        query.next() && query.value(0).toString() == u"on")
        return QStringLiteral("数据库服务器只许读，不许写（只读连接或只读的备用服务器）。");
    // has_table_privilege is overloaded, so the casts tell the server which type the bound table
    // name has.
    query.prepare(QStringLiteral("SELECT has_table_privilege(CAST(? AS text), 'INSERT') AND "
                                 "has_table_privilege(CAST(? AS text), 'UPDATE') AND "
                                 "has_table_privilege(CAST(? AS text), 'DELETE')"));
    // Each placeholder takes a value of its own, so the same name is bound three times.
    for (int i = 0; i < 3; ++i)
        query.addBindValue(table);
    // A table that is not there says nothing here: the reads say it.
    if (query.exec() && query.next() && !query.value(0).toBool())
        return QStringLiteral(
                   "数据库用户 %1 对名片表 %2 只有读的权限（写要 INSERT、UPDATE、DELETE）。")
            .arg(userOf(p), table);
    return {};
}

} // namespace engine
