#pragma once
// A network address that never answers, for tests of what waits on a host.

#include <QHostAddress>
#include <QString>
#include <QTcpSocket>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kv3::test {

/// An address that never answers, as a host that is switched off: a
/// listener whose one-place queue is taken.
class SilentHost {
public:
    SilentHost() {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        m_ok = m_listener >= 0 && ::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
               ::listen(m_listener, 0) == 0 && ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
        m_port = ntohs(addr.sin_port);
        m_filler.connectToHost(QHostAddress::LocalHost, m_port);
        m_ok = m_ok && m_filler.waitForConnected(2000);
    }
    ~SilentHost() {
        if (m_listener >= 0) ::close(m_listener);
    }
    SilentHost(const SilentHost&) = delete;
    SilentHost& operator=(const SilentHost&) = delete;
    bool ok() const { return m_ok; }
    QString url() const { return QStringLiteral("rfc2217://127.0.0.1:%1").arg(m_port); }

private:
    int m_listener = -1;
    quint16 m_port = 0;
    bool m_ok = false;
    QTcpSocket m_filler;
};

}  // namespace kv3::test
