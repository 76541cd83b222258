/*
 * Collects the actions of the separate tools and hangs them into the window's menus. The window's
 * widgets and menus must exist before it runs, because addToolAction looks up a menu and the
 * record view is searched among the window's children.
 */
#include "manager/ManagerTools.h"

#include "data/CardPhotos.h"
#include "manager/BackupsDialog.h"
#include "manager/DuplicatesView.h"
#include "manager/ExportDialog.h"
#include "manager/ImportPreviewDialog.h"
#include "manager/ManagerWindow.h"
#include "manager/PhotoStackDialog.h"
#include "manager/RecordView.h"
#include "manager/SyncTool.h"
#include "manager/ToolDrops.h"

namespace manager {

void installManagerTools(ManagerWindow& window) {
    // One line per tool: its file makes its action (and its view or dialog) and hands it
    // over, e.g. window.addToolAction(QStringLiteral("工具"), duplicatesAction(window));
    window.addToolAction(QStringLiteral("工具"), duplicatesAction(window));
    window.addToolAction(QStringLiteral("工具"), photoStackAction(window));
    // The record view gets a function and not a path, so a photo is looked up by name when it is
    // needed.
    if (auto* record = window.findChild<RecordView*>())
        record->setPhotoPath([&window](const QString& name) {
            return data::photoPath(window.context().sqlca, name);
        });
    window.addToolAction(QStringLiteral("工具"), backupsAction(window));
    // Actions go in before a fixed end mark, so the order of these calls is the order in the menu.
    for (QAction* action : importActions(window))
        window.addToolAction(QStringLiteral("文件"), action);
    window.addToolAction(QStringLiteral("文件"), exportAction(window));
    acceptToolDrops(window);
    window.addToolAction(QStringLiteral("工具"), syncAction(window));
}

} // namespace manager
