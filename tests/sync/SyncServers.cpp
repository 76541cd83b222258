/*
 * Provides the CardDAV servers that the sync tests talk to over loopback: a real server process, a
 * small HTTP server driven by a handler, and an in-memory address book built on that handler. The
 * real server keeps its port and storage folder across stop() and start(), since both the
 * constructor and start() go through launch(). The other two answer from the event loop of the
 * thread that made them, so a test has to let that loop run while it waits for a reply. The
 * functions at the end build reply bodies and cards for the tests.
 */
#include "SyncServers.h"

#include "sync/Dav.h"
#include "sync/DavClient.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>

namespace synctest {
namespace {

// Port 0 lets the system choose a free port. The probe closes on return, which leaves the port for
// the server process to bind; 0 comes back when listening fails.
quint16 freePort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// Blocks for at most 200 ms and needs no event loop.
bool answers(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(200);
}

QString tempBase() {
    return QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm")
                                                              : QDir::tempPath();
}

} // namespace

DavServer::DavServer(Kind kind) : m_kind(kind) {
    m_dir = std::make_unique<QTemporaryDir>(tempBase() + QStringLiteral("/fhl-dav-XXXXXX"));
    const QString program = kind == Kind::Radicale ? QStringLiteral("/usr/bin/python3")
                                                   : QStringLiteral("/usr/bin/xandikos");
    // Checked before launching, so that the reason names the missing program. The port then stays
    // 0 and no process is started.
    if (!QFile::exists(program)) {
        m_why = program + QStringLiteral(" is not installed (scripts/setup installs it)");
        return;
    }
    // The password file and the address book must be on disk before the server starts, as nothing
    // creates them later.
    if (kind == Kind::Radicale) {
        QFile users(m_dir->filePath(QStringLiteral("users")));
        users.open(QIODevice::WriteOnly);
        users.write("alice:secret\n");
        users.close();
        const QString book =
            m_dir->filePath(QStringLiteral("store/collection-root/alice/contacts"));
        QDir().mkpath(book);
        // This file marks the folder as an address book; without it Radicale would not present the
        // folder as one.
        QFile props(book + QStringLiteral("/.Radicale.props"));
        props.open(QIODevice::WriteOnly);
        props.write(R"({"tag": "VADDRESSBOOK"})");
    }
    // Chosen once. launch() reads the stored port, so a restarted server is found under the same
    // URLs.
    m_port = freePort();
    if (!launch())
        m_why = QStringLiteral("the server did not start: ") +
                QString::fromUtf8(m_process.readAllStandardError());
}

DavServer::~DavServer() {
    stop();
}

// Starts the process and returns true only when its port accepts a connection. The constructor's
// files and m_port must be in place, and no earlier process may still be running.
bool DavServer::launch() {
    QStringList args;
    if (m_kind == Kind::Radicale) {
        args = {QStringLiteral("-m"),
                QStringLiteral("radicale"),
                QStringLiteral("--config"),
                QString(),
                QStringLiteral("--server-hosts"),
                QStringLiteral("127.0.0.1:%1").arg(m_port),
                QStringLiteral("--storage-filesystem-folder"),
                m_dir->filePath(QStringLiteral("store")),
                QStringLiteral("--auth-type"),
                QStringLiteral("htpasswd"),
                QStringLiteral("--auth-htpasswd-filename"),
                m_dir->filePath(QStringLiteral("users")),
                QStringLiteral("--auth-htpasswd-encryption"),
                QStringLiteral("plain"),
                QStringLiteral("--logging-level"),
                QStringLiteral("error")};
        m_process.start(QStringLiteral("/usr/bin/python3"), args);
    } else {
        // The --defaults switch makes Xandikos create its first collections, among them the
        // address book that book() points to.
        args = {QStringLiteral("-d"),         m_dir->filePath(QStringLiteral("store")),
                QStringLiteral("--defaults"), QStringLiteral("-l"),
                QStringLiteral("127.0.0.1"),  QStringLiteral("-p"),
                QString::number(m_port)};
        m_process.start(QStringLiteral("/usr/bin/xandikos"), args);
    }
    if (!m_process.waitForStarted(5000))
        return false;
    // A process counts as started before it listens, so the port is tried again and again, with a
    // pause of 50 ms, for about 15 seconds at most.
    const QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        if (m_process.state() != QProcess::Running)
            return false;
        if (answers(m_port))
            return true;
        QThread::msleep(50);
    }
    return false;
}

