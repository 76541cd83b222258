/*
 * Picks the first local .jpg, .jpeg or .png among a drop's URLs, going by the suffix alone, in any
 * letter case; the file itself is not opened.
 */
#include "shell/PhotoDrop.h"

#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

namespace shell {

QString droppedPhoto(const QMimeData* data) {
    if (!data || !data->hasUrls())
        return {};
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        const QString suffix = QFileInfo(path).suffix().toLower();
        if (suffix == u"jpg" || suffix == u"jpeg" || suffix == u"png")
            return path;
    }
    return {};
}

} // namespace shell
