/*
 * Reports the system and the primary screen's size, and converts between layout units and pixels.
 * The conversions share one DPI value for the whole program, so setDpi belongs before the first of
 * them.
 */
#include "platform/environment.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace platform {

std::optional<Environment> environment() {
    Environment env;
#if defined(Q_OS_WIN)
    env.os = OsKind::Windows;
#elif defined(Q_OS_MACOS)
    env.os = OsKind::Macintosh;
#elif defined(Q_OS_UNIX)
    env.os = OsKind::Unix;
#endif
    // Without a QGuiApplication there is no screen to ask.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return std::nullopt;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return std::nullopt;
    env.screenWidth = screen->size().width();
    env.screenHeight = screen->size().height();
    return env;
}

namespace units {
namespace {
double g_dpi = 96.0;
// 32 units across make 7 pixels at 96 DPI, and 64 units down make 16.
constexpr double kPixelsPerUnitX = 7.0 / 32.0;
constexpr double kPixelsPerUnitY = 16.0 / 64.0;
} // namespace

void setDpi(double dpi) {
    // Zero or a negative value leaves the former DPI in force, which keeps the divisions below
    // from dividing by zero.
    if (dpi > 0)
        g_dpi = dpi;
}
double dpi() {
    return g_dpi;
}
double toPixelsXF(double unitsX) {
    return unitsX * kPixelsPerUnitX * g_dpi / 96.0;
}
double toPixelsYF(double unitsY) {
    return unitsY * kPixelsPerUnitY * g_dpi / 96.0;
}
int toPixelsX(int unitsX) {
    return int(std::lround(toPixelsXF(unitsX)));
}
int toPixelsY(int unitsY) {
    return int(std::lround(toPixelsYF(unitsY)));
}
int fromPixelsX(int pixelsX) {
    // Rounding makes the way back inexact: at 96 DPI, 100 units give 22 pixels, and 22 pixels give
    // 101 units.
    return int(std::lround(pixelsX / (kPixelsPerUnitX * g_dpi / 96.0)));
}
int fromPixelsY(int pixelsY) {
    return int(std::lround(pixelsY / (kPixelsPerUnitY * g_dpi / 96.0)));
}
} // namespace units

} // namespace platform
