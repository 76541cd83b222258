/*
 * Looks up how many strokes the first character of a name has, in a table parsed from an embedded
 * resource on first use and kept for the rest of the run.
 */
#include "data/Strokes.h"

#include <QFile>
#include <QHash>

namespace data {
namespace {

const QHash<char16_t, quint8>& strokeTable() {
    static const QHash<char16_t, quint8> table = [] {
        QHash<char16_t, quint8> out;
        QFile file(QStringLiteral(":/db/strokes.tsv"));
        if (!file.open(QIODevice::ReadOnly))
            return out;
        const QString text = QString::fromUtf8(file.readAll());
        out.reserve(21000);
        for (QStringView line : QStringView(text).split(u'\n')) {
            const qsizetype tab = line.indexOf(u'\t');
            // Exactly one UTF-16 unit must stand before the tab, which skips blank lines and
            // characters outside the BMP.
            if (tab != 1)
                continue;
            // Text that is no number converts to 0 and is dropped by the range test, so 0 can mean
            // "not found" in surnameStrokes().
            const int count = line.sliced(tab + 1).toInt();
            if (count > 0 && count < 100)
                out.insert(line[0].unicode(), quint8(count));
        }
        return out;
    }();
    return table;
}

} // namespace

QString surnameStrokes(QStringView name) {
    const QStringView trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return {};
    const quint8 count = strokeTable().value(trimmed[0].unicode(), 0);
    return count ? QString::number(count) : QString();
}

} // namespace data
