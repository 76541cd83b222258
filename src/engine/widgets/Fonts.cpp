#include "engine/widgets/Fonts.h"

#include <QApplication>
#include <QPalette>

namespace engine {

namespace {

// Debian's nearest free faces: Noto CJK has real bold and proportional Latin, which the
// AR PL faces lack; Kai stays AR PL UKai, the one free Kai face.
const QString kNotoSerif = QStringLiteral("Noto Serif CJK SC");
const QString kNotoSans = QStringLiteral("Noto Sans CJK SC");
const QString kUKai = QStringLiteral("AR PL UKai CN");

} // namespace

QStringList layoutFamilies(const QString& face) {
    QStringList families{face};
    if (face == u"楷体_GB2312" || face == u"楷体")
        families << QStringLiteral("KaiTi") << kUKai;
    else if (face == u"隶书")
        families << QStringLiteral("LiSu") << kUKai;
    else if (face == u"黑体")
        families << QStringLiteral("SimHei") << kNotoSans;
    else if (face == u"Arial")
        families << QStringLiteral("Liberation Sans");
    else
        families << QStringLiteral("SimSun");
    // Whatever the face, its Chinese falls back to the Song face (Arial's too, as on Windows).
    if (!families.contains(kNotoSerif))
        families << kNotoSerif;
    return families;
}

QFont layoutFont(const FontSpec& layout) {
    QFont font;
    font.setFamilies(layoutFamilies(layout.face));
    font.setPointSizeF(layout.points);
    font.setWeight(layout.weight >= 700 ? QFont::Bold : QFont::Normal);
    font.setUnderline(layout.underline);
    return font;
}

QFont applicationFont() {
    return layoutFont(FontSpec{QStringLiteral("宋体"), 9, 400, false});
}

bool isTransparent(quint32 value) {
    return value == colors::Transparent;
}

QColor layoutColor(quint32 value) {
    if (value == colors::ButtonFace)
        return QApplication::palette().color(QPalette::Button);
    if (value == colors::WindowText)
        return QApplication::palette().color(QPalette::WindowText);
    if (isTransparent(value))
        return Qt::transparent;
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

} // namespace engine
