// A serial line on another machine, reached over TCP: RFC 2217 carries the
// line settings and modem state; raw TCP carries only the bytes.

#include <QMetaObject>
#include <QTcpSocket>
#include <QTimer>

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "comms/net_port.h"
#include "comms/telnet_codec.h"

namespace kv3 {

namespace {

using Clock = std::chrono::steady_clock;
using telnet::Rfc2217Client;

// How long a drain waits for bytes the network does not take before it
// leaves them to go when they can, as a local port does under flow control.
constexpr auto kDrainLimit = std::chrono::seconds(2);
// After a host did not answer, opens of the same link fail at once for this
// long instead of waiting again.
constexpr auto kSilentRetry = std::chrono::seconds(10);
// How long a close waits for the server to acknowledge the last bytes.
constexpr auto kCloseLimit = std::chrono::seconds(1);
// What a paused server's queue reads as: more than any sender lets queue.
constexpr std::int64_t kSuspendedQueue = 1 << 20;

constexpr std::uint32_t kSettingsAnswers = (1u << telnet::kSetBaudRate) | (1u << telnet::kSetDataSize) |
                                           (1u << telnet::kSetParity) | (1u << telnet::kSetStopSize) |
                                           (1u << telnet::kSetControl);

QString HostPort(const NetPortAddress& a) {
    return a.host.contains(QLatin1Char(':')) ? QStringLiteral("[%1]:%2").arg(a.host).arg(a.port)
                                             : QStringLiteral("%1:%2").arg(a.host).arg(a.port);
}

class NetSerialLink final : public SerialLink {
public:
    NetSerialLink(const QString& device, std::optional<NetPortAddress> address)
        : m_device(device), m_address(std::move(address)) {
        QObject::connect(&m_socket, &QTcpSocket::readyRead, &m_socket, [this] { readAll(); });
        QObject::connect(&m_socket, &QTcpSocket::connected, &m_socket, [this] { connected(); });
        QObject::connect(&m_socket, &QTcpSocket::disconnected, &m_socket, [this] {
            hungUp();
            lose();
        });
        QObject::connect(&m_socket, &QTcpSocket::errorOccurred, &m_socket, [this](QAbstractSocket::SocketError e) {
            if (m_phase == Phase::Connecting) {
                // A blocking connect that ran out of time has given up.
                if (e == QAbstractSocket::SocketTimeoutError)
                    silentHost();
                else
                    connectFailed();
            } else if (e == QAbstractSocket::SocketTimeoutError) {
                // A blocking read that found nothing: the socket stays.
            } else if (m_phase != Phase::Idle && m_socket.state() != QAbstractSocket::ConnectedState) {
                hungUp();
            } else if (m_open && m_socket.state() != QAbstractSocket::ConnectedState) {
                lose();
            }
        });
        m_openTimer.setSingleShot(true);
        QObject::connect(&m_openTimer, &QTimer::timeout, &m_socket, [this] { openTimedOut(); });
    }
    ~NetSerialLink() override {
        m_openDone = OpenDone();
        m_phase = Phase::Idle;
        m_open = false;
        m_socket.abort();
    }

    QString device() const override { return m_device; }

    bool open(OpenFailure* why, QString* message) override {
        // The same steps as a started open, driven by the socket's blocking
        // waits instead of its signals (the CLI, the doctor, a probe).
        bool finished = false;
        bool opened = false;
        beginOpen([&](bool ok, OpenFailure kind, const QString& text) {
            finished = true;
            opened = ok;
            if (why) *why = kind;
            if (message) *message = text;
        });
        while (!finished) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(phaseDeadline() - Clock::now());
            if (left.count() <= 0) {
                openTimedOut();
                continue;
            }
            const int slice = static_cast<int>(std::min<std::int64_t>(left.count(), 50));
            if (m_phase == Phase::Connecting) {
                // Whole: a blocking connect that times out drops the attempt.
                if (!m_socket.waitForConnected(static_cast<int>(left.count())) && m_phase == Phase::Connecting) {
                    if (m_socket.state() != QAbstractSocket::UnconnectedState ||
                        m_socket.error() == QAbstractSocket::SocketTimeoutError)
                        silentHost();
                    else
                        connectFailed();
                }
            } else if (!m_socket.waitForReadyRead(slice) && m_phase != Phase::Idle &&
                       m_socket.state() != QAbstractSocket::ConnectedState) {
                hungUp();
            }
        }
        return opened;
    }

