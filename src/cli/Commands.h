#pragma once

#include <QStringList>

namespace cli {

// Runs one command line of the companion tool; returns the process's exit code.
int run(const QStringList& arguments);

} // namespace cli
