#pragma once

#include <QByteArray>
#include <QString>

// The one symbol the photo library exports, looked up by CardPhoto. The library links Qt's GUI
// half, which the companion tool loads only when a card's photo is sent. Both sides are built
// from the same tree against the same Qt; the version guards against a library left over from
// another build.
extern "C" {

inline constexpr int kPhotoEntryVersion = 1;

struct FhlPhotoEntry {
    int version;
    // The picture at path as a JPEG of at most maxSide pixels each way and maxBytes bytes;
    // false with the reason in error.
    bool (*shrink)(const QString* path, int maxSide, qint64 maxBytes, QByteArray* jpeg,
                   QString* error);
};

using FhlPhotoEntryFunction = const FhlPhotoEntry* (*)();

} // extern "C"

inline constexpr char kPhotoEntrySymbol[] = "fhl_photo_entry";
