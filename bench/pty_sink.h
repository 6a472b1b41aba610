#pragma once

// The far end of a pseudo-terminal pair for the line benchmarks: reads
// everything on its own thread and counts it.

#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <thread>

namespace kv3::bench {

/// Counts what reaches the far end of the pair.
class Sink {
public:
    explicit Sink(const QString& path) {
        m_fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_fd < 0) return;
        termios tio{};
        if (::tcgetattr(m_fd, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(m_fd, TCSANOW, &tio);
        }
        m_thread = std::thread([this] { loop(); });
    }
    ~Sink() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_fd >= 0) ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }
    std::int64_t count() const { return m_count.load(); }

private:
    void loop() {
        char buf[65536];
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0 || !(p.revents & POLLIN)) continue;
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n > 0) m_count += n;
        }
    }
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<std::int64_t> m_count{0};
    std::thread m_thread;
};

}  // namespace kv3::bench
