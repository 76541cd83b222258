#pragma once

class QAction;

namespace manager {

class ManagerWindow;

// 工具 → 同步: the card file and its CardDAV address book ([carddav] of the settings), run on
// a thread of its own with a progress dialog that can stop it; the summary at the end.
QAction* syncAction(ManagerWindow& window);

} // namespace manager
