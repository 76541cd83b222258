#pragma once

#include <QString>

namespace shell {
class MainWindow;
}

namespace app {

// A photo dropped on the main window: read it and open the card editor with a new card
// filled from it, for the user to check and save. A photo without a readable card is told
// in a message and nothing opens.
void openPhoto(shell::MainWindow& main, const QString& path);

} // namespace app
