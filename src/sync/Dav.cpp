/*
 * Builds the XML bodies of the CardDAV requests and reads the multistatus answers; sending them is
 * left to the caller. Each request goes through document(), which declares the namespaces, and
 * mostly through props(), which lists the wanted properties. An answer runs from parseMultistatus
 * to readResponse for each response and on to readProp for each propstat. All three share one
 * stream reader, so each must leave it at the end of the element it was given, or its caller would
 * lose its place.
 */
#include "sync/Dav.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <functional>

namespace carddav {
namespace {

// Elements are matched by namespace URI and local name, so it does not matter which prefixes a
// server chooses.
constexpr QStringView kDav = u"DAV:";
constexpr QStringView kCardDav = u"urn:ietf:params:xml:ns:carddav";
constexpr QStringView kCalendarServer = u"http://calendarserver.org/ns/";

bool is(const QXmlStreamReader& xml, QStringView ns, QStringView name) {
    return xml.namespaceUri() == ns && xml.name() == name;
}

// The text of every <href> inside the element the reader is on, up to its end.
QStringList hrefsInside(QXmlStreamReader& xml) {
    QStringList out;
    const int depthEnd = 1;
    // Counts the elements still open, beginning with the one the reader is on. For a parent with
    // one href, depth goes 1, 2 at the href, 1 once its text is read, and 0 at the parent's end.
    int depth = depthEnd;
    while (depth > 0 && !xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            if (is(xml, kDav, u"href")) {
                out << xml.readElementText().trimmed();
                // readElementText has already consumed the href's end tag, so the loop will not
                // see it and the count is lowered here.
                --depth;
            }
        } else if (xml.isEndElement()) {
            --depth;
        }
    }
    return out;
}

// Reads one <prop> into the resource; the caller keeps it only when its propstat says 200.
void readProp(QXmlStreamReader& xml, DavResource& r) {
    while (xml.readNextStartElement()) {
        if (is(xml, kDav, u"getetag")) {
            r.etag = xml.readElementText().trimmed();
        } else if (is(xml, kDav, u"resourcetype")) {
            while (xml.readNextStartElement()) {
                if (is(xml, kDav, u"collection"))
                    r.collection = true;
                else if (is(xml, kCardDav, u"addressbook"))
                    r.addressBook = true;
                // Needed for the matched elements too: it moves past their end tag, without which
                // the loop would stop early.
                xml.skipCurrentElement();
            }
        } else if (is(xml, kDav, u"current-user-principal")) {
            // Empty when the property holds no href.
            r.principal = hrefsInside(xml).value(0);
        } else if (is(xml, kCardDav, u"addressbook-home-set")) {
            r.homeSet = hrefsInside(xml);
        } else if (is(xml, kDav, u"sync-token")) {
            r.syncToken = xml.readElementText().trimmed();
        } else if (is(xml, kCardDav, u"supported-address-data")) {
            while (xml.readNextStartElement()) {
                if (is(xml, kCardDav, u"address-data-type")) {
                    const QString type =
                        xml.attributes().value(QLatin1StringView("content-type")).toString();
                    const QString version =
                        xml.attributes().value(QLatin1StringView("version")).toString();
                    // A missing content-type is taken as vCard; other types are passed over.
                    if (type.isEmpty() || type.compare(u"text/vcard", Qt::CaseInsensitive) == 0)
                        r.vcardVersions << version;
                }
                xml.skipCurrentElement();
            }
        } else if (is(xml, kCardDav, u"max-resource-size")) {
            // Text that is no number gives 0, which readResponse treats as no limit stated.
            r.maxResourceSize = xml.readElementText().trimmed().toLongLong();
        } else if (is(xml, kCardDav, u"max-image-size") ||
                   is(xml, kCalendarServer, u"max-image-size")) {
            r.maxImageSize = xml.readElementText().trimmed().toLongLong();
        } else if (is(xml, kCardDav, u"address-data")) {
            r.addressData = xml.readElementText().toUtf8();
            // Tells an empty card body from a property that was not sent.
            r.hasAddressData = true;
        } else {
            xml.skipCurrentElement();
        }
    }
}

void readResponse(QXmlStreamReader& xml, Multistatus& out) {
    DavResource r;
    while (xml.readNextStartElement()) {
        if (is(xml, kDav, u"href")) {
            // The first href names the resource; later ones are skipped.
            if (r.href.isEmpty())
                r.href = xml.readElementText().trimmed();
            else
                xml.skipCurrentElement();
        } else if (is(xml, kDav, u"status")) {
            // A status directly in the response concerns the whole resource, such as a 404 for a
            // card that is gone; those inside a propstat concern only its properties.
            r.status = statusCode(xml.readElementText().trimmed());
        } else if (is(xml, kDav, u"propstat")) {
            // Collected apart from r because the status may follow the prop, so whether to keep
            // the values is known only at the end of the propstat.
            DavResource props;
            int status = 0;
            while (xml.readNextStartElement()) {
                if (is(xml, kDav, u"prop"))
                    readProp(xml, props);
                else if (is(xml, kDav, u"status"))
                    status = statusCode(xml.readElementText().trimmed());
                else
                    xml.skipCurrentElement();
            }
            // 200 / 100 is 2 and passes; 404 gives 4, and a missing or unreadable status gives 0,
            // so both drop the values.
            if (status / 100 == 2) {
                // A server may split the properties found over several 200 propstats.
                if (!props.etag.isEmpty())
                    r.etag = props.etag;
                // Flags are or-ed and lists appended, so a later propstat without them cannot undo
                // an earlier one.
                r.collection = r.collection || props.collection;
                r.addressBook = r.addressBook || props.addressBook;
                if (!props.principal.isEmpty())
                    r.principal = props.principal;
                r.homeSet += props.homeSet;
                if (!props.syncToken.isEmpty())
                    r.syncToken = props.syncToken;
                r.vcardVersions += props.vcardVersions;
                if (props.maxResourceSize > 0)
                    r.maxResourceSize = props.maxResourceSize;
                if (props.maxImageSize > 0)
                    r.maxImageSize = props.maxImageSize;
                if (props.hasAddressData) {
                    r.addressData = props.addressData;
                    r.hasAddressData = true;
                }
            }
        } else {
            xml.skipCurrentElement();
        }
    }
    out.resources.append(r);
}

QByteArray document(const std::function<void(QXmlStreamWriter&)>& body) {
    QByteArray bytes;
    QXmlStreamWriter w(&bytes);
    w.writeStartDocument();
    // Written before the root element, so both declarations land on it and body can use the two
    // namespaces with the prefixes d and c. For any other namespace the writer declares a prefix
    // of its own where it is used.
    w.writeNamespace(kDav.toString(), QStringLiteral("d"));
    w.writeNamespace(kCardDav.toString(), QStringLiteral("c"));
    body(w);
    w.writeEndDocument();
    return bytes;
}

void props(QXmlStreamWriter& w, std::initializer_list<std::pair<QStringView, QStringView>> names) {
    w.writeStartElement(kDav.toString(), QStringLiteral("prop"));
    for (const auto& [ns, name] : names)
        w.writeEmptyElement(ns.toString(), name.toString());
    w.writeEndElement();
}

} // namespace

