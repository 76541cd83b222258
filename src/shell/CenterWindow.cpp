/*
 * Centres a window by computing in layout units and converting to pixels only for the move.
 */
#include "shell/CenterWindow.h"

#include "platform/environment.h"

#include <QWidget>

namespace shell {

QPoint centeredPosition(QSize screenUnits, QSize windowUnits) {
    // Computed in floating point and cut toward zero: -101 gives -50, not -51.
    const int x = int((screenUnits.width() - windowUnits.width()) * 0.5);
    const int y = int((screenUnits.height() - windowUnits.height()) * 0.5);
    return {x, y};
}

void uf_centerwindows(QWidget* window) {
    // Without an environment the window stays where it is, and callers show it all the same.
    const std::optional<platform::Environment> env = platform::environment();
    if (!env || !window)
        return;
    using namespace platform::units;
    const QSize screen(fromPixelsX(env->screenWidth), fromPixelsY(env->screenHeight));
    const QSize size(fromPixelsX(window->width()), fromPixelsY(window->height()));
    const QPoint at = centeredPosition(screen, size);
    window->move(toPixelsX(at.x()), toPixelsY(at.y()));
}

} // namespace shell
