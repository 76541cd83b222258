#pragma once

#include <QString>

namespace ini {

// One value of an ini-style file. Section and key names compare without regard to case
// and blanks around a key name are ignored; the value is everything after the first '='
// up to the line end, verbatim. A missing file, section or key gives the default.
QString value(const QString& fileName, QStringView section, QStringView key,
              const QString& defaultValue);

} // namespace ini
