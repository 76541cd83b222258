#pragma once

#include "engine/Record.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace engine {
class Transaction;
}

// Backups of a SQLite card file: consistent copies in the folder backups/ beside it, named
// by the card file's whole name and the date and time ("cards.db-20261224-083000.db"),
// thinned out as they get older. Each is written under a temporary name, checked and renamed,
// with the card file's permissions.
namespace data {

QString backupFolder(const QString& cardFile);

struct BackupFile {
    QString path;
    QDateTime taken; // local time, from the name
    qint64 bytes = 0;
    int sequence = 1; // among backups of the same second
};

// The whole backups of a card file, newest first; other files in the folder, and copies cut
// short, are not backups.
QList<BackupFile> listBackups(const QString& cardFile);

// Which of the backups taken at these moments to drop at now: every one but the newest
// ten and the newest of each day of the last thirty. Returns indexes into taken.
QList<int> backupsToDrop(const QList<QDateTime>& taken, const QDateTime& now);

// Copies the connected card file into its backups/ folder and drops the backups the rule
// above lets go, and what is not a whole backup. Returns the new backup's path, or an empty
// text with why.
// With progress, a false from it cancels: nothing is left behind, why says "已取消".
QString takeBackup(engine::Transaction& tx, QString* why, const engine::Progress& progress = {});

// The automatic backup before a write: a backup of a SQLite card file; nothing on another
// database. False with why when a backup was due and could not be taken.
bool automaticBackup(engine::Transaction& tx, QString* why);

// Before a save that replaces cards (an import that deletes the old ones): the automatic
// backup, standing in for the one before the run's first save. On failure nothing is
// saved and why tells.
bool backupBeforeReplacing(engine::Transaction& tx, QString* why);

// Writes a portable copy of every card table — cards, industries, pinyin, history — into
// a new SQLite card file at path: how a card file on a server is copied out.
// A false from progress cancels, leaving nothing at path.
bool writePortableCopy(engine::Transaction& tx, const QString& path, QString* why,
                       const engine::Progress& progress = {});

// Replaces a SQLite card file's content by a backup. The backup must be a sound card file of
// ours: its tables, columns, indexes and triggers just what our scripts make of its version
// (anything else is refused and named). The card file is then made anew from our own schema
// with the backup's rows copied in (never the backup's own schema objects, nor its journal
// mode, nor a writer's unfinished mark), upgraded, the current content backed up, and put in
// place in one step. backupTaken is the path of that backup of the current content. The
// chosen backup is never thinned away; on failure the card file and the backups are as before.
// progress counts to 1,000; a false from it cancels with nothing changed. It reaches 1,000
// just before the backup is put in place, which is one step that is not cancelled.
bool restoreBackup(engine::Transaction& tx, const QString& backup, QString* backupTaken,
                   QString* why, const engine::Progress& progress = {});

} // namespace data
