#pragma once
// A program's side of a simulator's pseudo-terminal: opened raw, read by a
// thread of its own, written either at once or by a paced script in another
// thread, so the test's event loop (where the simulator runs) keeps turning.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kv3::test {

class PtyClient {
public:
    explicit PtyClient(const std::string& path) {
        m_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_fd < 0) return;
        termios tio{};
        if (::tcgetattr(m_fd, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(m_fd, TCSANOW, &tio);
        }
        m_reader = std::thread([this] { readLoop(); });
    }
    ~PtyClient() {
        join();
        m_stop = true;
        if (m_reader.joinable()) m_reader.join();
        if (m_fd >= 0) ::close(m_fd);
    }
    PtyClient(const PtyClient&) = delete;
    PtyClient& operator=(const PtyClient&) = delete;

    bool ok() const { return m_fd >= 0; }

    void write(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
            if (n > 0)
                done += static_cast<std::size_t>(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                return;
            else
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    /// Writes each piece, then pauses for its milliseconds, in a thread.
    void play(std::vector<std::pair<std::string, int>> script) {
        join();
        m_done = false;
        m_writer = std::thread([this, script = std::move(script)] {
            for (const auto& [bytes, pauseMs] : script) {
                write(bytes);
                std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            }
            m_done = true;
        });
    }
    /// Every byte of `bytes` with `gapMs` after it.
    static std::vector<std::pair<std::string, int>> Paced(const std::string& bytes, int gapMs) {
        std::vector<std::pair<std::string, int>> script;
        for (char c : bytes) script.emplace_back(std::string(1, c), gapMs);
        return script;
    }
    bool done() const { return m_done; }
    void join() {
        if (m_writer.joinable()) m_writer.join();
    }

    std::string received() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bytes;
    }

private:
    void readLoop() {
        char buf[1024];
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0 || !(p.revents & POLLIN)) continue;
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n <= 0) continue;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bytes.append(buf, static_cast<std::size_t>(n));
        }
    }

    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_done{true};
    std::thread m_reader;
    std::thread m_writer;
    mutable std::mutex m_mutex;
    std::string m_bytes;
};

}  // namespace kv3::test
