#include "app/Desktop.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace app {

QIcon programIcon(const QString& programDir) {
    QIcon icon;
    const QDir hicolor(programDir + u"/../share/icons/hicolor");
    for (const QString& size : hicolor.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString png = hicolor.filePath(size + u"/apps/fenghelu.png");
        if (QFile::exists(png))
            icon.addFile(png);
    }
    return icon;
}

void saveWhenDrawn(QWidget& window, const QString& pngFile) {
    QTimer::singleShot(0, &window, [&window, pngFile] {
        const bool saved = window.grab().save(pngFile, "PNG");
        if (!saved)
            std::fprintf(stderr, "fenghelu: 不能保存图片 %s\n", qPrintable(pngFile));
        QCoreApplication::exit(saved ? 0 : 1);
    });
}

} // namespace app
