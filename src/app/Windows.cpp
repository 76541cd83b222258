#include "app/Windows.h"

#include "app/Desktop.h"
#include "app/PhotoDrop.h"
#include "context/AppContext.h"
#include "editor/CardEditor.h"
#include "exchange/ExchangeWindow.h"
#include "help/HelpWindow.h"
#include "manager/ManagerWindow.h"
#include "search/IndustrySearchDialog.h"
#include "search/SearchDialog.h"
#include "shell/MainWindow.h"

#include <QTimer>

namespace app {

void openWindow(shell::MainWindow& main, const QString& name) {
    context::AppContext& ctx = main.context();
    if (const search::SearchKind* kind = search::searchKind(name)) {
        (new search::SearchDialog(*kind, main))->open();
    } else if (name == u"w_cx_8") {
        (new search::IndustrySearchDialog(main))->open();
    } else if (name == u"w_edit") {
        auto* window = new editor::CardEditor(
            ctx, [&main] { main.retrieveAgain(); }, &main);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->open();
    } else if (name == u"w_drdc") {
        exchange::ExchangeWindow::open(ctx, &main);
    } else if (name == u"w_help") {
        (new help::HelpWindow(ctx, &main))->open();
    }
}

void openWindowWithFiles(shell::MainWindow& main, const QString& name, const QStringList& files) {
    if (name == u"w_drdc") {
        // The window already open takes the files; otherwise a new one opens for them.
        exchange::ExchangeWindow* window = main.findChild<exchange::ExchangeWindow*>();
        if (!window)
            window = exchange::ExchangeWindow::open(main.context(), &main);
        window->raise();
        window->activateWindow();
        window->importFiles(files);
    } else if (name == u"w_edit") {
        openPhotos(main, files);
    }
}

std::unique_ptr<manager::ManagerWindow> openManager(context::AppContext& context,
                                                    const QString& screenshot) {
    auto window = std::make_unique<manager::ManagerWindow>(context);
    if (!screenshot.isEmpty()) {
        manager::ManagerWindow* w = window.get();
        QObject::connect(w, &manager::ManagerWindow::cardsLoaded, w, [w, screenshot] {
            const QStringList shown = w->shownCodes();
            if (!shown.isEmpty())
                w->selectCode(shown.first());
            saveWhenDrawn(*w, screenshot);
        });
    }
    window->open();
    return window;
}

} // namespace app
