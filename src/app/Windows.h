#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace shell {
class MainWindow;
}

namespace app {

// Opens one of the program's windows by its name over the main window.
void openWindow(shell::MainWindow& main, const QString& name);

// Opens the named window over the main window to read the files dropped on it.
void openWindowWithFiles(shell::MainWindow& main, const QString& name, const QStringList& files);

} // namespace app
