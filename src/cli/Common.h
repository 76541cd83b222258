#pragma once

#include "engine/Record.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

namespace engine {
class Transaction;
}

// What every command of the companion tool shares: its two streams, the connection named
// by the settings file and the progress line on a terminal.
namespace cli {

QTextStream& out();
QTextStream& err();

// Exit codes: 0 done, 1 refused or failed (the reason is on err()), 2 usage.
inline constexpr int Done = 0;
inline constexpr int Refused = 1;
inline constexpr int Usage = 2;

// One command line after the command's name, with the settings file it names.
struct Invocation {
    QString settingsFile;
    QStringList args;
};

// Connects to the card file the settings name and brings an older one up to date; says why
// on err() when it cannot (a card file of a newer program is refused). A SQLite file that is
// not there is created only when createSqliteFile is set.
bool connectTo(engine::Transaction& tx, const QString& settingsFile, bool createSqliteFile);

// Why the settings file cannot be read (not there, a folder); empty when it can.
QString settingsFileProblem(const QString& settingsFile);

// A path that names a folder: one that is there, or any written with a slash at its end.
bool namesFolder(const QString& path);

// The card file the last connectTo reached, as cardFileName() tells it; empty before.
QString connectedCardFile();
// For a command run by a library of its own, whose connectTo is the library's.
void setConnectedCardFile(const QString& cardFile);
// Whether the last connectTo brought an older card file up to date.
bool connectUpgradedCardFile();

// A mistake on the command line, named in one line before the command's own usage; returns
// Usage. takeUsageMistake() hands the last one over (empty when none was named).
int usageError(const QString& mistake);
QString takeUsageMistake();

// A progress line on a terminal; an empty callback when stderr goes elsewhere.
engine::Progress progressLine(const QString& what);
void endProgressLine(const engine::Progress& progress);

} // namespace cli
