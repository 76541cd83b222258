/*
 * Rewrites text character by character so that control and direction marks show as visible
 * escapes.
 */
#include "cli/TerminalText.h"

#include <QList>

namespace cli {
namespace {

bool turnsTextAround(char32_t c) {
    return (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0x061C || c == 0xFEFF;
}

} // namespace

QString printable(const QString& value) {
    QString out;
    out.reserve(value.size());
    // Going through UCS-4 joins surrogate pairs, so a character beyond U+FFFF is tested and copied
    // whole. Codes are padded: 0x07 becomes "\x07".
    for (const char32_t c : value.toUcs4()) {
        if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
            out += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
        else if (turnsTextAround(c))
            out += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
        else
            out += QString::fromUcs4(&c, 1);
    }
    return out;
}

} // namespace cli
