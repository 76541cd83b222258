#pragma once

// The program's own libraries loaded on first use (the scanner, sync, photo handling): where
// each may be and how its entry function is found, told alike for all of them. Header-only,
// so that the small loaders that link nothing but Qt Core can use it.

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QString>
#include <QStringList>

namespace platform {

// Beside the binary, in the installed library folder, in the build tree.
inline QStringList ownLibraryPlaces(const QString& file, const QString& libdirFromBin,
                                    const QString& buildDir) {
    const QString bin = QCoreApplication::applicationDirPath();
    QStringList places = {QDir::cleanPath(bin + u'/' + file),
                          QDir::cleanPath(bin + u'/' + libdirFromBin + u'/' + file),
                          QDir::cleanPath(buildDir + u'/' + file)};
    places.removeDuplicates();
    return places;
}

struct OwnLibraryEntry {
    QFunctionPointer function = nullptr; // the entry, or null with error saying why
    QString path;
    QString error;
};

// The entry function of the first place that holds the library; `what` names it to people
// ("同步用的库"). The library stays loaded for the rest of the run: what it started (threads,
// models) may outlive the call.
inline OwnLibraryEntry ownLibraryEntry(const QStringList& places, const char* symbol,
                                       const QString& what, QLibrary::LoadHints hints = {}) {
    for (const QString& path : places) {
        if (!QFileInfo::exists(path))
            continue;
        QLibrary library(path);
        library.setLoadHints(hints);
        if (const QFunctionPointer function = library.resolve(symbol))
            return {function, path, {}};
        return {nullptr, path,
                QStringLiteral("不能载入%1 %2：%3").arg(what, path, library.errorString())};
    }
    return {
        nullptr, {}, QStringLiteral("找不到%1（%2），请重新安装").arg(what, places.join(u"、"))};
}

inline QString ownLibraryOfAnotherVersion(const QString& what, const QString& path) {
    return QStringLiteral("%1 %2 与本程序的版本不符，请重新安装").arg(what, path);
}

} // namespace platform
