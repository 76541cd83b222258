/*
 * Gives the windows their shared geometry, dragging and background helpers, and the message for a
 * failed read. WindowMover is a small state machine fed by press, move and release in that order.
 * It waits for the drag distance, then either hands the move to the window system or shifts the
 * window itself.
 */
#include "shell/WindowParts.h"

#include "engine/ViewDefinition.h"
#include "platform/environment.h"
#include "platform/prompter.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPalette>
#include <QWidget>
#include <QWindow>

namespace shell {

QRect unitRect(int x, int y, int width, int height) {
    // Both edges are converted, so that boxes that touch in units touch on the screen.
    using namespace platform::units;
    const int left = toPixelsX(x);
    const int top = toPixelsY(y);
    return {left, top, toPixelsX(x + width) - left, toPixelsY(y + height) - top};
}

WindowMover::WindowMover(SystemMove systemMove) : m_systemMove(std::move(systemMove)) {
    // A null window handle counts as a refusal, so the mover then follows the mouse itself.
    if (!m_systemMove)
        m_systemMove = [](QWindow* window) { return window && window->startSystemMove(); };
}

void WindowMover::press(QWidget*, const QMouseEvent* event) {
    // Overwrites whatever state is left, so a system move whose release never arrived does not
    // spoil the next drag.
    m_state = State::Pressed;
    m_press = event->globalPosition().toPoint();
}

bool WindowMover::move(QWidget* window, const QMouseEvent* event) {
    if (m_state == State::Idle || !(event->buttons() & Qt::LeftButton))
        return false;
    QWidget* top = window->window();
    const QPoint at = event->globalPosition().toPoint();
    if (m_state == State::Pressed) {
        // True although nothing moves yet: the event still belongs to the press.
        if ((at - m_press).manhattanLength() < QApplication::startDragDistance())
            return true;
        if (m_systemMove(top->windowHandle())) {
            m_state = State::SystemMove;
            return true;
        }
        m_state = State::Following;
        // Measured from the press point, not the current one, so the distance already dragged is
        // caught up at once.
        m_grab = m_press - top->pos();
    }
    if (m_state == State::Following)
        top->move(at - m_grab);
    return true;
}

bool WindowMover::release(const QMouseEvent* event) {
    if (m_state == State::Idle || event->button() != Qt::LeftButton)
        return false;
    m_state = State::Idle;
    return true;
}

void fitLineHeight(QWidget* text) {
    // With a 25-pixel line in a 20-pixel box, taller is 5: the top goes up 2 and the bottom down
    // 3, which keeps an odd pixel from being lost.
    const int taller = text->fontMetrics().height() - text->height();
    if (taller > 0)
        text->setGeometry(text->geometry().adjusted(0, -taller / 2, 0, taller - taller / 2));
}

void useButtonFace(QWidget* window) {
    window->setAutoFillBackground(true);
    QPalette p = window->palette();
    p.setColor(QPalette::Window, QApplication::palette().color(QPalette::Button));
    window->setPalette(p);
}

void reportRetrieveFailure(platform::Prompter& prompter, const QString& error) {
    prompter.message(QStringLiteral("错误"), u"读取数据出错：" + error, platform::Icon::Stop);
}

} // namespace shell
