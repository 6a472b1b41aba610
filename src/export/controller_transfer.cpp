#include "export/controller_transfer.h"

#include <string_view>

namespace kv3 {

namespace {

// Waits at least `ms` milliseconds: the tick is whole milliseconds, so one
// more tick than asked makes sure a partly elapsed first tick never shortens
// the pause the controller is promised.
void WaitMs(Host& host, int ms) { host.processEventsUntil(host.tickUs() + (static_cast<std::int64_t>(ms) + 1) * 1000); }

class EchoSuppression {
public:
    explicit EchoSuppression(RunContext& run) : m_run(run) { m_run.EchoSuppressed = true; }
    ~EchoSuppression() { m_run.EchoSuppressed = false; }
    EchoSuppression(const EchoSuppression&) = delete;
    EchoSuppression& operator=(const EchoSuppression&) = delete;

private:
    RunContext& m_run;
};

}  // namespace

TransferResult TransferProgram(RunContext& run, Host& host, const std::string& program,
                               const TransferProgress& progress, Lease* leaseOut, const RunLine* pacingLine) {
    TransferResult result;
    result.length = static_cast<int>(program.size());
    HeldLine line(host, Activity::Transfer, Section::Runlist, "controller program");
    if (!line) {
        result.outcome = TransferResult::Outcome::Refused;
        result.reason = line.refusal();
        return result;
    }
    line->echo = false;
    if (leaseOut) *leaseOut = line.lease();
    if (pacingLine) run.CurrentRunLine = *pacingLine;
    if (progress) progress(0, result.length);
    const EchoSuppression quiet(run);
    // True when the byte went out; a failure or a cancel ends the transfer.
    auto send = [&](char byte) { return SendHeld(run, host, *line.lease(), std::string(1, byte), Section::Runlist); };
    auto pause = [&](int ms) {
        WaitMs(host, ms);
        return !line->ended();
    };
    bool going = true;
    for (char c : std::string_view(kControllerAnnouncement)) going = going && send(c);
    going = going && pause(kAnnouncementPauseMs) && send(static_cast<char>((result.length >> 8) & 0xFF)) &&
            send(static_cast<char>(result.length & 0xFF));
    for (int i = 0; going && i < result.length; ++i) {
        if (!send(program[static_cast<std::size_t>(i)])) break;
        ++result.bytesSent;
        if (progress) progress(result.bytesSent, result.length);
        going = pause(kProgramBytePauseMs);
    }
    if (leaseOut) leaseOut->reset();
    // The last byte's pause cut short by a lost port still loaded every byte.
    if (result.bytesSent == result.length && !line->failed) {
        result.outcome = TransferResult::Outcome::Loaded;
    } else if (line->cancelled) {
        result.outcome = TransferResult::Outcome::Cancelled;
    } else {
        result.outcome = TransferResult::Outcome::Failed;
        result.reason = line->endReason;
    }
    return result;
}

std::string TransferEndText(const TransferResult& result) {
    const std::string counts = std::to_string(result.bytesSent) + " of " + std::to_string(result.length) + " bytes";
    switch (result.outcome) {
    case TransferResult::Outcome::Loaded: return "Program loaded: " + std::to_string(result.length) + " bytes";
    case TransferResult::Outcome::Cancelled: return "Transfer cancelled after " + counts;
    case TransferResult::Outcome::Failed:
        return "Transfer stopped after " + counts + (result.reason.empty() ? std::string() : ": " + result.reason);
    case TransferResult::Outcome::Refused: return "Transfer not started: " + result.reason;
    }
    return {};
}

ControllerExport ExportToController(const Document& doc, RunContext& run, Host& host, const TransferProgress& progress,
                                    Lease* lease) {
    ControllerExport out;
    // The compiler moves the X value and the current line as a run would: a
    // copy keeps a paused run's own, and only a transfer that holds the line
    // takes the last line for its pacing.
    RunContext scratch = run;
    out.compiled = CompileProgram(doc, scratch, kControllerLimit);
    if (!out.compiled.ok()) {
        host.showMessage(out.compiled.message());
        return out;
    }
    out.transfer = TransferProgram(run, host, out.compiled.program, progress, lease, &scratch.CurrentRunLine);
    return out;
}

}  // namespace kv3
