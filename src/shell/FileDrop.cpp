/*
 * Sorts dropped files into groups by the window that reads them and hands each group to an opener.
 * Local paths come out of the drag's data, the ending of each path picks a window name, and a path
 * without one is reported and left out of the groups.
 */
#include "shell/FileDrop.h"

#include "platform/prompter.h"

#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include <algorithm>

namespace shell {

const QStringList& cardFileSuffixes() {
    static const QStringList suffixes = {QStringLiteral("vcf"), QStringLiteral("vcard"),
                                         QStringLiteral("csv"), QStringLiteral("xlsx"),
                                         QStringLiteral("dbf"), QStringLiteral("txt")};
    return suffixes;
}

const QStringList& photoSuffixes() {
    static const QStringList suffixes = {
        QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("bmp"),
        QStringLiteral("tif"), QStringLiteral("tiff"), QStringLiteral("webp")};
    return suffixes;
}

QString windowForDroppedFile(const QString& path) {
    // Only what follows the last dot counts: "cards.old.VCF" gives "vcf". A name without a dot
    // gives an empty suffix, which is in neither list.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (cardFileSuffixes().contains(suffix))
        return QStringLiteral("w_drdc");
    if (photoSuffixes().contains(suffix))
        return QStringLiteral("w_edit");
    return {};
}

QStringList droppedFiles(const QMimeData* mime) {
    QStringList files;
    if (!mime || !mime->hasUrls())
        return files;
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile())
            files << url.toLocalFile();
    }
    return files;
}

QList<FilesForWindow> filesByWindow(const QStringList& files, platform::Prompter& prompter) {
    QList<FilesForWindow> out;
    for (const QString& file : files) {
        const QString window = windowForDroppedFile(file);
        if (window.isEmpty()) {
            prompter.message(QStringLiteral("提示"), QStringLiteral("用户导入出错! 非TXT文件！"),
                             platform::Icon::Stop, platform::Buttons::Ok, 1,
                             QFileInfo(file).fileName());
            continue;
        }
        // A group keeps the place of its first file: a.vcf, b.jpg, c.csv give w_drdc with a.vcf
        // and c.csv, then w_edit with b.jpg.
        auto same = std::find_if(out.begin(), out.end(),
                                 [&](const FilesForWindow& f) { return f.window == window; });
        if (same == out.end())
            out.append({window, {file}});
        else
            same->files << file;
    }
    return out;
}

void dispatchDroppedFiles(const QStringList& files, const FileOpener& open,
                          platform::Prompter& prompter) {
    // The grouping is complete, with its messages shown, before the first window opens; the
    // messages come even when no opener is set.
    for (const FilesForWindow& group : filesByWindow(files, prompter)) {
        if (open)
            open(group.window, group.files);
    }
}

} // namespace shell
