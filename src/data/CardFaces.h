#pragma once

#include "engine/ViewDefinition.h"

#include <QStringList>
#include <QStringView>

namespace data {

// The card faces: the front face the main window shows, the back face, and the nine search
// views whose layout is the front face's with the website and e-mail row drawn. Built once;
// a reference stays valid for the program's life, so a DataStore may hold it.
// An unknown name gives an empty definition (no columns, no objects).
const engine::ViewDefinition& cardFace(QStringView name);
bool isCardFace(QStringView name);
QStringList cardFaceNames(); // dw_mp_z, dw_mp_f, dw_mp_z_2 … dw_mp_z_9, dw_mp_z_a

// Print margins of every card face, in layout units: left and right, top and bottom.
inline constexpr int kCardPrintMarginX = 110;
inline constexpr int kCardPrintMarginY = 96;

} // namespace data
