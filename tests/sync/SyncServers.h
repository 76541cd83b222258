#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>
#include <memory>

namespace synctest {

// A real CardDAV server for one test on a free loopback port, with its storage in a
// temporary folder (in memory where the machine has /dev/shm): Radicale with a password
// file (user alice, password secret) and one empty address book, or Xandikos (no login).
class DavServer {
public:
    enum class Kind { Radicale, Xandikos };
    explicit DavServer(Kind kind = Kind::Radicale);
    ~DavServer();

    // Why the server could not be started; empty when it runs.
    QString unavailable() const { return m_why; }
    QUrl root() const; // the server, for discovery
    QUrl book() const; // the address book
    void stop();       // as a server that goes away
    bool start();      // again, on the same port and storage

    // What a second client (the phone) sees and does, in plain HTTP.
    QHash<QString, QByteArray> cards(); // file name -> vCard
    bool put(const QString& name, const QByteArray& vcard);
    bool remove(const QString& name);
    // Radicale only: cards placed straight into its storage, as if uploaded long ago.
    bool seed(const QHash<QString, QByteArray>& cards);

    static constexpr char16_t kUser[] = u"alice";
    static constexpr char16_t kPassword[] = u"secret";

private:
    bool launch();
    Kind m_kind;
    std::unique_ptr<QTemporaryDir> m_dir;
    QProcess m_process;
    quint16 m_port = 0;
    QString m_why;
};

// A scripted HTTP server in the test's own thread: each request is answered by the handler.
struct ScriptedRequest {
    QByteArray method;
    QByteArray path;
    QHash<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;
};
struct ScriptedAnswer {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
};
class ScriptedServer {
public:
    explicit ScriptedServer(std::function<ScriptedAnswer(const ScriptedRequest&)> handler);
    QUrl url(const QString& path = QStringLiteral("/")) const;
    QList<ScriptedRequest> requests;

private:
    QTcpServer m_server;
    std::function<ScriptedAnswer(const ScriptedRequest&)> m_handler;
};

// An address book kept in memory behind a scripted server, for what the real servers here do
// not do: take only some vCard versions (others get 415), answer a PUT with a weak ETag or
// none. Writes are checked against If-Match (strongly, as RFC 7232 compares) and
// If-None-Match; there is no sync token, so every run lists the ETags.
class BookServer {
public:
    enum class PutEtag { Strong, Weak, None };
    explicit BookServer(QStringList versions = {QStringLiteral("3.0")},
                        PutEtag putEtag = PutEtag::Strong);
    QUrl book() const;
    QHash<QString, QByteArray> cards; // file name -> vCard as stored
    QHash<QString, int> etags;        // file name -> its ETag's number
    qint64 maxImageSize = 0;          // said on the address book when set
    qint64 maxBody = 0;               // a larger PUT gets 413, without a word before
    const QList<ScriptedRequest>& requests() const { return m_server.requests; }
    QList<ScriptedRequest> requests(const QByteArray& method) const;

private:
    ScriptedAnswer answer(const ScriptedRequest& r);
    QStringList m_versions;
    PutEtag m_putEtag;
    int m_next = 0;
    ScriptedServer m_server;
};

// A multistatus body with one response per (href, etag); an empty etag makes it a 404.
QByteArray multistatus(const QList<QPair<QString, QString>>& entries, const QString& token = {});

// A plain vCard 3.0 of a person.
QByteArray vcard(const QString& uid, const QString& name, const QString& mobile,
                 const QString& extra = {});

} // namespace synctest
