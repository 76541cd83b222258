/*
 * Relays TCP connections between clients on the loopback address and a target server, and can cut
 * them all on demand. The relay, its listener and its sockets live on the proxy's own thread. The
 * public methods that reach them run there through blocking calls, so their effect is complete on
 * return. The byte budget is the one value set directly from outside, which is why it is atomic.
 */
#include "TcpProxy.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace testsupport {

class TcpProxy::Relay : public QObject {
public:
    Relay(QString host, quint16 port, std::atomic<qint64>& budget)
        : m_host(std::move(host)), m_targetPort(port), m_budget(budget) {}

    quint16 listen(quint16 port) {
        // Created on the first call, which already runs on the relay's thread, so the listener
        // belongs to that thread.
        if (!m_server) {
            m_server = new QTcpServer(this);
            QObject::connect(m_server, &QTcpServer::newConnection, this, [this] { accept(); });
        }
        if (!m_server->listen(QHostAddress::LocalHost, port))
            return 0;
        return m_server->serverPort();
    }

    void stopAll() {
        if (m_server)
            m_server->close();
        for (QTcpSocket* s : findChildren<QTcpSocket*>()) {
            s->abort();
            // Deleted later, because stopAll() can run inside a signal sent by one of these
            // sockets.
            s->deleteLater();
        }
    }

private:
    void accept() {
        while (QTcpSocket* client = m_server->nextPendingConnection()) {
            client->setParent(this);
            auto* server = new QTcpSocket(this);
            server->connectToHost(m_host, m_targetPort);
            QObject::connect(client, &QTcpSocket::readyRead, this, [this, client, server] {
                const QByteArray bytes = client->readAll();
                server->write(bytes);
                qint64 left = m_budget.load();
                if (left >= 0) {
                    left -= bytes.size();
                    // A negative budget means no limit. With 10 set, reads of 6 and 4 bytes leave
                    // 0 and the next byte stops the relay, which also switches the limit off
                    // again.
                    m_budget = left < 0 ? -1 : left;
                    if (left < 0)
                        stopAll();
                }
            });
            QObject::connect(server, &QTcpSocket::readyRead, this,
                             [client, server] { client->write(server->readAll()); });
            QObject::connect(client, &QTcpSocket::disconnected, server, &QTcpSocket::abort);
            // A server that closes after its answer (HTTP/1.0) must have the answer reach the
            // client whole: close gracefully, after the last bytes.
            QObject::connect(server, &QTcpSocket::disconnected, client, [client, server] {
                client->write(server->readAll());
                client->disconnectFromHost();
            });
        }
    }

    QString m_host;
    quint16 m_targetPort;
    std::atomic<qint64>& m_budget;
    QTcpServer* m_server = nullptr;
};

TcpProxy::TcpProxy(const QString& targetHost, quint16 targetPort) {
    m_relay = new Relay(targetHost, targetPort, m_budget);
    // The relay has no parent, as moving it to another thread requires.
    m_relay->moveToThread(&m_thread);
    m_thread.start();
    // Port 0 lets the system pick a free one, which is kept so that start() can reuse it.
    QMetaObject::invokeMethod(
        m_relay, [this] { m_port = m_relay->listen(0); }, Qt::BlockingQueuedConnection);
}

TcpProxy::~TcpProxy() {
    QMetaObject::invokeMethod(
        m_relay,
        [this] {
            m_relay->stopAll();
            // Deleted on its own thread along with its sockets, and before quit(), since the
            // blocking call needs a running event loop.
            delete m_relay;
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void TcpProxy::stop() {
    QMetaObject::invokeMethod(
        m_relay, [this] { m_relay->stopAll(); }, Qt::BlockingQueuedConnection);
}

void TcpProxy::start() {
    QMetaObject::invokeMethod(
        m_relay, [this] { m_relay->listen(m_port); }, Qt::BlockingQueuedConnection);
}

} // namespace testsupport
