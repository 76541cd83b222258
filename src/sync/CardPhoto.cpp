/*
 * Turns a card's photo file into a JPEG small enough to send, through a separate library that is
 * loaded when first needed. photoToSend checks the file, gets the library's entry table from
 * library(), and lets its shrink function do the work. Each failure comes back as text in why,
 * with jpeg empty.
 */
#include "sync/CardPhoto.h"

#include "sync/PhotoEntry.h"

#include "platform/OwnLibrary.h"

#include <QFileInfo>

namespace carddav {
namespace {

struct Loaded {
    const FhlPhotoEntry* entry = nullptr;
    QString error;
};

// Loaded once, on the first photo, and kept for the rest of the run.
const Loaded& library() {
    // A failed load is kept as well: later photos get the same error and no second attempt is
    // made.
    static const Loaded loaded = [] {
        const QString what = QStringLiteral("处理照片的库");
        const platform::OwnLibraryEntry found = platform::ownLibraryEntry(
            platform::ownLibraryPlaces(QStringLiteral(FHL_PHOTO_FILE),
                                       QStringLiteral(FHL_PHOTO_LIBDIR_FROM_BIN),
                                       QStringLiteral(FHL_PHOTO_BUILD_DIR)),
            kPhotoEntrySymbol, what);
        Loaded out;
        if (!found.function) {
            out.error = found.error;
            return out;
        }
        out.entry = reinterpret_cast<FhlPhotoEntryFunction>(found.function)();
        // The version is compared before any function of the table is called, and a mismatch
        // clears entry, since a null entry is what photoToSend tests.
        if (!out.entry || out.entry->version != kPhotoEntryVersion) {
            out.entry = nullptr;
            out.error = platform::ownLibraryOfAnotherVersion(what, found.path);
        }
        return out;
    }();
    return loaded;
}

} // namespace

PhotoToSend photoToSend(const QString& path, qint64 maxBytes) {
    PhotoToSend out;
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        out.why = QStringLiteral("照片文件 %1 不见了").arg(path);
        return out;
    }
    const Loaded& photos = library();
    if (!photos.entry) {
        out.why = photos.error;
        return out;
    }
    // Callers read an empty jpeg as not sent, so bytes left by a failed shrink must go.
    if (!photos.entry->shrink(&path, kPhotoSide, maxBytes, &out.jpeg, &out.why))
        out.jpeg.clear();
    return out;
}

} // namespace carddav
