#pragma once

#include <QString>
#include <QStringList>

namespace app {

// What the program's command line asks for.
struct Options {
    bool help = false;
    bool version = false;
    bool userFolder = false; // start in the user's own folder, preparing it first
    bool manager = false;    // open the manager window instead of the classic main window
    QString screenshot;      // save the main window to this PNG once the first card is drawn
    QStringList files;       // handed over (by the desktop, say): opened as a drop of them
    QString error;           // a usage fault, for the user
};

// Files are named from the working folder at the time of the call, before the program moves
// to the user's folder. Options it does not know are left alone.
Options parseOptions(const QStringList& arguments);

// The help text of --help.
QString optionsHelp();

// What the program prints instead of starting: the version, the help, or the usage fault on a
// line of its own above the help.
QString usageText(const Options& options);

} // namespace app
