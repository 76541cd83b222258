#include "app/Windows.h"

#include "app/AppContext.h"
#include "editor/WEdit.h"
#include "exchange/WDrdc.h"
#include "help/WHelp.h"
#include "search/SearchDialog.h"
#include "search/WCx8.h"
#include "shell/WMain.h"

namespace app {

void openWindow(shell::WMain& main, const QString& name) {
    AppContext& ctx = main.context();
    if (const search::SearchKind* kind = search::searchKind(name)) {
        (new search::SearchDialog(*kind, main))->open();
    } else if (name == u"w_cx_8") {
        (new search::WCx8(main))->open();
    } else if (name == u"w_edit") {
        auto* window = new editor::WEdit(
            ctx, [&main] { main.retrieveAgain(); }, &main);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->open();
    } else if (name == u"w_drdc") {
        exchange::WDrdc::open(ctx, &main);
    } else if (name == u"w_help") {
        (new help::WHelp(ctx, &main))->open();
    }
}

} // namespace app
