/*
 * Routes traffic for the controller simulator. Bytes from the PC line are logged and fed to the
 * mode-code scanner. The scanner's events either pass bytes on to the module side or select a
 * mode. Bytes it holds back, because they may begin a code, are released by the single-shot hold
 * timer. Bytes from the module line, when there is one, are logged and written back to the PC.
 */
#include "sim/tamrix_simulator.h"

#include <regex>

#include "comms/usb_setup.h"
#include "sim/sim_clock.h"

namespace kv3 {

TamrixSimulator::TamrixSimulator(std::unique_ptr<SimLine> pc, std::unique_ptr<SimLine> module, TrafficLog& log)
    : m_pc(std::move(pc)), m_module(std::move(module)), m_log(log) {
    m_hold.setSingleShot(true);
    m_hold.setInterval(kHoldMs);
    // When no chunk completes a code within kHoldMs, the scanner releases whatever it holds,
    // stamped with the timeout time.
    QObject::connect(&m_hold, &QTimer::timeout, &m_hold, [this] { passOn(m_scanner.release(), SimNowUs()); });
    m_pc->onReceived = [this](const std::string& bytes, std::int64_t, std::int64_t atUs) { fromPc(bytes, atUs); };
    m_pc->onLost = [this](const std::string& reason) {
        m_log.violation("the USB line was lost: " + reason, SimNowUs());
    };
    // Without a module line, only the PC side is wired up.
    if (!m_module) return;
    m_module->onReceived = [this](const std::string& bytes, std::int64_t, std::int64_t atUs) {
        m_log.bytes(Direction::FromModule, bytes, atUs);
        m_pc->write(bytes);
        m_log.bytes(Direction::ToPc, bytes, SimNowUs());
    };
    m_module->onLost = [this](const std::string& reason) {
        m_log.violation("the module line was lost: " + reason, SimNowUs());
    };
}

void TamrixSimulator::fromPc(const std::string& bytes, std::int64_t atUs) {
    m_log.bytes(Direction::FromPc, bytes, atUs);
    for (const ModeCodeScanner::Event& e : m_scanner.feed(bytes)) {
        if (e.kind == ModeCodeScanner::Event::Kind::PassOn)
            passOn(e.bytes, atUs);
        else
            selectMode(e.row, atUs);
    }
    // The timer restarts on every chunk that leaves bytes held, so the hold is measured from the
    // latest chunk.
    if (m_scanner.holding())
        m_hold.start();
    else
        m_hold.stop();
}

void TamrixSimulator::passOn(const std::string& bytes, std::int64_t atUs) {
    if (bytes.empty()) return;
    // Bytes are logged as going to the module even when no module line exists.
    if (m_module) m_module->write(bytes);
    m_log.bytes(Direction::ToModule, bytes, atUs);
}

void TamrixSimulator::selectMode(int row, std::int64_t atUs) {
    const InterfaceMode& mode = InterfaceModes()[static_cast<std::size_t>(row)];
    // A code ending in '?' is the version query. It is answered, and the current mode stays as it
    // was.
    if (mode.code.back() == '?') {
        m_log.note("firmware version query", atUs);
        m_pc->write(kVersionLine);
        m_log.bytes(Direction::ToPc, kVersionLine, SimNowUs());
        return;
    }
    m_mode = mode.caption;
    m_log.note("interface mode " + mode.caption, atUs);
    // A caption ending in "Async" and digits sets the module line's speed; for example, "Async
    // 9600" calls setBaud(9600). Other modes leave the speed alone.
    static const std::regex async("Async (\\d+)$");
    std::smatch m;
    if (m_module && std::regex_search(m_mode, m, async)) m_module->setBaud(std::stoi(m[1].str()));
}

}  // namespace kv3
