// Expansion throughput of device lines, as the interpreter drives it: copy the
// line into CurrentRunLine, then expand its command's template.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/template_expansion.h"

namespace {

using namespace kv3;

// Builds a parameter definition from its number, type and properties, narrowing the number to
// int16.
ParamDef Param(int number, ParamType type, std::vector<Prop> props) {
    ParamDef p;
    p.number = static_cast<std::int16_t>(number);
    p.type = type;
    p.props = std::move(props);
    return p;
}

// Builds a numeric parameter named Value with range 0 to 65535, taking the given text as its
// fourth property, the value.
ParamDef Number(int number, ParamType type, const char* value) {
    return Param(number, type, {"Value", "0", "65535", value});
}

// paramCount is read from the vector's size before the vector is moved into the command, so the
// two always agree.
CommandDef Command(int code, const char* name, const char* hexTemplate, std::vector<ParamDef> params) {
    CommandDef c;
    c.code = static_cast<std::int16_t>(code);
    c.name = name;
    c.hexTemplate = hexTemplate;
    c.paramCount = static_cast<std::int16_t>(params.size());
    c.params = std::move(params);
    return c;
}

// A display module's typical commands and a run list that cycles through them.
Session MixedSession() {
    Session s;
    // The image properties are the name, 32, 32 and H, followed by 128 data values i*7 mod 256.
    // For example, i = 40 gives 280 - 256 = 24.
    std::vector<Prop> gb = {"Icon", 32, 32, "H"};
    for (int i = 0; i < 128; ++i) gb.emplace_back(i * 7 % 256);
    s.doc.library = {
        Command(10, "Clear", "!0C", {}),
        Command(11, "Cursor", "!1F!24#1#2", {Number(1, ParamType::NBLH, "300"), Number(2, ParamType::NBHL, "&h10")}),
        Command(12, "Brightness", "!1F!58#1", {Number(1, ParamType::NB, "A")}),
        Command(13, "Reverse", "!1B!52#1!0D", {Param(1, ParamType::DD, {"Mode", 2, "Off", "!00", "On", "!01", 1})}),
        Command(14, "Text", "#1",
                {Param(1, ParamType::TB, {"Text", 40, "!", "#", "Temp ![00d:T] C!0D#010Line two of text"})}),
        Command(15, "Icon", "!1F!28!66!11#1#2!01#3",
                {Number(1, ParamType::NBLH, "32"), Number(2, ParamType::NBLH, "4"), Param(3, ParamType::GB, gb)}),
        Command(16, "Macro", "!1F!3A#X", {}),
    };
    // The 700 lines cycle through the seven commands, so each command appears 100 times and line i
    // refers to library entry i % 7. The first seven lines are therefore in library order, which
    // BM_ExpandTemplateOnly relies on.
    s.doc.runList.reserve(700);
    for (int i = 0; i < 700; ++i) {
        const int c = i % static_cast<int>(s.doc.library.size());
        s.doc.runList.push_back(MakeRunLine(s.doc.library[static_cast<std::size_t>(c)], c));
    }
    // Variables are indexed by letter minus 'A'. Slot 0 is A (128), and slot 19 is T (21), the
    // letter inside the text template's ![00d:T] marker.
    s.Variables[0] = 128;
    s.Variables['T' - 'A'] = 21;
    s.XValue = "!01!02![c A]";
    return s;
}

void BM_ExpandMixedRunList(benchmark::State& state) {
    Session s = MixedSession();
    std::size_t bytes = 0;
    std::size_t lines = 0;
    for (auto _ : state) {
        for (const RunLine& line : s.doc.runList) {
            // Expansion takes its parameter values from CurrentRunLine, so each line is copied in
            // before its template is expanded.
            s.CurrentRunLine = line;
            const std::string out =
                ExpandTemplate(s.doc.library[static_cast<std::size_t>(line.commandIndex)].hexTemplate, s.doc, s);
            // The total size of the expanded output feeds the bytes-per-second figure.
            bytes += out.size();
            benchmark::DoNotOptimize(out.data());
        }
        lines += s.doc.runList.size();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(lines));
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ExpandMixedRunList);

// The template alone, without the line copy the interpreter makes.
void BM_ExpandTemplateOnly(benchmark::State& state) {
    Session s = MixedSession();
    std::size_t lines = 0;
    for (auto _ : state) {
        for (std::size_t c = 0; c < s.doc.library.size(); ++c) {
            // Each command is copied once and then expanded 100 times, so the copy adds little to
            // the timing. One outer iteration does 7 × 100 = 700 expansions.
            s.CurrentRunLine = s.doc.runList[c];
            for (int k = 0; k < 100; ++k) {
                const std::string out = ExpandTemplate(s.doc.library[c].hexTemplate, s.doc, s);
                benchmark::DoNotOptimize(out.data());
            }
            lines += 100;
        }
    }
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ExpandTemplateOnly);

// A bitmap marker reads its file on every expansion, as a run would.
void BM_ExpandBitmapMarker(benchmark::State& state) {
    const auto dir = std::filesystem::temp_directory_path() / "kv3_expand_bench";
    std::filesystem::create_directories(dir);
    // Rows are padded to a multiple of four bytes: (128/8 + 3) / 4 * 4 = 16. The file is therefore
    // 62 + 16 × 64 = 1086 bytes.
    const int w = 128, h = 64, rowBytes = (w / 8 + 3) / 4 * 4;
    std::string bmp(62 + static_cast<std::size_t>(rowBytes * h), '\x55');
    // Writes v into the four bytes starting at offset at, lowest byte first.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bmp[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(10, 62);
    put32(14, 40);
    put32(18, w);
    put32(22, h);
    bmp[26] = 1;
    bmp[27] = 0;
    bmp[28] = 1;
    bmp[29] = 0;
    put32(30, 0);
    // The file is written once, before timing, and the marker reads it again on every expansion.
    std::ofstream(dir / "picture.bmp", std::ios::binary) << bmp;

    Session s;
    // The document path is placed in the picture's directory, the same directory as the relative
    // name picture.bmp given in parameter 1.
    s.doc.currentFilePath = (dir / "bench.kv3").string();
    std::vector<ParamDef> params = {Param(1, ParamType::FP, {"File", "Bitmap", ".bmp", "picture.bmp"}),
                                    Number(2, ParamType::NB, "0"),
                                    Number(3, ParamType::NB, "0"),
                                    Number(4, ParamType::NB, "127"),
                                    Number(5, ParamType::NB, "63"),
                                    Param(6, ParamType::DD, {"Mode", 1, "Columns", "4", 0}),
                                    Param(7, ParamType::TB, {"Options", 20, "", "", "!1FMmPpRrT"}),
                                    Param(8, ParamType::DD, {"Format", 1, "Bytes", "1", 0}),
                                    Number(9, ParamType::NB, "1"),
                                    Number(10, ParamType::NB, "0")};
    s.CurrentRunLine.params = params;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string out = ExpandTemplate("!?B1!?X", s.doc, s);
        bytes += out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    // Each iteration is one expansion, so this rate is expansions per second.
    state.counters["lines/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // Deletes the picture and its directory once timing ends.
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ExpandBitmapMarker);

}  // namespace

BENCHMARK_MAIN();
