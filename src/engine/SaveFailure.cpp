#include "engine/SaveFailure.h"

#include "engine/Transaction.h"

#include <QFileInfo>
#include <QSqlQuery>
#include <QStorageInfo>

namespace engine {
namespace {

SaveFailure failure(FailureCause cause, const QString& text) {
    return {cause, text + QStringLiteral("修改都还在，没有写入任何一条。")};
}

} // namespace

SaveFailure diagnoseSaveFailure(Transaction& transaction, const QString& nativeCode) {
    const ConnectionParameters& p = transaction.parameters;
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
        if (code == 5 || code == 6)
            return failure(
                FailureCause::Locked,
                QStringLiteral("名片文件 %1 正被别的程序锁住，请稍后再存盘。").arg(p.database));
        if (code == 8 || (storage.isValid() && storage.isReadOnly()) || !file.isWritable())
            return failure(
                FailureCause::ReadOnly,
                QStringLiteral("名片文件 %1 只能读不能写（文件或磁盘是只读的）。").arg(p.database));
        if (code == 13 || (storage.isValid() && storage.bytesAvailable() == 0))
            return failure(FailureCause::DiskFull,
                           QStringLiteral("磁盘已满，名片文件 %1 写不下了。").arg(p.database));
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
    if (nativeCode == u"53100")
        return failure(FailureCause::DiskFull, QStringLiteral("数据库服务器的磁盘已满。"));
    bool alive = false;
    if (transaction.isConnected()) {
        QSqlQuery probe(transaction.database());
        alive = probe.exec(QStringLiteral("SELECT 1"));
    }
    if (!alive || nativeCode.startsWith(u"08") || nativeCode.startsWith(u"57P"))
        return failure(FailureCause::ConnectionGone, QStringLiteral("与数据库服务器的连接断了。"));
    return {};
}

} // namespace engine
