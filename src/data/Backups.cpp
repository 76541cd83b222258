#include "data/Backups.h"

#include "data/Schema.h"
#include "data/SchemaVersion.h"
#include "engine/SqliteBackup.h"
#include "engine/Transaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>

namespace data {
namespace {

constexpr int kKeepNewest = 10;
constexpr int kKeepDays = 30;

const QString kStampFormat = QStringLiteral("yyyyMMdd-HHmmss");

bool isSqlite(engine::Transaction& tx) {
    return tx.driverName() == u"QSQLITE";
}

QString stemOf(const QString& cardFile) {
    return QFileInfo(cardFile).completeBaseName();
}

QString newBackupPath(const QString& cardFile) {
    const QDir folder(backupFolder(cardFile));
    const QString base =
        stemOf(cardFile) + u'-' + QDateTime::currentDateTime().toString(kStampFormat);
    QString path = folder.filePath(base + u".db");
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = folder.filePath(base + u'-' + QString::number(n) + u".db");
    return path;
}

void dropOldBackups(const QString& cardFile) {
    const QList<BackupFile> backups = listBackups(cardFile);
    QList<QDateTime> taken;
    for (const BackupFile& b : backups)
        taken.append(b.taken);
    for (int index : backupsToDrop(taken, QDateTime::currentDateTime()))
        QFile::remove(backups[index].path);
}

bool exec(QSqlDatabase& db, const QString& sql, QString* why) {
    QSqlQuery query(db);
    if (query.exec(sql))
        return true;
    *why = query.lastError().text();
    return false;
}

bool copyTable(QSqlDatabase& from, QSqlDatabase& to, const QString& table, QString* why) {
    QSqlQuery read(from);
    read.setForwardOnly(true);
    if (!read.exec(u"SELECT * FROM " + table)) {
        *why = read.lastError().text();
        return false;
    }
    const QSqlRecord fields = read.record();
    QString names;
    QString marks;
    for (int i = 0; i < fields.count(); ++i) {
        names += (i ? u", " : u"") + fields.fieldName(i);
        marks += i ? u", ?" : u"?";
    }
    QSqlQuery write(to);
    if (!write.prepare(u"INSERT INTO " + table + u" (" + names + u") VALUES (" + marks + u')')) {
        *why = write.lastError().text();
        return false;
    }
    while (read.next()) {
        for (int i = 0; i < fields.count(); ++i)
            write.bindValue(i, read.value(i));
        if (!write.exec()) {
            *why = write.lastError().text();
            return false;
        }
    }
    return true;
}

} // namespace

QString backupFolder(const QString& cardFile) {
    return QFileInfo(cardFile).absoluteDir().filePath(QStringLiteral("backups"));
}

QList<BackupFile> listBackups(const QString& cardFile) {
    const QRegularExpression name(u'^' + QRegularExpression::escape(stemOf(cardFile)) +
                                  QStringLiteral("-(\\d{8}-\\d{6})(-\\d+)?\\.db$"));
    QList<BackupFile> out;
    const QFileInfoList files = QDir(backupFolder(cardFile)).entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo& file : files) {
        const QRegularExpressionMatch match = name.match(file.fileName());
        if (!match.hasMatch())
            continue;
        QDateTime taken = QDateTime::fromString(match.captured(1), kStampFormat);
        // Backups of the same second carry a running number: -2 came after the first.
        const int sequence = match.captured(2).isEmpty() ? 1 : match.captured(2).mid(1).toInt();
        if (taken.isValid())
            out.append({file.absoluteFilePath(), taken, file.size(), sequence});
    }
    std::stable_sort(out.begin(), out.end(), [](const BackupFile& a, const BackupFile& b) {
        return a.taken != b.taken ? a.taken > b.taken : a.sequence > b.sequence;
    });
    return out;
}

QList<int> backupsToDrop(const QList<QDateTime>& taken, const QDateTime& now) {
    QList<int> order;
    for (int i = 0; i < taken.size(); ++i)
        order.append(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return taken[a] > taken[b]; });
    const QDate firstKeptDay = now.date().addDays(-(kKeepDays - 1));
    QSet<QDate> daysKept;
    QList<int> drop;
    for (int rank = 0; rank < order.size(); ++rank) {
        const QDate day = taken[order[rank]].date();
        const bool newestOfItsDay = !daysKept.contains(day);
        daysKept.insert(day);
        if (rank < kKeepNewest || (newestOfItsDay && day >= firstKeptDay))
            continue;
        drop.append(order[rank]);
    }
    std::sort(drop.begin(), drop.end());
    return drop;
}

QString takeBackup(engine::Transaction& tx, QString* why) {
    if (!isSqlite(tx)) {
        *why = QStringLiteral("只有 SQLite 名片库有自动备份。");
        return {};
    }
    const QString cardFile = tx.parameters.database;
    if (!QDir().mkpath(backupFolder(cardFile))) {
        *why = QStringLiteral("不能建立备份文件夹 %1。").arg(backupFolder(cardFile));
        return {};
    }
    const QString path = newBackupPath(cardFile);
    if (!engine::backupConnection(tx, path, why))
        return {};
    dropOldBackups(cardFile);
    return path;
}

