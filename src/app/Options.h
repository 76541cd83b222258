#pragma once

#include <QString>
#include <QStringList>

namespace app {

// What the program's command line asks for. Everything else on it (file names handed over
// by the desktop) is left alone: start-up takes no arguments.
struct Options {
    bool help = false;
    bool version = false;
    bool userFolder = false; // start in the user's own folder, preparing it first
    bool manager = false;    // open the manager window instead of the classic main window
    QString screenshot;      // save the main window to this PNG once the first card is drawn
    QString error;           // a usage fault, for the user
};

Options parseOptions(const QStringList& arguments);

// The help text of --help.
QString optionsHelp();

} // namespace app
