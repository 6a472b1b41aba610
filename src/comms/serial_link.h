#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "comms/port_diagnosis.h"

namespace kv3 {

enum class Parity : std::uint8_t { None, Odd, Even };

/// Line settings of one port: always 8 data bits and 1 stop bit.
struct LineSettings {
    std::int32_t baud = 9600;
    Parity parity = Parity::None;
    bool rtsCts = false;
    bool operator==(const LineSettings&) const = default;
};

/// Line errors the serial service can report, each shown by its fixed text.
enum class LineError : std::uint8_t {
    BreakReceived,
    FramingError,
    OverRunError,
    BufferOverflow,
    ParityError,
    TransmitBufferFull,
    UnexpectedError,
};

/// "Break Received", "Framing Error", "Over Run Error", "Buffer Overflow",
/// "Parity Error", "Transmit Buffer Full", "Unexpected Error".
const char* LineErrorText(LineError error);

/// Microseconds one byte takes on a line with these settings: a start bit,
/// 8 data bits, the parity bit if any and a stop bit, rounded up.
std::int64_t ByteTimeUs(const LineSettings& settings);

/// Where the bytes handed to a port stand.
enum class DrainState : std::uint8_t { Drained, Pending, Failed };

/// Why an open failed, so the caller can tell the user what to do. Busy:
/// another program holds the line.
enum class OpenFailure : std::uint8_t { None, NotFound, PermissionDenied, Other, Busy };

/// One serial device. The transport only talks to ports through this
/// interface, so tests can stand in a fake where a pseudo-terminal cannot
/// (modem lines, line errors).
class SerialLink {
public:
    virtual ~SerialLink() = default;

    virtual QString device() const = 0;
    /// Opens the device with the stored line settings. On failure, `why` tells
    /// the kind and `message` a readable reason.
    virtual bool open(OpenFailure* why, QString* message) = 0;
    /// What an open that was started ends with.
    using OpenDone = std::function<void(bool opened, OpenFailure why, const QString& message)>;
    /// Starts opening and returns without waiting; `done` runs on the link's
    /// thread with the outcome, perhaps before this returns. A close before
    /// the outcome abandons the open, and `done` never runs. By default the
    /// open happens at once.
    virtual void beginOpen(OpenDone done) {
        OpenFailure why = OpenFailure::None;
        QString message;
        const bool opened = open(&why, &message);
        done(opened, why, message);
    }
    /// Whether an open can take long enough to be started rather than
    /// waited for (a host on the network).
    virtual bool opensSlowly() const { return false; }
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    /// Stores the settings and applies them at once when open. RTS is switched
    /// off when there is no RTS/CTS handshake.
    virtual void setLineSettings(const LineSettings& settings) = 0;
    virtual LineSettings lineSettings() const = 0;

    /// Queues one byte for sending; false when the port cannot take it.
    virtual bool writeByte(std::uint8_t byte) = 0;
    /// Hands queued bytes to the driver without waiting.
    virtual void flush() {}
    /// Hands queued bytes to the driver and waits until they have left the
    /// port, or until the line has taken nothing for a while (flow control
    /// holding it). False when the port failed.
    virtual bool drain() = 0;
    /// Hands queued bytes to the driver without waiting for room and tells
    /// whether every byte has left the port. Blocks at most for the byte in
    /// the transmitter.
    virtual DrainState drainStatus() { return drain() ? DrainState::Drained : DrainState::Failed; }
    /// Bytes queued and not yet sent: in the program and in the driver.
    virtual std::int64_t pendingOutput() const = 0;
    /// Microseconds one byte takes on this line; 0 where there is no line
    /// whose speed means anything (a pseudo-terminal).
    virtual std::int64_t byteTimeUs() const { return ByteTimeUs(lineSettings()); }
    /// Throws away everything queued for sending, in the program and in the
    /// driver, and says how many bytes that was. The byte already in the
    /// transmitter completes. Where the driver's share cannot be counted (a
    /// pseudo-terminal), it is left to go and not counted.
    virtual std::int64_t discardOutput() { return 0; }
    /// The CTS modem line. Ports that cannot report it (pseudo-terminals)
    /// say true, so a software CTS wait never hangs on them.
    virtual bool ctsHolding() = 0;
    /// Looks for line errors counted by the driver since the last call.
    virtual void pollLineErrors() {}
    /// Why the last open failed, with the fix, when the link can tell more
    /// than its message; nothing otherwise.
    virtual std::optional<PortDiagnosis> openDiagnosis() const { return std::nullopt; }

    /// The descriptor that becomes readable when bytes arrive, -1 when
    /// there is none (closed, or a link without one): the line thread sleeps
    /// on it between paced bytes.
    virtual int pollFd() const { return -1; }

    /// Received bytes, in order.
    std::function<void(const QByteArray&)> onReceived;
    /// A line error; the port stays open.
    std::function<void(LineError)> onLineError;
    /// The device went away or failed for good; the link has closed itself.
    std::function<void(const QString& reason)> onLost;
};

/// Creates the link for a device path.
using SerialLinkFactory = std::function<std::unique_ptr<SerialLink>(const QString& device)>;

/// Links over Qt Serial Port; for a port URL (rfc2217://, tcp://) a link
/// over TCP.
std::unique_ptr<SerialLink> CreateQtSerialLink(const QString& device);

}  // namespace kv3
