/*
 * Times two things: compiling a generated run list into a program under kTextFileLimit, and
 * converting a program of fixed length with ProgramText. MakeSession builds the document outside
 * the timed loop, and only the size of the last compiled program is reported.
 */
#include <benchmark/benchmark.h>

#include "document/model.h"
#include "export/program_compiler.h"
#include "export/text_export.h"

namespace {

// A list of `lines` device lines, each a template with a text and a 16-bit
// number, plus a jump back to the top every tenth line.
kv3::Session MakeSession(int lines) {
    kv3::Session s;
    kv3::CommandDef device;
    device.code = 30;
    device.hexTemplate = "!1F!24#1#2";
    kv3::ParamDef number;
    number.number = 1;
    number.type = kv3::ParamType::NBLH;
    number.props = {kv3::Prop("X"), kv3::Prop("0"), kv3::Prop("255"), kv3::Prop("300")};
    kv3::ParamDef text;
    text.number = 2;
    text.type = kv3::ParamType::TB;
    text.props = {kv3::Prop("Text"), kv3::Prop(40), kv3::Prop("!"), kv3::Prop("#"), kv3::Prop("Temp ![00d:T]!0D")};
    device.params = {number, text};
    kv3::CommandDef jump;
    jump.code = 3;
    kv3::ParamDef label;
    label.type = kv3::ParamType::TB;
    label.props = {kv3::Prop("Label"), kv3::Prop(8), kv3::Prop(""), kv3::Prop(""), kv3::Prop("TOP")};
    jump.params = {label};
    s.doc.library = {device, jump};
    for (int i = 0; i < lines; ++i) {
        // Every tenth line (i % 10 == 9) uses the jump command at library index 1, and the rest
        // use the device command. So 160 lines give 16 jumps and 144 device lines.
        s.doc.runList.push_back(kv3::MakeRunLine(s.doc.library[i % 10 == 9 ? 1 : 0], i % 10 == 9 ? 1 : 0));
        if (i == 0) s.doc.runList.back().label = "TOP";
    }
    return s;
}

void BM_CompileProgram(benchmark::State& state) {
    kv3::Session s = MakeSession(static_cast<int>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        const kv3::CompileResult r = kv3::CompileProgram(s.doc, s, kv3::kTextFileLimit);
        bytes = r.program.size();
        benchmark::DoNotOptimize(r.program.data());
    }
    state.counters["program_bytes"] = static_cast<double>(bytes);
}
// About 4 KB (the controller's limit) and about 32 KB (the largest program).
BENCHMARK(BM_CompileProgram)->Arg(160)->Arg(1150)->Unit(benchmark::kMicrosecond);

void BM_ProgramText(benchmark::State& state) {
    // The argument sets the program's length, and every byte is the same repeated character.
    const std::string program(static_cast<std::size_t>(state.range(0)), '\x5A');
    for (auto _ : state) benchmark::DoNotOptimize(kv3::ProgramText(program));
}
BENCHMARK(BM_ProgramText)->Arg(4097)->Arg(32767)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
