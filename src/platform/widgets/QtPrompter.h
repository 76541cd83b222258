#pragma once

#include "platform/prompter.h"

class QWidget;

namespace platform {

// The real dialogs, with Chinese answer captions.
class QtPrompter : public Prompter {
public:
    int message(const QString& caption, const QString& text, Icon icon, Buttons buttons,
                int defaultButton, const QString& details) override;
    FileChoice saveFile(const QString& title, const QString& presetPath,
                        const QString& defaultExtension, const QString& filters) override;
    FileChoice openFile(const QString& title, const QString& defaultExtension,
                        const QString& filters) override;
};

} // namespace platform
