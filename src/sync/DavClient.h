#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;

// HTTP for the sync: requests sent several at a time and waited for, redirects followed,
// the login sent with each request. Only HTTPS with the system's certificate check, or plain
// HTTP to this machine itself. Blocking: it runs its own event loop, on the caller's thread.
namespace carddav {

struct HttpRequest {
    QByteArray method;
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

struct HttpReply {
    int status = 0; // 0: no answer at all (error says why)
    QString error;  // for people, in Chinese; empty when the server answered
    QByteArray body;
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QUrl url;                              // where the answer came from, after redirects
    QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
};

class DavClient {
public:
    DavClient(const QString& user, const QString& password);
    ~DavClient();
    DavClient(const DavClient&) = delete;
    DavClient& operator=(const DavClient&) = delete;

    // Why the address may not be used (plain HTTP to another machine, not a web address);
    // empty when it may.
    static QString refusal(const QUrl& url);

    HttpReply send(const HttpRequest& request);
    // All of them, a few at a time; the replies in the order of the requests.
    QList<HttpReply> sendAll(const QList<HttpRequest>& requests);

    void setTimeout(int milliseconds) { m_timeout = milliseconds; }

private:
    std::unique_ptr<QNetworkAccessManager> m_network;
    QByteArray m_authorization;
    int m_timeout = 60000;
};

// The text for people of an answer that is not the one hoped for: the status and what it
// means ("服务器拒绝了用户名或密码（401）") or the network error.
QString replyProblem(const HttpReply& reply);

} // namespace carddav
