#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "document/model.h"

namespace kv3 {

/// The interpreter's state and the run flags: what a run, a single run line
/// or a send changes besides the document.
struct RunContext {
    // Interpreter
    std::array<double, 26> Variables{};
    std::string XValue;
    std::vector<std::int16_t> ReturnStack;
    std::int16_t returnDepth = 0;
    RunLine CurrentRunLine;

    // Run control and sending
    /// A run or a single run line is going and has not been stopped. Who
    /// holds a line is the lines' own business (Host::acquireLine), not this.
    bool BusyFlag = false;
    bool Paused = false;
    std::int16_t CurrentLine = 0;
    std::int16_t StepGate = 0;
    /// The last send failed (no port, a port error). Never a cancel: each
    /// activity reads its own lease for that.
    bool SendFailed = false;
    /// Sends made without a lease stay out of the transmit monitor (a leased
    /// send follows its lease's echo).
    bool EchoSuppressed = false;
    /// The device of the Runlist's port when it went away during a run (the
    /// transport sets it and clears BusyFlag, which ends the run); run
    /// control reports it through Host::portLost and empties it. Emptied when
    /// a run starts.
    std::string LostRunPort;
};

/// The command of run.CurrentRunLine in doc's library, or nullptr when its
/// index is stale.
inline const CommandDef* CurrentCommand(const Document& doc, const RunContext& run) {
    const auto i = static_cast<std::size_t>(run.CurrentRunLine.commandIndex);
    return run.CurrentRunLine.commandIndex >= 0 && i < doc.library.size() ? &doc.library[i] : nullptr;
}

}  // namespace kv3
