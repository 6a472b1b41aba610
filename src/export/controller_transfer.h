#pragma once

#include <functional>
#include <string>

#include "engine/session.h"
#include "export/program_compiler.h"

namespace kv3 {

/// The announcement that puts the controller into its loading state.
inline constexpr const char* kControllerAnnouncement = "StartDemoB";
/// Silence after the announcement, and after every program byte.
inline constexpr int kAnnouncementPauseMs = 150;
inline constexpr int kProgramBytePauseMs = 10;

/// Progress of a transfer: `value` program bytes of `maximum` sent.
using TransferProgress = std::function<void(int value, int maximum)>;

/// How a transfer ended.
struct TransferResult {
    enum class Outcome {
        Loaded,     ///< every byte went out
        Failed,     ///< the Runlist has no port, or it failed or went away
        Cancelled,  ///< Esc or Cancel
        Refused,    ///< another activity holds the line; nothing was sent
    };
    Outcome outcome = Outcome::Loaded;
    /// Program bytes sent, of `length`.
    int bytesSent = 0;
    int length = 0;
    /// Why it stopped, or what holds the line.
    std::string reason;
    bool ok() const { return outcome == Outcome::Loaded; }
};

/// Sends a compiled program on the Runlist Section under a lease of its own:
/// the announcement, a pause, the length high byte first, then every program
/// byte followed by a pause. One byte per call; every pause processes
/// events. The transmit monitor shows none of it (the lease's echo, and
/// EchoSuppressed for hosts without leases). Progress goes from 0 to the
/// program's length. A failed byte, a lost port or a cancel of the lease
/// (Host::cancelLease through `lease`) ends it at once: the controller never
/// gets the rest of a program whose start it missed.
/// `pacingLine`, when given, becomes the CurrentRunLine once the line is
/// held: the Runlist paces by its command, as after a run of the list.
TransferResult TransferProgram(RunContext& run, Host& host, const std::string& program,
                               const TransferProgress& progress = {}, Lease* lease = nullptr,
                               const RunLine* pacingLine = nullptr);

/// What the user is told: "Program loaded: 700 bytes", "Transfer stopped
/// after 120 of 700 bytes: /dev/ttyUSB0 was unplugged", ...
std::string TransferEndText(const TransferResult& result);

/// "To Zeldor": compiles with the controller's limit on a copy of the
/// run context (the X value stays as it was) and, when that works, transfers
/// the program, paced by the last line's command. Too much data or a
/// refusal is shown through the host and nothing is sent. `lease` receives
/// the transfer's lease while it goes, so that Esc and Cancel can end it.
struct ControllerExport {
    CompileResult compiled;
    /// Only meaningful when compiled.ok().
    TransferResult transfer;
};
ControllerExport ExportToController(const Document& doc, RunContext& run, Host& host,
                                    const TransferProgress& progress = {}, Lease* lease = nullptr);

}  // namespace kv3
