#pragma once

#include "engine/formats/Formats.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

// vCard 2.1, 3.0 and 4.0 (RFC 2425/2426/6350) as cards of properties, with no idea of what a
// card of ours holds: the mapping to card columns lives with the card rules.
namespace engine::formats {

enum class VcardVersion { V21, V30, V40 };

// A property as read: the name and parameter names in capitals, the value decoded from its
// transfer encoding and charset but with its backslash escapes still in.
struct VcardProperty {
    QString group;
    QString name;
    QStringList types;                     // from TYPE= and from 2.1's bare parameters, in capitals
    QList<QPair<QString, QString>> params; // the other parameters
    QString value;
    qint64 line = 0;
    bool v21 = false; // of a 2.1 card, where an unknown backslash is kept

    bool hasType(QStringView type) const { return types.contains(type, Qt::CaseInsensitive); }
    QString param(QStringView name) const;
    // The value unescaped as one text (\n, \, \; \\).
    QString text() const;
    // The value split at unescaped ';', each part unescaped.
    QStringList components() const;
};

struct Vcard {
    qint64 line = 0; // of BEGIN:VCARD
    QString version;
    QList<VcardProperty> properties;
    // The picture of its first PHOTO given inline (3.0 ENCODING=b, 2.1 BASE64, 4.0 data: URI),
    // as its bytes; a link to one elsewhere is not fetched. Empty when there is none or it
    // could not be taken: photoProblem then says why (too large, bad base64).
    QByteArray photo = {};
    QString photoProblem = {};
};
// The largest photo a card brings in: a phone's contact photo is some tens of KB.
inline constexpr qsizetype kMaxVcardPhotoBytes = 512 * 1024;

struct VcardReadResult {
    int code = kBadArgument; // > 0: the number of cards; otherwise an ImportCode
    QList<Vcard> cards;
    QString detail; // where the input went wrong, with its line
    // The cards that could not be read, each "第 N 行：why"; the others were still handed
    // over (code is then kInvalidInput, detail lists them).
    QStringList badCards = {};
    qint64 badCount = 0; // all of them: badCards names at most kMaxNamedBadCards
    // The charset the file was read in when it is neither UTF-8 nor names one and its text
    // reads better in another than GBK ("Big5", "Shift_JIS", "EUC-KR"); else empty.
    QString guessedCharset = {};
};
inline constexpr qsizetype kMaxNamedBadCards = 10000;

// Reads every card, or none: folded lines, quoted-printable with soft line breaks, CHARSET=
// UTF-8, GBK, GB2312 or GB18030 (or any other charset ICU knows), files in UTF-8 or GBK
// without one (or in Big5, Shift_JIS or EUC-KR, guessed from their text), a byte-order mark,
// CRLF or LF. A card's first photo is kept (Vcard::photo); other photos, logos, sounds and
// keys are skipped unread.
VcardReadResult readVcards(QByteArrayView bytes, const Progress& progress = {});
VcardReadResult readVcards(const QString& path, const Progress& progress = {});

// The same, handing each card to take as soon as it is complete instead of keeping them all:
// a large file then never sits in memory as cards of properties. The result's cards stay
// empty; take sees cards of a file that is refused later on too.
using VcardSink = std::function<void(Vcard&& card)>;
VcardReadResult readVcards(QByteArrayView bytes, const VcardSink& take,
                           const Progress& progress = {});
VcardReadResult readVcards(const QString& path, const VcardSink& take,
                           const Progress& progress = {});

// A property to write: its parts are escaped as the version asks and joined by ';' (one part
// for a plain text). Types are written as the version writes them.
struct VcardField {
    QString name;
    QStringList types;
    QStringList parts;
    bool escaped = true; // false for a value written as it is
};

// One card, BEGIN:VCARD to END:VCARD, in UTF-8 with CRLF line ends, lines folded at 75 bytes.
void appendVcard(QByteArray& out, const QList<VcardField>& fields, VcardVersion version);

// Writes count cards to path, card(index, fields) filling each; replaces path only when done.
WriteResult writeVcards(const QString& path, qint64 count,
                        const std::function<void(qint64, QList<VcardField>&)>& card,
                        VcardVersion version, const Progress& progress = {});

} // namespace engine::formats
