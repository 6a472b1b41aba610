#include "cli/cli_serial.h"

#include <iostream>
#include <sstream>

namespace kv3::cli {

namespace {

std::vector<std::string> SplitComma(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    std::string field;
    while (std::getline(in, field, ',')) out.push_back(field);
    if (!text.empty() && text.back() == ',') out.emplace_back();
    return out;
}

}  // namespace

int ParseSettingsText(const std::string& text, bool handshake) {
    const std::vector<std::string> f = SplitComma(text);
    if (f.size() != 4 || f[2] != "8" || f[3] != "1" || f[1].size() != 1) return -1;
    Parity parity;
    switch (f[1][0]) {
        case 'N': case 'n': parity = Parity::None; break;
        case 'O': case 'o': parity = Parity::Odd; break;
        case 'E': case 'e': parity = Parity::Even; break;
        default: return -1;
    }
    if (f[0].empty() || f[0].size() > 7 || f[0].find_first_not_of("0123456789") != std::string::npos) return -1;
    return SettingsChoiceFor(std::stoi(f[0]), parity, handshake);
}

std::string ParseSerialOptions(std::vector<std::string>& args, SerialOptions& out, bool portRequired) {
    std::vector<std::string> rest;
    std::string settings = "9600,N,8,1";
    bool handshake = false;
    bool havePort = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool takesValue = a == "--port" || a == "--settings" || a == "--delay";
        if (takesValue && i + 1 >= args.size()) return a + " needs a value";
        if (a == "--port") {
            out.device = args[++i];
            havePort = !out.device.empty();
        } else if (a == "--settings") {
            settings = args[++i];
        } else if (a == "--delay") {
            const int d = DelayChoiceForCaption(args[++i]);
            if (d < 0) return "--delay must be one of 0ms, 1ms, 10ms, 0.1s, 0.5s, 1s";
            out.delayChoice = static_cast<std::int16_t>(d);
        } else if (a == "--handshake") {
            handshake = true;
        } else {
            rest.push_back(a);
        }
    }
    const int choice = ParseSettingsText(settings, handshake);
    if (choice < 0)
        return "--settings must be BAUD,PARITY,8,1 with BAUD 4800, 9600, 19200, 38400 or 115200 and PARITY N, O or E";
    out.settingsChoice = static_cast<std::int16_t>(choice);
    if (portRequired && !havePort) return "--port DEVICE is required";
    args = std::move(rest);
    return {};
}

bool SetUpSerial(const SerialOptions& options, SerialTransport& transport, std::string* error) {
    CalibrateBusyWait();
    // The transport's reports are the tool's own output, unprefixed on stderr.
    transport.setMessageSink([](const std::string& text) { std::cerr << text << '\n'; });
    QString why;
    const int index = transport.AddPort(1, QString::fromStdString(options.device), options.settingsChoice,
                                        options.delayChoice, &why);
    if (index < 0) {
        if (error) *error = why.toStdString();
        return false;
    }
    transport.SectionPort = {1, 1, 1, 1};
    return true;
}

}  // namespace kv3::cli
