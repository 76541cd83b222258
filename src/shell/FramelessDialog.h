#pragma once

#include "shell/WindowParts.h"

#include <QWidget>

namespace shell {

// A dialog without a title bar: application-modal, on the button face, moved by pressing
// anywhere on its background. Escape closes it unless a subclass says otherwise.
class FramelessDialog : public QWidget {
    Q_OBJECT
public:
    explicit FramelessDialog(QWidget* parent);

protected:
    // Escape pressed on the dialog itself; closes it.
    virtual void escapePressed();

    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    WindowMover m_mover;
};

} // namespace shell
