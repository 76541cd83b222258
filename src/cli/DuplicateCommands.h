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

// After an import has been read: the cards of the file that look like cards already in the
// card file, one line each ("第 3 张（李明，丰禾科技）：与已有名片 10000002 手机号相同 …");
// empty when there are none. The existing cards are read through tx.
QStringList importDuplicateLines(engine::Transaction& tx, const engine::PackedRecords& newCards,
                                 QString* error);

} // namespace cli
