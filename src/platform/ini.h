#pragma once

#include <QList>
#include <QString>

namespace ini {

// One value of an ini-style file. Section and key names compare without regard to case
// and blanks around a key name are ignored; the value is everything after the first '='
// up to the line end, verbatim. A missing file, section or key gives the default. The file
// is read line by line: a line that is not valid text is left out and the rest still reads.
QString value(const QString& fileName, QStringView section, QStringView key,
              const QString& defaultValue);

// The numbers (from 1) of the lines that value() left out because they are not valid text
// in the file's encoding (UTF-8, or GBK as written on a Chinese Windows).
QList<int> undecodableLines(const QString& fileName);

} // namespace ini
