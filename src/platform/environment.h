#pragma once

#include <QSize>

#include <optional>

class QWidget;

namespace platform {

enum class OsKind { Windows, Unix, Macintosh, Other };

struct Environment {
    OsKind os = OsKind::Other;
    int screenWidth = 0; // pixels
    int screenHeight = 0;
};

// What the desktop tells about itself; nullopt when no screen can be had.
std::optional<Environment> environment();

// Layout units: a horizontal unit is 1/32 of the classic 7-pixel system font's character
// width, a vertical one 1/64 of its 16-pixel height, both at 96 dots per inch and scaled by
// the screen's logical DPI, so that layouts keep their size whatever the desktop font is.
namespace units {
void setDpi(double dpi); // the screen's logical DPI; 96 until set
double dpi();
int toPixelsX(int unitsX);
int toPixelsY(int unitsY);
double toPixelsXF(double unitsX);
double toPixelsYF(double unitsY);
int fromPixelsX(int pixelsX);
int fromPixelsY(int pixelsY);
} // namespace units

} // namespace platform
