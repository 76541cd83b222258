#pragma once

class QMimeData;

namespace manager {

class ManagerWindow;

// Files dropped on the manager window: a card file opens the import preview, photos of cards
// the review of a stack of photos.
void acceptToolDrops(ManagerWindow& window);

// Whether the dropped data holds a file these tools open.
bool toolsTakeDrop(const QMimeData* mime);

} // namespace manager
