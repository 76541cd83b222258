#pragma once

#include <QList>
#include <QString>

namespace platform {

enum class Icon { Information, Stop, Exclamation, Question };
enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel };

// Result of a file dialog: status 1 chosen, 0 cancelled, -1 the dialog failed.
struct FileChoice {
    int status = 0;
    QString path;     // full path
    QString fileName; // bare name, no folder
};

// Every message box and file dialog of the program goes through this, so that tests can
// answer them and read what was shown.
class Prompter {
public:
    virtual ~Prompter() = default;

    // Returns the number of the answer chosen, 1 for the first button.
    virtual int message(const QString& caption, const QString& text, Icon icon = Icon::Information,
                        Buttons buttons = Buttons::Ok, int defaultButton = 1,
                        const QString& details = {}) = 0;

    // filters is a list of description/pattern pairs separated by commas,
    // e.g. "Dbase Files (*.dbf), *.dbf,Text Files (*.txt),*.txt"; the first is preselected.
    virtual FileChoice saveFile(const QString& title, const QString& presetPath,
                                const QString& defaultExtension, const QString& filters) = 0;
    virtual FileChoice openFile(const QString& title, const QString& defaultExtension,
                                const QString& filters) = 0;
    // Several existing files at once; empty when cancelled. Unless a prompter can, one file.
    virtual QStringList openFiles(const QString& title, const QString& filters) {
        const FileChoice choice = openFile(title, {}, filters);
        return choice.status == 1 ? QStringList{choice.path} : QStringList{};
    }
};

// The folder a file dialog starts in: the folder of the file chosen last, for this run (the
// program writes no settings); before any choice, the dialog's own start (working folder).
class FolderMemory {
public:
    // Where a dialog with this preset starts: a bare file name goes into the last folder,
    // a preset that names its own folder keeps it; no preset gives the last folder.
    QString startPath(const QString& preset = {}) const;
    // A file was chosen: its folder is where the next dialog starts.
    void remember(const QString& chosenFile);
    QString folder() const { return m_folder; }

private:
    QString m_folder;
};

struct FileFilter {
    QString description;
    QString pattern;
};
// Splits a comma-separated description/pattern list; blanks around the parts are dropped.
QList<FileFilter> parseFileFilters(const QString& filters);

// A prompter for tests: records what was shown and answers from queues.
class ScriptedPrompter : public Prompter {
public:
    struct Shown {
        QString caption;
        QString text;
        Icon icon;
        Buttons buttons;
        int defaultButton;
        QString details;
    };
    struct FileDialog {
        bool save;
        QString title;
        QString presetPath;
        QString defaultExtension;
        QString filters;
    };

    QList<Shown> shown;
    QList<FileDialog> fileDialogs;
    QList<int> answers;            // taken in order; the default button when empty
    QList<FileChoice> fileChoices; // taken in order; a cancel when empty

    int message(const QString& caption, const QString& text, Icon icon, Buttons buttons,
                int defaultButton, const QString& details) override;
    FileChoice saveFile(const QString& title, const QString& presetPath,
                        const QString& defaultExtension, const QString& filters) override;
    FileChoice openFile(const QString& title, const QString& defaultExtension,
                        const QString& filters) override;

    void clear();
    QStringList texts() const;
};

} // namespace platform
