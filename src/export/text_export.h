#pragma once

#include <string>

#include "engine/session.h"
#include "export/program_compiler.h"

namespace kv3 {

/// The export text of a program: "StartDemo", the length as four hex digits,
/// then the bytes as hex pairs, eight to a line. Lines end with CR LF, except
/// a last line of one to seven bytes.
std::string ProgramText(const std::string& program);

struct TextExportResult {
    CompileResult compiled;
    /// Why the file could not be written (the path and the system's reason); empty otherwise.
    std::string writeError;

    bool ok() const { return compiled.ok() && writeError.empty(); }
    /// What to tell the user when not ok.
    std::string message() const { return compiled.ok() ? writeError : compiled.message(); }
};

/// "To text file...": compiles with `limit` and writes the export text to
/// `path`. The file is replaced only once every byte is on disk, so a failure
/// leaves whatever was there before; too much data or a refusal writes nothing.
TextExportResult ExportToTextFile(const Document& doc, const RunContext& run, const std::string& path,
                                  int limit = kTextFileLimit);

}  // namespace kv3
