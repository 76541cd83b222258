/*
 * Scans the given photos in turn, sorting the outcomes into cards and failures, and shows nothing
 * until the whole list is read. Then comes one message per failure, and after these a single
 * editor holding all the cards, with the main window's retrieveAgain as its callback.
 */
#include "app/PhotoDrop.h"

#include "context/AppContext.h"
#include "editor/CardEditor.h"
#include "platform/prompter.h"
#include "scan/Scanner.h"
#include "scan/TextReader.h"
#include "shell/MainWindow.h"

#include <QApplication>
#include <QFileInfo>

namespace app {

QWidget* openPhotos(shell::MainWindow& main, const QStringList& paths) {
    context::AppContext& ctx = main.context();
    QList<QMap<QString, QString>> cards;
    QList<QPair<QString, QString>> failures; // file, why
    {
        // Reading takes a second or so a photo; the models are let go again afterwards.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // One reader serves all the photos and is destroyed at the end of this block, before a
        // message or the editor opens.
        scan::TextReader reader;
        for (const QString& path : paths) {
            const scan::ScanResult result = scan::scanPhoto(path, reader);
            if (result.error.isEmpty())
                cards << result.fields;
            else
                failures.append({QFileInfo(path).fileName(), result.error});
        }
        // Restored before the messages below, which would otherwise appear under the wait cursor.
        QApplication::restoreOverrideCursor();
    }
    for (const auto& [file, why] : failures)
        ctx.prompter.message(QStringLiteral("提示"), why, platform::Icon::Stop,
                             platform::Buttons::Ok, 1, file);
    if (cards.isEmpty())
        return nullptr;
    auto* window = new editor::CardEditor(
        ctx, [&main] { main.retrieveAgain(); }, &main);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->openWithNewCards(cards);
    return window;
}

} // namespace app
