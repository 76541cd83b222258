#include "data/CardPhotos.h"

#include "data/CardExtras.h"
#include "engine/Transaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlQuery>
#include <QStandardPaths>

namespace data {

QString photoFolder(engine::Transaction& tx) {
    const QString database = tx.parameters.database;
    if (tx.driverName() == u"QSQLITE") {
        // By the whole file name, as the backups are: cards.db and cards.sqlite in one folder
        // must not share photos, or emptying one's recycle bin removes the other's.
        const QFileInfo file(database);
        return file.absoluteDir().filePath(file.fileName() + QStringLiteral("-photos"));
    }
    QString name = tx.parameters.serverName + u'-' + database;
    for (QChar& c : name) {
        if (!c.isLetterOrNumber() && c != u'-' && c != u'_' && c != u'.')
            c = u'_';
    }
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
           QStringLiteral("/photos/") + name;
}

QString photoPath(engine::Transaction& tx, const QString& name) {
    // A name from the card file is a bare file name: nothing outside the folder is reached.
    if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\') || name.startsWith(u'.'))
        return {};
    return QDir(photoFolder(tx)).filePath(name);
}

namespace {

// A photo of a person needs no more; a header that claims more is a picture meant to exhaust
// the memory of whoever decodes it.
constexpr qint64 kMaxPhotoSide = 16384;
constexpr qint64 kMaxPhotoPixels = 40'000'000;

struct PhotoHeader {
    const char* suffix = nullptr; // null: no picture we keep
    qint64 width = 0;
    qint64 height = 0;
};

quint32 bigEndian(QByteArrayView b, qsizetype at, int n) {
    quint32 v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | uchar(b[at + i]);
    return v;
}
quint32 littleEndian(QByteArrayView b, qsizetype at, int n) {
    quint32 v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | uchar(b[at + i]);
    return v;
}

// The size a JPEG declares in its first frame header, its markers walked from the start.
PhotoHeader jpegHeader(QByteArrayView b) {
    qsizetype at = 2;
    while (at + 4 <= b.size()) {
        if (uchar(b[at]) != 0xFF)
            return {};
        const uchar marker = uchar(b[at + 1]);
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        const qsizetype length = bigEndian(b, at + 2, 2);
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (length < 7 || at + 9 > b.size())
                return {};
            return {"jpg", bigEndian(b, at + 7, 2), bigEndian(b, at + 5, 2)};
        }
        if (marker == 0xD9 || marker == 0xDA || length < 2)
            return {}; // data before any frame header
        at += 2 + length;
    }
    return {};
}

PhotoHeader photoHeader(QByteArrayView b) {
    if (b.size() >= 4 && b.startsWith("\xFF\xD8\xFF"))
        return jpegHeader(b);
    if (b.size() >= 24 && b.startsWith("\x89PNG\r\n\x1A\n") && b.sliced(12, 4) == "IHDR")
        return {"png", bigEndian(b, 16, 4), bigEndian(b, 20, 4)};
    if (b.size() >= 10 && (b.startsWith("GIF87a") || b.startsWith("GIF89a")))
        return {"gif", littleEndian(b, 6, 2), littleEndian(b, 8, 2)};
    if (b.size() >= 26 && b.startsWith("BM")) {
        const qint32 height = qint32(littleEndian(b, 22, 4));
        return {"bmp", qint32(littleEndian(b, 18, 4)), height < 0 ? -qint64(height) : height};
    }
    if (b.size() >= 30 && b.startsWith("RIFF") && b.sliced(8, 4) == "WEBP") {
        const QByteArrayView kind = b.sliced(12, 4);
        if (kind == "VP8X")
            return {"webp", littleEndian(b, 24, 3) + 1, littleEndian(b, 27, 3) + 1};
        if (kind == "VP8 ")
            return {"webp", littleEndian(b, 26, 2) & 0x3FFF, littleEndian(b, 28, 2) & 0x3FFF};
        if (kind == "VP8L") {
            const quint32 bits = littleEndian(b, 21, 4);
            return {"webp", (bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
        }
    }
    return {};
}

// The folder made and a name in it free for the card's next photo; empty with why when the
// folder cannot be made.
QString freePhotoName(engine::Transaction& tx, const QString& code, QString suffix, QDir& folder,
                      QString* why) {
    folder.setPath(photoFolder(tx));
    if (!QDir().mkpath(folder.path())) {
        *why = QStringLiteral("不能建立照片文件夹 %1。").arg(folder.path());
        return {};
    }
    if (suffix.isEmpty() || suffix.size() > 5 ||
        !std::all_of(suffix.cbegin(), suffix.cend(), [](QChar c) { return c.isLetterOrNumber(); }))
        suffix = QStringLiteral("jpg");
    QString name;
    for (int n = 1;; ++n) {
        name = code + u'-' + QString::number(n) + u'.' + suffix;
        if (!folder.exists(name))
            return name;
    }
}

} // namespace

QString keepPhoto(engine::Transaction& tx, const QString& code, const QString& source,
                  QString* why) {
    QDir folder;
    const QString name = freePhotoName(tx, code, QFileInfo(source).suffix().toLower(), folder, why);
    if (name.isEmpty())
        return {};
    if (!QFile::copy(source, folder.filePath(name))) {
        *why = QStringLiteral("不能把照片 %1 复制到 %2。").arg(source, folder.path());
        return {};
    }
    return name;
}

QString photoDataProblem(QByteArrayView bytes) {
    const PhotoHeader header = photoHeader(bytes);
    if (!header.suffix)
        return QStringLiteral("照片不是认得的图片（JPEG、PNG、GIF、BMP 或 WebP）");
    if (header.width <= 0 || header.height <= 0)
        return QStringLiteral("照片的图片头坏了");
    if (header.width > kMaxPhotoSide || header.height > kMaxPhotoSide ||
        header.width * header.height > kMaxPhotoPixels)
        return QStringLiteral("照片自称 %1×%2 像素，太大").arg(header.width).arg(header.height);
    return {};
}

QString keepPhotoData(engine::Transaction& tx, const QString& code, QByteArrayView bytes,
                      QString* why) {
    const PhotoHeader header = photoHeader(bytes);
    QDir folder;
    const QString name = freePhotoName(
        tx, code, QString::fromLatin1(header.suffix ? header.suffix : "jpg"), folder, why);
    if (name.isEmpty())
        return {};
    // Written straight into the folder, as a copied file would be: no second file on the way.
    QFile file(folder.filePath(name));
    if (!file.open(QIODevice::NewOnly) || file.write(bytes.data(), bytes.size()) != bytes.size()) {
        *why = QStringLiteral("不能把照片写到 %1：%2").arg(folder.path(), file.errorString());
        file.remove();
        return {};
    }
    return name;
}

int prunePhotos(engine::Transaction& tx) {
    const QDir folder(photoFolder(tx));
    if (!folder.exists())
        return 0;
    QSet<QString> named;
    bool ok = true;
    QString why;
    forEachExtras(
        tx,
        [&](const QString&, const CardExtras& extras) {
            for (const QString& p : extras.photos)
                named.insert(p);
            return true;
        },
        &why);
    QSqlQuery query(tx.database());
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT more_uid, more FROM mp_history WHERE more IS NOT NULL")))
        ok = false;
    while (ok && query.next()) {
        for (const QString& p : extrasFromRow(query.value(0), query.value(1)).photos)
            named.insert(p);
    }
    if (!ok || !why.isEmpty())
        return 0; // unsure what is named: nothing is removed
    int removed = 0;
    for (const QString& file : folder.entryList(QDir::Files)) {
        if (!named.contains(file) && QFile::remove(folder.filePath(file)))
            ++removed;
    }
    return removed;
}

} // namespace data
