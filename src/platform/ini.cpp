#include "platform/ini.h"

#include "platform/gbk.h"

#include <QFile>

namespace ini {
namespace {

struct Lines {
    QList<QString> text; // a left-out line is an empty text
    QList<int> undecodable;
};

bool isAscii(QByteArrayView line) {
    for (char c : line) {
        if (uchar(c) >= 0x80)
            return false;
    }
    return true;
}

// Splits the file into lines and decodes each on its own, so that one bad byte costs its
// line and not the whole file. The encoding is the file's: settings written on a Chinese
// Windows are GBK, ours UTF-8. UTF-8 Chinese often passes as GBK too, while GBK seldom passes
// as UTF-8, so UTF-8 wins unless more lines read only as GBK.
Lines load(const QString& fileName) {
    Lines out;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    QByteArray bytes = file.readAll();
    bool utf8 = false;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        bytes.remove(0, 3);
        utf8 = true;
    }
    QList<QByteArrayView> raw;
    qsizetype pos = 0;
    while (pos <= bytes.size()) {
        qsizetype end = bytes.indexOf('\n', pos);
        if (end < 0)
            end = bytes.size();
        QByteArrayView line = QByteArrayView(bytes).sliced(pos, end - pos);
        if (line.endsWith('\r'))
            line.chop(1);
        raw.append(line);
        pos = end + 1;
    }
    if (!utf8) {
        int asUtf8 = 0;
        int onlyAsGbk = 0;
        for (QByteArrayView line : raw) {
            if (isAscii(line))
                continue;
            if (gbk::decodeUtf8(line))
                ++asUtf8;
            else if (gbk::decode(line))
                ++onlyAsGbk;
        }
        utf8 = asUtf8 >= onlyAsGbk;
    }
    for (qsizetype i = 0; i < raw.size(); ++i) {
        std::optional<QString> text = utf8 ? gbk::decodeUtf8(raw[i]) : gbk::decode(raw[i]);
        if (!text) {
            out.undecodable.append(int(i + 1));
            // A section heading left out must not let its keys count for the section before.
            out.text.append(raw[i].trimmed().startsWith('[') ? QStringLiteral("[]") : QString());
            continue;
        }
        out.text.append(std::move(*text));
    }
    return out;
}

} // namespace

QString value(const QString& fileName, QStringView section, QStringView key,
              const QString& defaultValue) {
    const Lines lines = load(fileName);
    bool inSection = false;
    for (const QString& whole : lines.text) {
        const QStringView line(whole);
        const QStringView trimmed = line.trimmed();
        if (trimmed.startsWith(u'[')) {
            const qsizetype close = trimmed.indexOf(u']');
            const QStringView name = close > 0 ? trimmed.mid(1, close - 1) : trimmed.mid(1);
            inSection = name.trimmed().compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection || trimmed.startsWith(u';'))
            continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        if (line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1).toString();
    }
    return defaultValue;
}

QList<int> undecodableLines(const QString& fileName) {
    return load(fileName).undecodable;
}

} // namespace ini
