/*
 * Searches for an address book with a chain of PROPFIND requests, each using what the one before
 * it revealed. The start address is asked first, then the well-known path if neither a principal
 * nor a home is known, then the principal if the home is still missing; last, the members of the
 * home are listed. A step is skipped once its result is known, and a start address that is itself
 * an address book ends the search at once. Each href is resolved against the reply that carried
 * it, since a redirect may have changed the base.
 */
#include "sync/Discovery.h"

#include "sync/Dav.h"
#include "sync/DavClient.h"

#include <algorithm>

namespace carddav {
namespace {

struct Found {
    HttpReply reply;
    Multistatus status;
};

Found propfind(DavClient& client, const QUrl& url, const QByteArray& depth) {
    Found out;
    out.reply = client.send({"PROPFIND",
                             url,
                             {{"Depth", depth}, {"Content-Type", "application/xml; charset=utf-8"}},
                             propfindDiscovery()});
    // Any other status leaves the default Multistatus with ok false, so callers check both the
    // status and ok.
    if (out.reply.status == 207)
        out.status = parseMultistatus(out.reply.body);
    return out;
}

QUrl resolve(const HttpReply& reply, const QString& href) {
    return reply.url.resolved(QUrl::fromEncoded(href.toUtf8()));
}

// The resource of a multistatus that stands for the URL asked, else the first one.
const DavResource* self(const Found& found) {
    const QString path = found.reply.url.path();
    for (const DavResource& r : found.status.resources) {
        // Both paths are compared decoded, so a server that writes %40 where the address has @
        // still matches.
        if (QUrl::fromEncoded(r.href.toUtf8()).path() == path)
            return &r;
    }
    return found.status.resources.isEmpty() ? nullptr : &found.status.resources.first();
}

engine::formats::VcardVersion preferred(const QStringList& versions) {
    // 4.0 is chosen only when it is listed and 3.0 is not: an empty list, or one with both, gives
    // V30.
    return !versions.isEmpty() && !versions.contains(u"3.0") && versions.contains(u"4.0")
               ? engine::formats::VcardVersion::V40
               : engine::formats::VcardVersion::V30;
}

AddressBook book(const QUrl& url, const DavResource& r) {
    return {url, {}, 207, preferred(r.vcardVersions), r.maxResourceSize, r.maxImageSize};
}

AddressBook failed(const Found& found, const QString& what) {
    AddressBook out;
    out.status = found.reply.status;
    out.error = found.reply.status == 207 ? what + u'：' + found.status.error
                                          : what + u'：' + replyProblem(found.reply);
    return out;
}

} // namespace

AddressBook findAddressBook(DavClient& client, const QUrl& start) {
    const QString what = QStringLiteral("找不到通讯录");
    Found first = propfind(client, start, "0");
    // A rejected login or a missing answer ends the search. Other failures, such as a 404 at the
    // start address, still lead on to the well-known path.
    if (first.reply.status == 401 || first.reply.status == 0)
        return failed(first, what);
    QString principal;
    QStringList homes;
    if (first.reply.status == 207 && first.status.ok) {
        if (const DavResource* r = self(first)) {
            if (r->addressBook)
                return book(first.reply.url, *r);
            principal = r->principal;
            homes = r->homeSet;
        }
    }
    HttpReply principalReply = first.reply;
    if (principal.isEmpty() && homes.isEmpty()) {
        QUrl wellKnown = start;
        wellKnown.setPath(QStringLiteral("/.well-known/carddav"));
        wellKnown.setQuery(QString());
        Found known = propfind(client, wellKnown, "0");
        if (known.reply.status == 207 && known.status.ok) {
            if (const DavResource* r = self(known)) {
                principal = r->principal;
                homes = r->homeSet;
                principalReply = known.reply;
            }
        }
        // If the start address did answer with a 207, the failure to report is that of the
        // well-known path.
        if (principal.isEmpty() && homes.isEmpty())
            return failed(first.reply.status == 207 ? known : first, what);
    }
    if (homes.isEmpty()) {
        Found p = propfind(client, resolve(principalReply, principal), "0");
        if (p.reply.status != 207 || !p.status.ok)
            return failed(p, what);
        if (const DavResource* r = self(p))
            homes = r->homeSet;
        // The homes now come from the principal's answer, so relative hrefs must be resolved
        // against that one.
        principalReply = p.reply;
        if (homes.isEmpty()) {
            AddressBook out;
            out.error = what + QStringLiteral("：服务器没有说出这个用户的通讯录在哪里");
            return out;
        }
    }
    const QUrl home = resolve(principalReply, homes.first());
    Found list = propfind(client, home, "1");
    if (list.reply.status != 207 || !list.status.ok)
        return failed(list, what);
    QList<const DavResource*> books;
    for (const DavResource& r : list.status.resources) {
        // A Depth 1 answer lists the home itself too; it is passed over unless it is an address
        // book.
        if (r.addressBook)
            books.append(&r);
    }
    if (books.isEmpty()) {
        AddressBook out;
        out.error = QStringLiteral("服务器上 %1 下面没有通讯录，请先在服务器上建一个。")
                        .arg(home.toDisplayString(QUrl::RemoveUserInfo));
        return out;
    }
    // Sorted by href, so that the choice does not depend on the order in which the server lists
    // its members.
    std::sort(books.begin(), books.end(),
              [](const DavResource* a, const DavResource* b) { return a->href < b->href; });
    return book(resolve(list.reply, books.first()->href), *books.first());
}

} // namespace carddav
