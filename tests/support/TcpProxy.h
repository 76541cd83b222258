#pragma once

#include <QHostAddress>
#include <QObject>
#include <QThread>

#include <atomic>
#include <memory>

namespace testsupport {

// A loopback relay in front of the test server, on a thread of its own, so that a test can
// stop "the server" under a connection and start it again: stop() drops every connection and
// refuses new ones, as a stopped server does; start() listens again on the same port.
// stopAfter(n) stops it once the clients have sent n more bytes, in the middle of a save.
class TcpProxy {
public:
    TcpProxy(const QString& targetHost, quint16 targetPort);
    ~TcpProxy();

    bool ok() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    void stop();
    void start();
    void stopAfter(qint64 clientBytes) { m_budget = clientBytes; }

private:
    class Relay;
    QThread m_thread;
    Relay* m_relay = nullptr;
    quint16 m_port = 0;
    std::atomic<qint64> m_budget{-1};
};

} // namespace testsupport
