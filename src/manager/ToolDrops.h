#pragma once

#include <QStringList>

class QMimeData;

namespace manager {

class ManagerWindow;

// Files dropped on the manager window: a card file opens the import preview, photos of cards
// the review of a stack of photos.
void acceptToolDrops(ManagerWindow& window);

// Whether the dropped data holds a file these tools open.
bool toolsTakeDrop(const QMimeData* mime);

// Opens files as a drop of them would (files named on the command line): the first card file
// in the import preview, the photos in the review. False when none is a file these tools open.
bool openToolFiles(ManagerWindow& window, const QStringList& files);

} // namespace manager
