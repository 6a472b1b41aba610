/*
 * Times three things: reading a generated command file into a document, turning a document back
 * into file bytes, and the full save to a temporary path. GeneratedFile builds the input once, and
 * every benchmark shares it. The two write benchmarks read that input into a document outside the
 * timed loop, so their timing covers only writing.
 */
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "document/command_file.h"

namespace {

/// A command file of 1,000 commands (every parameter type) and 50,000 run lines.
const std::string& GeneratedFile() {
    // A lambda builds the bytes on the first call. Because the string is static, every benchmark
    // and every iteration reads the same bytes without rebuilding them.
    static const std::string bytes = [] {
        std::string out = "/ Generated for the benchmark\r\n!TB,FFE0C0\r\n|Notes ~Bbold~b\r\nsecond line|\r\n";
        // These eight parameter definitions are picked by (command + parameter number) % 8. The
        // switch below writes run-line values in the same order, so each value matches its
        // parameter's type.
        static const char* const params[] = {
            "NB,Value,0,255,1", "NBLH,X,0,139,0",  "TB,Text,40,!,#,Hello",       "DD,Mode,4,A,!01,B,!02,C,!03,D,!04,2",
            "GB,Icon,8,8,H,0",  "MB,Block,4,!,#,", "FP,File,Choose a file,.bin", "NBHL,Y,0,31,0",
        };
        // Command c gets c % 5 parameters, so the counts cycle from 0 to 4. Codes run from 10 to
        // 1009 and never repeat. For example, c = 7 gives the template !1F!17#1#2 with params[0]
        // and params[1].
        for (int c = 0; c < 1000; ++c) {
            const int count = c % 5;
            std::string hexTemplate = "!1F!" + std::to_string(10 + c % 90);
            for (int p = 1; p <= count; ++p) hexTemplate += "#" + std::to_string(p);
            out += "*" + std::to_string(10 + c) + ",Command " + std::to_string(c) + ",0,100," + hexTemplate + "\r\n";
            for (int p = 1; p <= count; ++p) out += "#" + std::to_string(p) + "," + params[(c + p) % 8] + "\r\n";
            out += "'Note of command " + std::to_string(c) + "\r\n";
        }
        out += "?\r\n";
        for (int line = 0; line < 50000; ++line) {
            const int c = (line * 7) % 1000;
            // Every hundredth line carries a label, 500 labels in all.
            if (line % 100 == 0) out += "L" + std::to_string(line) + ",";
            out += std::to_string(10 + c) + ",Line " + std::to_string(line) + ",1";
            for (int p = 1; p <= c % 5; ++p) {
                switch ((c + p) % 8) {
                case 0: out += ",17"; break;
                case 1: out += ",120"; break;
                case 2: out += ",Hello\xFF world"; break;
                case 3: out += ",3"; break;
                case 4: out += ",1,2,4,8,16,32,64,128"; break;
                case 5: out += ",=2,first line,second line"; break;
                case 6: out += ",/home/user/data/file.bin"; break;
                default: out += ",A"; break;
                }
            }
            out += "\r\n";
        }
        out += "End\r\n";
        return out;
    }();
    return bytes;
}

void BM_ReadCommandFile(benchmark::State& state) {
    const std::string& bytes = GeneratedFile();
    kv3::Document doc;
    for (auto _ : state) {
        // Freeing the previous document is not part of reading.
        state.PauseTiming();
        doc = kv3::Document();
        state.ResumeTiming();
        const kv3::ReadResult result = kv3::ReadCommandBytes(bytes, "bench.kv3", doc);
        // A failed read or a wrong line or command count marks the run as an error.
        if (!result.ok || doc.runList.size() != 50000 || doc.library.size() != 1000) state.SkipWithError("bad read");
        benchmark::DoNotOptimize(doc.runList.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_ReadCommandFile)->Unit(benchmark::kMillisecond);

void BM_WriteCommandFileBytes(benchmark::State& state) {
    kv3::Document doc;
    // The file is read once here, untimed, so the loop times only serialising.
    kv3::ReadCommandBytes(GeneratedFile(), "bench.kv3", doc);
    std::size_t size = 0;
    for (auto _ : state) {
        const std::string out = kv3::CommandFileBytes(doc);
        size = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_WriteCommandFileBytes)->Unit(benchmark::kMillisecond);

/// The whole save: bytes, temporary file, flush to disk and rename.
void BM_WriteCommandFileToDisk(benchmark::State& state) {
    kv3::Document doc;
    kv3::ReadCommandBytes(GeneratedFile(), "bench.kv3", doc);
    const std::string path =
        (std::filesystem::temp_directory_path() / ("kv3_bench_" + std::to_string(::getpid()) + ".kv3")).string();
    std::size_t size = 0;
    for (auto _ : state) {
        if (!kv3::WriteCommandFile(path, doc).ok) state.SkipWithError("write failed");
        size = std::filesystem::file_size(path);
    }
    std::filesystem::remove(path);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_WriteCommandFileToDisk)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
