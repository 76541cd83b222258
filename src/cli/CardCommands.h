#pragma once

#include "cli/Common.h"

namespace cli {

// init [--samples], init --upgrade, export FILE, import FILE [--replace]
int initCommand(const Invocation& call);
int exportCommand(const Invocation& call);
int importCommand(const Invocation& call);
// show CODE [--json]: one card with its further data
int showCommand(const Invocation& call);

} // namespace cli
