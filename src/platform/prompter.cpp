/*
 * Works out where file dialogs start, cuts filter lists into pairs, and stands in for the user in
 * tests. A test fills the answer queues first; each scripted call then records its arguments and
 * takes one queued answer, so answers must be queued in the order of the calls. Message answers
 * and file choices have separate queues.
 */
#include "platform/prompter.h"

#include <QDir>
#include <QFileInfo>

namespace platform {

QString FolderMemory::startPath(const QString& preset) const {
    if (m_folder.isEmpty())
        return preset;
    if (preset.isEmpty())
        return m_folder;
    if (preset.contains(u'/') || preset.contains(u'\\') || QFileInfo(preset).isAbsolute())
        return preset;
    // With D:/out remembered, "a.dbf" becomes "D:/out/a.dbf", while "sub/a.dbf" has already gone
    // back unchanged above.
    return QDir(m_folder).filePath(preset);
}

void FolderMemory::remember(const QString& chosenFile) {
    if (!chosenFile.isEmpty())
        m_folder = QFileInfo(chosenFile).absolutePath();
}

QList<FileFilter> parseFileFilters(const QString& filters) {
    QList<FileFilter> out;
    const QStringList parts = filters.split(u',');
    // Stopping at i + 1 drops a last part without a partner: "Text, *.txt, Rest" gives one pair,
    // and an empty list gives none. A comma inside a description would shift the pairs after it.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString description = parts[i].trimmed();
        const QString pattern = parts[i + 1].trimmed();
        if (!description.isEmpty() || !pattern.isEmpty())
            out.append({description, pattern});
    }
    return out;
}

int ScriptedPrompter::message(const QString& caption, const QString& text, Icon icon,
                              Buttons buttons, int defaultButton, const QString& details) {
    shown.append({caption, text, icon, buttons, defaultButton, details});
    return answers.isEmpty() ? defaultButton : answers.takeFirst();
}

FileChoice ScriptedPrompter::saveFile(const QString& title, const QString& presetPath,
                                      const QString& defaultExtension, const QString& filters) {
    fileDialogs.append({true, title, presetPath, defaultExtension, filters});
    return fileChoices.isEmpty() ? FileChoice{} : fileChoices.takeFirst();
}

FileChoice ScriptedPrompter::openFile(const QString& title, const QString& defaultExtension,
                                      const QString& filters) {
    fileDialogs.append({false, title, QString(), defaultExtension, filters});
    return fileChoices.isEmpty() ? FileChoice{} : fileChoices.takeFirst();
}

void ScriptedPrompter::clear() {
    shown.clear();
    fileDialogs.clear();
    answers.clear();
    fileChoices.clear();
}

QStringList ScriptedPrompter::texts() const {
    QStringList out;
    for (const Shown& s : shown)
        out.append(s.text);
    return out;
}

} // namespace platform
