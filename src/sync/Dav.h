#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The WebDAV and CardDAV bodies a sync sends and reads (RFC 4918, 5397, 6352, 6578, 6764):
// the requests as XML texts, a 207 multistatus answer as plain values. No network here.
namespace carddav {

// One <response> of a multistatus, with the properties its 200 propstat carried.
struct DavResource {
    QString href;   // as the server wrote it, percent-encoded
    int status = 0; // the response's own status (a removed member: 404), 0 when none
    QString etag;   // getetag, quotes kept: it goes back verbatim in If-Match
    bool collection = false;
    bool addressBook = false;
    QString principal;          // current-user-principal
    QStringList homeSet;        // addressbook-home-set
    QString syncToken;          // the collection's sync-token property
    QStringList vcardVersions;  // supported-address-data, e.g. "3.0", "4.0"
    qint64 maxResourceSize = 0; // the largest vCard the address book takes, 0 when unsaid
    qint64 maxImageSize = 0;    // the largest photo (iOS's extension), 0 when unsaid
    QByteArray addressData;     // the vCard, from a multiget
    bool hasAddressData = false;
};

struct Multistatus {
    bool ok = false;
    QString error; // why the body could not be read
    QList<DavResource> resources;
    QString syncToken; // the top-level sync-token of a sync-collection answer
};

Multistatus parseMultistatus(const QByteArray& xml);

// A status line "HTTP/1.1 404 Not Found" as its number; 0 when it is none.
int statusCode(QStringView line);

// PROPFIND bodies.
QByteArray propfindDiscovery(); // resourcetype, current-user-principal, addressbook-home-set …
QByteArray propfindListing();   // resourcetype, getetag, sync-token
// REPORT bodies.
QByteArray syncCollection(const QString& token);
QByteArray addressbookMultiget(const QStringList& hrefs);

} // namespace carddav
