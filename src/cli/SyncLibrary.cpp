#include "cli/SyncLibrary.h"

#include "cli/Common.h"
#include "cli/SyncEntry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace cli {

int syncThroughLibrary(const Invocation& call) {
    const QString name = QStringLiteral(FHL_SYNC_FILE);
    const QString bin = QCoreApplication::applicationDirPath();
    QStringList candidates = {
        QDir::cleanPath(bin + u'/' + name),
        QDir::cleanPath(bin + u'/' + QStringLiteral(FHL_SYNC_LIBDIR_FROM_BIN) + u'/' + name),
        QDir::cleanPath(QStringLiteral(FHL_SYNC_BUILD_DIR) + u'/' + name)};
    candidates.removeDuplicates();
    for (const QString& path : std::as_const(candidates)) {
        if (!QFileInfo::exists(path))
            continue;
        // Kept loaded until the tool ends: Qt Network's threads may outlive the command.
        QLibrary library(path);
        const auto entry =
            reinterpret_cast<FhlSyncEntryFunction>(library.resolve(kSyncEntrySymbol));
        if (!entry) {
            err() << "不能载入同步用的库 " << path << "：" << library.errorString() << "\n";
            return Refused;
        }
        const FhlSyncEntry* sync = entry();
        if (!sync || sync->version != kSyncEntryVersion) {
            err() << "同步用的库 " << path << " 与本程序的版本不符，请重新安装\n";
            return Refused;
        }
        // Both sides write to the same terminal: what this side holds goes first.
        out().flush();
        err().flush();
        QString cardFile;
        const int code = sync->run(&call, &cardFile);
        setConnectedCardFile(cardFile);
        return code;
    }
    err() << "找不到同步用的库（" << candidates.join(u"、") << "），请重新安装\n";
    return Refused;
}

} // namespace cli