// Kills the process without an orderly shutdown, and waits for its end so that the port is free
// for a following start(). Storage is left as it is. A second call, such as the destructor's after
// a test's own, returns at once.
void DavServer::stop() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(5000);
}

// Call after stop(). The result tells whether the server is back; unavailable() still gives what
// the constructor found.
bool DavServer::start() {
    return launch();
}

QUrl DavServer::root() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_port));
}

QUrl DavServer::book() const {
    return root().resolved(QUrl(m_kind == Kind::Radicale
                                    ? QStringLiteral("/alice/contacts/")
                                    : QStringLiteral("/user/contacts/addressbook/")));
}

// Works in two steps: a PROPFIND lists the book, then one multiget REPORT fetches the cards found.
QHash<QString, QByteArray> DavServer::cards() {
    QHash<QString, QByteArray> out;
    carddav::DavClient client(QString::fromUtf16(kUser), QString::fromUtf16(kPassword));
    const carddav::HttpReply list =
        client.send({"PROPFIND",
                     book(),
                     {{"Depth", "1"}, {"Content-Type", "application/xml"}},
                     carddav::propfindListing()});
    QStringList hrefs;
    // With Depth 1 the book itself is among the resources; as a collection it is left out.
    for (const carddav::DavResource& r : carddav::parseMultistatus(list.body).resources) {
        if (!r.collection)
            hrefs << r.href;
    }
    // An empty book ends here, which spares a multiget that names no card.
    if (hrefs.isEmpty())
        return out;
    const carddav::HttpReply got =
        client.send({"REPORT",
                     book(),
                     {{"Depth", "1"}, {"Content-Type", "application/xml"}},
                     carddav::addressbookMultiget(hrefs)});
    // Keys are bare file names, as put() and remove() take them: /alice/contacts/a.vcf becomes
    // a.vcf.
    for (const carddav::DavResource& r : carddav::parseMultistatus(got.body).resources)
        out.insert(QUrl(r.href).fileName(), r.addressData);
    return out;
}

// Sends no If-Match, so it overwrites whatever is stored, as a change made behind the tested
// client's back. Integer division accepts the whole 2xx range: 201 / 100 is 2, 412 / 100 is 4.
bool DavServer::put(const QString& name, const QByteArray& vcard) {
    carddav::DavClient client(QString::fromUtf16(kUser), QString::fromUtf16(kPassword));
    const carddav::HttpReply r =
        client.send({"PUT", book().resolved(QUrl(name)), {{"Content-Type", "text/vcard"}}, vcard});
    return r.status / 100 == 2;
}

// False also when the server answers 404 because there is no such card.
bool DavServer::remove(const QString& name) {
    carddav::DavClient client(QString::fromUtf16(kUser), QString::fromUtf16(kPassword));
    return client.send({"DELETE", book().resolved(QUrl(name)), {}, {}}).status / 100 == 2;
}

// Each key becomes a file name in the collection folder the constructor made. Stops at the first
// file that cannot be written in full; those before it stay.
bool DavServer::seed(const QHash<QString, QByteArray>& cards) {
    if (m_kind != Kind::Radicale)
        return false;
    const QString folder = m_dir->filePath(QStringLiteral("store/collection-root/alice/contacts/"));
    for (auto it = cards.cbegin(); it != cards.cend(); ++it) {
        QFile file(folder + it.key());
        if (!file.open(QIODevice::WriteOnly) || file.write(it.value()) != it.value().size())
            return false;
    }
    return true;
}

