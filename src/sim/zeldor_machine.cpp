/*
 * Runs a controller program one item per step over a byte offset, 26 signed 16-bit variables and a
 * ring of received bytes. start resets all of that; step decodes the opcode at the current offset,
 * checks that the item fits in the bytes left, and returns what the caller must do: send bytes,
 * wait out a delay, wait for the module, or stop. receive fills the ring that wait items consume.
 * End and Fault clear the running flag, and every later step then gives End.
 */
#include "sim/zeldor_machine.h"

#include "engine/escapes.h"
#include "engine/interpreter.h"
#include "engine/template_expansion.h"
#include "export/controller_program.h"
#include "sim/program_check.h"

namespace kv3 {

namespace {

// Truncates through unsigned 16 bits: 32768 becomes -32768, and 70000 becomes 4464 (70000 -
// 65536).
std::int16_t Wrap16(std::int32_t value) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(value)); }

// A code that matches no case gives false, so the conditional jump is simply not taken.
bool Compare(std::int16_t v, std::int16_t value, std::uint8_t code) {
    switch (static_cast<Comparison>(code)) {
    case Comparison::Less: return v < value;
    case Comparison::Greater: return v > value;
    case Comparison::LessEqual: return v <= value;
    case Comparison::GreaterEqual: return v >= value;
    case Comparison::NotEqual: return v != value;
    }
    return false;
}

}  // namespace

// Each branch either fills `out` or leaves it empty; an unknown format code also gives empty.
std::string VariableDataBytes(std::int16_t value, std::uint8_t formatCode) {
    const auto format = DecodeVariableFormat(formatCode);
    if (!format) return {};
    std::string out;
    switch (format->kind) {
    case VariableFormat::Kind::Byte:
        // Outside 0 to 255 nothing is sent: 300 or -1 gives an empty string.
        if (value >= 0 && value <= 255) out += static_cast<char>(value);
        break;
    case VariableFormat::Kind::LowHigh: AppendWordBytes(out, value, ParamType::NBLH); break;
    case VariableFormat::Kind::HighLow: AppendWordBytes(out, value, ParamType::NBHL); break;
    case VariableFormat::Kind::Decimal:
        // Width 3 builds the picture "000", so the number comes out zero-padded to three places.
        out = FormatPicture(value, std::string(static_cast<std::size_t>(format->width), '0'));
        break;
    case VariableFormat::Kind::Hex: out = PadHex(value, true, format->width); break;
    }
    return out;
}

// Clearing the ring keeps bytes left over from an earlier run from satisfying this program's first
// wait.
void ZeldorMachine::start(std::string program) {
    m_program = std::move(program);
    m_pc = 0;
    m_vars.fill(0);
    m_rx.clear();
    m_running = true;
}

// A wait item is five bytes: opcode, a stay flag, the expected byte, then a two-byte target. The
// size check keeps byte(m_pc + 2) inside the program.
std::uint8_t ZeldorMachine::expectedByte() const {
    const bool wait = m_pc + 5 <= m_program.size() && byte(m_pc) == static_cast<std::uint8_t>(ControllerOp::WaitByte);
    return wait ? byte(m_pc + 2) : 0;
}

void ZeldorMachine::receive(std::string_view bytes) {
    for (char c : bytes) m_rx.put(static_cast<std::uint8_t>(c));
}

int ZeldorMachine::word(std::size_t at) const { return ReadWord(m_program, at); }

std::int16_t ZeldorMachine::signedWord(std::size_t at) const { return Wrap16(word(at)); }

// m_pc still points at the failing item, since no branch advances before faulting, so the offset
// in the message names that item.
ZeldorMachine::Step ZeldorMachine::fault(const std::string& why) {
    m_running = false;
    return {StepKind::Fault, {}, 0, why + " at offset " + std::to_string(m_pc)};
}

// An out-of-range target leaves m_pc unchanged, so the fault that follows reports the jump's own
// offset.
bool ZeldorMachine::jumpTo(int target) {
    if (target < 0 || static_cast<std::size_t>(target) >= m_program.size()) return false;
    m_pc = static_cast<std::size_t>(target);
    return true;
}

