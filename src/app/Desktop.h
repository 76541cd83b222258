#pragma once

#include <QIcon>
#include <QString>

class QWidget;

// How the program meets the desktop it was installed on.
namespace app {

// Names the program for the desktop: its name and the menu entry its windows belong to. It
// gives Qt no display name, which the window system would append to every caption
// ("错误 — 丰禾录").
void nameProgram(const QString& desktopEntry);

// The instance part of the windows' class (X11's WM_CLASS): what a desktop matches against a
// menu entry's StartupWMClass, so that the manager's windows go with its own entry.
QByteArray windowClassInstance(bool manager);

// Gives the keyboard back to the program when one of its dialogs or message boxes goes: some
// window managers (openbox) then leave no window active, and keys do nothing until a click.
// The window that gets it is the topmost modal one still open, else the main window.
void keepKeyboardFocus(QWidget& mainWindow);

// The program's icon in every size installed beside it (share/icons/hicolor), so that the
// window shows it whether the program was installed or unpacked anywhere.
QIcon programIcon(const QString& programDir);

// Once the event loop has drawn the window, saves it as a PNG and ends the program: exit code
// 0 when the file was written, 1 when not. For the package's screenshot and its start test.
void saveWhenDrawn(QWidget& window, const QString& pngFile);

} // namespace app
