#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "comms/serial_transport.h"

namespace kv3::cli {

/// The serial options shared by the commands that send:
/// --port DEVICE [--settings 9600,N,8,1] [--handshake] [--delay 0ms|1ms|10ms|0.1s|0.5s|1s]
struct SerialOptions {
    std::string device;
    /// 0..29; default 9600,N,8,1 without handshake (choice 6).
    std::int16_t settingsChoice = 6;
    std::int16_t delayChoice = 0;
    /// --capture FILE: every byte both ways into FILE; empty for none.
    std::string capturePath;
    CaptureOptions capture;
};

inline constexpr const char* kSerialUsage =
    "--port DEVICE [--settings 9600,N,8,1] [--handshake] [--delay 0ms|1ms|10ms|0.1s|0.5s|1s]";
/// The capture options every command that sends takes besides.
inline constexpr const char* kCaptureUsage =
    "[--capture FILE [--capture-format text|html|csv|jsonl[,ascii][,relative][,delta]] [--capture-gap MS]]";

/// Takes the serial options out of `args` (other arguments stay, in order).
/// Returns an empty text on success, else what is wrong (for UsageError).
/// --port is required when `portRequired`.
std::string ParseSerialOptions(std::vector<std::string>& args, SerialOptions& out, bool portRequired = true);

/// Parses "BAUD,P,8,1" (P is N, O or E) into a settings choice with the given
/// handshake; -1 when the text is not one of the thirty line settings.
int ParseSettingsText(const std::string& text, bool handshake);

/// Parses "--capture-format" ("text,ascii,relative"); empty on success.
std::string ParseCaptureFormat(const std::string& text, CaptureOptions& out);

/// Ends the capture SetUpSerial started, if any, and says on stderr how it
/// went ("Captured N bytes to FILE." or why it stopped). False when it failed.
bool FinishCapture(SerialTransport& transport, const std::string& prefix);

/// Opens DEVICE as port 1 with the options and points all four Sections at
/// it, and starts the capture when one was asked for. Returns false with the
/// reason (naming the device or the capture file) when either cannot be opened.
bool SetUpSerial(const SerialOptions& options, SerialTransport& transport, std::string* error);

}  // namespace kv3::cli
