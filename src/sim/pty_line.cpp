/*
 * Provides a SimLine over a pseudo-terminal the simulator creates itself. OpenPtyLine makes the
 * master and slave, sets the slave raw and the master non-blocking, and can point a symbolic link
 * at the slave path. PtyLine then owns both descriptors and the link. Reading is driven by a read
 * notifier on the master and, while watchful, by a 2 ms timer; both end in readAll, which drains
 * the master and stamps each chunk with time bounds. Writes queue in m_pending, and flush drains
 * them, enabling a write notifier only while bytes remain.
 */
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "sim/sim_clock.h"
#include "sim/sim_line.h"

namespace kv3 {

namespace {

// If tcgetattr fails, the settings are left as they are. cfmakeraw turns off echo and line
// processing, so bytes pass through unchanged.
void MakeRaw(int fd) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return;
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);
}

// The master side of a pseudo-terminal. The simulator keeps the slave open
// too: with no slave open the master only reports hang-ups, so a program that
// closes the port and opens it again would find a dead line.
class PtyLine : public SimLine {
public:
    // Each connection uses the emitting member as its context, so it goes away with that member.
    // m_lastLookUs starts at construction so that the first chunk has a real lower bound instead
    // of 0.
    PtyLine(int master, int slave, std::string path, std::string link)
        : m_master(master),
          m_slave(slave),
          m_path(std::move(path)),
          m_link(std::move(link)),
          m_reader(master, QSocketNotifier::Read),
          m_writer(master, QSocketNotifier::Write) {
        m_lastLookUs = SimNowUs();
        // A master with room would report writable all the time, so the write notifier stays off
        // until flush leaves bytes pending.
        m_writer.setEnabled(false);
        m_watch.setTimerType(Qt::PreciseTimer);
        m_watch.setInterval(kWatchMs);
        QObject::connect(&m_watch, &QTimer::timeout, &m_watch, [this] { readAll(); });
        QObject::connect(&m_reader, &QSocketNotifier::activated, &m_reader, [this] { readAll(); });
        QObject::connect(&m_writer, &QSocketNotifier::activated, &m_writer, [this] { flush(); });
    }
    // The timer and notifiers are stopped before the descriptors close, so no callback can reach a
    // closed descriptor. The link is removed only when one was made.
    ~PtyLine() override {
        m_watch.stop();
        m_reader.setEnabled(false);
        m_writer.setEnabled(false);
        if (!m_link.empty()) ::unlink(m_link.c_str());
        ::close(m_slave);
        ::close(m_master);
    }

    std::string path() const override { return m_link.empty() ? m_path : m_link; }

    void write(std::string_view bytes) override {
        m_pending.append(bytes);
        flush();
    }

    void setWatchful(bool on) override {
        if (on)
            m_watch.start();
        else
            m_watch.stop();
    }

private:
    static constexpr int kWatchMs = 2;

    // Reads until read stops returning data, which on this non-blocking master means nothing is
    // left, and retries on EINTR. `before` is taken ahead of each read, so after the final empty
    // read, m_lastLookUs holds the time of the look that found nothing, and the next chunk was
    // sent after it. The chunk passed on spans from the previous such look to the time after the
    // last successful read. A quiet look still advances the bound.
    void readAll() {
        std::string bytes;
        char buf[4096];
        std::int64_t lastDataUs = 0;
        for (;;) {
            const std::int64_t before = SimNowUs();
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n > 0) {
                bytes.append(buf, static_cast<std::size_t>(n));
                lastDataUs = SimNowUs();
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // Nothing more: everything after this look belongs to the next chunk.
            const std::int64_t notBefore = m_lastLookUs;
            m_lastLookUs = before;
            if (!bytes.empty() && onReceived) onReceived(bytes, notBefore, lastDataUs);
            return;
        }
    }

    // Partial writes drop only the bytes that were sent. Any result that is not progress (a full
    // line, or an error other than EINTR) leaves the rest pending and turns on the write notifier,
    // which calls flush again. Once the queue is empty, the notifier is turned off.
    void flush() {
        while (!m_pending.empty()) {
            const ssize_t n = ::write(m_master, m_pending.data(), m_pending.size());
            if (n > 0) {
                m_pending.erase(0, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // The program is not reading: the rest goes when the line has room.
            m_writer.setEnabled(true);
            return;
        }
        m_writer.setEnabled(false);
    }

    int m_master;
    int m_slave;
    std::string m_path;
    std::string m_link;
    std::string m_pending;
    std::int64_t m_lastLookUs = 0;
    QSocketNotifier m_reader;
    QSocketNotifier m_writer;
    QTimer m_watch;
};

}  // namespace

// errno is saved before each close, since close can overwrite it. The master must be non-blocking
// because readAll and flush loop until read or write stops making progress.
std::unique_ptr<SimLine> OpenPtyLine(const std::string& linkPath, std::string* error) {
    auto fail = [&](const std::string& why) -> std::unique_ptr<SimLine> {
        if (error) *error = why;
        return nullptr;
    };
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) return fail(std::string("cannot make a pseudo-terminal: ") + std::strerror(errno));
    char name[128] = {};
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name) != 0) {
        const int e = errno;
        ::close(master);
        return fail(std::string("cannot make a pseudo-terminal: ") + std::strerror(e));
    }
    const int slave = ::open(name, O_RDWR | O_NOCTTY);
    if (slave < 0) {
        const int e = errno;
        ::close(master);
        return fail(std::string("cannot open ") + name + ": " + std::strerror(e));
    }
    MakeRaw(slave);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    if (!linkPath.empty()) {
        struct stat st {};
        // lstat examines the link itself rather than what it points to. An existing symbolic link
        // is replaced; anything else is refused. When lstat fails, the link is made directly.
        if (::lstat(linkPath.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                ::close(slave);
                ::close(master);
                return fail(linkPath + " exists and is not a symbolic link; it is left alone");
            }
            ::unlink(linkPath.c_str());
        }
        if (::symlink(name, linkPath.c_str()) != 0) {
            const int e = errno;
            ::close(slave);
            ::close(master);
            return fail("cannot make the link " + linkPath + ": " + std::strerror(e));
        }
    }
    // The slave path is stored alongside the link; path() prefers the link when there is one.
    return std::make_unique<PtyLine>(master, slave, name, linkPath);
}

}  // namespace kv3
