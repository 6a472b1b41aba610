#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/session.h"

namespace kv3 {

/// Two upper-case hex digits and one space per byte ("1B 40 ").
std::string HexViewText(std::string_view bytes);

/// "Length = 1Ah / 26d" for 26 bytes.
std::string LengthLabel(std::size_t count);

/// The label's text when there is nothing to count (an empty run list).
inline constexpr const char* kLengthLabelEmpty = "Length";

struct HexView {
    std::string bytes;
    std::string text;
    std::string lengthLabel;
};

/// The bytes the lines from `row` to `rowSel` (either order, both included)
/// would send: device lines and send-file lines whose FP parameters all name a
/// file; other pseudo-command lines give nothing. Nothing is sent; a file that
/// cannot be read reports through Host::showMessage.
std::string RangeBytes(const Document& doc, RunContext& run, Host& host, int row, int rowSel);

/// The HEX view of that range; nullopt when no command file is open. An empty
/// run list gives an empty text and the label "Length".
std::optional<HexView> MakeHexView(const Document& doc, RunContext& run, Host& host, int row, int rowSel);

enum class ChecksumKind { Xor, Sum };

/// XOR or sum of the bytes of the device lines (codes 10 to 999) in the
/// range. The sum wraps modulo 65536.
std::uint16_t Checksum(const Document& doc, RunContext& run, Host& host, int row, int rowSel, ChecksumKind kind);

/// Four upper-case hex digits and "h": "005Bh".
std::string FormatChecksum(std::uint16_t value);

/// "Xor Checksum" or "Sum Checksum": the title of the message box.
const char* ChecksumTitle(ChecksumKind kind);

}  // namespace kv3
