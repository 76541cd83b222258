/*
 * Hands literal WebDAV multistatus documents to carddav::parseMultistatus and compares the
 * resources it returns. The first two tests use the same element names under different namespace
 * prefixes, so the parser must go by namespace and not by prefix. The last test covers input that
 * must give ok = false, and status lines read alone by statusCode. No server takes part.
 */
#include "sync/Dav.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestDav : public QObject {
    Q_OBJECT
private slots:
    // A sync-collection answer: a changed card, a removed one (404 on the response), a
    // property the server did not find (404 propstat, ignored), the new token.
    void aSyncCollectionAnswer() {
        // The XML declaration has to be the very first bytes of the document, so it follows the
        // opening of the raw string directly.
        const QByteArray xml = R"(<?xml version="1.0"?>
<D:multistatus xmlns:D="DAV:" xmlns:C="urn:ietf:params:xml:ns:carddav">
 <D:response><D:href>/a/b/1.vcf</D:href>
  <D:propstat><D:prop><D:getetag>"e1"</D:getetag></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat>
  <D:propstat><D:prop><D:getcontenttype/></D:prop><D:status>HTTP/1.1 404 Not Found</D:status></D:propstat>
 </D:response>
 <D:response><D:href>/a/b/2.vcf</D:href><D:status>HTTP/1.1 404 Not Found</D:status></D:response>
 <D:response><D:href>/a/b/</D:href><D:status>HTTP/1.1 507 Insufficient Storage</D:status></D:response>
 <D:sync-token>http://x/sync/7</D:sync-token>
</D:multistatus>)";
        const carddav::Multistatus m = carddav::parseMultistatus(xml);
        QVERIFY(m.ok);
        QCOMPARE(m.syncToken, u"http://x/sync/7"_s);
        // Each response becomes a resource, in document order, and that includes the removed card
        // and the address book itself with its 507.
        QCOMPARE(m.resources.size(), 3);
        // The quotes belong to the ETag and are kept.
        QCOMPARE(m.resources[0].etag, u"\"e1\""_s);
        // Only a status directly under the response counts here. This one has its 200 and 404
        // inside propstats, so it stays 0.
        QCOMPARE(m.resources[0].status, 0);
        QCOMPARE(m.resources[1].status, 404);
        QCOMPARE(m.resources[2].status, 507);
    }

    // Discovery answers: principal and home set as hrefs, an address book with the vCard
    // versions it takes; a value in a failed propstat does not count.
    void discoveryProperties() {
        // DAV: is the default namespace here and CR stands for CardDAV, where the test above
        // writes D: and C:.
        const QByteArray xml =
            R"(<multistatus xmlns="DAV:" xmlns:CR="urn:ietf:params:xml:ns:carddav">
<response><href>/dav/</href><propstat><prop>
 <current-user-principal><href>/dav/p/alice/</href></current-user-principal>
 <CR:addressbook-home-set><href>/dav/ab/alice/</href></CR:addressbook-home-set>
 <resourcetype><collection/></resourcetype></prop><status>HTTP/1.1 200 OK</status></propstat>
 <propstat><prop><getetag>"no"</getetag></prop><status>HTTP/1.1 404 Not Found</status></propstat></response>
<response><href>/dav/ab/alice/book/</href><propstat><prop>
 <resourcetype><collection/><CR:addressbook/></resourcetype>
 <CR:supported-address-data><CR:address-data-type content-type="text/vcard" version="4.0"/></CR:supported-address-data>
</prop><status>HTTP/1.1 200 OK</status></propstat></response></multistatus>)";
        const carddav::Multistatus m = carddav::parseMultistatus(xml);
        QVERIFY(m.ok);
        QCOMPARE(m.resources[0].principal, u"/dav/p/alice/"_s);
        QCOMPARE(m.resources[0].homeSet, QStringList{u"/dav/ab/alice/"_s});
        QVERIFY(m.resources[0].etag.isEmpty());
        // A plain collection is no address book; the second response has CR:addressbook in its
        // resourcetype as well.
        QVERIFY(!m.resources[0].addressBook);
        QVERIFY(m.resources[1].addressBook);
        QCOMPARE(m.resources[1].vcardVersions, QStringList{u"4.0"_s});
    }

    void whatIsNoMultistatus() {
        // Well-formed, but with the wrong root, as when a login page answers in place of the
        // server.
        QVERIFY(!carddav::parseMultistatus("<html>login</html>").ok);
        // The right root, cut off before its end tags: part of a listing must not pass for a whole
        // one.
        QVERIFY(!carddav::parseMultistatus(R"(<multistatus xmlns="DAV:"><response>)").ok);
        QCOMPARE(carddav::statusCode(u"HTTP/1.1 412 Precondition Failed"), 412);
        // Text without a code gives 0, the same value as a resource without a status of its own.
        QCOMPARE(carddav::statusCode(u"nonsense"), 0);
    }
};

QTEST_GUILESS_MAIN(TestDav)
#include "tst_dav.moc"
