#pragma once

#include <QString>

namespace cli {

// A value from a card, safe to print on a terminal: control characters (line breaks and tabs
// included), terminal escape sequences and the invisible marks that turn text around are
// shown escaped ("\n", "\x1b", "\u202e") instead of acting on the terminal.
QString printable(const QString& value);

} // namespace cli
