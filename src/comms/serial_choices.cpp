/*
 * Maps a settings choice number to baud, parity and handshake, and back, using choice = 6 × baud
 * index + 2 × parity index + 1 for handshake. For example, 9 gives 9/6 = 1, which is 9600, and (9
 * % 6)/2 = 1, which is odd parity, so its string is "9600,O,8,1". Delay choices index parallel
 * caption and microsecond tables. ByteTimeUs rounds a byte's bit count up to whole microseconds.
 */
#include <array>

#include "comms/serial_transport.h"

namespace kv3 {

namespace {

constexpr std::array<std::int32_t, 5> kBauds = {4800, 9600, 19200, 38400, 115200};
constexpr std::array<const char*, 5> kBaudTexts = {"4800", "9600", "19200", "38400", "115200"};
constexpr std::array<const char*, 3> kParityLetters = {"N", "O", "E"};
constexpr std::array<const char*, kDelayChoiceCount> kDelayCaptions = {"0ms", "1ms", "10ms", "0.1s", "0.5s", "1s"};
constexpr std::array<std::int64_t, kDelayChoiceCount> kDelayUs = {0, 1000, 10000, 100000, 500000, 1000000};

bool InRange(int choice) { return choice >= 0 && choice < kSettingsChoiceCount; }

}  // namespace

std::string SettingsChoiceCaption(int choice) {
    // An out-of-range choice yields an empty string; LineSettingsForChoice gives the default
    // settings instead, and DelayMicroseconds gives 0.
    if (!InRange(choice)) return {};
    return std::string(kBaudTexts[static_cast<std::size_t>(choice / 6)]) + "," +
           kParityLetters[static_cast<std::size_t>((choice % 6) / 2)] +
           (SettingsChoiceHandshake(choice) ? ",Handshake" : ",No handshake");
}

std::string SettingsChoiceString(int choice) {
    if (!InRange(choice)) return {};
    return std::string(kBaudTexts[static_cast<std::size_t>(choice / 6)]) + "," +
           kParityLetters[static_cast<std::size_t>((choice % 6) / 2)] + ",8,1";
}

LineSettings LineSettingsForChoice(int choice) {
    if (!InRange(choice)) return {};
    LineSettings s;
    s.baud = kBauds[static_cast<std::size_t>(choice / 6)];
    const int parity = (choice % 6) / 2;
    s.parity = parity == 1 ? Parity::Odd : parity == 2 ? Parity::Even : Parity::None;
    s.rtsCts = SettingsChoiceHandshake(choice);
    return s;
}

int SettingsChoiceFor(std::int32_t baud, Parity parity, bool handshake) {
    for (std::size_t b = 0; b < kBauds.size(); ++b) {
        if (kBauds[b] != baud) continue;
        // None, Odd and Even map to 0, 1 and 2, the same order as kParityLetters. A baud not in
        // kBauds returns -1.
        const int p = parity == Parity::Odd ? 1 : parity == Parity::Even ? 2 : 0;
        return static_cast<int>(6 * b) + 2 * p + (handshake ? 1 : 0);
    }
    return -1;
}

std::string DelayChoiceCaption(int choice) {
    if (choice < 0 || choice >= kDelayChoiceCount) return {};
    return kDelayCaptions[static_cast<std::size_t>(choice)];
}

std::int64_t DelayMicroseconds(int choice) {
    if (choice < 0 || choice >= kDelayChoiceCount) return 0;
    return kDelayUs[static_cast<std::size_t>(choice)];
}

int DelayChoiceForCaption(const std::string& caption) {
    // Only an exact caption match counts; any other text returns -1.
    for (std::size_t i = 0; i < kDelayCaptions.size(); ++i)
        if (caption == kDelayCaptions[i]) return static_cast<int>(i);
    return -1;
}

}  // namespace kv3

namespace kv3 {

std::int64_t ByteTimeUs(const LineSettings& settings) {
    if (settings.baud <= 0) return 0;
    // Start bit, 8 data bits and stop bit make 10, plus one for parity. At 9600 with no parity,
    // (10,000,000 + 9599) / 9600 = 1042 µs.
    const std::int64_t bits = settings.parity == Parity::None ? 10 : 11;
    return (bits * 1000000 + settings.baud - 1) / settings.baud;
}

}  // namespace kv3
