#include <QSerialPort>
#include <QSocketNotifier>

#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "comms/net_port.h"
#include "comms/serial_link.h"
#include "comms/uucp_lock.h"

namespace kv3 {

const char* LineErrorText(LineError error) {
    switch (error) {
    case LineError::BreakReceived: return "Break Received";
    case LineError::FramingError: return "Framing Error";
    case LineError::OverRunError: return "Over Run Error";
    case LineError::BufferOverflow: return "Buffer Overflow";
    case LineError::ParityError: return "Parity Error";
    case LineError::TransmitBufferFull: return "Transmit Buffer Full";
    case LineError::UnexpectedError: return "Unexpected Error";
    }
    return "Unexpected Error";
}

namespace {

// How long a drain may wait for a port that flow control holds back before
// the byte is left to go when the line allows.
constexpr auto kDrainLimit = std::chrono::seconds(2);

// Pseudo-terminal ends have no line: what is written is at the other end at
// once, whatever speed they are set to.
bool IsPseudoTerminal(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    const unsigned m = major(st.st_rdev);
    return (m >= 136 && m <= 143) || m == 3;
}

class QtSerialLink final : public SerialLink {
public:
    explicit QtSerialLink(const QString& device) : m_device(device) {
        m_port.setPortName(device);
        applyToPort();
        QObject::connect(&m_port, &QSerialPort::readyRead, &m_port, [this] {
            const QByteArray bytes = m_port.readAll();
            if (!bytes.isEmpty() && onReceived) onReceived(bytes);
            pollLineErrors();
        });
        QObject::connect(&m_port, &QSerialPort::errorOccurred, &m_port,
                         [this](QSerialPort::SerialPortError e) { serviceError(e); });
    }

    QString device() const override { return m_device; }

    bool open(OpenFailure* why, QString* message) override {
        if (m_port.isOpen()) return true;
        m_diagnosis.reset();
        // Another program's lock file (minicom, cu, screen): the line is
        // theirs. Qt's own open would take a lock it cannot read as stale.
        if (const std::optional<LiveLock> lock = FindLiveLock(m_device.toStdString()))
            return failed(OpenFailure::Busy,
                          QStringLiteral("locked by %1 (process %2, lock file %3)")
                              .arg(QString::fromStdString(lock->name.empty() ? "another program" : lock->name))
                              .arg(lock->pid)
                              .arg(QString::fromStdString(lock->file)),
                          why, message);
        m_configuring = true;
        const bool ok = m_port.open(QIODevice::ReadWrite);
        if (ok) applyToPort();
        m_configuring = false;
        if (!ok) {
            OpenFailure kind = OpenFailure::Other;
            switch (m_port.error()) {
            case QSerialPort::DeviceNotFoundError: kind = OpenFailure::NotFound; break;
            case QSerialPort::PermissionError: kind = OpenFailure::PermissionDenied; break;
            default: break;
            }
            const QString text = m_port.errorString();
            m_port.clearError();
            return failed(kind, text, why, message);
        }
        m_port.clearError();
        // One holder per line: TIOCEXCL turns away later opens by other users,
        // and the advisory lock the peers that honour it (another Kelvora3,
        // picocom), root included.
        const int fd = static_cast<int>(m_port.handle());
        ::ioctl(fd, TIOCEXCL);
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
            m_port.close();
            m_port.clearError();
            return failed(OpenFailure::Busy, qt_error_string(EBUSY), why, message);
        }
        // Ours now: a lock file in the form the other programs read.
        m_lock.acquire(m_device.toStdString());
        m_countsValid = readCounts(m_counts);
        m_pty = IsPseudoTerminal(static_cast<int>(m_port.handle()));
        m_writable = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
        m_writable->setEnabled(false);
        QObject::connect(m_writable.get(), &QSocketNotifier::activated, m_writable.get(), [this] { pushOut(); });
        return true;
    }

    void close() override {
        // A closed port holds nothing for the next opening.
        m_writable.reset();
        m_out.clear();
        m_outHead = 0;
        if (m_port.isOpen()) {
            ::ioctl(static_cast<int>(m_port.handle()), TIOCNXCL);
            m_port.close();
        }
        m_lock.release();
        m_port.clearError();
    }
    bool isOpen() const override { return m_port.isOpen(); }

