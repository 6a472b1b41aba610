/*
 * Checks whether serial ports open, and for each one that does not, prints a diagnosis. Named
 * devices are examined as given; with no names, the port catalogue is scanned with the settings
 * read only, and each port is shown by its number and device. The exit code is 0 only when every
 * port examined opens.
 */
#include <iostream>
#include <sstream>

#include "cli/command_registry.h"
#include "comms/port_catalogue.h"
#include "comms/port_diagnosis.h"
#include "comms/serial_link.h"
#include "comms/settings_store.h"

namespace kv3::cli {

namespace {

int RunDoctor(const std::vector<std::string>& args);
const CommandInfo kInfo{"doctor", "doctor [DEVICE...]",
                        "for each serial port (or the ones named): whether it opens, and if not, why and the fix; "
                        "exit 0 when every one opens",
                        &RunDoctor};
const Registrar reg{kInfo};

// Splits on newlines and prints each line four spaces in, under the port's own line.
void Indented(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) std::cout << "    " << line << '\n';
}

/// Opens the device as the program does (exclusively) and lets it go at once.
bool Examine(const std::string& device, const std::string& shownAs) {
    // The port is opened and closed at once; nothing is sent.
    std::unique_ptr<SerialLink> link = CreateQtSerialLink(QString::fromStdString(device));
    OpenFailure why = OpenFailure::None;
    QString message;
    if (link->open(&why, &message)) {
        link->close();
        PortFacts facts = ReadPortFacts(device);
        std::cout << shownAs << ": opens for reading and writing";
        if (!facts.usbDriver.empty())
            std::cout << " (USB " << facts.usbVendor << ':' << facts.usbProduct << ", " << facts.usbDriver << ')';
        std::cout << '\n';
        // The hint is given only for cdc_acm boards with ModemManager running.
        if (facts.modemManagerRunning && facts.usbDriver == "cdc_acm")
            std::cout << "    ModemManager is running: it may hold this board for a few seconds after it is "
                         "plugged in.\n";
        return true;
    }
    // With no diagnosis the link's own message is printed as it came.
    const std::optional<PortDiagnosis> diagnosis = link->openDiagnosis();
    if (!diagnosis) {
        std::cout << shownAs << ": does not open: " << message.toStdString() << '\n';
        return false;
    }
    std::cout << shownAs << ": does not open: " << diagnosis->summary << '\n';
    Indented(diagnosis->details);
    return false;
}

int RunDoctor(const std::vector<std::string>& args) {
    for (const std::string& a : args)
        if (!a.empty() && a[0] == '-') return UsageError(kInfo, "unknown option " + a);
    bool allOpen = true;
    if (!args.empty()) {
        // Examine comes before && so every device is examined even after one has failed.
        for (const std::string& device : args) allOpen = Examine(device, device) && allOpen;
        return allOpen ? kExitOk : kExitFailure;
    }

    // Only reads: the user's settings file is left as it is.
    SettingsStore store;
    store.setReadOnly(true);
    PortCatalogue catalogue(&store);
    const std::vector<CataloguedPort> ports = catalogue.scan();
    // The store is synced after the scan; in read-only mode the settings file stays as it was.
    store.sync();
    if (ports.empty()) {
        std::cout << "No serial port found.\n";
        // An adapter that the braille daemon took leaves no port behind.
        if (ReadPortFacts("/dev/ttyUSB0").brlttyRunning)
            Indented(DiagnosePort(ReadPortFacts("/dev/ttyUSB0")).details);
        else
            std::cout << "    Plug in a USB serial adapter, or name a device: kelvora3-cli doctor /dev/ttyS0\n";
        // Finding no port is not a failure: exit 0.
        return kExitOk;
    }
    for (const CataloguedPort& port : ports) {
        std::string shown = std::to_string(port.portNumber) + " " + port.device.toStdString();
        // The system device is added only when it differs from the device shown.
        if (port.systemDevice != port.device) shown += " (" + port.systemDevice.toStdString() + ")";
        allOpen = Examine(port.device.toStdString(), shown) && allOpen;
    }
    return allOpen ? kExitOk : kExitFailure;
}

}  // namespace

}  // namespace kv3::cli
