#pragma once

#include "cli/Common.h"

namespace cli {

// scan PHOTO… [--json] [--save]
int scanCommand(const Invocation& call);

} // namespace cli
