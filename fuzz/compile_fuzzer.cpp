// A command file's run list through ExpandTemplate (every line) and through
// CompileProgram at the controller's and the text file's limit. A refusal is
// fine; a crash, a hang, a disagreement between the two passes or a program
// that does not decode is not.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <set>

#include "document/command_file.h"
#include "engine/session.h"
#include "engine/template_expansion.h"
#include "export/controller_program.h"
#include "export/program_compiler.h"
#include "fuzz_check.h"

using kv3::fuzz::Require;

namespace {

// Values that reach the edges of every conversion (bytes, 16 and 32 bits,
// rounding, non-finite), one per variable.
constexpr double kVariables[26] = {0,
                                   1,
                                   -1,
                                   2.5,
                                   3.5,
                                   255,
                                   256,
                                   -256,
                                   65535,
                                   65536,
                                   -32769,
                                   2147483647.0,
                                   -2147483648.0,
                                   4294967296.0,
                                   1e15,
                                   -1e15,
                                   1e300,
                                   -1e300,
                                   std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity(),
                                   std::numeric_limits<double>::quiet_NaN(),
                                   0.5,
                                   -0.5,
                                   1e-300,
                                   127.5,
                                   9.0071992547409929e15};

void CheckProgram(const kv3::CompileResult& r, std::size_t lines, int limit) {
    switch (r.status) {
    case kv3::CompileStatus::TooMuch: Require(r.measuredSize > limit, "TooMuch only past the limit"); return;
    case kv3::CompileStatus::Refused:
        Require(!r.refusals.empty(), "a refusal says why");
        for (const kv3::Refusal& refusal : r.refusals)
            Require(refusal.reason.rfind("measured ", 0) != 0, "pass 1 and pass 2 agree on every line's size");
        return;
    case kv3::CompileStatus::Ok: break;
    }
    Require(r.measuredSize <= limit, "a program within the limit");
    Require(static_cast<std::int64_t>(r.program.size()) == r.measuredSize + 1, "the program is as long as measured");
    Require(r.LineOffsets.size() == lines, "one offset a line");
    const auto items = kv3::DecodeProgram(r.program);
    Require(items.has_value(), "the program decodes");
    Require(!items->empty() && items->back().op == kv3::ControllerOp::End, "the program ends in its end byte");
    std::set<std::size_t> starts;
    for (const kv3::ProgramItem& item : *items) starts.insert(item.offset);
    for (const kv3::ProgramItem& item : *items)
        if (item.target >= 0)
            Require(starts.count(static_cast<std::size_t>(item.target)) == 1, "a jump lands on an item");
    std::int16_t previous = 0;
    for (std::int16_t offset : r.LineOffsets) {
        Require(offset >= previous && starts.count(static_cast<std::size_t>(offset)) == 1,
                "line offsets rise and start items");
        previous = offset;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Each pass gets a fresh session: the expansion and a compile leave values
    // behind (XValue, CurrentRunLine) that must not reach the next one. The
    // document is copied only twice, the last session takes the original.
    kv3::Session session;
    if (!kv3::ReadCommandBytes(kv3::fuzz::Bytes(data, size), "/nonexistent-kv3-fuzz/fuzz.kv3", session.doc).ok)
        return 0;
    const std::size_t lines = session.doc.runList.size();
    kv3::Session small;
    small.doc = session.doc;
    kv3::Session large;
    large.doc = session.doc;

    for (std::size_t i = 0; i < 26; ++i) session.Variables[i] = kVariables[i];
    for (const kv3::RunLine& line : session.doc.runList) {
        session.CurrentRunLine = line;
        if (const kv3::CommandDef* command = session.currentCommand())
            (void)kv3::ExpandTemplate(command->hexTemplate, session.doc, session);
    }

    const kv3::CompileResult controller = kv3::CompileProgram(small.doc, small, kv3::kControllerLimit);
    CheckProgram(controller, lines, kv3::kControllerLimit);
    const kv3::CompileResult text = kv3::CompileProgram(large.doc, large, kv3::kTextFileLimit);
    if (controller.ok()) {
        // The same program at the larger limit: checked above already.
        Require(text.ok() && text.program == controller.program && text.LineOffsets == controller.LineOffsets &&
                    text.measuredSize == controller.measuredSize,
                "both limits give the same program");
        return 0;
    }
    CheckProgram(text, lines, kv3::kTextFileLimit);
    return 0;
}
