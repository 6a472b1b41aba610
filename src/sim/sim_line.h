#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "comms/serial_link.h"

namespace kv3 {

/// One line of a simulated device: its own pseudo-terminal or a serial
/// device. Received bytes come with the bounds of their arrival: sent after
/// `notBeforeUs` (the previous look at the line) and received by `atUs`, both
/// on SimNowUs().
class SimLine {
public:
    virtual ~SimLine() = default;

    /// The path a program opens to reach the device.
    virtual std::string path() const = 0;
    /// Sends bytes; a line that cannot take them now queues them.
    virtual void write(std::string_view bytes) = 0;
    /// Sets the speed of a serial device; a pseudo-terminal has none.
    virtual void setBaud(std::int32_t /*baud*/) {}
    /// Looks at the line every few milliseconds even when nothing arrives, so
    /// that `notBeforeUs` stays close to when bytes came: after a quiet spell
    /// it would otherwise lie far back and prove no pacing mistake. Lines that
    /// cannot do it keep their bounds as they are.
    virtual void setWatchful(bool /*on*/) {}

    std::function<void(const std::string& bytes, std::int64_t notBeforeUs, std::int64_t atUs)> onReceived;
    /// The device went away; the line is closed.
    std::function<void(const std::string& reason)> onLost;
};

/// A pseudo-terminal of the simulator's own: programs open its slave path
/// (raw, no echo). With `linkPath` that path is also reachable as a symbolic
/// link, made at once and removed again when the line closes; an existing
/// file other than a symbolic link is never replaced. Nothing, with `error`
/// set, when the terminal or the link cannot be made.
std::unique_ptr<SimLine> OpenPtyLine(const std::string& linkPath, std::string* error);

/// A serial device (a USB adapter, or another simulator's pseudo-terminal)
/// with the given line settings. Nothing, with `error` set, when it cannot be
/// opened.
std::unique_ptr<SimLine> OpenSerialLine(const std::string& device, const LineSettings& settings, std::string* error,
                                        const SerialLinkFactory& factory = CreateQtSerialLink);

}  // namespace kv3
