#include "manager/ManagerTools.h"

#include "manager/BackupsDialog.h"
#include "manager/DuplicatesView.h"
#include "manager/ImportPreviewDialog.h"
#include "manager/ManagerWindow.h"
#include "manager/SyncTool.h"

namespace manager {

void installManagerTools(ManagerWindow& window) {
    // One line per tool: its file makes its action (and its view or dialog) and hands it
    // over, e.g. window.addToolAction(QStringLiteral("工具"), duplicatesAction(window));
    window.addToolAction(QStringLiteral("工具"), duplicatesAction(window));
    window.addToolAction(QStringLiteral("工具"), backupsAction(window));
    for (QAction* action : importActions(window))
        window.addToolAction(QStringLiteral("文件"), action);
    window.addToolAction(QStringLiteral("工具"), syncAction(window));
}

} // namespace manager
