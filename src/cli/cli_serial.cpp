/*
 * Parses the serial and capture options that the sending commands share, and opens the port and
 * capture they describe. ParseSerialOptions takes its options out of the argument list and turns
 * the --settings text into a settings choice through ParseSettingsText, and --capture-format
 * through ParseCaptureFormat. A command then calls SetUpSerial on a transport and, after its send,
 * FinishCapture to close the capture and report it.
 */
#include "cli/cli_serial.h"

#include <iostream>
#include <sstream>

namespace kv3::cli {

namespace {

// getline drops a trailing empty field, so one is added back: "a,b," gives "a", "b", "". An empty
// text gives no fields at all.
std::vector<std::string> SplitComma(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    std::string field;
    while (std::getline(in, field, ',')) out.push_back(field);
    if (!text.empty() && text.back() == ',') out.emplace_back();
    return out;
}

}  // namespace

// Example: "19200,e,8,1" splits into four fields, 'e' gives Parity::Even, and 19200 goes to
// SettingsChoiceFor with the handshake. Data bits must be 8 and stop bits 1, and the parity must
// be one letter, in either case.
int ParseSettingsText(const std::string& text, bool handshake) {
    const std::vector<std::string> f = SplitComma(text);
    if (f.size() != 4 || f[2] != "8" || f[3] != "1" || f[1].size() != 1) return -1;
    Parity parity;
    switch (f[1][0]) {
    case 'N':
    case 'n': parity = Parity::None; break;
    case 'O':
    case 'o': parity = Parity::Odd; break;
    case 'E':
    case 'e': parity = Parity::Even; break;
    default: return -1;
    }
    // At most seven digits, so std::stoi cannot overflow; a baud that SettingsChoiceFor does not
    // know gives its result, which the caller treats as invalid when negative.
    if (f[0].empty() || f[0].size() > 7 || f[0].find_first_not_of("0123456789") != std::string::npos) return -1;
    return SettingsChoiceFor(std::stoi(f[0]), parity, handshake);
}

// The settings text and --handshake are combined only after the loop, so their order on the
// command line does not matter. On any error args is left unchanged, though out may already hold
// some parsed values.
std::string ParseSerialOptions(std::vector<std::string>& args, SerialOptions& out, bool portRequired) {
    std::vector<std::string> rest;
    std::string settings = "9600,N,8,1";
    bool handshake = false;
    bool havePort = false;
    bool formatGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool takesValue = a == "--port" || a == "--settings" || a == "--delay" || a == "--capture" ||
                                a == "--capture-format" || a == "--capture-gap";
        // Checked before the value is taken, so a trailing "--port" with nothing after it is an
        // error, not a read past the end.
        if (takesValue && i + 1 >= args.size()) return a + " needs a value";
        if (a == "--port") {
            out.device = args[++i];
            // "--port ''" sets an empty device and leaves havePort false.
            havePort = !out.device.empty();
        } else if (a == "--settings") {
            settings = args[++i];
        } else if (a == "--delay") {
            const int d = DelayChoiceForCaption(args[++i]);
            if (d < 0) return "--delay must be one of 0ms, 1ms, 10ms, 0.1s, 0.5s, 1s";
            out.delayChoice = static_cast<std::int16_t>(d);
        } else if (a == "--capture") {
            out.capturePath = args[++i];
            if (out.capturePath.empty()) return "--capture needs a file";
            // The format is guessed from the file name unless --capture-format came earlier; if it
            // comes later, it overrides the guess.
            if (!formatGiven) out.capture.format = CaptureFormatForPath(out.capturePath);
        } else if (a == "--capture-format") {
            if (std::string problem = ParseCaptureFormat(args[++i], out.capture); !problem.empty()) return problem;
            formatGiven = true;
        } else if (a == "--capture-gap") {
            const std::string& ms = args[++i];
            if (ms.empty() || ms.size() > 5 || ms.find_first_not_of("0123456789") != std::string::npos)
                return "--capture-gap needs a whole number of milliseconds";
            // Up to five digits: 99999 ms is 99 999 000 000 ns, well inside the 64-bit range.
            out.capture.idleGapNs = std::stoll(ms) * 1'000'000;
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
    // The settings are checked first, so a bad --settings is reported even when --port is also
    // missing.
    if (portRequired && !havePort) return "--port DEVICE is required";
    if (formatGiven && out.capturePath.empty()) return "--capture-format needs --capture FILE";
    args = std::move(rest);
    return {};
}

// Example: "text,ascii,delta" sets Text with ascii and delta on. A modifier after any other format
// is an error, and so is an empty part, such as from a trailing comma. Flags set before a failing
// part stay set in out.
std::string ParseCaptureFormat(const std::string& text, CaptureOptions& out) {
    const std::vector<std::string> parts = SplitComma(text);
    const auto format = parts.empty() ? std::nullopt : CaptureFormatFromName(parts[0]);
    if (!format) return "--capture-format must be text, html, csv or jsonl";
    out.format = *format;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        if (*format != CaptureFormat::Text) return "--capture-format: ascii, relative and delta are for text";
        if (parts[i] == "ascii")
            out.text.ascii = true;
        else if (parts[i] == "relative")
            out.text.relative = true;
        else if (parts[i] == "delta")
            out.text.delta = true;
        else
            return "--capture-format: \"" + parts[i] + "\" is not ascii, relative or delta";
    }
    return {};
}

// Returns true when no capture was running, so the caller only fails on a capture that stopped
// badly.
bool FinishCapture(SerialTransport& transport, const std::string& prefix) {
    // A capture that failed during the send has said so already.
    transport.CheckCapture();
    const std::optional<Capture::Summary> summary = transport.StopCapture();
    if (!summary) return true;
    std::cerr << prefix << summary->message << '\n';
    return summary->ok;
}

bool SetUpSerial(const SerialOptions& options, SerialTransport& transport, std::string* error) {
    // Called before the port is added, so it runs before any send.
    CalibrateBusyWait();
    // The transport's reports are the tool's own output, unprefixed on stderr.
    transport.setMessageSink([](const std::string& text) { std::cerr << text << '\n'; });
    QString why;
    const int index =
        transport.AddPort(1, QString::fromStdString(options.device), options.settingsChoice, options.delayChoice, &why);
    // A negative index is a port that did not open; why then holds the reason.
    if (index < 0) {
        if (error) *error = why.toStdString();
        return false;
    }
    transport.SectionPort = {1, 1, 1, 1};
    // The capture starts only after the port is open; if it fails, the port stays added and false
    // is returned.
    if (!options.capturePath.empty() && !transport.StartCapture(options.capturePath, options.capture, error))
        return false;
    return true;
}

}  // namespace kv3::cli
