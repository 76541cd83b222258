#pragma once

#include <QString>

class QWidget;

namespace shell {
class MainWindow;
}

namespace app {

// Opens one of the program's windows by its name over the main window.
void openWindow(shell::MainWindow& main, const QString& name);

} // namespace app
