#pragma once

#include <QRect>

class QString;
class QWidget;

namespace platform {
class Prompter;
}

namespace shell {

// A rectangle given in layout units, in pixels.
QRect unitRect(int x, int y, int width, int height);

// Starts moving a window without a title bar by the mouse, as a drag on a title bar would.
void startWindowDrag(QWidget* window);

// Fills the window's background with the system button-face colour.
void useButtonFace(QWidget* window);

// A retrieval that failed, told as a failure with the database's own words: an empty
// result it is not.
void reportRetrieveFailure(platform::Prompter& prompter, const QString& error);

} // namespace shell
