#pragma once

#include <cstdint>
#include <string>

#include "document/model.h"
#include "engine/activity.h"
#include "engine/receive_rings.h"
#include "engine/run_context.h"

namespace kv3 {

/// The four traffic Sections, each with its own port.
enum class Section : int { Runlist = 0, Terminal = 1, Snippet = 2, Program = 3 };

/// "Runlist", "Terminal", "Snippet", "Program".
inline const char* SectionName(Section section) {
    switch (section) {
    case Section::Runlist: return "Runlist";
    case Section::Terminal: return "Terminal";
    case Section::Snippet: return "Snippet";
    case Section::Program: return "Program";
    }
    return "";
}

/// Everything the program holds while it runs: the document (its edit layer
/// takes it), the run context (the interpreter's), the receive rings (the
/// receive path's). One instance, owned by the main window (or the CLI); the
/// code below the owner takes only the parts it uses, and no widget keeps any
/// of it.
struct Session : RunContext, ReceiveRings {
    Document doc;

    /// The command of CurrentRunLine, or nullptr when its index is stale.
    const CommandDef* currentCommand() const { return CurrentCommand(doc, *this); }
};

/// What the user is told when the port of a run went away during it.
inline std::string PortLostMessage(const std::string& device) {
    return "The serial port " + device +
           " went away during the run, so the run has ended. Plug the device in again and check its port in Port "
           "Setup.";
}

/// How a wait that processes events slices its time: a wait never sleeps
/// longer than this between two rounds of events.
inline constexpr std::int64_t kEventSliceUs = 1000;

/// What became of a typed key.
enum class KeyOutcome {
    Sent,
    Dropped,  ///< the line is not taking bytes
    Failed,   ///< no port for the Section, or the port failed
};

/// How the engine reaches the outside world. The GUI, the CLI and the tests
/// each implement it; the engine itself never touches a port, a clock or a
/// window.
class Host {
public:
    virtual ~Host() = default;
    /// Sends bytes on a Section with its pacing; failures set RunContext::SendFailed.
    virtual void sendToSection(const std::string& bytes, Section section) = 0;
    /// A typed key: one byte on a Section, but never waiting longer than the
    /// line needs for a byte: Dropped when the line is not taking bytes,
    /// Failed when there is no port or it failed (SendFailed is set too). The
    /// default sends it with sendToSection and reports it sent.
    virtual KeyOutcome sendKey(std::uint8_t byte, Section section) {
        sendToSection(std::string(1, static_cast<char>(byte)), section);
        return KeyOutcome::Sent;
    }
    /// Lets pending events run (Stop, Pause, received bytes, typed keys, timers).
    virtual void processEvents() = 0;
    /// Lets pending events run, then waits for more, for at most `maxWaitUs`
    /// (a host may return sooner: the window after at most kEventSliceUs, or
    /// as soon as events have run). Loops that wait for a flag or for input
    /// call it between two looks instead of spinning on processEvents. The
    /// default only runs the pending events.
    virtual void waitForEvents(std::int64_t maxWaitUs) {
        (void)maxWaitUs;
        processEvents();
    }
    /// Runs events until tickUs() reaches `deadlineUs` and returns then, as
    /// exactly as the host can (the window sleeps between rounds of events
    /// and spins only the last stretch). The default runs processEvents until
    /// the tick has got there.
    virtual void processEventsUntil(std::int64_t deadlineUs) {
        while (tickUs() < deadlineUs) processEvents();
    }
    /// A monotonic millisecond tick.
    virtual std::int64_t tickMs() = 0;
    /// The same clock in microseconds; by default the millisecond tick x 1000.
    virtual std::int64_t tickUs() { return tickMs() * 1000; }
    /// Takes the line of `section` for an activity before it sends, and makes
    /// it the activity whose sends follow (until a later lease is taken and
    /// given back). Null when another activity holds the line, or for a long
    /// activity when another long one is going: `refusal` then says what
    /// holds it and how to end that. Give it back with releaseLine. The
    /// default grants every request (a host with no lines to share).
    virtual Lease acquireLine(Activity activity, Section section, const std::string& label, std::string* refusal) {
        (void)section;
        (void)refusal;
        auto lease = std::make_shared<LineLease>();
        lease->activity = activity;
        lease->label = label;
        return lease;
    }
    virtual void releaseLine(const Lease& lease) { (void)lease; }
    /// Stop, Esc or Cancel for one lease: its sends stop after the byte being
    /// sent, a wait of it (CTS, room, a held byte) gives up, and what it has
    /// queued is thrown away. Nothing else is touched.
    virtual void cancelLease(const Lease& lease) {
        if (lease) lease->cancelled = true;
    }
    /// The run's port went away and the run has ended: tell the user, naming
    /// the device, and show the port setup. The default shows
    /// PortLostMessage and then does what a failed line does.
    virtual void portLost(const std::string& device) {
        showMessage(PortLostMessage(device));
        lineFailed();
    }
    /// A message the user must see (a message box in the GUI, stderr in the CLI).
    virtual void showMessage(const std::string& text) = 0;
    /// A line failed and the run has ended: show the port setup and wait for it.
    virtual void lineFailed() = 0;
};

/// A lease taken from a host and given back when this goes out of scope.
class HeldLine {
public:
    HeldLine(Host& host, Activity activity, Section section, const std::string& label)
        : m_host(host), m_lease(host.acquireLine(activity, section, label, &m_refusal)) {}
    ~HeldLine() {
        if (m_lease) m_host.releaseLine(m_lease);
    }
    HeldLine(const HeldLine&) = delete;
    HeldLine& operator=(const HeldLine&) = delete;

    explicit operator bool() const { return m_lease != nullptr; }
    const Lease& lease() const { return m_lease; }
    LineLease* operator->() const { return m_lease.get(); }
    /// What holds the line, when the lease was refused.
    const std::string& refusal() const { return m_refusal; }

private:
    Host& m_host;
    std::string m_refusal;
    Lease m_lease;
};

/// One send of an activity that holds `lease`: false when the lease had
/// already ended, or when the send failed (the lease is then marked failed,
/// unless the host already said why).
inline bool SendHeld(RunContext& run, Host& host, LineLease& lease, const std::string& bytes, Section section) {
    if (lease.ended()) return false;
    run.SendFailed = false;
    host.sendToSection(bytes, section);
    if (!run.SendFailed) return true;
    if (!lease.ended()) {
        lease.failed = true;
        lease.endReason = "the " + std::string(SectionName(section)) + " Section's port failed";
    }
    return false;
}

}  // namespace kv3
