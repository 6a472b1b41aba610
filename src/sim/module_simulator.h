#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "sim/module_responder.h"
#include "sim/pacing_check.h"
#include "sim/sim_line.h"
#include "sim/traffic_log.h"

namespace kv3 {

/// A display module on a line: it logs every byte it receives with its time,
/// answers by its reply rules, echoes every byte when asked, and reports bytes
/// that came sooner after the previous one than `minGapMs` allows.
class ModuleSimulator {
public:
    struct Options {
        std::vector<ReplyRule> rules;
        bool echo = false;
        /// 0: any pacing will do.
        int minGapMs = 0;
    };

    ModuleSimulator(std::unique_ptr<SimLine> line, Options options, TrafficLog& log);

    SimLine& line() { return *m_line; }

private:
    void received(const std::string& bytes, std::int64_t notBeforeUs, std::int64_t atUs);

    std::unique_ptr<SimLine> m_line;
    Options m_options;
    TrafficLog& m_log;
    ModuleResponder m_responder;
    std::optional<PacingCheck> m_pacing;
};

}  // namespace kv3
