/*
 * Builds the HEX view and the checksums of a range of run-list lines. Each line runs with an
 * output string, so its bytes are captured instead of sent. LineSpan orders and clamps the range.
 * RangeBytes and Checksum each walk that range, and HexViewText, LengthLabel and FormatChecksum
 * turn the results into display text.
 */
#include "engine/hex_view.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "engine/interpreter.h"

namespace kv3 {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The lines of a selection, clamped to the list; first > last when it is empty.
std::pair<int, int> LineSpan(const RunList& list, int row, int rowSel) {
    const int last = static_cast<int>(list.size()) - 1;
    // In a five-line list, row 7 and rowSel 2 give {2, 4}. An empty list gives last -1, so loops
    // over the span run zero times.
    return {std::max(0, std::min(row, rowSel)), std::min(last, std::max(row, rowSel))};
}

bool AllFilesNamed(const RunLine& line) {
    return std::all_of(line.params.begin(), line.params.end(),
                       [](const ParamDef& p) { return p.type != ParamType::FP || !p.filePath().empty(); });
}

}  // namespace

std::string HexViewText(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size() * 3);
    for (char c : bytes) {
        const auto b = static_cast<std::uint8_t>(c);
        text += kHexDigits[b >> 4];
        text += kHexDigits[b & 0x0F];
        text += ' ';
    }
    return text;
}

std::string LengthLabel(std::size_t count) {
    char hex[32];
    std::snprintf(hex, sizeof hex, "%zX", count);
    return "Length = " + std::string(hex) + "h / " + std::to_string(count) + "d";
}

std::string RangeBytes(Session& session, Host& host, int row, int rowSel) {
    std::string bytes;
    std::string lineBytes;
    const auto [first, last] = LineSpan(session.doc.runList, row, rowSel);
    for (int i = first; i <= last; ++i) {
        const RunLine& line = session.doc.runList[static_cast<std::size_t>(i)];
        // Device lines (codes above 9) and send-file lines (code 6) add their captured bytes in
        // line order.
        if ((line.code > 9 || line.code == 6) && AllFilesNamed(line)) {
            ExecuteLine(session, host, i, &lineBytes);
            bytes += lineBytes;
        }
    }
    return bytes;
}

std::optional<HexView> MakeHexView(Session& session, Host& host, int row, int rowSel) {
    if (!session.doc.documentOpen) return std::nullopt;
    HexView view;
    if (session.doc.runList.empty()) {
        view.lengthLabel = kLengthLabelEmpty;
        return view;
    }
    view.bytes = RangeBytes(session, host, row, rowSel);
    view.text = HexViewText(view.bytes);
    view.lengthLabel = LengthLabel(view.bytes.size());
    return view;
}

std::uint16_t Checksum(Session& session, Host& host, int row, int rowSel, ChecksumKind kind) {
    std::uint32_t accumulator = 0;
    std::string lineBytes;
    const auto [first, last] = LineSpan(session.doc.runList, row, rowSel);
    for (int i = first; i <= last; ++i) {
        const int code = session.doc.runList[static_cast<std::size_t>(i)].code;
        // Only codes 10 to 999 count, so send-file lines and code 1000 are left out here, unlike
        // in RangeBytes.
        if (code < 10 || code > 999) continue;
        ExecuteLine(session, host, i, &lineBytes);
        for (char c : lineBytes) {
            const auto b = static_cast<std::uint8_t>(c);
            // The sum is cut to 16 bits after each byte, and XOR of single bytes stays within 8
            // bits: bytes FF and 02 give sum 0101h and XOR 00FDh.
            accumulator = kind == ChecksumKind::Xor ? accumulator ^ b : (accumulator + b) & 0xFFFFu;
        }
    }
    return static_cast<std::uint16_t>(accumulator);
}

std::string FormatChecksum(std::uint16_t value) {
    char text[8];
    // Eight characters hold the four digits, the "h" and the terminator.
    std::snprintf(text, sizeof text, "%04Xh", static_cast<unsigned>(value));
    return text;
}

const char* ChecksumTitle(ChecksumKind kind) { return kind == ChecksumKind::Xor ? "Xor Checksum" : "Sum Checksum"; }

}  // namespace kv3
