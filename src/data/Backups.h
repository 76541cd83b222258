#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

namespace engine {
class Transaction;
}

// Backups of a SQLite card file: consistent copies in the folder backups/ beside it, named
// by date and time ("cards-20261224-083000.db"), thinned out as they get older.
namespace data {

QString backupFolder(const QString& cardFile);

struct BackupFile {
    QString path;
    QDateTime taken; // local time, from the name
    qint64 bytes = 0;
    int sequence = 1; // among backups of the same second
};

// The backups of a card file, newest first; other files in the folder are not backups.
QList<BackupFile> listBackups(const QString& cardFile);

// Which of the backups taken at these moments to drop at now: every one but the newest
// ten and the newest of each day of the last thirty. Returns indexes into taken.
QList<int> backupsToDrop(const QList<QDateTime>& taken, const QDateTime& now);

// Copies the connected card file into its backups/ folder and drops the backups the rule
// above lets go. Returns the new backup's path, or an empty text with why.
QString takeBackup(engine::Transaction& tx, QString* why);

// The automatic backup before a write: a backup of a SQLite card file; nothing on another
// database. False with why when a backup was due and could not be taken.
bool automaticBackup(engine::Transaction& tx, QString* why);

// Before a save that replaces cards (an import that deletes the old ones): the automatic
// backup, standing in for the one before the run's first save. On failure nothing is
// saved and why tells.
bool backupBeforeReplacing(engine::Transaction& tx, QString* why);

// Writes a portable copy of every card table — cards, industries, pinyin, history — into
// a new SQLite card file at path: how a card file on a server is copied out.
bool writePortableCopy(engine::Transaction& tx, const QString& path, QString* why);

// Replaces a SQLite card file's content by a backup, after checking that the backup is
// a sound card file and backing up the current content. backupTaken is the path of that
// backup of the current content.
bool restoreBackup(engine::Transaction& tx, const QString& backup, QString* backupTaken,
                   QString* why);

} // namespace data
