#pragma once

#include <QTimer>

#include <memory>
#include <string>

#include "sim/sim_line.h"
#include "sim/traffic_log.h"
#include "sim/transfer_receiver.h"
#include "sim/zeldor_machine.h"

namespace kv3 {

/// The Zeldor standalone controller: it takes programs by the loading
/// transfer on its PC line (or from an export text file), checks them, stores
/// them and plays them. What it plays goes to the module side (the log, and
/// the module line when there is one); the module's answers feed its waits.
class ZeldorSimulator {
public:
    enum class State { Idle, Loading, Playing, Delaying, Waiting, Ended, Faulted };

    /// `pc` and `module` may be null (a program played from a file alone).
    ZeldorSimulator(std::unique_ptr<SimLine> pc, std::unique_ptr<SimLine> module, TrafficLog& log);

    /// Where an accepted program is stored as export text ("" stores nothing).
    void setSavePath(std::string path) { m_savePath = std::move(path); }
    /// How long a transfer may go silent before it counts as cut short.
    void setSilenceLimitMs(int ms) { m_receiver.setSilenceLimitUs(std::int64_t{ms} * 1000); }

    /// Checks `program` and plays it from the start; false (each problem
    /// logged as a violation) when the controller cannot play it.
    bool play(const std::string& program);

    State state() const { return m_state; }
    const ZeldorMachine& machine() const { return m_machine; }
    /// The program stored last (by a transfer or by play()).
    const std::string& stored() const { return m_stored; }

    /// Items executed in one go before other events get their turn.
    static constexpr int kItemsPerTurn = 1000;

private:
    void fromPc(const std::string& bytes, std::int64_t notBeforeUs, std::int64_t atUs);
    void handle(const std::vector<TransferReceiver::Event>& events, std::int64_t atUs);
    void accept(const std::string& program, std::int64_t atUs);
    void stopPlaying();
    void pump();

    std::unique_ptr<SimLine> m_pc;
    std::unique_ptr<SimLine> m_module;
    TrafficLog& m_log;
    TransferReceiver m_receiver;
    ZeldorMachine m_machine;
    State m_state = State::Idle;
    bool m_waitNoted = false;
    std::string m_stored;
    std::string m_savePath;
    QTimer m_delay;
    QTimer m_turn;
    QTimer m_silence;
};

}  // namespace kv3