    void beginOpen(OpenDone done) override {
        if (m_open) {
            done(true, OpenFailure::None, QString());
            return;
        }
        abandonOpen();
        if (!m_address) {
            done(false, OpenFailure::NotFound,
                 QStringLiteral("not a valid rfc2217://HOST:PORT or tcp://HOST:PORT address"));
            return;
        }
        // Sends try a lost port again every half second; a host that does
        // not answer is not waited for again each time.
        if (m_silentSince && Clock::now() - *m_silentSince < kSilentRetry) {
            done(false, OpenFailure::NotFound,
                 QStringLiteral("%1 did not answer within %2 s; it is tried again %3 s after that")
                     .arg(HostPort(*m_address))
                     .arg(kNetConnectTimeoutMs / 1000)
                     .arg(std::chrono::duration_cast<std::chrono::seconds>(kSilentRetry).count()));
            return;
        }
        m_silentSince.reset();
        m_client = Rfc2217Client{};
        m_held.clear();
        m_lineFreeAt = Clock::now();
        m_openDone = std::move(done);
        m_openStarted = Clock::now();
        m_phase = Phase::Connecting;
        armOpenTimer();
        m_socket.connectToHost(m_address->host, m_address->port);
    }

    bool opensSlowly() const override { return true; }

    void close() override {
        abandonOpen();
        m_open = false;
        if (m_socket.state() == QAbstractSocket::ConnectedState) {
            // Closing with the server's bytes unread resets the connection,
            // and a reset drops what the server has not acknowledged yet:
            // give it a moment to (the end of a CLI run closes right after
            // its last byte).
            m_socket.flush();
            const auto deadline = Clock::now() + kCloseLimit;
            while (kernelQueue(SIOCOUTQ) > 0 && Clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        m_socket.abort();
    }
    bool isOpen() const override { return m_open; }

    void setLineSettings(const LineSettings& settings) override {
        m_settings = settings;
        if (m_open && rfc2217()) {
            writeSettings();
            m_socket.flush();
        }
    }
    LineSettings lineSettings() const override { return m_settings; }

    bool writeByte(std::uint8_t byte) override {
        if (!m_open) return false;
        std::string wire;
        if (rfc2217())
            m_client.encode(byte, wire);
        else
            wire += static_cast<char>(byte);
        if (m_socket.write(wire.data(), static_cast<qint64>(wire.size())) != static_cast<qint64>(wire.size()))
            return false;
        // The far line takes a byte per character time; the link keeps count
        // of when it will have sent this one, having no drain to ask.
        const auto now = Clock::now();
        m_lineFreeAt = std::max(m_lineFreeAt, now) + std::chrono::microseconds(byteTimeUs());
        return true;
    }

    void flush() override {
        if (m_open) m_socket.flush();
    }

    DrainState drainStatus() override {
        if (!m_open) return DrainState::Failed;
        m_socket.flush();
        if (!m_open) return DrainState::Failed;
        // Gone means handed to the network, not acknowledged: waiting for
        // the acknowledgement would add a round trip to every paced gap.
        if (m_socket.bytesToWrite() > 0 || kernelQueue(SIOCOUTQNSD) > 0 || Clock::now() < m_lineFreeAt ||
            m_client.suspended())
            return DrainState::Pending;
        return DrainState::Drained;
    }

    bool drain() override {
        const auto deadline = Clock::now() + kDrainLimit;
        for (;;) {
            const DrainState state = drainStatus();
            if (state != DrainState::Pending) return state == DrainState::Drained;
            if (Clock::now() > deadline) return true;
            m_socket.waitForBytesWritten(1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    std::int64_t pendingOutput() const override {
        if (!m_open) return 0;
        const std::int64_t queued = m_socket.bytesToWrite() + kernelQueue(SIOCOUTQNSD);
        const std::int64_t byteUs = byteTimeUs();
        std::int64_t onLine = 0;
        if (byteUs > 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::microseconds>(m_lineFreeAt - Clock::now()).count();
            if (left > 0) onLine = (left + byteUs - 1) / byteUs;
        }
        // The server asked for a pause (its buffer is full): the queue reads
        // as full, so senders wait for room as behind a held local line.
        if (m_client.suspended()) return std::max<std::int64_t>({queued, onLine, kSuspendedQueue});
        return std::max(queued, onLine);
    }

    // Over raw TCP the far line's speed is unknown: a byte counts as gone
    // when the server has taken it.
    std::int64_t byteTimeUs() const override { return rfc2217() ? ByteTimeUs(m_settings) : 0; }

    // No discard: a purge would make the server throw away an amount no one
    // can count, and the sends keep at most about 50 ms of the far line's
    // time queued there. What was handed over goes, and counts as sent.

    bool ctsHolding() override {
        if (!m_open || !rfc2217()) return true;
        if (m_socket.bytesAvailable() > 0) readAll();
        const auto state = m_client.modemState();
        return !state || (*state & telnet::kModemCts) != 0;
    }

    int pollFd() const override { return m_open ? static_cast<int>(m_socket.socketDescriptor()) : -1; }

private:
    bool rfc2217() const { return m_address && m_address->kind == NetPortAddress::Kind::Rfc2217; }

    enum class Phase : std::uint8_t { Idle, Connecting, Agreeing, Settling };

    // A started open ends here, once: the socket is left connected only
    // when it opened.
    void finishOpen(bool ok, OpenFailure why, const QString& message) {
        if (m_phase == Phase::Idle) return;
        m_phase = Phase::Idle;
        m_openTimer.stop();
        if (ok && m_socket.state() != QAbstractSocket::ConnectedState) {
            ok = false;
            why = OpenFailure::NotFound;
        }
        if (ok) {
            m_open = true;
            if (!m_held.isEmpty()) {
                // Bytes that came during the negotiation reach the owner,
                // which sets its callbacks after the open.
                QMetaObject::invokeMethod(
                    &m_socket, [this] { deliverHeld(); }, Qt::QueuedConnection);
            }
        } else {
            m_socket.abort();
        }
        OpenDone done = std::exchange(m_openDone, OpenDone());
        if (done)
            done(ok, ok ? OpenFailure::None : why,
                 ok || !message.isEmpty() ? message
                                          : QStringLiteral("%1 closed the connection").arg(HostPort(*m_address)));
    }

    void abandonOpen() {
        if (m_phase == Phase::Idle) return;
        m_phase = Phase::Idle;
        m_openTimer.stop();
        m_openDone = OpenDone();
        m_socket.abort();
    }

    // The connect has its own bound within the open's: a silent host is
    // told from a slow server.
    Clock::time_point phaseDeadline() const {
        const auto whole = m_openStarted + std::chrono::milliseconds(kNetOpenTimeoutMs);
        return m_phase == Phase::Connecting
                   ? std::min(whole, m_openStarted + std::chrono::milliseconds(kNetConnectTimeoutMs))
                   : whole;
    }

    void armOpenTimer() {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(phaseDeadline() - Clock::now());
        m_openTimer.start(static_cast<int>(std::max<std::int64_t>(0, left.count()) + 1));
    }

    void openTimedOut() {
        if (Clock::now() < phaseDeadline()) {
            armOpenTimer();
            return;
        }
        switch (m_phase) {
        case Phase::Idle: return;
        case Phase::Connecting: silentHost(); return;
        case Phase::Agreeing:
            finishOpen(false, OpenFailure::Other,
                       QStringLiteral("%1 does not speak RFC 2217 (for a raw TCP port use tcp://%1)")
                           .arg(HostPort(*m_address)));
            return;
        case Phase::Settling:
            // A server that does not answer the settings is taken as it is.
            finishOpen(true, OpenFailure::None, QString());
            return;
        }
    }

    // A host that is unreachable or down counts as a device not there:
    // outside a run it is tried again, as an unplugged adapter.
    void silentHost() {
        if (m_phase != Phase::Connecting) return;
        m_silentSince = Clock::now();
        finishOpen(
            false, OpenFailure::NotFound,
            QStringLiteral("%1 did not answer within %2 s").arg(HostPort(*m_address)).arg(kNetConnectTimeoutMs / 1000));
    }

    void connectFailed() {
        if (m_phase != Phase::Connecting) return;
        finishOpen(false, OpenFailure::NotFound,
                   QStringLiteral("%1: %2").arg(HostPort(*m_address), m_socket.errorString()));
    }

    // A server that hung up during the open is as good as absent and is
    // tried again.
    void hungUp() {
        if (m_phase == Phase::Idle) return;
        finishOpen(false, OpenFailure::NotFound, QStringLiteral("%1 closed the connection").arg(HostPort(*m_address)));
    }

    void connected() {
        if (m_phase != Phase::Connecting) return;
        // Paced bytes go one per packet, at once.
        m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        m_socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
        if (!rfc2217()) {
            finishOpen(true, OpenFailure::None, QString());
            return;
        }
        m_phase = Phase::Agreeing;
        armOpenTimer();
        send(m_client.start());
        m_socket.flush();
        advanceOpen();
    }

    // Called as the server's answers come in.
    void advanceOpen() {
        if (m_phase == Phase::Agreeing) {
            if (m_client.comPortRefused()) {
                finishOpen(false, OpenFailure::Other,
                           QStringLiteral("%1 refused the COM port option of RFC 2217 (for a raw TCP "
                                          "port use tcp://%1)")
                               .arg(HostPort(*m_address)));
                return;
            }
            if (!m_client.comPortAgreed()) return;
            m_client.clearAnswered();
            writeSettings();
            send(Rfc2217Client::command(telnet::kSetLineStateMask, telnet::kLineBreak | telnet::kLineFraming |
                                                                       telnet::kLineParity | telnet::kLineOverrun));
            m_socket.flush();
            // Bytes sent before the server has set its line would go at its
            // old speed: wait for its answers.
            m_phase = Phase::Settling;
        }
        if (m_phase == Phase::Settling && (m_client.answered() & kSettingsAnswers) == kSettingsAnswers)
            finishOpen(true, OpenFailure::None, QString());
    }

    void writeSettings() {
        const Parity p = m_settings.parity;
        std::string out = Rfc2217Client::setBaudRate(static_cast<std::uint32_t>(m_settings.baud));
        out += Rfc2217Client::command(telnet::kSetDataSize, 8);
        out += Rfc2217Client::command(telnet::kSetParity, p == Parity::Odd    ? telnet::kParityOdd
                                                          : p == Parity::Even ? telnet::kParityEven
                                                                              : telnet::kParityNone);
        out += Rfc2217Client::command(telnet::kSetStopSize, 1);
        out += Rfc2217Client::command(telnet::kSetControl,
                                      m_settings.rtsCts ? telnet::kHardwareFlowControl : telnet::kNoFlowControl);
        if (!m_settings.rtsCts) out += Rfc2217Client::command(telnet::kSetControl, telnet::kRtsOff);
        send(out);
    }

    void send(const std::string& bytes) { m_socket.write(bytes.data(), static_cast<qint64>(bytes.size())); }

    /// SIOCOUTQ: bytes the server has not acknowledged; SIOCOUTQNSD: bytes
    /// not yet sent at all.
    std::int64_t kernelQueue(unsigned long request) const {
        const auto fd = m_socket.socketDescriptor();
        int queued = 0;
        return fd >= 0 && ::ioctl(static_cast<int>(fd), request, &queued) == 0 && queued > 0 ? queued : 0;
    }

    void readAll() {
        const QByteArray bytes = m_socket.readAll();
        if (bytes.isEmpty()) return;
        QByteArray data;
        if (rfc2217()) {
            std::string plain;
            std::string reply;
            m_client.receive(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), plain, reply);
            if (!reply.empty()) send(reply);
            data = QByteArray(plain.data(), static_cast<qsizetype>(plain.size()));
            for (std::uint8_t state : m_client.takeLineStates()) reportLineState(state);
        } else {
            data = bytes;
        }
        if (m_phase != Phase::Idle) {
            m_held += data;
            advanceOpen();
            return;
        }
        if (data.isEmpty()) return;
        if (!onReceived) {
            m_held += data;
            return;
        }
        if (!m_held.isEmpty()) deliverHeld();
        onReceived(data);
    }

    void deliverHeld() {
        if (!m_open || m_held.isEmpty() || !onReceived) return;
        const QByteArray held = std::exchange(m_held, QByteArray());
        onReceived(held);
    }

    void reportLineState(std::uint8_t state) {
        if (!onLineError || !m_open) return;
        if (state & telnet::kLineBreak) onLineError(LineError::BreakReceived);
        if (state & telnet::kLineFraming) onLineError(LineError::FramingError);
        if (state & telnet::kLineParity) onLineError(LineError::ParityError);
        if (state & telnet::kLineOverrun) onLineError(LineError::OverRunError);
    }

    void lose() {
        if (!m_open) return;
        m_open = false;
        const QString reason = QStringLiteral("the connection to %1 was closed").arg(HostPort(*m_address));
        m_socket.abort();
        if (onLost) onLost(reason);
    }

    QString m_device;
    std::optional<NetPortAddress> m_address;
    QTcpSocket m_socket;
    Rfc2217Client m_client;
    LineSettings m_settings;
    QByteArray m_held;
    Clock::time_point m_lineFreeAt{};
    std::optional<Clock::time_point> m_silentSince;
    bool m_open = false;
    Phase m_phase = Phase::Idle;
    OpenDone m_openDone;
    Clock::time_point m_openStarted{};
    QTimer m_openTimer;
};

}  // namespace

std::unique_ptr<SerialLink> CreateNetSerialLink(const QString& url) {
    return std::make_unique<NetSerialLink>(url, ParseNetPortUrl(url));
}

}  // namespace kv3
