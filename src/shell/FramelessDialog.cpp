#include "shell/FramelessDialog.h"

#include "shell/WindowParts.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <qdrawutil.h>

namespace shell {

FramelessDialog::FramelessDialog(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::FramelessWindowHint) {
    setWindowModality(Qt::ApplicationModal);
    useButtonFace(this);
}

void FramelessDialog::escapePressed() {
    close();
}

void FramelessDialog::keyPressEvent(QKeyEvent* event) {
    // Escape closes whatever else is held with it.
    if (event->key() == Qt::Key_Escape) {
        escapePressed();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void FramelessDialog::paintEvent(QPaintEvent*) {
    // Without a title bar or a window manager's frame the dialog would melt into the grey
    // window under it: a raised edge, as a dialog's frame is drawn.
    QPainter painter(this);
    qDrawWinPanel(&painter, rect(), palette(), false);
}

void FramelessDialog::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_mover.press(this, event);
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void FramelessDialog::mouseMoveEvent(QMouseEvent* event) {
    if (m_mover.move(this, event)) {
        event->accept();
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void FramelessDialog::mouseReleaseEvent(QMouseEvent* event) {
    if (m_mover.release(event)) {
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

} // namespace shell
