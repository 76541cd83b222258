#pragma once

#include "platform/prompter.h"

class QFileDialog;

namespace platform {

// The real dialogs, with Chinese answer captions; file dialogs start in the folder used last.
class QtPrompter : public Prompter {
public:
    int message(const QString& caption, const QString& text, Icon icon, Buttons buttons,
                int defaultButton, const QString& details) override;
    FileChoice saveFile(const QString& title, const QString& presetPath,
                        const QString& defaultExtension, const QString& filters) override;
    FileChoice openFile(const QString& title, const QString& defaultExtension,
                        const QString& filters) override;
    QStringList openFiles(const QString& title, const QString& filters) override;

private:
    FileChoice run(QFileDialog& dialog, const QString& defaultExtension);

    FolderMemory m_folders;
};

} // namespace platform
