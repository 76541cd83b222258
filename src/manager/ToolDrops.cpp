/*
 * Lets files be dropped on the manager window and opens them in the fitting tool. An event filter
 * on the window accepts a drag when at least one file is a photo or a card file, and on the drop
 * passes the whole list to openToolFiles, which sorts it and leaves out the rest.
 */
#include "manager/ToolDrops.h"

#include "exchange/CardFiles.h"
#include "manager/ImportPreviewDialog.h"
#include "manager/ManagerWindow.h"
#include "manager/PhotoStackDialog.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace manager {
namespace {

// Judged by the last suffix alone, in any case: "a.b.JPG" is a photo. The content is not read.
bool isPhoto(const QString& path) {
    static const QStringList endings = {u"jpg"_s, u"jpeg"_s, u"png"_s, u"bmp"_s,
                                        u"tif"_s, u"tiff"_s, u"webp"_s};
    return endings.contains(QFileInfo(path).suffix().toLower());
}

bool isCardFile(const QString& path) {
    return exchange::cardFileKind(QFileInfo(path).fileName()) != exchange::CardFileKind::None;
}

// Web addresses, folders and files that no longer exist are left out.
QStringList localFiles(const QMimeData* mime) {
    QStringList files;
    if (!mime || !mime->hasUrls())
        return files;
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile())
            files << url.toLocalFile();
    }
    return files;
}

// A child of the window it watches, so it is deleted with it.
class DropFilter : public QObject {
public:
    DropFilter(ManagerWindow& window) : QObject(&window), m_window(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &m_window)
            return false;
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            // QDragEnterEvent derives from QDragMoveEvent, so the one cast serves both events.
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (toolsTakeDrop(drag->mimeData())) {
                drag->acceptProposedAction();
                return true;
            }
            // Other drags go on to the window's own handling.
            return false;
        }
        if (event->type() != QEvent::Drop)
            return false;
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList files = localFiles(drop->mimeData());
        if (!std::any_of(files.cbegin(), files.cend(),
                         [](const QString& f) { return isPhoto(f) || isCardFile(f); }))
            return false;
        drop->acceptProposedAction();
        // Opened once the drop is over, so that the source program is not kept waiting.
        ManagerWindow* window = &m_window;
        // The list is copied, since the mime data need not outlive the drop. With the window as
        // context, nothing is opened if it is gone by then.
        QTimer::singleShot(0, window, [window, files] { openToolFiles(*window, files); });
        return true;
    }

private:
    ManagerWindow& m_window;
};

} // namespace

bool toolsTakeDrop(const QMimeData* mime) {
    const QStringList files = localFiles(mime);
    return std::any_of(files.cbegin(), files.cend(),
                       [](const QString& f) { return isPhoto(f) || isCardFile(f); });
}

bool openToolFiles(ManagerWindow& window, const QStringList& files) {
    QStringList photos, cardFiles;
    // Whatever is not a photo lands in cardFiles first, and the next step removes what is no card
    // file.
    for (const QString& f : files)
        (isPhoto(f) ? photos : cardFiles) << f;
    cardFiles.removeIf([](const QString& f) { return !isCardFile(f); });
    if (photos.isEmpty() && cardFiles.isEmpty())
        return false;
    // Two card files and three photos open the preview for the first card file, name it in the
    // status bar for ten seconds, and send all three photos to the review.
    if (!cardFiles.isEmpty()) {
        openImportPreview(window, cardFiles.first());
        if (cardFiles.size() > 1)
            window.statusBar()->showMessage(
                u"一次导入一个文件：先导入 %1。"_s.arg(QFileInfo(cardFiles.first()).fileName()),
                10000);
    }
    if (!photos.isEmpty())
        openPhotoStack(window, photos);
    return true;
}

void acceptToolDrops(ManagerWindow& window) {
    // Without this the window gets no drag or drop events for the filter to see.
    window.setAcceptDrops(true);
    window.installEventFilter(new DropFilter(window));
}

} // namespace manager
