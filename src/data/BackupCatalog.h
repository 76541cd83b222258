#pragma once

#include "data/Backups.h"

#include <QList>
#include <QString>

// What the backups window lists of each backup beside its file: whether a person made it or
// it was taken on its own before a write, and how many cards it holds.
namespace data {

struct BackupEntry {
    BackupFile file;
    bool handMade = false;
    int cards = -1; // -1: the file cannot be read as a card file
};

// The backups of a card file, newest first.
QList<BackupEntry> backupCatalog(const QString& cardFile);

// The cards in a backup, read without changing it; -1 when it is no card file.
int cardsInBackup(const QString& path);

// Notes a backup as made by hand (in hand-made.txt in the backups folder).
bool noteHandMade(const QString& backupPath, QString* why);

} // namespace data
