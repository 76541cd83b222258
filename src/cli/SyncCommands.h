#pragma once

namespace cli {

struct Invocation;

// sync [--dry-run] [--json]: two-way sync with the CardDAV address book of [carddav].
int syncCommand(const Invocation& call);

} // namespace cli
