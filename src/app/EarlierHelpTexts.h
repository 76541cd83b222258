#pragma once

#include <QByteArray>

namespace app {

// Whether a help text (by the hex SHA-256 of its bytes) is one an earlier program gave.
bool isEarlierHelpText(const QByteArray& sha256Hex);

} // namespace app
