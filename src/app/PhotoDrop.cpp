#include "app/PhotoDrop.h"

#include "context/AppContext.h"
#include "editor/CardEditor.h"
#include "platform/prompter.h"
#include "scan/Scanner.h"
#include "scan/TextReader.h"
#include "shell/MainWindow.h"

#include <QApplication>

namespace app {

void openPhoto(shell::MainWindow& main, const QString& path) {
    context::AppContext& ctx = main.context();
    scan::ScanResult result;
    {
        // Reading takes a second or so; the models are let go again afterwards.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        scan::TextReader reader;
        result = scan::scanPhoto(path, reader);
        QApplication::restoreOverrideCursor();
    }
    if (!result.error.isEmpty()) {
        ctx.prompter.message(QStringLiteral("提示"), result.error, platform::Icon::Stop);
        return;
    }
    auto* window = new editor::CardEditor(
        ctx, [&main] { main.retrieveAgain(); }, &main);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->openWithNewCard(result.fields);
}

} // namespace app