// Listens on a port the system picks, which url() reads back. Each connection collects bytes until
// a whole request is there, records it, calls the handler and writes the answer. The callbacks
// hold this, and the sockets belong to m_server, so they end with it.
ScriptedServer::ScriptedServer(std::function<ScriptedAnswer(const ScriptedRequest&)> handler)
    : m_handler(std::move(handler)) {
    m_server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
        // One signal may stand for several waiting connections, so all of them are taken.
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            // One buffer for each connection, kept alive by the readyRead callback that shares it.
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                // Data comes in pieces of any size. The loop answers every complete request in the
                // buffer and returns to wait for more when one is incomplete.
                for (;;) {
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    ScriptedRequest request;
                    // Splitting at the line feed leaves a carriage return on each line, which
                    // trimmed() removes. Using value() gives empty text for a missing part instead
                    // of reading out of range.
                    const QList<QByteArray> lines = buffer->left(end).split('\n');
                    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
                    request.method = first.value(0);
                    request.path = first.value(1);
                    for (const QByteArray& line : lines.mid(1)) {
                        const qsizetype colon = line.indexOf(':');
                        // Only the first colon separates, so a Host value keeps its port. Names
                        // are lowered because HTTP header names ignore case, and lookups here use
                        // lower case.
                        if (colon > 0)
                            request.headers.insert(line.left(colon).trimmed().toLower(),
                                                   line.mid(colon + 1).trimmed());
                    }
                    // A missing header counts as length 0. With the blank line found at 100 and a
                    // length of 50, the request is complete at 154 bytes; what follows belongs to
                    // the next one.
                    const qsizetype length = request.headers.value("content-length").toLongLong();
                    if (buffer->size() < end + 4 + length)
                        return;
                    request.body = buffer->mid(end + 4, length);
                    buffer->remove(0, end + 4 + length);
                    // Recorded before the handler runs, so a handler that looks at requests finds
                    // the current one last.
                    requests.append(request);
                    const ScriptedAnswer answer = m_handler(request);
                    QByteArray reply = "HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\n";
                    for (const auto& [name, value] : answer.headers)
                        reply += name + ": " + value + "\r\n";
                    // The connection stays open, so the client needs this length to find the end
                    // of the body. Handlers must not add the header themselves.
                    reply += "Content-Length: " + QByteArray::number(answer.body.size()) +
                             "\r\n\r\n" + answer.body;
                    socket->write(reply);
                }
            });
        }
    });
}

// The port is filled in before the path, so that percent codes in the path are not taken for place
// markers. The path has to begin with a slash.
QUrl ScriptedServer::url(const QString& path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
}

// m_server is declared last and so is built after, and destroyed before, the members its handler
// uses.
BookServer::BookServer(QStringList versions, PutEtag putEtag)
    : m_versions(std::move(versions)), m_putEtag(putEtag),
      m_server([this](const ScriptedRequest& r) { return answer(r); }) {}

QUrl BookServer::book() const {
    return m_server.url(QStringLiteral("/book/"));
}

// Returns copies in order of arrival; the method is compared exactly, in upper case as sent.
QList<ScriptedRequest> BookServer::requests(const QByteArray& method) const {
    QList<ScriptedRequest> out;
    for (const ScriptedRequest& r : m_server.requests) {
        if (r.method == method)
            out.append(r);
    }
    return out;
}

