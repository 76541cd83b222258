#pragma once

namespace cli {

struct Invocation;

// sync, run by the sync library (Qt Network and what it brings), which is loaded only
// then: no other command pays for loading it. Found beside the program, then in the
// program's library folder.
int syncThroughLibrary(const Invocation& call);

} // namespace cli
