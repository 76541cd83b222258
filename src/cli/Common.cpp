/*
 * Gives the commands their connection, their two text streams and a little state kept between
 * calls. connectTo() checks the settings file, opens the card file and upgrades an older one, and
 * leaves the file's name and whether it was upgraded in file-level variables for later questions.
 * A command's usage mistake waits in another such variable until it is taken. All this state is
 * one per process and has no lock, so it serves one command at a time.
 */
#include "cli/Common.h"

#include "context/Settings.h"
#include "data/Backups.h"
#include "data/SchemaVersion.h"
#include "engine/Transaction.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <unistd.h>
#include <utility>

namespace cli {

QTextStream& out() {
    static QTextStream stream(stdout);
    return stream;
}
QTextStream& err() {
    static QTextStream stream(stderr);
    return stream;
}

namespace {
QString lastCardFile;
bool lastUpgraded = false;
QString usageMistake;
} // namespace

QString connectedCardFile() {
    return lastCardFile;
}

void setConnectedCardFile(const QString& cardFile) {
    lastCardFile = cardFile;
}

bool connectUpgradedCardFile() {
    return lastUpgraded;
}

int usageError(const QString& mistake) {
    usageMistake = mistake;
    return Usage;
}

QString takeUsageMistake() {
    // Emptied as it is read, so one mistake is not told twice.
    return std::exchange(usageMistake, {});
}

QString settingsFileProblem(const QString& settingsFile) {
    const QFileInfo info(settingsFile);
    if (!info.exists())
        return u"找不到设置文件 " + info.absoluteFilePath();
    if (info.isDir())
        return u"设置文件 " + info.absoluteFilePath() + u" 是一个文件夹，不是文件";
    return {};
}

bool namesFolder(const QString& path) {
    // The slash counts by itself, since a folder not made yet cannot be recognised on disk.
    return path.endsWith(u'/') || QFileInfo(path).isDir();
}

namespace {
// Why a new card file cannot be made, in words a person reads: the system's are English.
QString cannotCreateText(const QString& path) {
    const QFileInfo folder(QFileInfo(path).absolutePath());
    // From the broadest cause to the narrowest: a missing folder would fail the later tests too
    // and be given the wrong reason.
    if (!folder.exists())
        return u"文件夹 " + folder.filePath() + u" 不存在";
    if (!folder.isDir())
        return folder.filePath() + u" 不是文件夹";
    if (!folder.isWritable())
        return u"没有在文件夹 " + folder.filePath() + u" 里写文件的权限";
    return u"文件夹 " + folder.filePath() + u" 里建不了这个文件";
}
} // namespace

bool connectTo(engine::Transaction& tx, const QString& settingsFile, bool createSqliteFile) {
    if (const QString problem = settingsFileProblem(settingsFile); !problem.isEmpty()) {
        err() << problem << "\n";
        return false;
    }
    tx.parameters = context::cardFileParameters(settingsFile);
    // Set before connecting, so the name is there even when the connection then fails.
    lastCardFile = context::cardFileName(tx.parameters);
    // SQLite takes a file of no bytes for an empty database, so opening it for writing is all the
    // making it needs; a server's database or an existing file is passed by.
    if (createSqliteFile && engine::Transaction::qtDriverFor(tx.parameters.dbms) == u"QSQLITE" &&
        !tx.parameters.database.isEmpty() && !QFileInfo::exists(tx.parameters.database)) {
        QFile file(tx.parameters.database);
        if (!file.open(QIODevice::WriteOnly)) {
            err() << "不能建立数据库文件 " << tx.parameters.database << "："
                  << cannotCreateText(tx.parameters.database) << "\n";
            return false;
        }
    }
    if (!tx.connect()) {
        err() << "不能连接数据库：" << tx.sqlErrText() << "\n";
        if (const QString note = context::unreadableLinesNote(settingsFile); !note.isEmpty())
            err() << note << "\n";
        return false;
    }
    // An older card file is brought up to date before any command reads it; a newer one is
    // left alone.
    // An upgrade writes: a SQLite file is backed up first, the commands' own writes are not.
    tx.setBeforeFirstWrite([&tx] {
        QString why;
        if (!data::automaticBackup(tx, &why))
            err() << "自动备份失败：" << why << "\n";
    });
    QString message;
    const data::UpgradeResult upgrade = data::upgradeCardFile(tx, &message);
    lastUpgraded = upgrade == data::UpgradeResult::Upgraded;
    // Taken off whatever the upgrade returned: the hook would otherwise be left for the command's
    // first write.
    tx.takeBeforeFirstWrite();
    switch (upgrade) {
    case data::UpgradeResult::TooNew:
    case data::UpgradeResult::Failed:
        err() << message << "\n";
        tx.disconnect();
        return false;
    case data::UpgradeResult::ReadOnly:
        // Said once; each write the command tries is then refused with the same reason.
        err() << message << "\n";
        break;
    case data::UpgradeResult::Upgraded:
        err() << "名片库已升级到第 " << data::currentSchemaVersion() << " 版。\n";
        break;
    case data::UpgradeResult::UpToDate:
    case data::UpgradeResult::NotACardFile:
        break;
    }
    return true;
}

engine::Progress progressLine(const QString& what) {
    // Going back to the start of the line needs a terminal; in a log file each step would add to
    // one endless line.
    if (!isatty(fileno(stderr)))
        return {};
    return [what](qint64 done, qint64 total) {
        err() << '\r' << what << ' ' << done;
        // A total of 0 or less is not known, so only the count is shown.
        if (total > 0)
            err() << " / " << total;
        err().flush();
        return true;
    };
}

void endProgressLine(const engine::Progress& progress) {
    if (progress) {
        err() << '\n';
        err().flush();
    }
}

} // namespace cli
