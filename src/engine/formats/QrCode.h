#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// QR codes (ISO/IEC 18004) through libqrencode, as PNG or SVG pictures.
namespace engine::formats {

struct QrCode {
    int size = 0;     // modules a side
    QList<bool> dark; // size * size, row by row
    bool at(int x, int y) const { return dark[y * size + x]; }
};

// Largest symbol that a phone's camera still reads easily from a screen or a printed card.
inline constexpr int kQrMaxVersion = 25;

// The bytes as one code of error-correction level M, or nullopt when they need a symbol
// larger than maxVersion.
std::optional<QrCode> encodeQr(const QByteArray& bytes, int maxVersion = kQrMaxVersion);

// Writes the code with a four-module quiet zone; PNG or SVG by the name's ending.
bool writeQr(const QrCode& code, const QString& path, QString* error = nullptr);

} // namespace engine::formats
