/*
 * Turns the program's prompt calls into modal Qt dialogs, and their outcomes back into answer
 * numbers and file choices. Message answers are numbered by the order in which the buttons are
 * added. File dialogs ask m_folders for a start before they are shown, and only an accepted choice
 * is remembered; saving and opening share that one folder, so a save moves the start of the next
 * open.
 */
#include "platform/widgets/QtPrompter.h"

#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

namespace platform {
namespace {

// Qt reads the patterns from the parentheses, parted by blanks: "Text Files" with "*.txt;*.log"
// becomes "Text Files (*.txt *.log)". A description that already has a parenthesis goes in as it
// is, and its separate pattern is not used.
QStringList qtFilters(const QString& filters) {
    QStringList out;
    for (const FileFilter& f : parseFileFilters(filters)) {
        QString pattern = f.pattern;
        pattern.replace(u';', u' ');
        out.append(f.description.contains(u'(') ? f.description
                                                : f.description + u" (" + pattern + u')');
    }
    return out;
}

} // namespace

int QtPrompter::message(const QString& caption, const QString& text, Icon icon, Buttons buttons,
                        int defaultButton, const QString& details) {
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(caption);
    box.setText(text);
    if (!details.isEmpty())
        box.setDetailedText(details);
    switch (icon) {
    case Icon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case Icon::Stop:
        box.setIcon(QMessageBox::Critical);
        break;
    case Icon::Exclamation:
        box.setIcon(QMessageBox::Warning);
        break;
    case Icon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    }
    // Kept in the order added, since the position plus one is the answer number; Qt may lay the
    // buttons out differently on screen according to their roles.
    QList<QPushButton*> answers;
    auto add = [&](const QString& label, QMessageBox::ButtonRole role) {
        answers.append(box.addButton(label, role));
    };
    switch (buttons) {
    case Buttons::Ok:
        add(QStringLiteral("确定"), QMessageBox::AcceptRole);
        break;
    case Buttons::OkCancel:
        add(QStringLiteral("确定"), QMessageBox::AcceptRole);
        add(QStringLiteral("取消"), QMessageBox::RejectRole);
        break;
    case Buttons::YesNo:
        add(QStringLiteral("是(&Y)"), QMessageBox::YesRole);
        add(QStringLiteral("否(&N)"), QMessageBox::NoRole);
        break;
    case Buttons::YesNoCancel:
        add(QStringLiteral("是(&Y)"), QMessageBox::YesRole);
        add(QStringLiteral("否(&N)"), QMessageBox::NoRole);
        add(QStringLiteral("取消"), QMessageBox::RejectRole);
        break;
    }
    // A number outside the answers, such as 3 with YesNo, sets no default here and leaves that to
    // Qt.
    if (defaultButton >= 1 && defaultButton <= answers.size())
        box.setDefaultButton(answers[defaultButton - 1]);
    // Escape picks the last answer: decline, or stay.
    box.setEscapeButton(answers.last());
    box.exec();
    // When no button of the list was clicked, indexOf gives -1 and the last answer counts, as with
    // Escape: 3 for YesNoCancel.
    const qsizetype index = answers.indexOf(qobject_cast<QPushButton*>(box.clickedButton()));
    return index < 0 ? int(answers.size()) : int(index + 1);
}

FileChoice QtPrompter::saveFile(const QString& title, const QString& presetPath,
                                const QString& defaultExtension, const QString& filters) {
    QFileDialog dialog(QApplication::activeWindow(), title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(qtFilters(filters));
    const QString start = m_folders.startPath(presetPath);
    // A start that differs from the preset carries the remembered folder: "a.dbf" with D:/out
    // opens in D:/out with a.dbf filled in.
    if (const QFileInfo info(start); !start.isEmpty() && start != presetPath) {
        dialog.setDirectory(info.absolutePath());
        dialog.selectFile(info.fileName());
    } else {
        dialog.selectFile(presetPath);
    }
    return run(dialog, defaultExtension);
}

FileChoice QtPrompter::openFile(const QString& title, const QString& defaultExtension,
                                const QString& filters) {
    QFileDialog dialog(QApplication::activeWindow(), title);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(qtFilters(filters));
    if (const QString folder = m_folders.startPath(); !folder.isEmpty())
        dialog.setDirectory(folder);
    return run(dialog, defaultExtension);
}

QStringList QtPrompter::openFiles(const QString& title, const QString& filters) {
    QFileDialog dialog(QApplication::activeWindow(), title);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilters(qtFilters(filters));
    if (const QString folder = m_folders.startPath(); !folder.isEmpty())
        dialog.setDirectory(folder);
    // Shown here and not through run(), which reports a single path.
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList files = dialog.selectedFiles();
    if (!files.isEmpty())
        m_folders.remember(files.first());
    return files;
}

FileChoice QtPrompter::run(QFileDialog& dialog, const QString& defaultExtension) {
    dialog.setDefaultSuffix(defaultExtension);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    const QStringList files = dialog.selectedFiles();
    // Status -1 keeps an accepted dialog without a file apart from a cancel, whose empty result
    // has status 0.
    if (files.isEmpty())
        return {-1, {}, {}};
    m_folders.remember(files.first());
    return {1, files.first(), QFileInfo(files.first()).fileName()};
}

} // namespace platform
