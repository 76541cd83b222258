#pragma once

#include "cli/Common.h"
#include "engine/PackedRecords.h"
#include "engine/Record.h"

namespace engine {
class Transaction;
}

namespace cli {

// duplicates [--json], merge KEEP OTHER… [--prefer newest]
int duplicatesCommand(const Invocation& call);
int mergeCommand(const Invocation& call);

} // namespace cli