    void setLineSettings(const LineSettings& settings) override {
        m_settings = settings;
        m_configuring = true;
        applyToPort();
        m_configuring = false;
        m_port.clearError();
    }
    LineSettings lineSettings() const override { return m_settings; }

    bool writeByte(std::uint8_t byte) override {
        if (!m_port.isOpen()) return false;
        m_out += static_cast<char>(byte);
        pushOut();
        return m_port.isOpen();
    }

    void flush() override { pushOut(); }

    DrainState drainStatus() override {
        if (!m_port.isOpen()) return DrainState::Failed;
        pushOut();
        if (!m_port.isOpen()) return DrainState::Failed;
        if (outSize() > 0 || driverQueue() > 0) return DrainState::Pending;
        // The driver's queue is empty; tcdrain waits for the transmitter, at
        // most one byte. Under RTS/CTS a held line could keep it for good.
        if (!m_pty && m_port.flowControl() != QSerialPort::HardwareControl)
            ::tcdrain(static_cast<int>(m_port.handle()));
        return m_port.isOpen() ? DrainState::Drained : DrainState::Failed;
    }

    bool drain() override {
        const auto deadline = std::chrono::steady_clock::now() + kDrainLimit;
        for (;;) {
            const DrainState state = drainStatus();
            if (state != DrainState::Pending) return state == DrainState::Drained;
            if (std::chrono::steady_clock::now() > deadline) return true;
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }

    std::int64_t pendingOutput() const override { return m_port.isOpen() ? outSize() + driverQueue() : 0; }

    std::int64_t byteTimeUs() const override { return m_pty ? 0 : ByteTimeUs(m_settings); }

    std::int64_t discardOutput() override {
        if (!m_port.isOpen()) return 0;
        std::int64_t thrown = outSize();
        m_out.clear();
        m_outHead = 0;
        if (m_writable) m_writable->setEnabled(false);
        // A pseudo-terminal's buffers cannot be counted, and a flush there
        // drops some of what its far side has not read yet: what it took
        // stays taken, and goes.
        if (!m_pty) {
            thrown += driverQueue();
            ::tcflush(static_cast<int>(m_port.handle()), TCOFLUSH);
        }
        return thrown;
    }

    bool ctsHolding() override {
        if (!m_port.isOpen()) return true;
        int lines = 0;
        if (::ioctl(static_cast<int>(m_port.handle()), TIOCMGET, &lines) != 0) return true;
        return (lines & TIOCM_CTS) != 0;
    }

    void pollLineErrors() override {
        if (!m_countsValid || !m_port.isOpen()) return;
        serial_icounter_struct now{};
        if (!readCounts(now)) {
            m_countsValid = false;
            return;
        }
        report(now.brk - m_counts.brk, LineError::BreakReceived);
        report(now.frame - m_counts.frame, LineError::FramingError);
        report(now.overrun - m_counts.overrun, LineError::OverRunError);
        report(now.buf_overrun - m_counts.buf_overrun, LineError::BufferOverflow);
        report(now.parity - m_counts.parity, LineError::ParityError);
        m_counts = now;
    }

    std::optional<PortDiagnosis> openDiagnosis() const override { return m_diagnosis; }

    int pollFd() const override { return m_port.isOpen() ? static_cast<int>(m_port.handle()) : -1; }

private:
    // What the system shows says more than the open's error code: Qt reports
    // a lock file held by another program as a permission error.
    bool failed(OpenFailure kind, const QString& text, OpenFailure* why, QString* message) {
        PortFacts facts = ReadPortFacts(m_device.toStdString());
        facts.systemMessage = text.toStdString();
        m_diagnosis = DiagnosePort(facts);
        switch (m_diagnosis->problem) {
        case PortProblem::Vanished:
        case PortProblem::Braille: kind = OpenFailure::NotFound; break;
        case PortProblem::Permission: kind = OpenFailure::PermissionDenied; break;
        case PortProblem::Busy:
        case PortProblem::ModemManager: kind = OpenFailure::Busy; break;
        default: break;
        }
        if (why) *why = kind;
        if (message) *message = text;
        return false;
    }

    std::int64_t outSize() const { return static_cast<std::int64_t>(m_out.size() - m_outHead); }

    // Hands the driver what it takes now; the rest waits for the descriptor
    // to become writable. Bytes are kept here, not in Qt's buffer, so a
    // discard knows exactly what it throws away.
    void pushOut() {
        if (!m_port.isOpen()) return;
        const int fd = static_cast<int>(m_port.handle());
        while (m_outHead < m_out.size()) {
            const ssize_t n = ::write(fd, m_out.data() + m_outHead, m_out.size() - m_outHead);
            if (n > 0) {
                m_outHead += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            // The device failed or went away.
            const QString reason = qt_error_string(n < 0 ? errno : EIO);
            close();
            if (onLost) onLost(reason);
            return;
        }
        if (m_outHead == m_out.size()) {
            m_out.clear();
            m_outHead = 0;
        } else if (m_outHead > (1u << 16) && m_outHead > m_out.size() / 2) {
            m_out.erase(0, m_outHead);
            m_outHead = 0;
        }
        if (m_writable) m_writable->setEnabled(m_outHead < m_out.size());
    }

    bool writable(int timeoutMs) const {
        pollfd p{static_cast<int>(m_port.handle()), POLLOUT, 0};
        return ::poll(&p, 1, timeoutMs) > 0 && (p.revents & POLLOUT);
    }
    bool hungUp() const {
        if (!m_port.isOpen()) return true;
        pollfd p{static_cast<int>(m_port.handle()), 0, 0};
        return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL));
    }

