#pragma once
// A socat pseudo-terminal pair for serial tests: the program opens one end
// (near), the test plays the module on the other (far). The pair starts and
// stops socat itself; when socat cannot run, ok() is false and reason() says
// why, for QSKIP.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kv3::test {

class PtyPair {
public:
    PtyPair() {
        const QString socat = QStandardPaths::findExecutable(QStringLiteral("socat"));
        if (socat.isEmpty()) {
            m_reason = QStringLiteral("socat is not installed (apt-get install socat)");
            return;
        }
        if (!m_dir.isValid()) {
            m_reason = QStringLiteral("no temporary directory");
            return;
        }
        m_near = m_dir.filePath(QStringLiteral("near"));
        m_far = m_dir.filePath(QStringLiteral("far"));
        m_process.setProgram(socat);
        m_process.setArguments(
            {QStringLiteral("pty,raw,echo=0,link=") + m_near, QStringLiteral("pty,raw,echo=0,link=") + m_far});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted(5000)) {
            m_reason = QStringLiteral("socat did not start: ") + m_process.errorString();
            return;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!(QFileInfo::exists(m_near) && QFileInfo::exists(m_far))) {
            if (std::chrono::steady_clock::now() > deadline || m_process.state() != QProcess::Running) {
                m_reason = QStringLiteral("socat could not create its pseudo-terminals");
                stop();
                return;
            }
            QThread::msleep(5);
        }
        m_ok = true;
    }
    ~PtyPair() { stop(); }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return m_ok; }
    QString reason() const { return m_reason; }
    /// The end the program under test opens.
    QString near() const { return m_near; }
    /// The end the test reads and writes.
    QString far() const { return m_far; }
    /// Ends socat: both ends hang up, as when a USB adapter is pulled.
    void stop() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
        // A killed socat leaves its links behind, pointing at pty numbers the
        // next pair may reuse; a program that retries the lost port must not
        // reach that pair. Unplugging a device removes its links the same way.
        QFile::remove(m_near);
        QFile::remove(m_far);
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_near;
    QString m_far;
    QString m_reason;
    bool m_ok = false;
};

/// The module's side of a pair: a thread reads every byte with its arrival
/// time, so pacing is measured where the bytes arrive.
class FarEnd {
public:
    using Clock = std::chrono::steady_clock;

    /// `answer`: each byte read is answered at once with the next letter, and
    /// the time of each answer's write is kept (answerTimes()).
    explicit FarEnd(const QString& path, bool answer = false) : m_answer(answer) {
        m_fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_fd < 0) return;
        termios tio{};
        if (::tcgetattr(m_fd, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(m_fd, TCSANOW, &tio);
        }
        m_thread = std::thread([this] { readLoop(); });
    }
    ~FarEnd() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        if (m_fd >= 0) ::close(m_fd);
    }
    FarEnd(const FarEnd&) = delete;
    FarEnd& operator=(const FarEnd&) = delete;

    bool ok() const { return m_fd >= 0; }
    bool write(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno != EAGAIN) return false;
            if (n > 0)
                done += static_cast<std::size_t>(n);
            else
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }
    std::string received() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bytes;
    }
    std::vector<Clock::time_point> arrivals() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_times;
    }
    std::vector<Clock::time_point> answerTimes() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_answerTimes;
    }
    /// A slow reader: at most `bytes` a read, then a pause of `pauseMs`.
    void slowDown(std::size_t bytes, int pauseMs) {
        m_readLimit = bytes;
        m_pauseMs = pauseMs;
    }
    /// CPU time the reading thread has used, in seconds.
    double cpuSeconds() const { return static_cast<double>(m_cpuNs.load()) * 1e-9; }
    /// Waits until at least `count` bytes arrived or the timeout passed.
    bool waitFor(std::size_t count, int timeoutMs) const {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < deadline) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_bytes.size() >= count) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_bytes.size() >= count;
    }

private:
    void readLoop() {
        char buf[4096];
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
                if (!(p.revents & POLLIN)) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    continue;
                }
            }
            const ssize_t n = ::read(m_fd, buf, std::min(sizeof buf, m_readLimit.load()));
            if (n <= 0) continue;
            const auto now = Clock::now();
            if (const int pause = m_pauseMs.load(); pause > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(pause));
            std::vector<Clock::time_point> answered;
            for (ssize_t i = 0; m_answer && i < n; ++i) {
                const char next = static_cast<char>(buf[i] + 1);
                if (::write(m_fd, &next, 1) == 1) answered.push_back(Clock::now());
            }
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bytes.append(buf, static_cast<std::size_t>(n));
            m_times.insert(m_times.end(), static_cast<std::size_t>(n), now);
            m_answerTimes.insert(m_answerTimes.end(), answered.begin(), answered.end());
            timespec cpu{};
            ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
            m_cpuNs = static_cast<std::int64_t>(cpu.tv_sec) * 1000000000 + cpu.tv_nsec;
        }
    }

    bool m_answer = false;
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<std::int64_t> m_cpuNs{0};
    std::atomic<std::size_t> m_readLimit{4096};
    std::atomic<int> m_pauseMs{0};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::string m_bytes;
    std::vector<Clock::time_point> m_times;
    std::vector<Clock::time_point> m_answerTimes;
};

}  // namespace kv3::test

/// Skips the test, with the reason, when no pseudo-terminal pair can be made.
#define KV3_REQUIRE_PTY_PAIR(pair)                                                                         \
    do {                                                                                                   \
        if (!(pair).ok()) QSKIP(qPrintable(QStringLiteral("needs a socat pty pair: ") + (pair).reason())); \
    } while (0)
