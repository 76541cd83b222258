#pragma once

#include <QByteArray>
#include <QString>

// A card's kept photo as it goes to a phone, and a phone's photo as it comes in a vCard.
namespace carddav {

// What a phone takes: Android keeps contact photos at 720 × 720 pixels at most and writes a
// whole contact through a 1 MB buffer, which also is what Baïkal allows a contact; 256 KiB of
// JPEG (342 KiB in the vCard) leaves room for the rest of the card on both.
inline constexpr int kPhotoSide = 720;
inline constexpr qint64 kPhotoBytes = 256 * 1024;

struct PhotoToSend {
    QByteArray jpeg; // empty: not sent, why says so
    QString why;
};
// The photo at path shrunk and re-encoded to fit maxBytes (and kPhotoSide).
PhotoToSend photoToSend(const QString& path, qint64 maxBytes = kPhotoBytes);

} // namespace carddav
