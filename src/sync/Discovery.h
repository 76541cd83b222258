#pragma once

#include "engine/formats/Vcard.h"

#include <QString>
#include <QUrl>

namespace carddav {

class DavClient;

struct AddressBook {
    QUrl url;       // empty when none was found; error says why
    QString error;  // for people
    int status = 0; // the HTTP status that ended the search, 0 for a network error
    engine::formats::VcardVersion version = engine::formats::VcardVersion::V30;
    qint64 maxResourceSize = 0; // what the address book says it takes, 0 when unsaid
    qint64 maxImageSize = 0;
};

// The address book a settings URL names: the address book itself, or a server or a
// principal from which it is found (RFC 6764 /.well-known/carddav, RFC 5397
// current-user-principal, RFC 6352 addressbook-home-set); the first address book there.
AddressBook findAddressBook(DavClient& client, const QUrl& start);

} // namespace carddav