// Answers from cards and etags, which a test may also change directly. The order of the branches
// matters: Depth 0 is tested before the general PROPFIND, and multiget before any other REPORT.
ScriptedAnswer BookServer::answer(const ScriptedRequest& r) {
    static const QByteArray open = R"(<?xml version="1.0"?><d:multistatus xmlns:d="DAV:" )"
                                   R"(xmlns:c="urn:ietf:params:xml:ns:carddav">)";
    // A card that a test put into cards without a number has the ETag "0". A test that changes a
    // card by hand must change its number too, or the ETag stays the same.
    auto etag = [&](const QString& name) -> QByteArray {
        return "\"" + QByteArray::number(etags.value(name)) + '"';
    };
    auto entry = [&](const QString& name, bool withData) -> QByteArray {
        QByteArray out = "<d:response><d:href>/book/" + name.toUtf8() +
                         "</d:href><d:propstat><d:prop><d:getetag>" + etag(name) + "</d:getetag>";
        // Escaped because a card may hold & or <, which would break the XML.
        if (withData)
            out += "<c:address-data>" +
                   QString::fromUtf8(cards.value(name)).toHtmlEscaped().toUtf8() +
                   "</c:address-data>";
        return out + "</d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
    };
    // Drops the six characters of /book/ and decodes the rest: /book/a%20b.vcf gives a b.vcf. For
    // other paths the value is meaningless, but they get 404 before it is used.
    const QString name = QString::fromUtf8(QByteArray::fromPercentEncoding(r.path.mid(6)));
    const bool inBook = r.path.startsWith("/book/");
    ScriptedAnswer a;
    if (!inBook) {
        a.status = 404;
    } else if (r.method == "PROPFIND" && r.headers.value("depth") == "0") {
        // Describes the book itself: the vCard versions it takes and, when set, the largest image.
        QByteArray types;
        for (const QString& v : std::as_const(m_versions))
            types += R"(<c:address-data-type content-type="text/vcard" version=")" + v.toUtf8() +
                     R"("/>)";
        a.status = 207;
        a.body = open +
                 "<d:response><d:href>/book/</d:href><d:propstat><d:prop><d:resourcetype>"
                 "<d:collection/><c:addressbook/></d:resourcetype><c:supported-address-data>" +
                 types + "</c:supported-address-data>" +
                 (maxImageSize > 0 ? "<c:max-image-size>" + QByteArray::number(maxImageSize) +
                                         "</c:max-image-size>"
                                   : QByteArray()) +
                 "</d:prop><d:status>HTTP/1.1 200 OK</d:status>"
                 "</d:propstat></d:response></d:multistatus>";
    } else if (r.method == "PROPFIND") {
        // Any Depth other than 0 lists the book first, as a collection, and then each card with
        // its ETag but without its data.
        a.status = 207;
        a.body = open + "<d:response><d:href>/book/</d:href><d:propstat><d:prop><d:resourcetype>"
                        "<d:collection/><c:addressbook/></d:resourcetype></d:prop><d:status>"
                        "HTTP/1.1 200 OK</d:status></d:propstat></d:response>";
        for (auto it = cards.cbegin(); it != cards.cend(); ++it)
            a.body += entry(it.key(), false);
        a.body += "</d:multistatus>";
    } else if (r.method == "REPORT" && r.body.contains("addressbook-multiget")) {
        a.status = 207;
        a.body = open;
        static const QRegularExpression href(QStringLiteral("<d:href>/book/([^<]*)</d:href>"));
        // The pattern expects the d: prefix and a path without a host. An unknown card gets a 404
        // of its own inside the 207, so the others still arrive.
        for (const QRegularExpressionMatch& m : href.globalMatch(QString::fromUtf8(r.body))) {
            const QString card = QUrl::fromPercentEncoding(m.captured(1).toUtf8());
            a.body += cards.contains(card)
                          ? entry(card, true)
                          : QByteArray("<d:response><d:href>/book/" + m.captured(1).toUtf8() +
                                       "</d:href><d:status>HTTP/1.1 404 Not Found</d:status>"
                                       "</d:response>");
        }
        a.body += "</d:multistatus>";
    } else if (r.method == "REPORT") {
        a.status = 403; // no sync-collection
    } else if (r.method == "GET") {
        // GET gives the strong ETag whatever m_putEtag says; that setting concerns PUT replies
        // only.
        a.status = cards.contains(name) ? 200 : 404;
        a.body = cards.value(name);
        if (a.status == 200)
            a.headers.append(qMakePair(QByteArray("ETag"), etag(name)));
    } else if (r.method == "PUT" || r.method == "DELETE") {
        const QByteArray match = r.headers.value("if-match");
        static const QRegularExpression version(QStringLiteral("\nVERSION:([0-9.]+)"));
        // Preconditions are checked before anything changes. If-None-Match: * means create only.
        // If-Match needs an existing card and exactly equal text, so W/"3" does not match "3".
        if ((r.headers.value("if-none-match") == "*" && cards.contains(name)) ||
            (!match.isEmpty() && (!cards.contains(name) || match != etag(name)))) {
            a.status = 412;
        } else if (r.method == "DELETE") {
            a.status = cards.remove(name) ? 204 : 404;
            etags.remove(name);
        } else if (maxBody > 0 && r.body.size() > maxBody) {
            // A limit of 0 means none. The limit itself still passes: with maxBody 100, a body of
            // 100 bytes is taken and one of 101 refused.
            a.status = 413;
        } else if (!m_versions.contains(version.match(QString::fromUtf8(r.body)).captured(1))) {
            // The version must start a line after the first; VERSION:3.0 captures 3.0. A card
            // without one captures nothing and is refused too, unless the list holds an empty
            // entry.
            a.status = 415;
        } else {
            // Decided before the insert, after which the card would always exist and a new one
            // would be reported as 204.
            a.status = cards.contains(name) ? 204 : 201;
            cards.insert(name, r.body);
            // One counter serves the whole book and only rises, so a card deleted and uploaded
            // again does not get its old number back from here.
            etags.insert(name, ++m_next);
            // The weak form differs from the strong one that listings give for the same card. With
            // None the client has to ask for the ETag itself.
            if (m_putEtag == PutEtag::Strong)
                a.headers.append(qMakePair(QByteArray("ETag"), etag(name)));
            else if (m_putEtag == PutEtag::Weak)
                a.headers.append(qMakePair(QByteArray("ETag"), "W/" + etag(name)));
        }
    } else {
        a.status = 405;
    }
    return a;
}

