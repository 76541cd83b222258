#pragma once

#include "engine/ViewDefinition.h"

#include <QColor>
#include <QFont>

namespace engine {

// The families asked for a layout's face: its own name first, then the faces Debian ships
// for it, the Song face last.
QStringList layoutFamilies(const QString& face);
// A layout's font: its face's families, size, weight and underline.
QFont layoutFont(const FontSpec& layout);
// The font of the program's own texts (menus, message boxes, Qt's dialogs): 9 pt Song.
QFont applicationFont();

// A layout colour (blue * 65536 + green * 256 + red, or a system colour).
QColor layoutColor(quint32 value);
bool isTransparent(quint32 value);

} // namespace engine
