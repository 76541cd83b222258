#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QMimeData;
class QWidget;

namespace platform {
class Prompter;
}

// Files dropped on a window go to the window that would have read them.
namespace shell {

// Opens the named window with the files it is to read.
using FileOpener = std::function<void(const QString& windowName, const QStringList& files)>;

// The endings, in lower case, of the card files the import reads and of the photos of cards
// the card reader takes; the desktop entry claims the same.
const QStringList& cardFileSuffixes();
const QStringList& photoSuffixes();

// The window that reads a dropped file, by its ending in any case: card files go to the
// import page (w_drdc), photos of cards to the editor (w_edit). Empty when no window reads it.
QString windowForDroppedFile(const QString& path);

struct FilesForWindow {
    QString window;
    QStringList files;
};
// The files by the window that reads them, in the order dropped, files for one window
// together; a file that no window reads gets the import's message for a file of another type.
QList<FilesForWindow> filesByWindow(const QStringList& files, platform::Prompter& prompter);

// The local files a drag carries; empty when it carries none.
QStringList droppedFiles(const QMimeData* mime);

// Hands each dropped file to its window, in the order dropped, files for one window together;
// a file that no window reads gets the import's message for a file of another type.
void dispatchDroppedFiles(const QStringList& files, const FileOpener& open,
                          platform::Prompter& prompter);

} // namespace shell
