#include "platform/ini.h"

#include "platform/gbk.h"

#include <QFile>

namespace ini {

QString value(const QString& fileName, QStringView section, QStringView key,
              const QString& defaultValue) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return defaultValue;
    const QByteArray bytes = file.readAll();
    // Settings written on a Chinese Windows are GBK; ours are UTF-8.
    std::optional<QString> text = gbk::decodeUtf8(bytes);
    if (!text)
        text = gbk::decode(bytes);
    if (!text)
        return defaultValue;

    bool inSection = false;
    const QStringView all(*text);
    qsizetype pos = 0;
    while (pos <= all.size()) {
        qsizetype end = all.indexOf(u'\n', pos);
        if (end < 0)
            end = all.size();
        QStringView line = all.mid(pos, end - pos);
        pos = end + 1;
        if (line.endsWith(u'\r'))
            line.chop(1);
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

} // namespace ini
