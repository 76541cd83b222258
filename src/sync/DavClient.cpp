/*
 * Sends HTTP requests through one QNetworkAccessManager and hands back plain HttpReply values, so
 * callers read a status or an error text instead of handling signals. send() is a batch of one;
 * sendAll() keeps up to kInFlight requests running inside a local event loop and stores each
 * answer in the slot of its request. Every address, the first one and each redirect target alike,
 * passes refusal() before anything is sent to it. replyProblem() then words the result for people:
 * status 0 shows the error text made here, other statuses get a sentence of their own.
 */
#include "sync/DavClient.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>

#include <functional>

namespace carddav {
namespace {

// Counted per request: hop 0 is the request itself, hops 1 to 5 are redirects, and a further
// redirect answered at hop 5 ends in an error.
constexpr int kMaxRedirects = 5;
constexpr int kInFlight = 6; // Qt's own limit of connections per server

bool isLoopback(const QString& host) {
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// A port left out counts as the scheme's default, so https with and without an explicit 443 is one
// origin.
bool sameOrigin(const QUrl& a, const QUrl& b) {
    return a.scheme() == b.scheme() && a.host() == b.host() &&
           a.port(a.scheme() == u"https" ? 443 : 80) == b.port(b.scheme() == u"https" ? 443 : 80);
}

QString networkProblem(QNetworkReply* reply, const QList<QSslError>& sslErrors) {
    const QString host = reply->url().host();
    // These come before the reply's own error code, which says only that the handshake failed, not
    // what was wrong with the certificate.
    if (!sslErrors.isEmpty()) {
        QStringList why;
        for (const QSslError& e : sslErrors)
            why << e.errorString();
        return QStringLiteral("服务器 %1 的证书没有通过检查：%2").arg(host, why.join(u"；"));
    }
    switch (reply->error()) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("连不上服务器 %1（连接被拒绝，服务器没有运行？）").arg(host);
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("找不到服务器 %1（地址写错了，或者没有网络）").arg(host);
    case QNetworkReply::TimeoutError:
    // An expired transfer timeout aborts the reply, which then reports itself as cancelled, hence
    // one text for both codes.
    case QNetworkReply::OperationCanceledError:
        return QStringLiteral("服务器 %1 没有及时回答").arg(host);
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("服务器 %1 中途断开了连接").arg(host);
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("和服务器 %1 建立加密连接失败：%2").arg(host, reply->errorString());
    default:
        return QStringLiteral("和服务器 %1 通信出错：%2").arg(host, reply->errorString());
    }
}

} // namespace

DavClient::DavClient(const QString& user, const QString& password)
    : m_network(std::make_unique<QNetworkAccessManager>()) {
    // Redirects are followed here, so that each hop is checked and the login is not handed
    // to another server.
    m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // Without a user the header stays empty, and sendAll() then sends no Authorization at all.
    if (!user.isEmpty())
        m_authorization = "Basic " + (user + u':' + password).toUtf8().toBase64();
}

DavClient::~DavClient() = default;

QString DavClient::refusal(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty())
        return QStringLiteral("地址 %1 不是一个网址。").arg(url.toDisplayString());
    if (url.scheme() == u"https")
        return {};
    if (url.scheme() == u"http") {
        if (isLoopback(url.host()))
            return {};
        return QStringLiteral("地址 %1 不加密（http），只有本机上的服务器可以这样用；"
                              "请改用 https。")
            .arg(url.toDisplayString(QUrl::RemoveUserInfo));
    }
    return QStringLiteral("地址 %1 不是 https 网址。").arg(url.toDisplayString());
}

HttpReply DavClient::send(const HttpRequest& request) {
    return sendAll({request}).value(0);
}

