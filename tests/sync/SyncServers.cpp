#include "SyncServers.h"

#include "sync/Dav.h"
#include "sync/DavClient.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>
#include <QThread>

namespace synctest {
namespace {

quint16 freePort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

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
    if (!QFile::exists(program)) {
        m_why = program + QStringLiteral(" is not installed (scripts/setup installs it)");
        return;
    }
    if (kind == Kind::Radicale) {
        QFile users(m_dir->filePath(QStringLiteral("users")));
        users.open(QIODevice::WriteOnly);
        users.write("alice:secret\n");
        users.close();
        const QString book =
            m_dir->filePath(QStringLiteral("store/collection-root/alice/contacts"));
        QDir().mkpath(book);
        QFile props(book + QStringLiteral("/.Radicale.props"));
        props.open(QIODevice::WriteOnly);
        props.write(R"({"tag": "VADDRESSBOOK"})");
    }
    m_port = freePort();
    if (!launch())
        m_why = QStringLiteral("the server did not start: ") +
                QString::fromUtf8(m_process.readAllStandardError());
}

DavServer::~DavServer() {
    stop();
}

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
        args = {QStringLiteral("-d"),         m_dir->filePath(QStringLiteral("store")),
                QStringLiteral("--defaults"), QStringLiteral("-l"),
                QStringLiteral("127.0.0.1"),  QStringLiteral("-p"),
                QString::number(m_port)};
        m_process.start(QStringLiteral("/usr/bin/xandikos"), args);
    }
    if (!m_process.waitForStarted(5000))
        return false;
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

void DavServer::stop() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(5000);
}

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

QHash<QString, QByteArray> DavServer::cards() {
    QHash<QString, QByteArray> out;
    carddav::DavClient client(QString::fromUtf16(kUser), QString::fromUtf16(kPassword));
    const carddav::HttpReply list =
        client.send({"PROPFIND",
                     book(),
                     {{"Depth", "1"}, {"Content-Type", "application/xml"}},
                     carddav::propfindListing()});
    QStringList hrefs;
    for (const carddav::DavResource& r : carddav::parseMultistatus(list.body).resources) {
        if (!r.collection)
            hrefs << r.href;
    }
    if (hrefs.isEmpty())
        return out;
    const carddav::HttpReply got =
        client.send({"REPORT",
                     book(),
                     {{"Depth", "1"}, {"Content-Type", "application/xml"}},
                     carddav::addressbookMultiget(hrefs)});
    for (const carddav::DavResource& r : carddav::parseMultistatus(got.body).resources)
        out.insert(QUrl(r.href).fileName(), r.addressData);
    return out;
}

bool DavServer::put(const QString& name, const QByteArray& vcard) {
    carddav::DavClient client(QString::fromUtf16(kUser), QString::fromUtf16(kPassword));
    const carddav::HttpReply r =
        client.send({"PUT", book().resolved(QUrl(name)), {{"Content-Type", "text/vcard"}}, vcard});
    return r.status / 100 == 2;
}

bool DavServer::remove(const QString& name) {
    carddav::DavClient client(QString::fromUtf16(kUser), QString::fromUtf16(kPassword));
    return client.send({"DELETE", book().resolved(QUrl(name)), {}, {}}).status / 100 == 2;
}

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

ScriptedServer::ScriptedServer(std::function<ScriptedAnswer(const ScriptedRequest&)> handler)
    : m_handler(std::move(handler)) {
    m_server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                buffer->append(socket->readAll());
                for (;;) {
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    ScriptedRequest request;
                    const QList<QByteArray> lines = buffer->left(end).split('\n');
                    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
                    request.method = first.value(0);
                    request.path = first.value(1);
                    for (const QByteArray& line : lines.mid(1)) {
                        const qsizetype colon = line.indexOf(':');
                        if (colon > 0)
                            request.headers.insert(line.left(colon).trimmed().toLower(),
                                                   line.mid(colon + 1).trimmed());
                    }
                    const qsizetype length = request.headers.value("content-length").toLongLong();
                    if (buffer->size() < end + 4 + length)
                        return;
                    request.body = buffer->mid(end + 4, length);
                    buffer->remove(0, end + 4 + length);
                    requests.append(request);
                    const ScriptedAnswer answer = m_handler(request);
                    QByteArray reply = "HTTP/1.1 " + QByteArray::number(answer.status) + " X\r\n";
                    for (const auto& [name, value] : answer.headers)
                        reply += name + ": " + value + "\r\n";
                    reply += "Content-Length: " + QByteArray::number(answer.body.size()) +
                             "\r\n\r\n" + answer.body;
                    socket->write(reply);
                }
            });
        }
    });
}

QUrl ScriptedServer::url(const QString& path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
}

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
