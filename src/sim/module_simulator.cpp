/*
 * Plays a display module on a simulated line: every chunk received is logged, checked against the
 * minimum byte gap, and answered with echoes and rule replies that are written back and logged.
 */
#include "sim/module_simulator.h"

#include <algorithm>

#include "sim/sim_clock.h"

namespace kv3 {

ModuleSimulator::ModuleSimulator(std::unique_ptr<SimLine> line, Options options, TrafficLog& log)
    : m_line(std::move(line)), m_options(std::move(options)), m_log(log), m_responder(m_options.rules) {
    if (m_options.minGapMs > 0) {
        const std::int64_t gapUs = std::int64_t{m_options.minGapMs} * 1000;
        // Tolerance is 80% of the gap, at most 8 ms: 5 ms gives 5000 and 4000 µs, 20 ms gives
        // 20000 and 8000.
        m_pacing.emplace(gapUs, std::min<std::int64_t>(8000, gapUs * 4 / 5));
        m_line->setWatchful(true);
    }
    m_line->onReceived = [this](const std::string& bytes, std::int64_t notBeforeUs, std::int64_t atUs) {
        received(bytes, notBeforeUs, atUs);
    };
    m_line->onLost = [this](const std::string& reason) { m_log.violation("the line was lost: " + reason, SimNowUs()); };
}

void ModuleSimulator::received(const std::string& bytes, std::int64_t notBeforeUs, std::int64_t atUs) {
    m_log.bytes(Direction::FromPc, bytes, atUs);
    if (m_pacing) {
        if (const auto f = m_pacing->arrived(static_cast<std::int64_t>(bytes.size()), notBeforeUs, atUs)) {
            // firstByte is 0-based and the message 1-based: firstByte 4 with count 3 reads "bytes
            // 5 to 7".
            m_log.violation("byte " + std::to_string(f->firstByte + f->count) + " came too soon: bytes " +
                                std::to_string(f->firstByte + 1) + " to " + std::to_string(f->firstByte + f->count) +
                                " came within " + std::to_string(f->spanUs / 1000) + " ms; the module needs " +
                                std::to_string(m_options.minGapMs) + " ms between bytes",
                            atUs);
        }
    }
    std::string answer;
    for (char c : bytes) {
        if (m_options.echo) answer += c;
        answer += m_responder.receive(c);
    }
    if (answer.empty()) return;
    m_line->write(answer);
    m_log.bytes(Direction::ToPc, answer, SimNowUs());
}

}  // namespace kv3
