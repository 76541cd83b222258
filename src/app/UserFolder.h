#pragma once

#include <QString>

namespace platform {
class Prompter;
}

namespace app {

// The installed program's shared files (help text, icons): share/fenghelu beside the bin/
// folder the program lies in, so that an unpacked tree works like an installed one.
QString sharedDataDir(const QString& programDir);

// The user's own folder: $XDG_DATA_HOME/fenghelu, ~/.local/share/fenghelu by default.
QString userFolder();

struct PreparedFolder {
    bool ok = false;
    QString error; // why not, for the user
};

// Makes the folder ready for start-up as scripts/run makes run/: a settings file for a SQLite
// card file, that card file with the reference data and the sample cards, and the help text
// from sharedDir. Whatever is already there is left as it is, except a help text the program
// gave and nobody changed since, which a newer program's text replaces; a card file is made
// only when the settings name a SQLite file that is missing, and it appears whole or not at all.
PreparedFolder prepareUserFolder(const QString& folder, const QString& sharedDir);

// Prepares the user's folder and makes it the working directory, where start-up reads pb.ini.
// A failure is shown through the prompter and returns false.
bool enterUserFolder(platform::Prompter& prompter, const QString& programDir);

} // namespace app
