#pragma once

#include <QTimer>

#include <memory>
#include <string>

#include "sim/mode_code_scanner.h"
#include "sim/sim_line.h"
#include "sim/traffic_log.h"

namespace kv3 {

/// The Tamrix USB I/O controller: on its USB line it takes the interface-mode
/// codes (logging the mode it switched to) and answers the version query;
/// every other byte passes on to the module side (the log, and the module
/// line when there is one), and what the module sends comes back to the PC.
/// An asynchronous mode also sets the module line's speed.
class TamrixSimulator {
public:
    /// The answer to "CTRLALTSHIFT?".
    static constexpr const char* kVersionLine = "Tamrix-USB3 sim 1.0\r\n";
    /// How long bytes that may begin a code are held before they pass on.
    static constexpr int kHoldMs = 100;

    /// `module` may be null.
    TamrixSimulator(std::unique_ptr<SimLine> pc, std::unique_ptr<SimLine> module, TrafficLog& log);

    SimLine& pcLine() { return *m_pc; }
    /// The caption of the mode last selected; empty before the first.
    const std::string& mode() const { return m_mode; }

private:
    void fromPc(const std::string& bytes, std::int64_t atUs);
    void passOn(const std::string& bytes, std::int64_t atUs);
    void selectMode(int row, std::int64_t atUs);

    std::unique_ptr<SimLine> m_pc;
    std::unique_ptr<SimLine> m_module;
    TrafficLog& m_log;
    ModeCodeScanner m_scanner;
    QTimer m_hold;
    std::string m_mode;
};

}  // namespace kv3
