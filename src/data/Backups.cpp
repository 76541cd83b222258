#include "data/Backups.h"

#include "data/BackupsCheck.h"
#include "data/Schema.h"
#include "data/SchemaVersion.h"
#include "engine/SqliteBackup.h"
#include "engine/Transaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStorageInfo>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace data {
namespace {

constexpr int kKeepNewest = 10;
constexpr int kKeepDays = 30;

const QString kStampFormat = QStringLiteral("yyyyMMdd-HHmmss");

bool isSqlite(engine::Transaction& tx) {
    return tx.driverName() == u"QSQLITE";
}

// Backups are named by the card file's whole name, so that cards.db and cards.sqlite in one
// folder keep theirs apart.
QString nameOf(const QString& cardFile) {
    return QFileInfo(cardFile).fileName();
}

QString newBackupPath(const QString& cardFile) {
    const QDir folder(backupFolder(cardFile));
    const QString base =
        nameOf(cardFile) + u'-' + QDateTime::currentDateTime().toString(kStampFormat);
    // A name is taken too while another program's copy is still being written under it.
    const auto taken = [&folder](const QString& name) {
        return QFileInfo::exists(folder.filePath(name)) ||
               !folder.entryList({u'.' + name + u".*.tmp"}, QDir::Files | QDir::Hidden).isEmpty();
    };
    QString name = base + u".db";
    for (int n = 2; taken(name); ++n)
        name = base + u'-' + QString::number(n) + u".db";
    return folder.filePath(name);
}

QList<BackupFile> backupsOf(const QString& cardFile, QStringList* broken) {
    const QRegularExpression name(u'^' + QRegularExpression::escape(nameOf(cardFile)) +
                                  QStringLiteral("-(\\d{8}-\\d{6})(-\\d+)?\\.db$"));
    QList<BackupFile> out;
    const QFileInfoList files = QDir(backupFolder(cardFile)).entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo& file : files) {
        const QRegularExpressionMatch match = name.match(file.fileName());
        if (!match.hasMatch())
            continue;
        // A copy cut short (by a kill, a full disk, an older program) is no backup.
        if (!engine::isWholeSqliteFile(file.absoluteFilePath())) {
            if (broken)
                broken->append(file.absoluteFilePath());
            continue;
        }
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

bool sameFile(const QString& a, const QString& b) {
    struct stat x {};
    struct stat y {};
    return ::stat(QFile::encodeName(a).constData(), &x) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &y) == 0 && x.st_dev == y.st_dev &&
           x.st_ino == y.st_ino;
}

// Drops what the rule lets go and what is not a whole backup; never keep, the backup being
// restored.
void dropOldBackups(const QString& cardFile, const QString& keep = {}) {
    QStringList broken;
    const QList<BackupFile> backups = backupsOf(cardFile, &broken);
    for (const QString& path : broken) {
        if (keep.isEmpty() || !sameFile(path, keep))
            QFile::remove(path);
    }
    QList<QDateTime> taken;
    for (const BackupFile& b : backups)
        taken.append(b.taken);
    for (int index : backupsToDrop(taken, QDateTime::currentDateTime())) {
        if (keep.isEmpty() || !sameFile(backups[index].path, keep))
            QFile::remove(backups[index].path);
    }
}

// The folder as private as the card file: others may list it only when they may read it.
bool ensureBackupFolder(const QString& cardFile, QString* why) {
    const QString folder = backupFolder(cardFile);
    if (!QFileInfo(folder).isDir()) {
        struct stat card {};
        mode_t mode = S_IRWXU;
        if (::stat(QFile::encodeName(cardFile).constData(), &card) == 0) {
            if (card.st_mode & S_IRGRP)
                mode |= S_IRGRP | S_IXGRP;
            if (card.st_mode & S_IROTH)
                mode |= S_IROTH | S_IXOTH;
        }
        if (::mkdir(QFile::encodeName(folder).constData(), mode) != 0 && errno != EEXIST) {
            *why = QStringLiteral("不能建立备份文件夹 %1：%2。")
                       .arg(folder, engine::fileErrorText(errno));
            return false;
        }
    }
    if (::access(QFile::encodeName(folder).constData(), W_OK) != 0) {
        *why = QStringLiteral("不能在备份文件夹 %1 里写文件：%2。")
                   .arg(folder, engine::fileErrorText(errno));
        return false;
    }
    return true;
}

// A new backup in backups/, not thinned yet.
QString writeBackup(engine::Transaction& tx, QString* why, const engine::Progress& progress = {}) {
    if (!isSqlite(tx)) {
        *why = QStringLiteral("只有 SQLite 名片库有自动备份。");
        return {};
    }
    const QString cardFile = QFileInfo(tx.parameters.database).absoluteFilePath();
    if (!ensureBackupFolder(cardFile, why))
        return {};
    engine::removeLeftovers(backupFolder(cardFile), nameOf(cardFile) + u'-');
    // Another program backing up the same card file in the same second may take the name
    // chosen here before this copy is put in place: the next free name is taken then.
    for (int attempt = 0;; ++attempt) {
        const QString path = newBackupPath(cardFile);
        if (engine::backupConnection(tx, path, why, progress))
            return path;
        if (attempt == 4 || !QFileInfo::exists(path))
            return {};
    }
}

// SQLite's reason in Chinese (its result code), a server's as it says it.
QString reasonOf(const QSqlError& error) {
    bool numeric = false;
    const int code = error.nativeErrorCode().toInt(&numeric);
    return numeric && code != 0 ? engine::sqliteErrorText(code) : error.text();
}

bool exec(QSqlDatabase& db, const QString& sql, QString* why) {
    QSqlQuery query(db);
    if (query.exec(sql))
        return true;
    *why = reasonOf(query.lastError());
    return false;
}

// The rows copied so far of all the tables, for the progress; false from it cancels.
struct RowCount {
    qint64 done = 0;
    qint64 total = 0;
    const engine::Progress& progress;
    bool step() {
        ++done;
        return !progress || done % 500 != 0 || progress(done, total);
    }
};

bool copyTable(QSqlDatabase& from, QSqlDatabase& to, const QString& table, QString* why,
               RowCount& rows) {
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
        if (!rows.step()) {
            *why = QStringLiteral("已取消");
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
    return backupsOf(cardFile, nullptr);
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

QString takeBackup(engine::Transaction& tx, QString* why, const engine::Progress& progress) {
    const QString path = writeBackup(tx, why, progress);
    if (!path.isEmpty())
        dropOldBackups(tx.parameters.database);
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

bool writePortableCopy(engine::Transaction& tx, const QString& path, QString* why,
                       const engine::Progress& progress) {
    if (QFileInfo::exists(path)) {
        *why = QStringLiteral("文件 %1 已经存在。").arg(path);
        return false;
    }
    if (!QFileInfo(QFileInfo(path).absolutePath()).isDir()) {
        *why = QStringLiteral("文件夹 %1 不存在。").arg(QFileInfo(path).absolutePath());
        return false;
    }
    // Written under a temporary name, owner-only (the cards are personal data), then renamed.
    const QString temporary = engine::temporaryNameFor(path);
    QFile::remove(temporary);
    if (!engine::createFileLike(temporary, {}, why))
        return false;

    engine::Transaction copy;
    copy.parameters.dbms = QStringLiteral("SQLite");
    copy.parameters.database = temporary;
    // The database handles end inside, before the copy is disconnected.
    const auto fill = [&] {
        if (!copy.connect() || !copy.begin()) {
            *why = copy.sqlErrText();
            return false;
        }
        QSqlDatabase to = copy.database();
        if (!installSchema(copy, currentSchemaVersion(), why) || !tx.begin())
            return false;
        QSqlDatabase from = tx.database();
        // The server's tables as of one moment.
        if (tx.driverName() == u"QPSQL" &&
            !exec(from, QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ"), why))
            return false;
        const QStringList existing = from.tables();
        // A card's further data before the card, which its history then does not count as
        // a change.
        QStringList tables;
        for (const QString& table :
             {QStringLiteral("mp_more"), QStringLiteral("mp"), QStringLiteral("hy"),
              QStringLiteral("pyb"), QStringLiteral("mp_action"), QStringLiteral("mp_history"),
              QStringLiteral("mp_not_same")}) {
            if (existing.contains(table, Qt::CaseInsensitive))
                tables << table;
        }
        RowCount rows{0, 0, progress};
        for (const QString& table : tables) {
            QSqlQuery count(from);
            if (progress && count.exec(u"SELECT COUNT(*) FROM " + table) && count.next())
                rows.total += count.value(0).toLongLong();
        }
        for (const QString& table : tables) {
            if (progress && !progress(rows.done, rows.total)) {
                *why = QStringLiteral("已取消");
                return false;
            }
            if (!copyTable(from, to, table, why, rows))
                return false;
        }
        if (copy.commit())
            return true;
        *why = copy.sqlErrText();
        return false;
    };
    bool ok = fill();
    tx.rollback();
    copy.disconnect();
    ok = ok && engine::moveIntoPlace(temporary, path, why);
    if (!ok) {
        for (const char* suffix : {"", "-journal"})
            QFile::remove(temporary + QLatin1StringView(suffix));
    }
    return ok;
}

namespace {

// Opens a SQLite file read-only: its schema version, or 0 with why when it is not a card
// file this program can restore.
int backupVersion(const QString& backup, QString* why) {
    engine::Transaction check;
    check.parameters.dbms = QStringLiteral("SQLite");
    check.parameters.database = backup;
    check.parameters.dbParm = QStringLiteral("QSQLITE_OPEN_READONLY");
    if (!check.connect()) {
        *why = QStringLiteral("读不出 %1：%2").arg(backup, check.sqlErrText());
        return 0;
    }
    QString error;
    const int version = schemaVersion(check, &error);
    if (version < 0)
        *why = QStringLiteral("读不出 %1：%2").arg(backup, error);
    else if (version == 0)
        *why = QStringLiteral("%1 不是名片库（里面没有名片表），没有恢复。").arg(backup);
    else if (version > currentSchemaVersion())
        *why = QStringLiteral("%1 是较新版本的程序建立的名片库，没有恢复。").arg(backup);
    else
        return version;
    return 0;
}

// Makes at path a card file of our own schema of that version holding the rows of backup,
// once backup is found to hold just what that schema makes; then upgrades it.
bool rebuildFrom(const QString& backup, int version, const QString& path, int pageSize,
                 QString* why, const engine::Progress& progress) {
    engine::Transaction work;
    work.parameters.dbms = QStringLiteral("SQLite");
    work.parameters.database = path;
    work.parameters.dbParm = QStringLiteral("QSQLITE_OPEN_URI");
    const auto build = [&] {
        if (!work.connect()) {
            *why = work.sqlErrText();
            return false;
        }
        QSqlDatabase db = work.database();
        QSqlQuery query(db);
        // The same page size as the card file: SQLite copies a file of another page size into
        // a WAL-mode file not at all.
        if (pageSize > 0 && !exec(db, u"PRAGMA page_size = " + QString::number(pageSize), why))
            return false;
        // Read-only, so that nothing of it runs or changes.
        query.prepare(QStringLiteral("ATTACH DATABASE ? AS src"));
        query.addBindValue(QString::fromLatin1(
            QUrl::fromLocalFile(QFileInfo(backup).absoluteFilePath()).toEncoded() + "?mode=ro"));
        if (!query.exec()) {
            *why = reasonOf(query.lastError());
            return false;
        }
        // A scratch file: the schema needs no transaction of its own, the file is dropped
        // on any failure.
        if (!installSchema(work, version, why))
            return false;
        if (work.inTransaction() && !work.commit()) {
            *why = work.sqlErrText();
            return false;
        }
        const QStringList differences =
            schemaDifferences(db, QStringLiteral("src"), QStringLiteral("main"), why);
        if (!differences.isEmpty()) {
            const qsizetype shown = std::min<qsizetype>(differences.size(), 8);
            *why =
                QStringLiteral("%1 不是本程序的名片库（与第 %2 版的名片库不同：%3%4），没有恢复。")
                    .arg(backup)
                    .arg(version)
                    .arg(differences.mid(0, shown).join(QStringLiteral("；")))
                    .arg(differences.size() > shown
                             ? QStringLiteral(" 等 %1 处").arg(differences.size())
                             : QString());
            return false;
        }
        // Rows only: the triggers are ours and come back after, so that copying fires none.
        QStringList triggers;
        QStringList triggerNames;
        QStringList tables;
        QSqlQuery objects(db);
        if (!objects.exec(QStringLiteral("SELECT type, name, sql FROM main.sqlite_master WHERE "
                                         "type IN ('table', 'trigger') AND name NOT LIKE "
                                         "'sqlite\\_%' ESCAPE '\\'"))) {
            *why = reasonOf(objects.lastError());
            return false;
        }
        while (objects.next()) {
            if (objects.value(0).toString() == u"trigger") {
                triggerNames.append(objects.value(1).toString());
                triggers.append(objects.value(2).toString());
            } else {
                tables.append(objects.value(1).toString());
            }
        }
        objects.finish();
        if (!exec(db, QStringLiteral("BEGIN"), why))
            return false;
        // Asked between tables and now and then inside a table's copy.
        qint64 tablesDone = 0;
        bool cancelled = false;
        std::function<bool()> carryOn = [&] {
            cancelled = cancelled || (progress && !progress(tablesDone, tables.size()));
            return !cancelled;
        };
        engine::followSqliteWork(work, &carryOn);
        const auto stopFollowing = qScopeGuard([&] { engine::followSqliteWork(work, nullptr); });
        Q_UNUSED(stopFollowing);
        auto failedOrCancelled = [&] {
            if (cancelled)
                *why = QStringLiteral("已取消");
            return false;
        };
        for (const QString& name : triggerNames) {
            if (!exec(db, u"DROP TRIGGER main.\"" + name + u'"', why))
                return false;
        }
        for (const QString& table : tables) {
            // The writer's mark of an unfinished write and the version are not carried over.
            if (table == u"fhl_mark" || table == u"fhl_schema")
                continue;
            QSqlQuery columns(db);
            if (!columns.exec(u"PRAGMA main.table_info(\"" + table + u"\")")) {
                *why = reasonOf(columns.lastError());
                return false;
            }
            QStringList names;
            while (columns.next())
                names.append(u'"' + columns.value(1).toString() + u'"');
            const QString list = names.join(u", ");
            if (!exec(db, u"DELETE FROM main.\"" + table + u'"', why) ||
                !exec(db,
                      u"INSERT INTO main.\"" + table + u"\" (" + list + u") SELECT " + list +
                          u" FROM src.\"" + table + u'"',
                      why))
                return failedOrCancelled();
            ++tablesDone;
            if (!carryOn())
                return failedOrCancelled();
        }
        for (const QString& trigger : triggers) {
            if (!exec(db, trigger, why))
                return false;
        }
        if (!exec(db, QStringLiteral("COMMIT"), why))
            return false;
        if (!exec(db, QStringLiteral("DETACH DATABASE src"), why))
            return false;
        QString message;
        switch (upgradeCardFile(work, &message)) {
        case UpgradeResult::UpToDate:
        case UpgradeResult::Upgraded:
            return true;
        default:
            *why = message;
            return false;
        }
    };
    const bool ok = build();
    work.disconnect();
    return ok;
}

int pageSizeOf(engine::Transaction& tx) {
    QSqlQuery query(tx.database());
    return query.exec(QStringLiteral("PRAGMA page_size")) && query.next() ? query.value(0).toInt()
                                                                          : 0;
}

void removeWithJournal(const QString& path) {
    QFile::remove(path);
    QFile::remove(path + u"-journal");
}

} // namespace

bool restoreBackup(engine::Transaction& tx, const QString& backup, QString* backupTaken,
                   QString* why, const engine::Progress& progress) {
    // Parts of the whole, in thousandths: the check, the rebuild, the backup of the current
    // content; the last part, putting the backup in place, is not cancelled.
    auto part = [&progress](qint64 from, qint64 to) -> engine::Progress {
        if (!progress)
            return {};
        return [&progress, from, to](qint64 done, qint64 total) {
            return progress(from + (total > 0 ? (to - from) * done / total : 0), 1000);
        };
    };
    const auto cancelled = [why] {
        *why = QStringLiteral("已取消恢复，名片库没有改动。");
        return false;
    };
    if (progress && !progress(0, 1000))
        return cancelled();
    if (!isSqlite(tx)) {
        *why = QStringLiteral(
            "只能把备份恢复到 SQLite 名片库；服务器上的名片库请用服务器自己的备份恢复。");
        return false;
    }
    const QFileInfo chosen(backup);
    if (!chosen.exists()) {
        *why = QStringLiteral("找不到备份文件 %1，没有恢复。").arg(backup);
        return false;
    }
    if (!chosen.isFile()) {
        *why = QStringLiteral("%1 不是文件，没有恢复。").arg(backup);
        return false;
    }
    const QString cardFile = QFileInfo(tx.parameters.database).absoluteFilePath();
    if (sameFile(backup, cardFile)) {
        *why =
            QStringLiteral("%1 就是现在的名片库本身，不能用它恢复自己；请选 backups 列出的备份。")
                .arg(backup);
        return false;
    }
    const QString problem = engine::sqliteFileProblem(backup);
    if (!problem.isEmpty()) {
        *why = QStringLiteral("备份 %1 已损坏，没有恢复：%2").arg(backup, problem);
        return false;
    }
    const int version = backupVersion(backup, why);
    if (version == 0)
        return false;
    if (progress && !progress(50, 1000))
        return cancelled();

    tx.rollback();
    if (!ensureBackupFolder(cardFile, why)) {
        *why = u"没有恢复：" + *why;
        return false;
    }
    engine::removeLeftovers(backupFolder(cardFile), nameOf(cardFile) + u'-');
    const QString rebuilt = engine::temporaryNameFor(
        QDir(backupFolder(cardFile)).filePath(nameOf(cardFile) + u"-restore"));
    removeWithJournal(rebuilt);
    if (!engine::createFileLike(rebuilt, cardFile, why)) {
        *why = u"没有恢复：" + *why;
        return false;
    }
    if (!rebuildFrom(backup, version, rebuilt, pageSizeOf(tx), why, part(50, 600))) {
        if (*why == u"已取消") {
            removeWithJournal(rebuilt);
            return cancelled();
        }
        // Some steps report a full disk only in SQLite's English; what is left tells.
        const QStorageInfo disk(backupFolder(cardFile));
        if (disk.isValid() && disk.bytesAvailable() < 64 * 1024 && !why->contains(u"磁盘已满"))
            *why = QStringLiteral("磁盘已满（%1）").arg(*why);
        removeWithJournal(rebuilt);
        if (!why->contains(u"没有恢复"))
            *why = QStringLiteral("没有从 %1 恢复，名片库没有改动：%2").arg(backup, *why);
        return false;
    }
    *backupTaken = writeBackup(tx, why, part(600, 950));
    if (backupTaken->isEmpty()) {
        removeWithJournal(rebuilt);
        if (*why == u"已取消")
            return cancelled();
        *why = u"不能先备份现在的名片库，没有恢复：" + *why;
        return false;
    }
    if (progress && !progress(1000, 1000)) {
        removeWithJournal(rebuilt);
        QFile::remove(*backupTaken);
        backupTaken->clear();
        return cancelled();
    }
    const bool restored = engine::restoreIntoConnection(tx, rebuilt, why);
    removeWithJournal(rebuilt);
    if (!restored) {
        // The card file is as it was: the backup of it just taken is not needed.
        QFile::remove(*backupTaken);
        backupTaken->clear();
        *why = QStringLiteral("不能把备份写进名片库，名片库没有改动：%1").arg(*why);
        return false;
    }
    dropOldBackups(cardFile, backup);
    return true;
}

} // namespace data
