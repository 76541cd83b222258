#pragma once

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
    void mousePressEvent(QMouseEvent* event) override;
};

} // namespace shell
