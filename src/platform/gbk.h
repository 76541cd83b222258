#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// GBK is how the program measures, sorts and exchanges text; the store keeps Unicode.
namespace gbk {

// Bytes the text takes in GBK (GB18030 for the few characters GBK lacks).
int byteLength(QStringView text);

// The text as GB18030 bytes: every GBK character gets its GBK bytes, nothing is lost.
QByteArray encode(QStringView text);

// Appends the text's bytes, as encode() gives them, to out; returns how many were appended.
qsizetype appendEncoded(QByteArray& out, QStringView text);

// A key whose byte order is the GBK byte order of the text (level-1 hanzi by pinyin).
QByteArray sortKey(QStringView text);

// Strict decode of GBK, and of the four-byte GB18030 sequences encode() writes for the few
// characters GBK lacks; nullopt when the bytes are not such text.
std::optional<QString> decode(QByteArrayView bytes);

// Strict UTF-8 decode, for files that announce themselves with a byte-order mark.
// keepMark keeps a leading U+FEFF as a character: inside a file it belongs to the value (the
// file's own mark is taken off by whoever reads the file).
std::optional<QString> decodeUtf8(QByteArrayView bytes, bool keepMark = false);

// The longest prefix of the text that takes at most maxBytes, never splitting a character.
QString truncated(QStringView text, int maxBytes);

} // namespace gbk
