#include "shell/FileDrop.h"

#include "platform/prompter.h"

#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

namespace shell {

QString windowForDroppedFile(const QString& path) {
    static const QStringList cardFiles = {QStringLiteral("vcf"), QStringLiteral("vcard"),
                                          QStringLiteral("csv"), QStringLiteral("xlsx"),
                                          QStringLiteral("dbf"), QStringLiteral("txt")};
    static const QStringList photos = {QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                       QStringLiteral("png")};
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (cardFiles.contains(suffix))
        return QStringLiteral("w_drdc");
    if (photos.contains(suffix))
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

void dispatchDroppedFiles(const QStringList& files, const FileOpener& open,
                          platform::Prompter& prompter) {
    QStringList windows;
    QList<QStringList> filesOf;
    for (const QString& file : files) {
        const QString window = windowForDroppedFile(file);
        if (window.isEmpty()) {
            prompter.message(QStringLiteral("提示"), QStringLiteral("用户导入出错! 非TXT文件！"),
                             platform::Icon::Stop, platform::Buttons::Ok, 1,
                             QFileInfo(file).fileName());
            continue;
        }
        const qsizetype i = windows.indexOf(window);
        if (i < 0) {
            windows << window;
            filesOf << QStringList{file};
        } else {
            filesOf[i] << file;
        }
    }
    for (qsizetype i = 0; i < windows.size(); ++i) {
        if (open)
            open(windows[i], filesOf[i]);
    }
}

} // namespace shell
