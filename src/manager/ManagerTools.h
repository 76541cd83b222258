#pragma once

namespace manager {

class ManagerWindow;

// Hangs the window's tools (views and dialogs of their own files) into its menus through
// ManagerWindow::addToolAction; run once when the window is made.
void installManagerTools(ManagerWindow& window);

} // namespace manager
