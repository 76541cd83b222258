#pragma once

#include <QStringList>

class QWidget;

namespace shell {
class MainWindow;
}

namespace app {

// Photos dropped on the main window: each is read and the card editor opens with a new card
// filled from each, for the user to check and save. A photo without a readable card is told
// in a message, with the file's name in its details; when none could be read, nothing opens.
// Returns the editor, or nullptr when nothing opened.
QWidget* openPhotos(shell::MainWindow& main, const QStringList& paths);

} // namespace app
