#pragma once

#include <QPoint>
#include <QSize>

class QWidget;

namespace shell {

// Where a window of the given size (layout units) goes on a screen of the given size
// (layout units): the middle, truncated toward zero, not kept inside the screen.
QPoint centeredPosition(QSize screenUnits, QSize windowUnits);

// Moves the window to the middle of the primary screen; its size is kept.
void uf_centerwindows(QWidget* window);

} // namespace shell