QList<HttpReply> DavClient::sendAll(const QList<HttpRequest>& requests) {
    // Sized once and not resized later, so slots keep the order of the requests whichever answer
    // comes first.
    QList<HttpReply> replies(requests.size());
    QEventLoop loop;
    qsizetype next = 0;
    int running = 0;
    // One request, or a redirect of it: hop counts the redirects followed so far.
    std::function<void(qsizetype, QUrl, int)> start = [&](qsizetype i, QUrl url, int hop) {
        const HttpRequest& r = requests[i];
        // A refused address takes no place in running and emits no signal; the loops that call
        // start just go on to the next request.
        if (const QString why = refusal(url); !why.isEmpty()) {
            replies[i].error = why;
            replies[i].url = url;
            return;
        }
        QNetworkRequest request(url);
        request.setTransferTimeout(m_timeout);
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                             QNetworkRequest::AlwaysNetwork);
        for (const auto& [name, value] : r.headers)
            request.setRawHeader(name, value);
        // Compared with the address first asked for, not with the previous hop: a chain that
        // leaves that server goes on without the login.
        if (!m_authorization.isEmpty() && sameOrigin(url, r.url))
            request.setRawHeader("Authorization", m_authorization);
        QNetworkReply* reply = m_network->sendCustomRequest(request, r.method, r.body);
        ++running;
        // Shared by two handlers, because the errors arrive in a signal of their own before
        // finished. Storing them does not ignore them, so the connection still fails.
        auto sslErrors = std::make_shared<QList<QSslError>>();
        QObject::connect(reply, &QNetworkReply::sslErrors, reply,
                         [sslErrors](const QList<QSslError>& errors) { *sslErrors = errors; });
        // The references captured here reach locals of sendAll(), which stay alive because it does
        // not return before running is back to 0.
        QObject::connect(
            reply, &QNetworkReply::finished, &loop, [&, reply, i, url, hop, sslErrors] {
                reply->deleteLater();
                --running;
                HttpReply& out = replies[i];
                out.url = url;
                out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                // Without a status attribute no HTTP answer arrived. A 404 or 500 is an answer and
                // leaves error empty.
                if (out.status == 0) {
                    out.error = networkProblem(reply, *sslErrors);
                } else {
                    out.body = reply->readAll();
                    out.headers.clear();
                    for (const auto& [name, value] : reply->rawHeaderPairs())
                        out.headers.insert(name.toLower(), value);
                    const bool redirect = out.status == 301 || out.status == 302 ||
                                          out.status == 303 || out.status == 307 ||
                                          out.status == 308;
                    const QByteArray location = out.header("location");
                    if (redirect && !location.isEmpty()) {
                        if (hop >= kMaxRedirects) {
                            out.error = QStringLiteral("服务器 %1 的转址太多").arg(url.host());
                            out.status = 0;
                        } else {
                            // Method and body are sent again unchanged for all five redirect
                            // codes, so a PROPFIND stays a PROPFIND. The new hop takes the place
                            // just freed before the queue below can use it, and its answer
                            // overwrites this one.
                            start(i, url.resolved(QUrl::fromEncoded(location)), hop + 1);
                        }
                    }
                }
                while (running < kInFlight && next < requests.size()) {
                    const qsizetype n = next++;
                    start(n, requests[n].url, 0);
                }
                if (running == 0)
                    loop.quit();
            });
    };
    while (running < kInFlight && next < requests.size()) {
        const qsizetype n = next++;
        start(n, requests[n].url, 0);
    }
    // If every address was refused, nothing is running and no finished handler would ever quit the
    // loop.
    if (running > 0)
        loop.exec();
    return replies;
}

QString replyProblem(const HttpReply& reply) {
    if (reply.status == 0)
        return reply.error;
    const QString where = reply.url.toDisplayString(QUrl::RemoveUserInfo);
    switch (reply.status) {
    case 401:
        return QStringLiteral("服务器拒绝了用户名或密码（401）：%1").arg(where);
    case 403:
        return QStringLiteral("服务器不允许这样做（403）：%1").arg(where);
    case 404:
        return QStringLiteral("服务器上没有这个地址（404）：%1").arg(where);
    case 413:
        return QStringLiteral("服务器嫌它太大（413）：%1").arg(where);
    case 415:
        return QStringLiteral("服务器不收这种格式（415）：%1").arg(where);
    case 507:
        return QStringLiteral("服务器的空间不够了（507）：%1").arg(where);
    default:
        if (reply.status >= 500)
            return QStringLiteral("服务器出错（%1）：%2").arg(reply.status).arg(where);
        return QStringLiteral("服务器回答 %1：%2").arg(reply.status).arg(where);
    }
}

} // namespace carddav
