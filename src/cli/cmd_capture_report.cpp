/*
 * Reads a capture saved as JSON Lines and writes it again as the HTML report. The reader fills a
 * header, the chunks and a read state; the HTML formatter then gets the header, every chunk in
 * order and the latest end time. A capture cut off before its end record is still reported, with a
 * warning on stderr and at the top of the page.
 */
#include <algorithm>
#include <filesystem>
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
    std::error_code ec;
    // Checked before opening, so a directory gets its own message.
    if (std::filesystem::is_directory(args[0], ec)) {
        std::cerr << prefix << args[0] << " is a directory, not a capture\n";
        return kExitFailure;
    }
    std::ifstream in(args[0]);
    if (!in) {
        std::cerr << prefix << "cannot read " << args[0] << '\n';
        return kExitFailure;
    }
    CaptureHeader header;
    std::vector<CaptureChunk> chunks;
    std::string error;
    CaptureReadState state;
    if (!ReadCaptureJsonLines(in, header, chunks, &error, &state)) {
        std::cerr << prefix << args[0] << ": " << error << '\n';
        return kExitFailure;
    }
    // A read that succeeds but saw no header is an empty file or not a capture; the file size
    // tells which message to give.
    if (!state.sawHeader) {
        std::cerr << prefix << args[0]
                  << (std::filesystem::file_size(args[0], ec) == 0 ? " is empty" : " has no header record")
                  << ": not a capture in JSON Lines (--capture-format jsonl)\n";
        return kExitFailure;
    }
    std::string warning;
    // A truncated capture is still turned into a page, with a warning rather than a failure.
    if (state.cutOff || !state.sawEnd)
        warning = args[0] + (state.cutOff ? " ends in the middle of a record" : " has no end record") +
                  ": its writer stopped before it finished; the report shows it up to its last whole record";
    auto html = MakeCaptureFormatter(CaptureFormat::Html);
    std::string page;
    html->header(page, header);
    // Starts at the header's start time, so a capture with no chunks ends where it began.
    std::int64_t end = header.steadyStartNs;
    for (const CaptureChunk& c : chunks) {
        html->chunk(page, c);
        end = std::max(end, c.endNs);
    }
    html->footer(page, end);
    if (!warning.empty()) {
        std::cerr << prefix << "warning: " << warning << '\n';
        std::string escaped;
        // The warning holds the file name, so it is escaped before it goes into the HTML.
        for (char ch : warning)
            escaped += ch == '<' ? "&lt;" : ch == '>' ? "&gt;" : ch == '&' ? "&amp;" : std::string(1, ch);
        const std::size_t body = page.find("<body>");
        // Inserted just after "<body>" (six characters); if the formatter's page has no such tag,
        // the warning is only on stderr.
        if (body != std::string::npos)
            page.insert(body + 6,
                        "<p class=\"warning\" style=\"color:#a00000\"><b>Warning:</b> " + escaped + ".</p>\n");
    }
    std::ofstream out(args[1], std::ios::binary);
    out << page;
    // Closed before the check, so a failure when the last bytes are flushed is also reported.
    out.close();
    if (!out) {
        std::cerr << prefix << "cannot write " << args[1] << '\n';
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace
}  // namespace kv3::cli
