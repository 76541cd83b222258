/*
 * Lists the backups of a card file with the number of cards in each and whether it was made by
 * hand. The hand-made ones are remembered by file name in a text file in the backup folder, which
 * noteHandMade rewrites and backupCatalog reads.
 */
#include "data/BackupCatalog.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

namespace data {
namespace {

QString handMadeList(const QString& folder) {
    return folder + QStringLiteral("/hand-made.txt");
}

// A list that cannot be opened gives no names, so every backup then counts as not made by hand.
QStringList handMadeNames(const QString& folder) {
    QFile file(handMadeList(folder));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

// Returns -1 when the cards cannot be counted, which keeps such a file apart from a backup holding
// 0 cards.
int cardsInBackup(const QString& path) {
    if (!QFileInfo(path).isFile())
        return -1;
    // Qt keeps connections in one registry by name, so a fresh name avoids replacing another
    // connection.
    const QString name = QStringLiteral("fhl_backup_") + QUuid::createUuid().toString();
    int cards = -1;
    {
        // This block ends the lives of db and query before removeDatabase, which needs the
        // connection to be out of use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("SELECT COUNT(*) FROM mp")) && query.next())
                cards = query.value(0).toInt();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return cards;
}

QList<BackupEntry> backupCatalog(const QString& cardFile) {
    const QStringList handMade = handMadeNames(backupFolder(cardFile));
    QList<BackupEntry> entries;
    for (const BackupFile& file : listBackups(cardFile)) {
        BackupEntry entry;
        entry.file = file;
        entry.handMade = handMade.contains(QFileInfo(file.path).fileName());
        // Opens each backup in turn, so the time taken grows with their number.
        entry.cards = cardsInBackup(file.path);
        entries << entry;
    }
    return entries;
}

bool noteHandMade(const QString& backupPath, QString* why) {
    const QFileInfo backup(backupPath);
    const QString folder = backup.absolutePath();
    // Names of backups dropped meanwhile are left out as the list is written again.
    QStringList names;
    // The old names must be read before the file is opened below, as Truncate empties it.
    for (const QString& name : handMadeNames(folder)) {
        if (QFileInfo::exists(folder + u'/' + name))
            names << name;
    }
    names << backup.fileName();
    QFile file(handMadeList(folder));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write((names.join(u'\n') + u'\n').toUtf8()) < 0) {
        *why = file.errorString();
        return false;
    }
    return true;
}

} // namespace data
