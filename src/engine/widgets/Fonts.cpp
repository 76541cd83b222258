#include "engine/widgets/Fonts.h"

#include <QApplication>
#include <QPalette>

namespace engine {

QFont layoutFont(const FontSpec& layout) {
    QFont font;
    QStringList families{layout.face};
    if (layout.face == u"楷体_GB2312" || layout.face == u"楷体")
        families << QStringLiteral("KaiTi") << QStringLiteral("AR PL UKai CN");
    else if (layout.face == u"隶书")
        families << QStringLiteral("LiSu") << QStringLiteral("AR PL UKai CN");
    else if (layout.face == u"Arial")
        families << QStringLiteral("Liberation Sans") << QStringLiteral("AR PL UMing CN");
    families << QStringLiteral("SimSun") << QStringLiteral("AR PL UMing CN");
    font.setFamilies(families);
    font.setPointSizeF(layout.points);
    font.setWeight(layout.weight >= 700 ? QFont::Bold : QFont::Normal);
    font.setUnderline(layout.underline);
    return font;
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
