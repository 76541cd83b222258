#pragma once

#include <QPoint>
#include <QRect>

#include <functional>

class QMouseEvent;
class QString;
class QWidget;
class QWindow;

namespace platform {
class Prompter;
}

namespace shell {

// A rectangle given in layout units, in pixels.
QRect unitRect(int x, int y, int width, int height);

// Moves a window without a title bar while the left button is held on it, as a drag on a
// title bar would: by the window system's own move where it offers one, otherwise (no window
// manager) the window follows the mouse itself. The move starts only once the pointer has gone
// the drag distance: a move the window manager starts takes the pointer, and the second click
// of a double click would never arrive. The window hands over its mouse events.
class WindowMover {
public:
    // Asks the window system to move the window; false when it cannot.
    using SystemMove = std::function<bool(QWindow* window)>;
    explicit WindowMover(SystemMove systemMove = {});

    // A left press that may become a move.
    void press(QWidget* window, const QMouseEvent* event);
    // True when the event belongs to a press or move of this mover.
    bool move(QWidget* window, const QMouseEvent* event);
    bool release(const QMouseEvent* event);

private:
    enum class State { Idle, Pressed, SystemMove, Following };
    SystemMove m_systemMove;
    State m_state = State::Idle;
    QPoint m_press; // where the button went down
    QPoint m_grab;  // the pointer's offset from the window's top left, when following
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
