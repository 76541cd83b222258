#include "shell/WindowParts.h"

#include "engine/ViewDefinition.h"
#include "platform/environment.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>
#include <QWindow>

namespace shell {

QRect unitRect(int x, int y, int width, int height) {
    using namespace platform::units;
    return {toPixelsX(x), toPixelsY(y), toPixelsX(width), toPixelsY(height)};
}

void startWindowDrag(QWidget* window) {
    if (QWindow* handle = window->window()->windowHandle())
        handle->startSystemMove();
}

void useButtonFace(QWidget* window) {
    window->setAutoFillBackground(true);
    QPalette p = window->palette();
    p.setColor(QPalette::Window, QApplication::palette().color(QPalette::Button));
    window->setPalette(p);
}

} // namespace shell
