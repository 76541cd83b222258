/*
 * Wraps the sync command for a caller in another binary and passes the connected card file back
 * through a pointer that must not be null.
 */
#include "cli/SyncEntry.h"

#include "cli/Common.h"
#include "cli/SyncCommands.h"

namespace {

int run(const cli::Invocation* call, QString* cardFile) {
    const int code = cli::syncCommand(*call);
    cli::out().flush();
    cli::err().flush();
    *cardFile = cli::connectedCardFile();
    return code;
}

constexpr FhlSyncEntry kEntry = {kSyncEntryVersion, run};

} // namespace

extern "C" __attribute__((visibility("default"))) const FhlSyncEntry* fhl_sync_entry() {
    return &kEntry;
}
