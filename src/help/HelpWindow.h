#pragma once

#include "context/AppContext.h"

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace shell {
class Hyperlink;
}

namespace help {

// The help text from readme.txt in the working directory, the installation's version
// and the maker's links.
class HelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit HelpWindow(context::AppContext& context, QWidget* parent = nullptr);

    // The opening steps: centre, read the help file (once, then closed), the version.
    void open();

    shell::Hyperlink* websiteLink() { return m_shl1; }
    shell::Hyperlink* mailLink() { return m_shl2; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    context::AppContext& m_ctx;
    QPlainTextEdit* m_mle1;
    shell::Hyperlink* m_shl1;
    QPushButton* m_cb1;
    shell::Hyperlink* m_shl2;
    QLabel* m_st1;
};

// The help file's text: UTF-8 when it is valid UTF-8, else GBK. A byte that fits neither is
// shown as the replacement mark (U+FFFD) in the reading that needs fewer of them, so that one
// bad byte hides nothing else. nullopt when the file cannot be opened, with why in words.
std::optional<QString> readHelpText(const QString& path, QString* why = nullptr);

} // namespace help