// "HTTP/1.1 404 Not Found" gives 404. Anything without the HTTP/ start or a number in second place
// gives 0, which no caller takes for success.
int statusCode(QStringView line) {
    const QList<QStringView> parts = line.split(u' ', Qt::SkipEmptyParts);
    if (parts.size() < 2 || !parts[0].startsWith(u"HTTP/"))
        return 0;
    bool ok = false;
    const int code = parts[1].toInt(&ok);
    return ok ? code : 0;
}

Multistatus parseMultistatus(const QByteArray& body) {
    Multistatus out;
    QXmlStreamReader xml(body);
    // The reader's own error is preferred, so broken XML is told apart from a well-formed answer
    // of another kind.
    if (!xml.readNextStartElement() || !is(xml, kDav, u"multistatus")) {
        out.error = xml.hasError() ? xml.errorString() : QStringLiteral("回答不是 multistatus");
        return out;
    }
    while (xml.readNextStartElement()) {
        if (is(xml, kDav, u"response"))
            readResponse(xml, out);
        else if (is(xml, kDav, u"sync-token"))
            out.syncToken = xml.readElementText().trimmed();
        else
            xml.skipCurrentElement();
    }
    // The loop ends the same way at the closing tag and at an XML error, so a cut-off answer shows
    // only here. Responses read before the error stay in resources, so ok has to be checked before
    // they are used.
    if (xml.hasError()) {
        out.error = xml.errorString();
        return out;
    }
    out.ok = true;
    return out;
}

// Asks in one request for what leads to the address books and for their limits. The image size is
// asked for in two namespaces, and readProp accepts either.
QByteArray propfindDiscovery() {
    return document([](QXmlStreamWriter& w) {
        w.writeStartElement(kDav.toString(), QStringLiteral("propfind"));
        props(w, {{kDav, u"resourcetype"},
                  {kDav, u"current-user-principal"},
                  {kCardDav, u"addressbook-home-set"},
                  {kCardDav, u"supported-address-data"},
                  {kCardDav, u"max-resource-size"},
                  {kCardDav, u"max-image-size"},
                  {kCalendarServer, u"max-image-size"}});
        w.writeEndElement();
    });
}

// The resourcetype lets the caller tell the collection from the cards in it, and the sync-token
// gives a starting point for syncCollection.
QByteArray propfindListing() {
    return document([](QXmlStreamWriter& w) {
        w.writeStartElement(kDav.toString(), QStringLiteral("propfind"));
        props(w, {{kDav, u"resourcetype"}, {kDav, u"getetag"}, {kDav, u"sync-token"}});
        w.writeEndElement();
    });
}

// Asks what changed since token; an empty token asks for the full state. Level 1 covers direct
// members only. Just the etags are requested, so card contents need addressbookMultiget
// afterwards.
QByteArray syncCollection(const QString& token) {
    return document([&](QXmlStreamWriter& w) {
        w.writeStartElement(kDav.toString(), QStringLiteral("sync-collection"));
        w.writeTextElement(kDav.toString(), QStringLiteral("sync-token"), token);
        w.writeTextElement(kDav.toString(), QStringLiteral("sync-level"), QStringLiteral("1"));
        props(w, {{kDav, u"getetag"}});
        w.writeEndElement();
    });
}

// Fetches the named cards with etag and content together, so the two belong to the same answer.
// The writer escapes the hrefs for XML, & becoming &amp;, but they are otherwise sent as given.
QByteArray addressbookMultiget(const QStringList& hrefs) {
    return document([&](QXmlStreamWriter& w) {
        w.writeStartElement(kCardDav.toString(), QStringLiteral("addressbook-multiget"));
        props(w, {{kDav, u"getetag"}, {kCardDav, u"address-data"}});
        for (const QString& href : hrefs)
            w.writeTextElement(kDav.toString(), QStringLiteral("href"), href);
        w.writeEndElement();
    });
}

} // namespace carddav
