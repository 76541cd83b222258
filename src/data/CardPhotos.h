#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace engine {
class Transaction;
}

// The photos kept with their cards: files in a folder of their own beside the card file
// (cards.db-photos beside cards.db; for a card file on a server, in the user's data folder under
// the database's name), named in the card's further data by their file name alone. The card file
// holds only the names, so that the history's versions do not each carry a copy of the picture.
namespace data {

QString photoFolder(engine::Transaction& tx);
// The full path of a kept photo by its name.
QString photoPath(engine::Transaction& tx, const QString& name);

// Copies a photo into the folder as a file of the card's: returns its name, or an empty text
// with why.
QString keepPhoto(engine::Transaction& tx, const QString& code, const QString& source,
                  QString* why);

// A picture that came inside a card file (a vCard's PHOTO), checked by its header alone before
// anything of it is decoded: why it is not kept, or empty when it may be. Only JPEG, PNG, GIF,
// BMP and WebP of a person's photo's size are.
QString photoDataProblem(QByteArrayView bytes);
// The same picture kept as keepPhoto keeps a file, with the suffix of its format.
QString keepPhotoData(engine::Transaction& tx, const QString& code, QByteArrayView bytes,
                      QString* why);

// Removes the kept photos that no card and no kept version names any more (after the recycle
// bin is emptied); returns how many were removed.
int prunePhotos(engine::Transaction& tx);

} // namespace data
