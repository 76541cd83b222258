#pragma once

#include <QString>

class QMimeData;

namespace shell {

// The photo of a drop on the main window: the first local file named .jpg, .jpeg or .png;
// empty when the drop holds none.
QString droppedPhoto(const QMimeData* data);

} // namespace shell
