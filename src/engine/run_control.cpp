#include "engine/run_control.h"

#include <algorithm>

#include "engine/interpreter.h"

namespace kv3 {

RunController::RunController(Session& session, Host& host, RunObserver& observer)
    : m_session(session), m_host(host), m_observer(observer) {}

RunState RunController::state() const {
    if (m_stopping) return RunState::Stopping;
    if (m_inRunLine) return RunState::SingleLine;
    if (!m_inLoop) return RunState::Idle;
    return m_session.Paused ? RunState::Paused : RunState::Running;
}

bool RunController::takeLine(Activity activity) {
    std::string refusal;
    m_lease = m_host.acquireLine(activity, Section::Runlist, {}, &refusal);
    if (m_lease) return true;
    m_observer.refused(refusal);
    return false;
}

void RunController::giveLineBack() {
    if (!m_lease) return;
    const Lease lease = std::move(m_lease);
    m_lease.reset();
    m_host.releaseLine(lease);
}

void RunController::ended() {
    if (m_stopping) {
        m_stopping = false;
        m_observer.statusChanged("");
    }
    giveLineBack();
    notify();
}

bool RunController::gate(const std::vector<ParamRef>& invalid) {
    if (invalid.empty()) return true;
    m_observer.showErrorList(MakeErrorList(m_session.doc.runList, invalid));
    return false;
}

void RunController::run() {
    if (state() == RunState::Paused) {
        m_session.Paused = false;
        if (m_lease) m_lease->paused = false;
        notify();
        return;
    }
    if (state() != RunState::Idle || busy() || lineCount() == 0) return;
    // The flags are recomputed first, so a label renamed or a file removed
    // since the last edit is caught before anything is sent.
    ValidateAll(m_session.doc, m_session);
    if (!gate(InvalidParams(m_session.doc.runList))) return;
    if (!takeLine(Activity::Run)) return;
    m_startedByStep = false;
    m_observer.clearHistories();
    runLoop();
}

void RunController::step() {
    if (state() == RunState::Paused) {
        m_session.StepGate = static_cast<std::int16_t>(std::min(m_session.CurrentLine + 1, 32767));
        notify();
        return;
    }
    if (state() != RunState::Idle || busy() || lineCount() == 0) return;
    if (!takeLine(Activity::Run)) return;
    m_startedByStep = true;
    m_session.Paused = true;
    m_lease->paused = true;
    m_observer.clearHistories();
    m_observer.clearMonitorWindows();
    runLoop();
}

void RunController::pause() {
    if (state() != RunState::Running) return;
    m_session.Paused = true;
    if (m_lease) m_lease->paused = true;
    notify();
}

void RunController::stop() {
    const RunState now = state();
    if (now != RunState::Running && now != RunState::Paused && now != RunState::SingleLine) return;
    m_session.BusyFlag = false;
    m_session.Paused = false;
    // The byte being sent completes; what the run has queued does not follow
    // it. Nothing another activity sends is touched.
    m_host.cancelLease(m_lease);
    // Run and Step would be ignored until the line in progress returns (a
    // delay of up to a minute): they come back when the run has ended.
    m_stopping = true;
    notify();
    m_observer.statusChanged(kStoppingStatus);
}

void RunController::runLine(int row) {
    if (state() != RunState::Idle || busy() || row < 0 || row >= lineCount()) return;
    ValidateLine(m_session.doc, m_session, row);
    if (!gate(InvalidParams(m_session.doc.runList, row))) return;
    if (!takeLine(Activity::RunLine)) return;
    m_inRunLine = true;
    m_session.BusyFlag = true;
    m_session.LostRunPort.clear();
    notify();
    // What the line sends is this line's (the capture names it), not that of
    // the line the last run stopped at; the run's own position stays.
    const int runLine = m_session.CurrentLine;
    m_session.CurrentLine = row;
    const int next = ExecuteLine(m_session.doc, m_session, m_session, m_host, row);
    m_session.CurrentLine = runLine;
    reportLostPort();
    m_session.BusyFlag = false;
    m_session.Paused = false;
    m_inRunLine = false;
    m_observer.lineExecuted(row, next);
    ended();
}

void RunController::reportLostPort() {
    if (m_session.LostRunPort.empty()) return;
    const std::string device = std::move(m_session.LostRunPort);
    m_session.LostRunPort.clear();
    m_session.BusyFlag = false;
    m_host.portLost(device);
}

void RunController::runLoop() {
    Session& s = m_session;
    const int savedTop = m_observer.topRow();
    const int savedRow = m_observer.selectedRow();
    s.KeyRing.clear();
    s.MonitorRxRing.clear();
    s.ScriptRxRing.clear();
    s.LostRunPort.clear();
    s.returnDepth = 0;
    s.ReturnStack.clear();
    s.BusyFlag = true;
    s.CurrentLine = 0;
    s.StepGate = 1;
    m_inLoop = true;
    notify();
    do {
        const int line = s.CurrentLine;
        const bool inList = line >= 0 && line < lineCount();
        if (inList) m_observer.selectRow(line);
        s.CurrentLine = ExecuteLine(s.doc, s, s, m_host, line);
        reportLostPort();
        // Stop, a failed line or a lost port: the run ends now, paused or not.
        const bool stopped = !s.BusyFlag;
        if (inList) m_observer.lineExecuted(line, s.CurrentLine);
        if (s.CurrentLine >= 0 && s.CurrentLine < lineCount()) {
            const int top = m_observer.topRow();
            const int rows = m_observer.visibleRowCount();
            if (s.CurrentLine < top || s.CurrentLine >= top + rows)
                m_observer.setTopRow(std::max(0, s.CurrentLine - rows + 1));
        } else {
            s.BusyFlag = false;
        }
        s.StepGate = s.CurrentLine;
        m_host.processEvents();
        // A port lost while paused ends the run without waiting for a Step.
        while (!stopped && s.LostRunPort.empty() && s.Paused && s.CurrentLine >= s.StepGate)
            m_host.waitForEvents(kEventSliceUs);
        reportLostPort();
    } while (s.BusyFlag);
    m_inLoop = false;
    s.Paused = false;
    m_startedByStep = false;
    ended();
    m_observer.selectRow(savedRow);
    m_observer.setTopRow(savedTop);
}

}  // namespace kv3
