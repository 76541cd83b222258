#pragma once

#include <QString>

namespace cli {
struct Invocation;
}

// The one symbol the sync library exports, looked up by the tool on the first sync. Both
// sides are built from the same tree against the same Qt, so Qt's types cross it as they
// are; the version guards against a library left over from another build.
extern "C" {

inline constexpr int kSyncEntryVersion = 1;

struct FhlSyncEntry {
    int version;
    // The sync command's exit code; its output is flushed before it returns. cardFile is
    // the card file it connected to, empty when it connected to none.
    int (*run)(const cli::Invocation* call, QString* cardFile);
};

using FhlSyncEntryFunction = const FhlSyncEntry* (*)();

} // extern "C"

// The name under which the library exports its entry.
inline constexpr char kSyncEntrySymbol[] = "fhl_sync_entry";
