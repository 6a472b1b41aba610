/*
 * Checks the byte structure of a controller program and reads a program back from its hex export
 * text. CheckProgram walks the bytes one item at a time, using ItemLength to step from each
 * operation to the next. As it goes it records where every item starts, collects every jump and
 * wait target, and checks field ranges. Targets are checked only after the walk, when every item
 * start is known. DecodeVariableFormat serves the variable-data check. ParseProgramText stands
 * alone: it splits the text into lines, checks the header and length line, and joins the hex pairs
 * into program bytes.
 */
#include "sim/program_check.h"

#include <set>

#include "engine/escapes.h"
#include "export/controller_program.h"

namespace kv3 {

namespace {

// Gives the offset in decimal and as four hex digits, high byte first. For example, 300 gives the
// bytes 01 and 2C. Only the low 16 bits appear in the hex part.
std::string At(std::size_t offset) {
    return "at offset " + std::to_string(offset) + " (" + HexByte(static_cast<std::uint8_t>(offset >> 8)) +
           HexByte(static_cast<std::uint8_t>(offset & 0xFF)) + "h)";
}

std::uint8_t Byte(std::string_view p, std::size_t i) { return static_cast<std::uint8_t>(p[i]); }

// Returns the whole size of the item that starts at `at`, opcode included. A Literal has a
// three-byte header (opcode and a word count) followed by that many data bytes, so a count of 5
// gives 8. When the header itself is cut off, the result is 3, so the caller's bounds check
// reports the item as running past the end. The result is 0 for a byte that matches no case.
std::size_t ItemLength(std::string_view p, std::size_t at) {
    switch (static_cast<ControllerOp>(Byte(p, at))) {
    case ControllerOp::Literal: return at + 3 <= p.size() ? 3 + static_cast<std::size_t>(ReadWord(p, at + 1)) : 3;
    case ControllerOp::Delay:
    case ControllerOp::Jump:
    case ControllerOp::VariableData: return 3;
    case ControllerOp::JumpIf: return 7;
    case ControllerOp::WaitByte: return 5;
    case ControllerOp::SetVar:
    case ControllerOp::AddVar:
    case ControllerOp::SubVar:
    case ControllerOp::MulVar:
    case ControllerOp::DivVar: return 4;
    case ControllerOp::End: return 1;
    }
    return 0;
}

}  // namespace

// Codes 1 to 3 are matched exactly first, so 3 means HighLow and not Decimal with width 0. After
// that, the low nibble picks the kind and the high nibble the width: 0x53 is Decimal with 5
// digits, and 0x04 is Hex with as many digits as needed.
std::optional<VariableFormat> DecodeVariableFormat(std::uint8_t code) {
    using Kind = VariableFormat::Kind;
    switch (code) {
    case 1: return VariableFormat{Kind::Byte, 0};
    case 2: return VariableFormat{Kind::LowHigh, 0};
    case 3: return VariableFormat{Kind::HighLow, 0};
    default: break;
    }
    if ((code & 0x0F) == 3) return VariableFormat{Kind::Decimal, code >> 4};
    if ((code & 0x0F) == 4) return VariableFormat{Kind::Hex, code >> 4};
    return std::nullopt;
}

// Problems are reported in walk order, followed by target problems and then the end problem. An
// empty program returns its single message at once.
std::vector<std::string> CheckProgram(std::string_view p) {
    std::vector<std::string> problems;
    if (p.empty()) return {"the program is empty"};
    // The final byte is tested before the walk because it may turn out to be an operand of another
    // item. The check at the end separates that case from a plain missing end.
    const bool endsWithEnd = Byte(p, p.size() - 1) == static_cast<std::uint8_t>(ControllerOp::End);
    if (!endsWithEnd) problems.push_back("the program does not end with 0B");
    // Jump targets can point forward, so they are stored as (item, target) pairs and checked
    // against `starts` once the walk is done.
    std::set<std::size_t> starts;
    std::vector<std::pair<std::size_t, std::size_t>> targets;  // (item, target)
    std::size_t at = 0;
    // The loop runs at least once on a non-empty program, so `last` ends up as the opcode of the
    // final complete item.
    ControllerOp last = ControllerOp::End;
    while (at < p.size()) {
        const std::uint8_t byte = Byte(p, at);
        // This test relies on End having the highest operation value. An unknown byte or a
        // truncated item stops the walk, because the offsets after it can no longer be located.
        if (byte > static_cast<std::uint8_t>(ControllerOp::End)) {
            problems.push_back("unknown operation " + HexByte(byte) + " " + At(at));
            return problems;
        }
        const std::size_t length = ItemLength(p, at);
        if (at + length > p.size()) {
            problems.push_back("the item " + HexByte(byte) + " " + At(at) + " runs past the end of the program");
            return problems;
        }
        starts.insert(at);
        last = static_cast<ControllerOp>(byte);
        switch (last) {
        // Operand offsets by item: Jump has its target at +1; JumpIf has its target at +1, a
        // variable at +3 and a comparison code at +6; WaitByte has its kind at +1 and its target
        // at +3.
        case ControllerOp::Jump: targets.emplace_back(at, ReadWord(p, at + 1)); break;
        case ControllerOp::JumpIf:
            targets.emplace_back(at, ReadWord(p, at + 1));
            if (Byte(p, at + 3) > 25)
                problems.push_back("variable index " + std::to_string(Byte(p, at + 3)) + " " + At(at) +
                                   " is not A to Z");
            if (Byte(p, at + 6) > 4)
                problems.push_back("unknown comparison code " + std::to_string(Byte(p, at + 6)) + " " + At(at));
            break;
        case ControllerOp::WaitByte:
            targets.emplace_back(at, ReadWord(p, at + 3));
            if (Byte(p, at + 1) > 1)
                problems.push_back("unknown wait kind " + std::to_string(Byte(p, at + 1)) + " " + At(at));
            break;
        case ControllerOp::SetVar:
        case ControllerOp::AddVar:
        case ControllerOp::SubVar:
        case ControllerOp::MulVar:
        case ControllerOp::DivVar:
            // Variable indexes 0 to 25 stand for A to Z, so anything above 25 is out of range.
            if (Byte(p, at + 1) > 25)
                problems.push_back("variable index " + std::to_string(Byte(p, at + 1)) + " " + At(at) +
                                   " is not A to Z");
            if (last == ControllerOp::DivVar && ReadWord(p, at + 2) == 0)
                problems.push_back("division by zero " + At(at));
            break;
        case ControllerOp::VariableData:
            if (Byte(p, at + 1) > 25)
                problems.push_back("variable index " + std::to_string(Byte(p, at + 1)) + " " + At(at) +
                                   " is not A to Z");
            if (!DecodeVariableFormat(Byte(p, at + 2)))
                problems.push_back("unknown format code " + std::to_string(Byte(p, at + 2)) + " " + At(at));
            break;
        default: break;
        }
        at += length;
    }
    // A target that is not a recorded start is either beyond the last byte or in the middle of an
    // item, and the message says which.
    for (const auto& [item, target] : targets)
        if (!starts.count(target))
            problems.push_back("the target " + std::to_string(target) + " of the item " + At(item) +
                               (target >= p.size() ? " lies outside the program" : " is not the start of an item"));
    // This catches a program whose last byte equals 0B only because it is an operand or literal
    // byte of the last item. In that case the first check passed, but no End item was ever walked.
    if (endsWithEnd && last != ControllerOp::End)
        problems.push_back("the last byte 0B belongs to another item: the program has no end");
    return problems;
}

// The split loop runs while `from <= size`, so text ending in a newline gives a trailing empty
// line, and empty text gives one empty line. An empty line has even length and adds no bytes. A
// trailing '\r' is dropped so CRLF files parse the same way.
std::optional<std::string> ParseProgramText(std::string_view text, std::string* error) {
    auto fail = [&](const std::string& why) -> std::optional<std::string> {
        if (error) *error = why;
        return std::nullopt;
    };
    std::vector<std::string_view> lines;
    std::size_t from = 0;
    while (from <= text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(from, end - from);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        from = end + 1;
    }
    if (lines.empty() || lines[0] != "StartDemo") return fail("the first line is not \"StartDemo\"");
    if (lines.size() < 2 || lines[1].size() != 4) return fail("the second line is not a length of four hex digits");
    // HexPairValue is negative for a pair that is not hex. The length line is read high byte
    // first: "0105" gives 1 * 256 + 5 = 261.
    const int high = HexPairValue(lines[1][0], lines[1][1]);
    const int low = HexPairValue(lines[1][2], lines[1][3]);
    if (high < 0 || low < 0) return fail("the second line is not a length of four hex digits");
    const std::size_t length = static_cast<std::size_t>(high * 256 + low);
    std::string program;
    // Every line after the second holds hex pairs, and empty lines are allowed. Line numbers in
    // messages are 1-based, which is why they show i + 1.
    for (std::size_t i = 2; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (line.size() % 2 != 0) return fail("line " + std::to_string(i + 1) + " has an odd number of hex digits");
        for (std::size_t k = 0; k < line.size(); k += 2) {
            const int v = HexPairValue(line[k], line[k + 1]);
            if (v < 0)
                return fail("line " + std::to_string(i + 1) + " holds \"" + std::string(line.substr(k, 2)) +
                            "\", which is no hex byte");
            program += static_cast<char>(v);
        }
    }
    // The header length must equal the number of bytes actually decoded across all lines.
    if (program.size() != length)
        return fail("the length line says " + std::to_string(length) + " bytes but the file holds " +
                    std::to_string(program.size()));
    return program;
}

}  // namespace kv3
