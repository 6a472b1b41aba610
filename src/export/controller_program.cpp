/*
 * Checks a built controller program by splitting it into items: from offset 0 each operation byte
 * fixes the item's length, and the next item starts right after it; jump targets are read out but
 * not checked against item starts. ComparisonCode turns a condition's operator text into the code
 * a conditional jump carries.
 */
#include "export/controller_program.h"

namespace kv3 {

std::optional<Comparison> ComparisonCode(std::string_view op) {
    if (op == "<") return Comparison::Less;
    if (op == ">") return Comparison::Greater;
    if (op == "<=") return Comparison::LessEqual;
    if (op == ">=") return Comparison::GreaterEqual;
    // Both spellings of not-equal give the same code.
    if (op == "<>" || op == "!=") return Comparison::NotEqual;
    return std::nullopt;
}

std::optional<std::vector<ProgramItem>> DecodeProgram(std::string_view program) {
    std::vector<ProgramItem> items;
    std::size_t at = 0;
    while (at < program.size()) {
        ProgramItem item;
        item.offset = at;
        const auto byte = static_cast<std::uint8_t>(program[at]);
        // Bytes above End (0x0B) name no operation, and the whole program is rejected.
        if (byte > static_cast<std::uint8_t>(ControllerOp::End)) return std::nullopt;
        item.op = static_cast<ControllerOp>(byte);
        const std::size_t left = program.size() - at;
        switch (item.op) {
        case ControllerOp::Literal:
            // A literal needs its three header bytes before its length can be read; with n = 5 the
            // item is 8 bytes.
            if (left < 3) return std::nullopt;
            item.length = 3 + static_cast<std::size_t>(ReadWord(program, at + 1));
            break;
        case ControllerOp::Delay:
        case ControllerOp::Jump:
        case ControllerOp::VariableData: item.length = 3; break;
        case ControllerOp::JumpIf: item.length = 7; break;
        case ControllerOp::WaitByte: item.length = 5; break;
        case ControllerOp::SetVar:
        case ControllerOp::AddVar:
        case ControllerOp::SubVar:
        case ControllerOp::MulVar:
        case ControllerOp::DivVar: item.length = 4; break;
        case ControllerOp::End: item.length = 1; break;
        }
        // An item cut off by the end of the program rejects the whole program.
        if (item.length > left) return std::nullopt;
        if (item.op == ControllerOp::Jump || item.op == ControllerOp::JumpIf) item.target = ReadWord(program, at + 1);
        // A WaitByte's target follows its kind and byte, at offset 3.
        if (item.op == ControllerOp::WaitByte) item.target = ReadWord(program, at + 3);
        items.push_back(item);
        at += item.length;
    }
    return items;
}

}  // namespace kv3
