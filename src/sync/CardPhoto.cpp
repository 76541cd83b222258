#include "sync/CardPhoto.h"

#include "sync/PhotoEntry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace carddav {
namespace {

struct Loaded {
    const FhlPhotoEntry* entry = nullptr;
    QString error;
};

// Loaded once, on the first photo, and kept for the rest of the run.
const Loaded& library() {
    static const Loaded loaded = [] {
        Loaded out;
        const QString name = QStringLiteral(FHL_PHOTO_FILE);
        const QString bin = QCoreApplication::applicationDirPath();
        QStringList paths = {
            QDir::cleanPath(bin + u'/' + name),
            QDir::cleanPath(bin + u'/' + QStringLiteral(FHL_PHOTO_LIBDIR_FROM_BIN) + u'/' + name),
            QDir::cleanPath(QStringLiteral(FHL_PHOTO_BUILD_DIR) + u'/' + name)};
        paths.removeDuplicates();
        for (const QString& path : std::as_const(paths)) {
            if (!QFileInfo::exists(path))
                continue;
            QLibrary file(path);
            const auto entry =
                reinterpret_cast<FhlPhotoEntryFunction>(file.resolve(kPhotoEntrySymbol));
            if (!entry) {
                out.error =
                    QStringLiteral("不能载入处理照片的库 %1：%2").arg(path, file.errorString());
                return out;
            }
            out.entry = entry();
            if (!out.entry || out.entry->version != kPhotoEntryVersion) {
                out.entry = nullptr;
                out.error =
                    QStringLiteral("处理照片的库 %1 与本程序的版本不符，请重新安装").arg(path);
            }
            return out;
        }
        out.error = QStringLiteral("找不到处理照片的库（%1），请重新安装").arg(paths.join(u"、"));
        return out;
    }();
    return loaded;
}

} // namespace

PhotoToSend photoToSend(const QString& path, qint64 maxBytes) {
    PhotoToSend out;
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        out.why = QStringLiteral("照片文件 %1 不见了").arg(path);
        return out;
    }
    const Loaded& photos = library();
    if (!photos.entry) {
        out.why = photos.error;
        return out;
    }
    if (!photos.entry->shrink(&path, kPhotoSide, maxBytes, &out.jpeg, &out.why))
        out.jpeg.clear();
    return out;
}

} // namespace carddav
