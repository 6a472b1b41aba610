/*
 * Lists the serial ports as the window numbers them, one tab-separated line each: number, device,
 * system device and kind. The catalogue reads the same settings as the window but in read-only
 * mode, so the numbers match and nothing is written.
 */
#include <iostream>

#include "cli/command_registry.h"
#include "comms/net_port.h"
#include "comms/port_catalogue.h"
#include "comms/settings_store.h"

namespace kv3::cli {

namespace {

int RunPorts(const std::vector<std::string>& args);
const CommandInfo kInfo{"ports", "ports",
                        "list the serial ports as the window numbers them: number TAB device TAB system device TAB "
                        "RS232, USB or NET (a port URL; the same settings, so the same numbers)",
                        &RunPorts};
const Registrar reg{kInfo};

int RunPorts(const std::vector<std::string>& args) {
    if (!args.empty()) return UsageError(kInfo, "ports takes no arguments");
    // Only reads: the user's settings file is left as it is.
    SettingsStore store;
    store.setReadOnly(true);
    PortCatalogue catalogue(&store);
    for (const CataloguedPort& port : catalogue.scan())
        std::cout << port.portNumber << '\t' << port.device.toStdString() << '\t' << port.systemDevice.toStdString()
                  << '\t'
                  << (LooksLikeNetPortUrl(port.device) ? "NET"
                      : port.usb                       ? "USB"
                                                       : "RS232")
                  << '\n';
    // Synced after the scan; being read-only, the store leaves the user's settings file as it was.
    store.sync();
    return kExitOk;
}

}  // namespace

}  // namespace kv3::cli
