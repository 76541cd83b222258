/*
 * Finds the sync library, checks that it fits this program and runs the command through the entry
 * it exports. A library that is not found or does not match ends in a message and Refused.
 */
#include "cli/SyncLibrary.h"

#include "cli/Common.h"
#include "cli/SyncEntry.h"

#include "platform/OwnLibrary.h"

namespace cli {

int syncThroughLibrary(const Invocation& call) {
    const QString what = QStringLiteral("同步用的库");
    const platform::OwnLibraryEntry found = platform::ownLibraryEntry(
        platform::ownLibraryPlaces(QStringLiteral(FHL_SYNC_FILE),
                                   QStringLiteral(FHL_SYNC_LIBDIR_FROM_BIN),
                                   QStringLiteral(FHL_SYNC_BUILD_DIR)),
        kSyncEntrySymbol, what);
    if (!found.function) {
        err() << found.error << "\n";
        return Refused;
    }
    const FhlSyncEntry* sync = reinterpret_cast<FhlSyncEntryFunction>(found.function)();
    // The version is compared before run is called.
    if (!sync || sync->version != kSyncEntryVersion) {
        err() << platform::ownLibraryOfAnotherVersion(what, found.path) << "\n";
        return Refused;
    }
    // Both sides write to the same terminal: what this side holds goes first.
    out().flush();
    err().flush();
    QString cardFile;
    const int code = sync->run(&call, &cardFile);
    // The sync connected inside the library, so this side's record of the card file is set from
    // what it reported.
    setConnectedCardFile(cardFile);
    return code;
}

} // namespace cli
