#pragma once

#include <QPoint>
#include <QRect>

#include <optional>

class QMouseEvent;
class QString;
class QWidget;

namespace platform {
class Prompter;
}

namespace shell {

// A rectangle given in layout units, in pixels.
QRect unitRect(int x, int y, int width, int height);

// Moves a window without a title bar while the left button is held on it, as a drag on a
// title bar would: by the window system's own move where it offers one, otherwise (no window
// manager) the window follows the mouse itself. The window hands over its mouse events.
class WindowMover {
public:
    // A left press that is to move the window.
    void press(QWidget* window, const QMouseEvent* event);
    // True when the event was part of a move by the window itself.
    bool move(QWidget* window, const QMouseEvent* event);
    bool release(const QMouseEvent* event);

private:
    std::optional<QPoint> m_grab; // the pointer's offset from the window's top left
};

// Grows a one-line text's box to its font's line height, about the box's middle: Noto's line
// is taller than the boxes laid out for the old faces, whose descenders would be cut.
void fitLineHeight(QWidget* text);

// Fills the window's background with the system button-face colour.
void useButtonFace(QWidget* window);

// A retrieval that failed, told as a failure with the database's own words: an empty
// result it is not.
void reportRetrieveFailure(platform::Prompter& prompter, const QString& error);

} // namespace shell