// Texts go in unescaped, so hrefs and tokens must already be fit for XML, and an ETag must bring
// its own quotes. The token element appears only when a token is given.
QByteArray multistatus(const QList<QPair<QString, QString>>& entries, const QString& token) {
    QByteArray out = R"(<?xml version="1.0"?><d:multistatus xmlns:d="DAV:">)";
    for (const auto& [href, etag] : entries) {
        out += "<d:response><d:href>" + href.toUtf8() + "</d:href>";
        if (etag.isEmpty())
            out += "<d:status>HTTP/1.1 404 Not Found</d:status>";
        else
            out += "<d:propstat><d:prop><d:getetag>" + etag.toUtf8() +
                   "</d:getetag></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat>";
        out += "</d:response>";
    }
    if (!token.isEmpty())
        out += "<d:sync-token>" + token.toUtf8() + "</d:sync-token>";
    return out + "</d:multistatus>";
}

// N takes the first character of the name as family name and the rest as given name: 王小明 becomes
// 王;小明;;;. An empty mobile leaves TEL out. The extra text is one or more whole lines without the
// last line end, which is added here.
QByteArray vcard(const QString& uid, const QString& name, const QString& mobile,
                 const QString& extra) {
    QByteArray out = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid.toUtf8() +
                     "\r\nFN:" + name.toUtf8() + "\r\nN:" + name.left(1).toUtf8() + ";" +
                     name.mid(1).toUtf8() + ";;;\r\n";
    if (!mobile.isEmpty())
        out += "TEL;TYPE=CELL:" + mobile.toUtf8() + "\r\n";
    if (!extra.isEmpty())
        out += extra.toUtf8() + "\r\n";
    return out + "END:VCARD\r\n";
}

} // namespace synctest
