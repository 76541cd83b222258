#pragma once

#include <QRect>

class QWidget;

namespace shell {

// A rectangle given in layout units, in pixels.
QRect unitRect(int x, int y, int width, int height);

// Starts moving a window without a title bar by the mouse, as a drag on a title bar would.
void startWindowDrag(QWidget* window);

// Fills the window's background with the system button-face colour.
void useButtonFace(QWidget* window);

} // namespace shell
