#pragma once

#include "engine/ViewDefinition.h"

#include <QColor>
#include <QFont>

namespace engine {

// A layout's font: its own face first, then the faces Debian ships for it.
QFont layoutFont(const FontSpec& layout);

// A layout colour (blue * 65536 + green * 256 + red, or a system colour).
QColor layoutColor(quint32 value);
bool isTransparent(quint32 value);

} // namespace engine