ZeldorMachine::Step ZeldorMachine::step() {
    if (!m_running) return {StepKind::End, {}, 0, {}};
    // Reached when the last item advances to exactly the end without an End item.
    if (m_pc >= m_program.size()) return fault("the program ran past its end");
    const std::size_t left = m_program.size() - m_pc;
    const auto op = static_cast<ControllerOp>(byte(m_pc));
    auto need = [&](std::size_t n) { return left >= n; };
    switch (op) {
    case ControllerOp::Literal: {
        // The three header bytes are checked first so that word(m_pc + 1) is read only when it
        // exists. Length 4 at offset 10 outputs bytes 13 to 16 and moves to 17.
        if (!need(3) || !need(3 + static_cast<std::size_t>(word(m_pc + 1))))
            return fault("a literal runs past the end");
        const std::size_t n = static_cast<std::size_t>(word(m_pc + 1));
        Step s{StepKind::Output, m_program.substr(m_pc + 3, n), 0, {}};
        m_pc += 3 + n;
        return s;
    }
    case ControllerOp::Delay: {
        if (!need(3)) return fault("a delay runs past the end");
        const int ms = word(m_pc + 1);
        // The offset moves before the caller waits, so playing resumes at the next item once the
        // delay is over.
        m_pc += 3;
        return {StepKind::Delay, {}, ms, {}};
    }
    case ControllerOp::Jump:
        if (!need(3) || !jumpTo(word(m_pc + 1))) return fault("a jump leaves the program");
        return {};
    // Seven bytes: opcode, target word, variable index (0 to 25), signed comparison value,
    // comparison code (0 to 4). True jumps; false skips the seven bytes.
    case ControllerOp::JumpIf: {
        if (!need(7) || byte(m_pc + 3) > 25 || byte(m_pc + 6) > 4) return fault("a malformed conditional jump");
        const std::int16_t v = m_vars[byte(m_pc + 3)];
        if (Compare(v, signedWord(m_pc + 4), byte(m_pc + 6))) {
            if (!jumpTo(word(m_pc + 1))) return fault("a conditional jump leaves the program");
        } else {
            m_pc += 7;
        }
        return {};
    }
    // A match takes the byte from the ring and jumps. Without one, a zero flag stays on this item
    // and gives Wait, while a nonzero flag moves on to the next item.
    case ControllerOp::WaitByte: {
        if (!need(5)) return fault("a wait runs past the end");
        const char expected = static_cast<char>(byte(m_pc + 2));
        if (ConsumeMatch(m_rx, std::string_view(&expected, 1))) {
            if (!jumpTo(word(m_pc + 3))) return fault("a wait leaves the program");
            return {};
        }
        if (byte(m_pc + 1) == 0) return {StepKind::Wait, {}, 0, {}};
        m_pc += 5;
        return {};
    }
    case ControllerOp::SetVar:
    case ControllerOp::AddVar:
    case ControllerOp::SubVar:
    case ControllerOp::MulVar:
    // Four bytes: opcode, variable index, signed operand. Arithmetic runs in 32 bits and is then
    // wrapped: 30000 + 10000 gives -25536, -7 / 2 gives -3, and -32768 / -1 gives -32768.
    case ControllerOp::DivVar: {
        if (!need(4) || byte(m_pc + 1) > 25) return fault("a malformed variable operation");
        std::int16_t& v = m_vars[byte(m_pc + 1)];
        const std::int32_t operand = signedWord(m_pc + 2);
        switch (op) {
        case ControllerOp::SetVar: v = Wrap16(operand); break;
        case ControllerOp::AddVar: v = Wrap16(v + operand); break;
        case ControllerOp::SubVar: v = Wrap16(v - operand); break;
        case ControllerOp::MulVar: v = Wrap16(v * operand); break;
        default:
            // Faults before assigning, so the variable keeps its old value.
            if (operand == 0) return fault("division by zero");
            v = Wrap16(v / operand);
            break;
        }
        m_pc += 4;
        return {};
    }
    case ControllerOp::VariableData: {
        // The format is checked here so that an unknown code faults rather than silently sending
        // nothing. A known format can still give empty output, such as Byte with 300.
        if (!need(3) || byte(m_pc + 1) > 25 || !DecodeVariableFormat(byte(m_pc + 2)))
            return fault("a malformed variable data item");
        Step s{StepKind::Output, VariableDataBytes(m_vars[byte(m_pc + 1)], byte(m_pc + 2)), 0, {}};
        m_pc += 3;
        return s;
    }
    case ControllerOp::End: m_running = false; return {StepKind::End, {}, 0, {}};
    }
    // Every opcode the switch does not handle lands here.
    return fault("unknown operation " + HexByte(byte(m_pc)));
}

}  // namespace kv3
