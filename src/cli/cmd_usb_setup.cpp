/*
 * Registers the usb-setup command, which reads --port, --mode, --list and --ports and then does
 * one of three things: prints the interface modes, prints the USB serial ports found by a
 * catalogue over a read-only settings store, or sends the chosen mode's code to one port. A COMn
 * name is turned into a device through a catalogue scan, and any other port text is used as the
 * device as given. Bad arguments end with UsageError's status; a missing port or a failed send
 * ends with kExitFailure.
 */
#include <QRegularExpression>

#include <iostream>

#include "cli/command_registry.h"
#include "comms/port_catalogue.h"
#include "comms/settings_store.h"
#include "comms/usb_setup.h"

namespace kv3::cli {

namespace {

// Declared ahead because kInfo stores its address.
int RunUsbSetup(const std::vector<std::string>& args);
const CommandInfo kInfo{"usb-setup",
                        "usb-setup --port DEVICE|COMn --mode N|CAPTION | usb-setup --list | usb-setup --ports",
                        "put the Tamrix USB I/O controller into an interface mode (--list: the 14 modes; --ports: "
                        "the USB serial ports)",
                        &RunUsbSetup};
// A namespace-scope object, so the command is in Registry() before main runs.
const Registrar reg{kInfo};

int RunUsbSetup(const std::vector<std::string>& args) {
    std::string port;
    std::string mode;
    bool list = false;
    bool ports = false;
    // A repeated --port or --mode overwrites the earlier value.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--list") {
            list = true;
        } else if (a == "--ports") {
            ports = true;
        } else if (a == "--port" || a == "--mode") {
            if (i + 1 >= args.size()) return UsageError(kInfo, a + " needs a value");
            (a == "--port" ? port : mode) = args[++i];
        } else {
            return UsageError(kInfo, "unknown argument " + a);
        }
    }
    // --list is checked before anything else, so it works even without --port or --mode and opens
    // no settings store.
    if (list) {
        const auto& modes = InterfaceModes();
        for (std::size_t i = 0; i < modes.size(); ++i)
            std::cout << i << '\t' << modes[i].caption << '\t' << modes[i].code << '\n';
        return kExitOk;
    }
    // Only reads: the user's settings file is left as it is.
    SettingsStore store;
    store.setReadOnly(true);
    PortCatalogue catalogue(&store);
    // --ports wins over --port and --mode, which are then ignored.
    if (ports) {
        // An item with an empty device prints only its caption, with no trailing tab.
        for (const UsbPortItem& item : UsbPortList(catalogue))
            std::cout << item.caption.toStdString() << (item.device.isEmpty() ? "" : "\t") << item.device.toStdString()
                      << '\n';
        return kExitOk;
    }
    if (port.empty()) return UsageError(kInfo, "--port DEVICE is required");
    if (mode.empty()) return UsageError(kInfo, "--mode N|CAPTION is required (--list shows the modes)");
    // A negative row means no mode matched the text.
    const int row = FindInterfaceMode(mode);
    if (row < 0) return UsageError(kInfo, "no interface mode \"" + mode + "\" (--list shows the 14 modes)");

    QString device = QString::fromStdString(port);
    // Only an exact uppercase "COM" plus digits matches: "COM3" gives port number 3, while "com3"
    // or "/dev/ttyUSB0" are used unchanged as the device.
    static const QRegularExpression comName(QStringLiteral("^COM(\\d+)$"));
    if (const QRegularExpressionMatch m = comName.match(device); m.hasMatch()) {
        // The scan runs before deviceOf, so the lookup sees the ports present now.
        catalogue.scan(255);
        device = catalogue.deviceOf(m.captured(1).toInt());
        if (device.isEmpty()) {
            std::cerr << "kelvora3-cli usb-setup: there is no port " << port
                      << " on this PC (kelvora3-cli usb-setup --ports lists the USB serial ports)\n";
            return kExitFailure;
        }
    }

    // row is known to be non-negative here, so the cast and the index are in range.
    const InterfaceMode& chosen = InterfaceModes()[static_cast<std::size_t>(row)];
    UsbSetup setup(nullptr);
    const UsbSetup::SendResult result = setup.send(device, chosen.code);
    if (!result.ok) {
        std::cerr << "kelvora3-cli usb-setup: " << result.error << '\n';
        return kExitFailure;
    }
    std::cout << "sent " << chosen.code << " (" << chosen.caption << ") to " << device.toStdString() << '\n';
    return kExitOk;
}

}  // namespace
}  // namespace kv3::cli
