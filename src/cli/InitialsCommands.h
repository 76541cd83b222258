#pragma once

#include "cli/Common.h"

namespace cli {

// initials [--name] TEXT..., initials --update-all
int initialsCommand(const Invocation& call);

} // namespace cli