    std::int64_t driverQueue() const {
        if (!m_port.isOpen()) return 0;
        int queued = 0;
        return ::ioctl(static_cast<int>(m_port.handle()), TIOCOUTQ, &queued) == 0 && queued > 0 ? queued : 0;
    }

    bool readCounts(serial_icounter_struct& counts) const {
        return m_port.isOpen() && ::ioctl(static_cast<int>(m_port.handle()), TIOCGICOUNT, &counts) == 0;
    }

    void report(int count, LineError error) {
        // One message per kind and poll: a noisy line must not flood the window.
        if (count > 0 && onLineError) onLineError(error);
    }

    void applyToPort() {
        m_port.setBaudRate(m_settings.baud);
        m_port.setDataBits(QSerialPort::Data8);
        m_port.setStopBits(QSerialPort::OneStop);
        m_port.setParity(m_settings.parity == Parity::Odd    ? QSerialPort::OddParity
                         : m_settings.parity == Parity::Even ? QSerialPort::EvenParity
                                                             : QSerialPort::NoParity);
        m_port.setFlowControl(m_settings.rtsCts ? QSerialPort::HardwareControl : QSerialPort::NoFlowControl);
        // RTS is driven by the driver under hardware flow control; otherwise
        // keep it off. Pseudo-terminals have no modem lines: that failure is
        // expected and ignored.
        if (!m_settings.rtsCts && m_port.isOpen()) m_port.setRequestToSend(false);
    }

    void serviceError(QSerialPort::SerialPortError e) {
        if (e == QSerialPort::NoError || m_configuring) return;
        if (e == QSerialPort::ResourceError || e == QSerialPort::ReadError || e == QSerialPort::WriteError) {
            const QString reason = m_port.errorString();
            // A full output queue reads as "resource unavailable" (EAGAIN):
            // the bytes stay queued and go when the line takes them.
            if (reason == qt_error_string(EAGAIN) && !hungUp()) {
                m_port.clearError();
                return;
            }
            close();
            if (onLost) onLost(reason);
            return;
        }
        if (e == QSerialPort::UnknownError && m_port.isOpen() && onLineError) onLineError(LineError::UnexpectedError);
        m_port.clearError();
    }

    QString m_device;
    // Before the port: released after Qt's own lock, which shares its file.
    UucpLock m_lock;
    QSerialPort m_port;
    LineSettings m_settings;
    bool m_configuring = false;
    serial_icounter_struct m_counts{};
    bool m_countsValid = false;
    bool m_pty = false;
    std::optional<PortDiagnosis> m_diagnosis;
    std::string m_out;
    std::size_t m_outHead = 0;
    std::unique_ptr<QSocketNotifier> m_writable;
};

}  // namespace

std::unique_ptr<SerialLink> CreateQtSerialLink(const QString& device) {
    // A port URL names a line on another machine.
    if (LooksLikeNetPortUrl(device)) return CreateNetSerialLink(device);
    return std::make_unique<QtSerialLink>(device);
}

}  // namespace kv3
