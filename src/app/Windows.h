#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class QWidget;

namespace context {
struct AppContext;
}
namespace manager {
class ManagerWindow;
}
namespace shell {
class MainWindow;
}

namespace app {

// Opens one of the program's windows by its name over the main window.
void openWindow(shell::MainWindow& main, const QString& name);

// Opens the named window over the main window to read the files dropped on it; returns the
// window, or nullptr when none opened.
QWidget* openWindowWithFiles(shell::MainWindow& main, const QString& name,
                             const QStringList& files);

// Files handed over on the command line: opened as a drop of them would be, once the main
// window has drawn its first card.
void openFilesWhenDrawn(shell::MainWindow& main, const QStringList& files);

// Opens the manager window on the connected card file; with a screenshot file it saves the
// window once the cards are read and the first one is chosen, and ends the program. Files
// handed over are opened as a drop of them on it would be, once the cards are read.
std::unique_ptr<manager::ManagerWindow> openManager(context::AppContext& context,
                                                    const QString& screenshot = {},
                                                    const QStringList& files = {});

} // namespace app
