#pragma once

#include <QString>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "comms/serial_link.h"
#include "comms/serial_transport.h"

namespace kv3 {

class PortCatalogue;
class SerialTransport;

/// One interface mode of the Tamrix USB I/O controller: the code that selects
/// it and the caption the user picks it by.
struct InterfaceMode {
    std::string code;
    std::string caption;
};

/// The 14 modes in their fixed order ("CMOS Async 9600" ... "Query firmware version").
const std::vector<InterfaceMode>& InterfaceModes();

/// The row of a mode given as its row number (0..13) or its caption
/// (case-insensitive); -1 when there is none.
int FindInterfaceMode(std::string_view numberOrCaption);

/// One entry of the USB port list: "COM" and the port's number, and the device behind it.
struct UsbPortItem {
    int portNumber = 0;  ///< 0 for the "None" item
    QString caption;     ///< "COM12", or "None"
    QString device;
};

/// The USB serial ports numbered 1 to 255 that can be opened now, in number
/// order; a single "None" item (port number 0) when there is none, in which
/// case there is nothing to send to. A port the program holds open cannot be
/// opened a second time and is missing here: with a transport, use
/// UsbSetup::portList, which probes after its ports are closed.
std::vector<UsbPortItem> UsbPortList(PortCatalogue& catalogue, const SerialLinkFactory& factory = CreateQtSerialLink);

/// The number after "COM" in a port item ("COM12" gives 12); 0 when there is none.
int PortNumberOfItem(const QString& item);

/// The line settings the controller listens with: 115200,N,8,1, no handshake.
LineSettings UsbSetupLineSettings();

/// A USB I/O setup session. While it exists the program's ports are closed
/// (the controller may sit on one of them); when it ends, the ports that were
/// open before are opened again with their settings, so a run afterwards
/// still reaches its module.
class UsbSetup {
public:
    /// Closes every open port of `transport` (which may be null: nothing to
    /// close or reopen).
    explicit UsbSetup(SerialTransport* transport, SerialLinkFactory factory = CreateQtSerialLink);
    /// Reopens the ports when end() was not called; nothing is reported then.
    ~UsbSetup();
    UsbSetup(const UsbSetup&) = delete;
    UsbSetup& operator=(const UsbSetup&) = delete;

    struct SendResult {
        bool ok = false;
        int charactersWritten = 0;
        std::string error;  ///< a sentence for the user when !ok
    };

    /// "Send": opens `device` at 115200,N,8,1, writes `code` one character at a
    /// time (no terminator, no echo, no pacing), letting events run after each,
    /// waits until it has left and closes the port. A port that cannot be
    /// opened or fails is reported in `error`. A second Send while one is
    /// under way is refused.
    SendResult send(const QString& device, const std::string& code);

    /// The dialog's USB port list (see UsbPortList), probed with the
    /// program's ports closed, so the port the controller sits on is listed
    /// even when a Section held it open.
    std::vector<UsbPortItem> portList(PortCatalogue& catalogue) const;

    /// Runs pending events between characters; QCoreApplication::processEvents by default.
    void setEventPump(std::function<void()> pump) { m_pump = std::move(pump); }
    bool sending() const { return m_sending; }

    /// Reopens the ports closed at the start, once (the dialog calls it as it
    /// closes). Returns the ports that could not be opened again, in table
    /// order, for the window to name; their sends fail until Port Setup opens
    /// them.
    std::vector<UnopenedPort> end();

private:
    SerialTransport* m_transport;
    SerialLinkFactory m_factory;
    std::function<void()> m_pump;
    std::vector<int> m_closedEntries;
    bool m_sending = false;
    bool m_ended = false;
};

}  // namespace kv3
