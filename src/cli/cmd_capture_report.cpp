#include <algorithm>
#include <fstream>
#include <iostream>

#include "cli/command_registry.h"
#include "comms/capture_format.h"

namespace kv3::cli {

namespace {

int RunCaptureReport(const std::vector<std::string>& args);
const CommandInfo kInfo{"capture-report", "capture-report CAPTURE.jsonl OUT.html",
                        "turn a JSON Lines capture into the HTML page with its timing pictures", &RunCaptureReport};
const Registrar reg{kInfo};

int RunCaptureReport(const std::vector<std::string>& args) {
    if (args.size() != 2)
        return UsageError(kInfo, args.size() < 2 ? "CAPTURE.jsonl and OUT.html are needed" : "too many arguments");
    for (const std::string& a : args)
        if (a.starts_with("--")) return UsageError(kInfo, "unknown option " + a);
    const std::string prefix = "kelvora3-cli capture-report: ";
    std::ifstream in(args[0]);
    if (!in) {
        std::cerr << prefix << "cannot read " << args[0] << '\n';
        return kExitFailure;
    }
    CaptureHeader header;
    std::vector<CaptureChunk> chunks;
    std::string error;
    if (!ReadCaptureJsonLines(in, header, chunks, &error)) {
        std::cerr << prefix << args[0] << ": " << error << '\n';
        return kExitFailure;
    }
    auto html = MakeCaptureFormatter(CaptureFormat::Html);
    std::string page;
    html->header(page, header);
    std::int64_t end = header.steadyStartNs;
    for (const CaptureChunk& c : chunks) {
        html->chunk(page, c);
        end = std::max(end, c.endNs);
    }
    html->footer(page, end);
    std::ofstream out(args[1], std::ios::binary);
    out << page;
    out.close();
    if (!out) {
        std::cerr << prefix << "cannot write " << args[1] << '\n';
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace
}  // namespace kv3::cli
