#pragma once

#include <QIcon>
#include <QString>

class QWidget;

// How the program meets the desktop it was installed on.
namespace app {

// The program's icon in every size installed beside it (share/icons/hicolor), so that the
// window shows it whether the program was installed or unpacked anywhere.
QIcon programIcon(const QString& programDir);

// Once the event loop has drawn the window, saves it as a PNG and ends the program: exit code
// 0 when the file was written, 1 when not. For the package's screenshot and its start test.
void saveWhenDrawn(QWidget& window, const QString& pngFile);

} // namespace app