bool automaticBackup(engine::Transaction& tx, QString* why) {
    if (!isSqlite(tx))
        return true;
    // Nothing will be written: no copy to keep, and the reason is the refusal's.
    if (!tx.writeRefusal().isEmpty()) {
        *why = tx.writeRefusal();
        return false;
    }
    return !takeBackup(tx, why).isEmpty();
}

bool backupBeforeReplacing(engine::Transaction& tx, QString* why) {
    tx.takeBeforeFirstWrite();
    if (tx.inTransaction() || automaticBackup(tx, why))
        return true;
    *why = u"自动备份失败，没有保存：" + *why;
    return false;
}

bool writePortableCopy(engine::Transaction& tx, const QString& path, QString* why) {
    if (QFileInfo::exists(path)) {
        *why = QStringLiteral("文件 %1 已经存在。").arg(path);
        return false;
    }
    QFile schemaFile(QStringLiteral(":/db/schema.sql"));
    if (!schemaFile.open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("程序里缺少 schema.sql。");
        return false;
    }
    const QString schema = QString::fromUtf8(schemaFile.readAll());
    QFile created(path);
    if (!created.open(QIODevice::WriteOnly)) {
        *why = QStringLiteral("不能建立文件 %1。").arg(path);
        return false;
    }
    created.close();

    engine::Transaction copy;
    copy.parameters.dbms = QStringLiteral("SQLite");
    copy.parameters.database = path;
    // The database handles end inside, before the copy is disconnected.
    const auto fill = [&] {
        if (!copy.connect() || !copy.begin()) {
            *why = copy.sqlErrText();
            return false;
        }
        QSqlDatabase to = copy.database();
        for (const QString& statement : schemaStatements(schema)) {
            if (!exec(to, statement, why))
                return false;
        }
        if (!installUpgrades(copy, why) || !tx.begin())
            return false;
        QSqlDatabase from = tx.database();
        // The server's tables as of one moment.
        if (tx.driverName() == u"QPSQL" &&
            !exec(from, QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ"), why))
            return false;
        const QStringList existing = from.tables();
        // A card's further data before the card, which its history then does not count as
        // a change.
        for (const QString& table :
             {QStringLiteral("mp_more"), QStringLiteral("mp"), QStringLiteral("hy"),
              QStringLiteral("pyb"), QStringLiteral("mp_action"), QStringLiteral("mp_history"),
              QStringLiteral("mp_not_same")}) {
            if (existing.contains(table, Qt::CaseInsensitive) && !copyTable(from, to, table, why))
                return false;
        }
        if (copy.commit())
            return true;
        *why = copy.sqlErrText();
        return false;
    };
    const bool ok = fill();
    tx.rollback();
    copy.disconnect();
    if (!ok)
        QFile::remove(path);
    return ok;
}

bool restoreBackup(engine::Transaction& tx, const QString& backup, QString* backupTaken,
                   QString* why) {
    if (!isSqlite(tx)) {
        *why = QStringLiteral(
            "只能把备份恢复到 SQLite 名片库；服务器上的名片库请用服务器自己的备份恢复。");
        return false;
    }
    const QString problem = engine::sqliteFileProblem(backup);
    if (!problem.isEmpty()) {
        *why = QStringLiteral("备份 %1 已损坏，没有恢复：%2").arg(backup, problem);
        return false;
    }
    {
        engine::Transaction check;
        check.parameters.dbms = QStringLiteral("SQLite");
        check.parameters.database = backup;
        check.parameters.dbParm = QStringLiteral("QSQLITE_OPEN_READONLY");
        if (!check.connect()) {
            *why = check.sqlErrText();
            return false;
        }
        const int version = schemaVersion(check, why);
        if (version <= 0 || version > currentSchemaVersion()) {
            *why = version == 0 ? QStringLiteral("%1 不是名片库，没有恢复。").arg(backup)
                   : version > 0
                       ? QStringLiteral("%1 是较新版本的程序建立的名片库，没有恢复。").arg(backup)
                       : QStringLiteral("读不出 %1：%2").arg(backup, *why);
            return false;
        }
    }
    tx.rollback();
    *backupTaken = takeBackup(tx, why);
    if (backupTaken->isEmpty()) {
        *why = u"不能先备份现在的名片库，没有恢复：" + *why;
        return false;
    }
    if (!engine::restoreIntoConnection(tx, backup, why))
        return false;
    QString message;
    switch (upgradeCardFile(tx, &message)) {
    case UpgradeResult::UpToDate:
    case UpgradeResult::Upgraded:
        return true;
    default:
        *why = message;
        return false;
    }
}

} // namespace data
