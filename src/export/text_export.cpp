#include "export/text_export.h"

#include "document/atomic_file.h"
#include "engine/escapes.h"

namespace kv3 {

std::string ProgramText(const std::string& program) {
    const auto length = program.size();
    std::string text = "StartDemo\r\n";
    text += HexByte(static_cast<std::uint8_t>((length >> 8) & 0xFF));
    text += HexByte(static_cast<std::uint8_t>(length & 0xFF));
    text += "\r\n";
    for (std::size_t i = 0; i < length; ++i) {
        text += HexByte(static_cast<std::uint8_t>(program[i]));
        if (i % 8 == 7) text += "\r\n";
    }
    return text;
}

TextExportResult ExportToTextFile(const Document& doc, const RunContext& run, const std::string& path, int limit) {
    TextExportResult result;
    // The compiler moves the X value and the current line as a run would: a
    // copy keeps a paused run's own.
    RunContext scratch = run;
    result.compiled = CompileProgram(doc, scratch, limit);
    if (!result.compiled.ok()) return result;
    const std::string error = WriteFileAtomically(path, ProgramText(result.compiled.program));
    if (!error.empty()) result.writeError = "Cannot write " + path + ": " + error;
    return result;
}

}  // namespace kv3
